#include "win32/desktop.hpp"

#include <shlobj.h>

#include <utility>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "win32/dialogs.hpp"
#include "win32/instance.hpp"
#include "win32/proxy.hpp"
#include "win32/shell.hpp"
#include "win32/tray.hpp"
#include "win32/web_window.hpp"

namespace orvalis::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"Orvalis.Desktop";
constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

ATOM register_class(WNDPROC procedure) {
  // Registered once per process, on the first call; later calls return the same atom and ignore
  // their argument.
  static const ATOM atom = register_window_class(kWindowClass, procedure);
  return atom;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A monitor that cannot be read is left out, and TRUE keeps the enumeration going. Edges become
  // sizes: a screen left of the main one, from -1920 to 0, gives x -1920 and width 1920.
  if (::GetMonitorInfoW(monitor, &info)) {
    const auto& area = info.rcMonitor;
    reinterpret_cast<std::vector<Rect>*>(list)->push_back(
        {area.left, area.top, area.right - area.left, area.bottom - area.top});
  }
  return TRUE;
}

std::filesystem::path web_data_folder() {
  wchar_t* path = nullptr;
  std::filesystem::path folder;
  // The returned buffer must be freed whether or not the call succeeds. An empty folder makes
  // make_environment pass null, which leaves the choice of folder to the engine.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) &&
      path) {
    folder = std::filesystem::path(path) / widen(config::kAppIdentifier) / L"WebView2";
  }
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

const char* const kNoRuntimeTitle = "Orvalis: WebView2 Runtime não encontrado";
const char* const kNoRuntimeText =
    "O Orvalis precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado neste "
    "computador.\n\nO WebView2 Runtime é gratuito e vem da Microsoft: instale o \"Evergreen "
    "Bootstrapper\" ou o \"Evergreen Standalone Installer\" da página "
    "https://developer.microsoft.com/microsoft-edge/webview2/ e abra o Orvalis de novo.";

Win32Desktop::Win32Desktop(CreateEnvironment create_environment)
    : create_environment_(std::move(create_environment)),
      autostart_(widen(config::kProductName), executable_path()) {
  // The identifier the taskbar groups the windows by and notifications come
  // from; the Start menu shortcut the setup program makes carries the same.
  ::SetCurrentProcessExplicitAppUserModelID(widen(config::kAppIdentifier).c_str());
  // The pointer to this object is stored only after the window exists, so window_procedure must
  // cope with messages that come before it. If either step fails, window_ stays empty and run
  // reports it.
  if (register_class(window_procedure)) {
    window_.reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr));
    if (window_) {
      ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }
}

Win32Desktop::~Win32Desktop() {
  // Cleared first, because destroying the window still sends messages to window_procedure, which
  // must not reach a half-destroyed object.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

std::expected<std::unique_ptr<InstanceGuard>, std::string> Win32Desktop::acquire_instance(
    std::string_view id) {
  auto instance = SingleInstance::acquire(
      id,
      [this](Activation activation) {
        // Answer the later launch at once; the handler runs on a later turn.
        post_to_ui([this, activation = std::move(activation)] {
          if (handlers_.activated) handlers_.activated(activation);
        });
      },
      // The setup program's request to end: the menu's quit.
      [this] { request_exit(); });
  if (!instance) return std::unexpected(instance.error());
  return std::unique_ptr<InstanceGuard>(std::move(*instance));
}

UserFolders Win32Desktop::user_folders() { return win32::user_folders(config::kAppIdentifier); }

void Win32Desktop::set_channel_handler(ChannelHandler handler) { channel_ = std::move(handler); }

void Win32Desktop::set_window_listener(WindowListener listener) {
  window_listener_ = std::move(listener);
}

// Creates the engine's environment once, waiting on the loop for it.
Result Win32Desktop::make_environment() {
  const auto folder = web_data_folder();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (!create_environment_) return std::unexpected("sem função de ambiente");
  bool done = false;
  // Starts as a failure, so a wait that ends before the handler has run is reported as an error.
  HRESULT outcome = E_FAIL;
  const auto options = make_environment_options();
  const HRESULT started = create_environment_(
      nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(),
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this, &done, &outcome](HRESULT result, ICoreWebView2Environment* environment) {
            outcome = result;
            if (SUCCEEDED(result) && environment) {
              // The handler only borrows the environment; this constructor takes the reference
              // that keeps it alive after the handler returns.
              environment_ = Com<ICoreWebView2Environment>(environment);
            }
            // The empty message posted next wakes GetMessageW, which would otherwise block until
            // some other message arrived, with done already set.
            done = true;
            ::PostMessageW(window_.get(), WM_NULL, 0, 0);
            return S_OK;
          })
          .get());
  if (FAILED(started)) return std::unexpected(error_text(static_cast<DWORD>(started)));
  MSG message{};
  // A nested loop, needed because the engine delivers its completion through this thread's
  // messages. Tasks posted meanwhile run here too.
  while (!done && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (FAILED(outcome) || !environment_) {
    return std::unexpected(error_text(static_cast<DWORD>(outcome)));
  }
  return {};
}

