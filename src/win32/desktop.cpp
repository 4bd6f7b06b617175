#include "win32/desktop.hpp"

#include <utility>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "win32/shell.hpp"
#include "win32/single_instance.hpp"

namespace orvalis::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"Orvalis.Desktop";
constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

ATOM register_class(WNDPROC procedure) {
  static const ATOM atom = register_window_class(kWindowClass, procedure);
  return atom;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info)) {
    const auto& area = info.rcMonitor;
    reinterpret_cast<std::vector<Rect>*>(list)->push_back(
        {area.left, area.top, area.right - area.left, area.bottom - area.top});
  }
  return TRUE;
}

}  // namespace

Win32Desktop::Win32Desktop() : autostart_(widen(config::kProductName), executable_path()) {
  if (register_class(window_procedure)) {
    window_.reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr));
    if (window_) {
      ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }
}

Win32Desktop::~Win32Desktop() {
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

std::expected<std::unique_ptr<InstanceGuard>, std::string> Win32Desktop::acquire_instance(
    std::string_view id) {
  auto instance = SingleInstance::acquire(id, [this](Activation activation) {
    // Answer the later launch at once; the handler runs on a later turn.
    post_to_ui([this, activation = std::move(activation)] {
      if (handlers_.activated) handlers_.activated(activation);
    });
  });
  if (!instance) return std::unexpected(instance.error());
  return std::unique_ptr<InstanceGuard>(std::move(*instance));
}

UserFolders Win32Desktop::user_folders() { return win32::user_folders(config::kAppIdentifier); }

void Win32Desktop::set_channel_handler(ChannelHandler handler) { channel_ = std::move(handler); }

void Win32Desktop::set_window_listener(WindowListener listener) {
  window_listener_ = std::move(listener);
}

std::expected<int, std::string> Win32Desktop::run(LoopHandlers handlers) {
  if (!window_) return std::unexpected("no message window: " + error_text(::GetLastError()));
  handlers_ = std::move(handlers);
  post_to_ui([this] {
    if (handlers_.ready) handlers_.ready();
  });
  int status = 0;
  MSG message{};
  while (true) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      status = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (handlers_.exiting) handlers_.exiting();
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.clear();  // what is still queued never runs
  }
  handlers_ = {};
  return status;
}

void Win32Desktop::request_exit() { ::PostMessageW(window_.get(), kQuit, 0, 0); }

void Win32Desktop::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  ::PostMessageW(window_.get(), kRunTask, 0, 0);
}

void Win32Desktop::run_one_task() {
  std::function<void()> task;
  {
    std::lock_guard lock(tasks_mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

LRESULT CALLBACK Win32Desktop::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32Desktop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kRunTask:
      if (self) self->run_one_task();
      return 0;
    case kQuit:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

std::shared_ptr<WebWindow> Win32Desktop::find_window(std::string_view) { return nullptr; }

std::expected<std::shared_ptr<WebWindow>, std::string> Win32Desktop::create_window(
    const WindowSpec&) {
  return std::unexpected("janelas com web view ainda não existem no Windows");
}

std::vector<Rect> Win32Desktop::monitors() {
  std::vector<Rect> list;
  ::EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

Result Win32Desktop::install_menu(const std::vector<Submenu>&) {
  return std::unexpected("menu ainda não existe no Windows");
}

void Win32Desktop::add_menu_listener(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

std::expected<std::shared_ptr<Tray>, std::string> Win32Desktop::create_tray(TraySpec) {
  return std::unexpected("bandeja ainda não existe no Windows");
}

void Win32Desktop::show_message(const MessageBox& message) {
  win32::show_message(message, config::kProductName);
}

void Win32Desktop::ask(const Question& question, std::function<void(bool)> answered) {
  win32::ask(question, [this, answered = std::move(answered)](bool yes) {
    post_to_ui([answered, yes] {
      if (answered) answered(yes);
    });
  });
}

Result Win32Desktop::open_url(const std::string& url) { return win32::open_url(url); }

// The UI thread's own execution state: the display and the system stay on
// while it is set.
void Win32Desktop::set_keep_awake(bool awake) {
  SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
                                : ES_CONTINUOUS);
}

}  // namespace orvalis::win32
