/*
 * Keeps an icon in the notification area, reports pointer events on it and runs its menu. create
 * makes a hidden window, the menu and the icon; the shell's messages then reach the window
 * procedure, which finds the tray through the window's user data. Menu commands are numbers mapped
 * back to the item ids of the TraySpec. The thread that calls create owns the window and must pump
 * its messages.
 */
#include "win32/tray.hpp"

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"Orvalis.Tray";
constexpr UINT kTrayMessage = WM_APP + 20;
// Window and id together name the icon, so adding and deleting must use the same pair.
constexpr UINT kIconId = 1;

UINT taskbar_created() {
  // Registered once; the shell broadcasts this message when the taskbar is made anew. It is 0 when
  // registration fails.
  static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

// The program's icon, or one drawn from the tray's own pixels.
HICON make_icon(const IconImage& image) {
  if (HICON icon = static_cast<HICON>(::LoadImageW(
          ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR))) {
    return icon;
  }
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width * image.height * 4)) {
    return ::LoadIconW(nullptr, IDI_APPLICATION);
  }
  // CreateBitmap's 32-bit pixels are stored blue first, so red and blue change places: 10 20 30
  // 255 becomes 30 20 10 255.
  std::vector<std::uint8_t> bgra(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    bgra[i] = image.rgba[i + 2];
    bgra[i + 1] = image.rgba[i + 1];
    bgra[i + 2] = image.rgba[i];
    bgra[i + 3] = image.rgba[i + 3];
  }
  HBITMAP colour = ::CreateBitmap(image.width, image.height, 1, 32, bgra.data());
  HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not an icon came out.
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  return icon ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace

// Changes one menu entry by its command number. The menu handle is borrowed from the tray, which
// destroys the menu, so an item kept longer has nothing left to change.
class NotifyIconTray::Check final : public CheckItem {
 public:
  Check(HMENU menu, UINT command) : menu_(menu), command_(command) {}
  void set_checked(bool checked) override {
    ::CheckMenuItem(menu_, command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
  void set_enabled(bool enabled) override {
    ::EnableMenuItem(menu_, command_, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }

 private:
  HMENU menu_;
  UINT command_;
};

NotifyIconTray::NotifyIconTray(TraySpec spec) : spec_(std::move(spec)) {}

NotifyIconTray::~NotifyIconTray() {
  if (shown_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = kIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  // window_ is destroyed after this body; with the pointer cleared, its last messages find no
  // tray.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  if (menu_) ::DestroyMenu(menu_);
}

std::expected<std::shared_ptr<NotifyIconTray>, std::string> NotifyIconTray::create(TraySpec spec) {
  static const ATOM atom = register_window_class(kWindowClass, window_procedure);
  if (!atom) return std::unexpected(error_text(::GetLastError()));
  std::shared_ptr<NotifyIconTray> tray(new NotifyIconTray(std::move(spec)));
  // A hidden top-level window: the shell's callbacks and the menu's owner.
  tray->window_.reset(::CreateWindowExW(0, kWindowClass, L"Orvalis.Tray", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!tray->window_) return std::unexpected(error_text(::GetLastError()));
  ::SetWindowLongPtrW(tray->window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  tray->menu_ = ::CreatePopupMenu();
  // Numbering starts at 1 because TrackPopupMenuEx returns 0 when nothing is chosen. Entries open,
  // separator, quit give open 1 and quit 2.
  UINT next = 1;
  for (const auto& item : tray->spec_.menu) {
    if (item.kind == MenuItem::Kind::kSeparator) {
      ::AppendMenuW(tray->menu_, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT command = next++;
    tray->commands_[command] = item.id;
    UINT flags = MF_STRING;
    if (item.kind == MenuItem::Kind::kCheck) {
      if (item.checked) flags |= MF_CHECKED;
      tray->checks_[item.id] = std::make_shared<Check>(tray->menu_, command);
    }
    ::AppendMenuW(tray->menu_, flags, command, widen(item.label).c_str());
  }
  tray->icon_ = make_icon(tray->spec_.icon);
  tray->shown_ = tray->add_icon();
  return tray;
}

bool NotifyIconTray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.get();
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon_;
  const auto tip = widen(spec_.tooltip);
  // A longer tooltip is cut; the last character stays the zero of data{}.
  std::wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
  // The version decides how the callback packs its arguments, and handle_message reads the version
  // 4 form, so it is set after each add.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

std::shared_ptr<CheckItem> NotifyIconTray::check_item(std::string_view id) {
  const auto found = checks_.find(id);
  return found == checks_.end() ? nullptr : found->second;
}

void NotifyIconTray::when_known(std::function<void()> done) {
  if (done) done();
}

void NotifyIconTray::show_menu() {
  POINT at{};
  ::GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is
  // in the foreground.
  ::SetForegroundWindow(window_.get());
  const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, window_.get(), nullptr));
  ::PostMessageW(window_.get(), WM_NULL, 0, 0);
  const auto found = commands_.find(command);
  if (found != commands_.end() && spec_.on_menu) {
    // The id is copied and the tray kept alive, since on_menu may drop the last reference to it.
    const std::string id = found->second;
    auto keep = shared_from_this();
    spec_.on_menu(id);
  }
}

LRESULT CALLBACK NotifyIconTray::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<NotifyIconTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, w, l);
  return self->handle_message(message, w, l);
}

LRESULT NotifyIconTray::handle_message(UINT message, WPARAM w, LPARAM l) {
  // The test against 0 matters: 0 is WM_NULL, which show_menu posts, and it would pass for a
  // restart had registration failed.
  if (message == taskbar_created() && taskbar_created() != 0) {
    // The shell restarted: the icon is added again.
    shown_ = add_icon();
    return 0;
  }
  if (message != kTrayMessage) return ::DefWindowProcW(window_.get(), message, w, l);
  const auto pointer = [this](PointerEvent event) {
    if (spec_.on_pointer) spec_.on_pointer(event);
  };
  // In version 4 the low word of l is the event and the high word the icon's id.
  switch (LOWORD(l)) {
    case WM_LBUTTONUP:
      pointer({PointerEvent::Kind::kClick, PointerEvent::Button::kLeft, PointerEvent::State::kUp});
      break;
    case WM_LBUTTONDOWN:
      pointer(
          {PointerEvent::Kind::kClick, PointerEvent::Button::kLeft, PointerEvent::State::kDown});
      break;
    case WM_LBUTTONDBLCLK:
      pointer({PointerEvent::Kind::kDoubleClick, PointerEvent::Button::kLeft,
               PointerEvent::State::kNone});
      break;
    case WM_CONTEXTMENU:
      show_menu();
      break;
    case WM_MOUSEMOVE:
      pointer({PointerEvent::Kind::kMove, PointerEvent::Button::kNone, PointerEvent::State::kNone});
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace orvalis::win32