std::expected<int, std::string> Win32Desktop::run(LoopHandlers handlers) {
  if (!window_) return std::unexpected("no message window: " + error_text(::GetLastError()));
  if (auto created = make_environment(); !created) {
    // Without the runtime the user would see nothing at all: say what is
    // missing and where it comes from.
    ::MessageBoxW(nullptr, widen(kNoRuntimeText).c_str(), widen(kNoRuntimeTitle).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return std::unexpected("WebView2 Runtime: " + created.error());
  }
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
    if (menu_bar_.translate_accelerator(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  policy_watcher_.reset();
  if (handlers_.exiting) handlers_.exiting();
  tray_.reset();
  // The windows go with the loop, their listeners quiet.
  window_listener_ = {};
  auto windows = std::exchange(windows_, {});
  windows.clear();
  environment_.reset();
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.clear();  // what is still queued never runs
  }
  handlers_ = {};
  return status;
}

// PostQuitMessage acts on the thread that calls it, so the request travels through the window to
// reach the UI thread's loop from wherever it is made.
void Win32Desktop::request_exit() { ::PostMessageW(window_.get(), kQuit, 0, 0); }

void Win32Desktop::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    // Queued before its message is posted, so the message cannot arrive ahead of the task. Each
    // task has one message, and each message runs at most one task.
    tasks_.push_back(std::move(task));
  }
  ::PostMessageW(window_.get(), kRunTask, 0, 0);
}

void Win32Desktop::run_one_task() {
  std::function<void()> task;
  {
    std::lock_guard lock(tasks_mutex_);
    if (tasks_.empty()) return;
    // Taken out under the lock but run after it is released: a task that itself calls post_to_ui
    // would otherwise deadlock on the mutex. Tasks run in the order they were posted.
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

std::shared_ptr<WebWindow> Win32Desktop::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::expected<std::shared_ptr<WebWindow>, std::string> Win32Desktop::create_window(
    const WindowSpec& spec) {
  return open_window(spec, {});
}

std::expected<std::shared_ptr<WebWindow>, std::string> Win32Desktop::open_window(
    const WindowSpec& spec, std::function<void(ICoreWebView2*)> opened) {
  // Labels are the keys of the map, so a duplicate is refused before any window is made. A new
  // window can be found by its label only once create has returned.
  if (windows_.contains(spec.label))
    return std::unexpected("a janela " + spec.label + " já existe");
  auto window = Win32WebWindow::create(*this, spec, std::move(opened));
  if (!window) return std::unexpected(window.error());
  windows_.emplace(spec.label, *window);
  return std::shared_ptr<WebWindow>(*window);
}

void Win32Desktop::window_gone(const std::string& label) {
  // Kept alive until this turn of the loop ends.
  if (auto found = windows_.find(label); found != windows_.end()) {
    post_to_ui([gone = std::move(found->second)] {});
    windows_.erase(found);
  }
  // Closing the last window ends the program. The quit message is posted behind the release queued
  // above, so that release still runs in the loop.
  if (windows_.empty()) request_exit();
}

std::string Win32Desktop::next_popup_label() {
  // The counter only goes up, so a label is not used again after its popup closes; the first popup
  // gets 1.
  return std::string(kPopupLabelPrefix) + std::to_string(++popups_);
}

void Win32Desktop::handle_channel(const ChannelRequest& request,
                                  std::function<void(ChannelResponse)> respond) {
  if (channel_) {
    channel_(request, std::move(respond));
  } else {
    // Without a handler the request is still answered, so the page is not left waiting.
    respond({404, {}, {}});
  }
}

std::vector<Rect> Win32Desktop::monitors() {
  std::vector<Rect> list;
  ::EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

Result Win32Desktop::install_menu(const std::vector<Submenu>& menu) {
  menu_bar_.install(menu);
  for (auto& [label, window] : windows_) window->set_menu(menu_for_window());
  return {};
}

HMENU Win32Desktop::menu_for_window() { return menu_bar_.menu_for_window(); }

std::optional<UINT> Win32Desktop::accelerator_command(UINT key, bool control, bool shift,
                                                      bool alt) const {
  return menu_bar_.accelerator_command(key, control, shift, alt);
}

void Win32Desktop::menu_command(UINT command) {
  const auto found = menu_bar_.item_of(command);
  if (!found) return;
  const std::string id = *found;
  for (const auto& listener : menu_listeners_) listener(id);
}

void Win32Desktop::add_menu_listener(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

std::expected<std::shared_ptr<Tray>, std::string> Win32Desktop::create_tray(TraySpec spec) {
  auto tray = NotifyIconTray::create(std::move(spec));
  if (!tray) return std::unexpected(tray.error());
  // The desktop holds a reference of its own, which run drops once the loop has ended; creating
  // another tray replaces it.
  tray_ = *tray;
  return std::shared_ptr<Tray>(*tray);
}

void Win32Desktop::show_message(const MessageBox& message) {
  win32::show_message(message, config::kProductName);
}

void Win32Desktop::ask(const Question& question, std::function<void(bool)> answered) {
  win32::ask(question, [this, answered = std::move(answered)](bool yes) {
    // The answer is delivered as a queued task, so the caller's function runs on the UI thread in
    // a later turn of the loop, not inside the dialog's callback.
    post_to_ui([answered, yes] {
      if (answered) answered(yes);
    });
  });
}

RuntimeInfo Win32Desktop::runtime_info() {
  std::string engine = "Microsoft Edge WebView2";
  wchar_t* version = nullptr;
  if (environment_ && SUCCEEDED(environment_->get_BrowserVersionString(&version)) && version) {
    engine += " " + narrow(version);
  }
  if (version) ::CoTaskMemFree(version);
  // The runtime always runs pages in its sandboxed renderer processes.
  return {.platform = win32::platform_name(), .engine = std::move(engine), .sandboxed = true};
}

void Win32Desktop::watch_policies(std::function<void(PolicyDocuments)> changed) {
  policy_watcher_ = std::make_unique<RegistryPolicyWatcher>(
      kPolicyKey, [this](std::function<void()> task) { post_to_ui(std::move(task)); },
      std::move(changed));
}

std::expected<std::vector<std::string>, std::string> Win32Desktop::proxy_for(
    const std::string& url) {
  return system_proxy_for(url);
}

// The UI thread's own execution state: the display and the system stay on
// while it is set.
void Win32Desktop::set_keep_awake(bool awake) {
  // ES_CONTINUOUS makes the setting last until the next call; passed alone, it clears the display
  // and system requirements set before.
  SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
                                : ES_CONTINUOUS);
}

}  // namespace orvalis::win32
