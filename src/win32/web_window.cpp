/*
 * Runs a native window with a WebView2 view inside, and turns engine events and window messages
 * into calls on the WindowHost and the hooks of the WindowSpec. create returns while the engine is
 * still making the controller; controller_created completes the set-up, and page work asked for
 * earlier waits in pending_. Engine callbacks hold weak references, and the window procedure finds
 * the object through the window's user data. Once WM_DESTROY has set destroyed_, calls do nothing
 * or answer with an error or an empty snapshot. The view must be used on the thread that made it.
 */
#include "win32/web_window.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include "base/log.hpp"
#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/pages/channel.hpp"
#include "win32/resources.hpp"

namespace orvalis::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"Orvalis.WebWindow";
constexpr UINT_PTR kLoadTimer = 1;
constexpr UINT kLoadTimeoutMs = 5000;

// The class is registered on the first call, with that call's procedure; later calls return the
// same atom, or the same 0 after a failure.
ATOM register_class(WNDPROC procedure) {
  static const ATOM atom = [procedure] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
    return ::RegisterClassExW(&type);
  }();
  return atom;
}

Result failed(const char* what, HRESULT result) {
  return std::unexpected(std::string(what) + ": " + error_text(static_cast<DWORD>(result)));
}

// Scripts run in every document the engine creates, frames included; these
// run in the top-level document only.
std::wstring top_frame_only(const std::string& script) {
  // The line break after the script keeps a closing // comment in it from swallowing the brace.
  return widen("if (window.top === window) {\n" + script + "\n}\n");
}

// The channel's page side, for the program's own pages only (the channel
// refuses every other origin anyway).
std::wstring channel_for_own_pages() {
  return widen("if (window.top === window && location.origin === " +
               nlohmann::json(std::string(config::kPrivateOrigin)).dump() + ") {\n" +
               channel_script() + "\n}\n");
}

std::string text_of(std::wstring_view text) { return narrow(text); }

// Kinds without a Permission of the client's own give nullopt, and on_permission then leaves the
// request to the engine.
std::optional<Permission> permission_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return Permission::kCamera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return Permission::kMicrophone;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return Permission::kLocation;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return Permission::kClipboardRead;
    default:
      return std::nullopt;
  }
}

// The answer to a permission request, given once: a request dropped
// unanswered is denied.
class PermissionAnswer {
 public:
  PermissionAnswer(Com<ICoreWebView2PermissionRequestedEventArgs> args,
                   Com<ICoreWebView2Deferral> deferral)
      : args_(std::move(args)), deferral_(std::move(deferral)) {}
  PermissionAnswer(const PermissionAnswer&) = delete;
  PermissionAnswer& operator=(const PermissionAnswer&) = delete;
  ~PermissionAnswer() { answer(false); }
  void answer(bool allowed) {
    // Empty after the first answer, so a second one, or the destructor after it, does nothing.
    if (!args_) return;
    args_->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                             : COREWEBVIEW2_PERMISSION_STATE_DENY);
    // The state is set before Complete, which lets the engine read it and go on.
    if (deferral_) deferral_->Complete();
    args_.reset();
    deferral_.reset();
  }

 private:
  Com<ICoreWebView2PermissionRequestedEventArgs> args_;
  Com<ICoreWebView2Deferral> deferral_;
};

// The request lives on the stack of the WM_CLOSE branch, so a listener must decide before it
// returns.
class Close final : public CloseRequest {
 public:
  void cancel() override { cancelled = true; }
  bool cancelled = false;
};

}  // namespace

Win32WebWindow::Win32WebWindow(WindowHost& desktop, WindowSpec spec)
    : desktop_(desktop), spec_(std::move(spec)) {}

// Clearing the user data first sends the WM_DESTROY of DestroyWindow to the default procedure: the
// listener and window_gone are not called, and shared_from_this is not tried on an object already
// being destroyed.
Win32WebWindow::~Win32WebWindow() {
  if (controller_) controller_->Close();
  if (window_ && !destroyed_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

std::expected<std::shared_ptr<Win32WebWindow>, std::string> Win32WebWindow::create(
    WindowHost& desktop, const WindowSpec& spec, std::function<void(ICoreWebView2*)> opened) {
  auto* environment = desktop.environment();
  if (!environment) return std::unexpected("o ambiente do WebView2 não existe");
  if (!register_class(window_procedure)) return std::unexpected(error_text(::GetLastError()));
  std::shared_ptr<Win32WebWindow> self(new Win32WebWindow(desktop, spec));
  self->opened_ = std::move(opened);
  const DWORD style = spec.resizable ? WS_OVERLAPPEDWINDOW
                                     : (WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
  const auto title = widen(spec.title);
  // Made with the plain size first: the scale depends on the monitor Windows puts the window on,
  // and is known only afterwards.
  self->window_ = ::CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                                    CW_USEDEFAULT, spec.width, spec.height, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
  if (!self->window_) return std::unexpected(error_text(::GetLastError()));
  ::SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
  if (HMENU menu = desktop.menu_for_window()) ::SetMenu(self->window_, menu);

  // The inner size in logical pixels, at the scale of the window's monitor.
  const double scale = self->dpi_scale();
  // At 144 dpi the scale is 1.5, so 800 x 600 becomes an inner 1200 x 900, to which
  // AdjustWindowRectEx adds the frame and a row for the menu set above.
  RECT outer{0, 0, static_cast<LONG>(spec.width * scale), static_cast<LONG>(spec.height * scale)};
  ::AdjustWindowRectEx(&outer, style, ::GetMenu(self->window_) != nullptr, 0);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(self->window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const auto& work = monitor.rcWork;
  int x = work.left + 40;
  int y = work.top + 40;
  if (spec.centered) {
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  ::SetWindowPos(self->window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // The controller may arrive after the window is gone; a weak reference lets the callback see
  // that without keeping the window alive.
  std::weak_ptr<Win32WebWindow> weak = self;
  const HRESULT started = environment->CreateCoreWebView2Controller(
      self->window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                           auto window = weak.lock();
                           if (!window) return S_OK;
                           if (SUCCEEDED(result) && controller) {
                             window->controller_created(controller);
                           } else if (window->opened_) {
                             // The null view tells whoever waits for the popup that none is
                             // coming, so on_new_window's callback can complete its deferral.
                             std::exchange(window->opened_, {})(nullptr);
                           }
                           return S_OK;
                         })
                         .get());
  // Here opened_ is dropped without being called; the caller learns of the failure from the
  // result, and the window is destroyed with self.
  if (FAILED(started)) return std::unexpected(error_text(static_cast<DWORD>(started)));
  if (spec.visible) self->show();
  return self;
}

double Win32WebWindow::dpi_scale() const {
  const UINT dpi = ::GetDpiForWindow(window_);
  return dpi ? dpi / 96.0 : 1.0;
}

void Win32WebWindow::controller_created(ICoreWebView2Controller* controller) {
  controller_ = Com<ICoreWebView2Controller>(controller);
  controller_->get_CoreWebView2(web_view_.put());
  if (!web_view_) return;
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings) {
    // The menu's zoom is the only zoom; the engine's own keys and wheel do
    // not change it behind the client's back.
    settings->put_IsZoomControlEnabled(FALSE);
#ifdef NDEBUG
    settings->put_AreDevToolsEnabled(FALSE);
#endif
    // Pages reach the host through the requests that on_resource_requested answers, so host
    // objects and web messages both stay off.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  // Before any navigation, so that the first page already meets the request filter, the hooks and
  // the injected scripts.
  add_handlers();
  // set_zoom may have stored a factor before there was a controller to take it.
  controller_->put_ZoomFactor(zoom_);
  fit_web_view();
  controller_->put_IsVisible(TRUE);
  // With opened_ set, the view goes to whoever waits for it and spec_.url is not loaded; for a
  // popup the engine brings the page itself. The exchange empties opened_, so it is called once.
  if (opened_) {
    std::exchange(opened_, {})(web_view_.get());
  } else if (!spec_.url.empty()) {
    web_view_->Navigate(widen(spec_.url).c_str());
  }
  // The list is taken out before it runs; web_view_ is set by now, so an action that calls
  // when_ready again runs at once instead of growing the list.
  for (auto& action : std::exchange(pending_, {})) action();
}

void Win32WebWindow::add_handlers() {
  // The view holds these handlers and the window holds the view, so strong references here would
  // make a cycle; a handler that outlives the window returns S_OK and does nothing.
  std::weak_ptr<Win32WebWindow> weak = weak_from_this();
  EventRegistrationToken token{};
  filter_resources(web_view_.get());
  web_view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_resource_requested(args) : S_OK;
          })
          .get(),
      &token);
  web_view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_navigation_starting(args) : S_OK;
          })
          .get(),
      &token);
  web_view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_new_window(args) : S_OK;
          })
          .get(),
      &token);
  web_view_->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_permission(args) : S_OK;
          })
          .get(),
      &token);
  web_view_->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_process_failed(args) : S_OK;
          })
          .get(),
      &token);
  web_view_->add_NavigationCompleted(
      callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            if (auto window = weak.lock()) window->loaded();
            return S_OK;
          })
          .get(),
      &token);
  web_view_->add_ContentLoading(
      callback<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            auto window = weak.lock();
            if (window && window->desktop_.window_listener().page_committed) {
              window->desktop_.window_listener().page_committed(*window);
            }
            return S_OK;
          })
          .get(),
      &token);
  controller_->add_AcceleratorKeyPressed(
      callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            auto window = weak.lock();
            return window ? window->on_accelerator(args) : S_OK;
          })
          .get(),
      &token);
  // Such scripts act on documents created after they are added, and run before the page's own.
  web_view_->AddScriptToExecuteOnDocumentCreated(channel_for_own_pages().c_str(), nullptr);
  if (!spec_.init_script.empty()) {
    web_view_->AddScriptToExecuteOnDocumentCreated(top_frame_only(spec_.init_script).c_str(),
                                                   nullptr);
  }
}

HRESULT Win32WebWindow::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  return answer_resource_request(
      desktop_.environment(), args,
      [this](const ChannelRequest& call, std::function<void(ChannelResponse)> respond) {
        desktop_.handle_channel(call, std::move(respond));
      });
}

HRESULT Win32WebWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (!spec_.navigation_hook) return S_OK;
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const auto uri = text_of(take_string(raw_uri));
  // Downloads are the engine's: a response it saves is not a navigation.
  if (spec_.navigation_hook(uri) == NavigationVerdict::kRefuse) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT Win32WebWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const auto uri = text_of(take_string(raw_uri));
  if (!spec_.popup_hook || spec_.popup_hook(uri) != NavigationVerdict::kAllow) {
    args->put_Handled(TRUE);  // no window opens
    return S_OK;
  }
  // The popup's view is made asynchronously, so the request is deferred, and held keeps its
  // arguments usable until the view arrives.
  Com<ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  Com<ICoreWebView2NewWindowRequestedEventArgs> held(args);
  WindowSpec popup;
  popup.label = desktop_.next_popup_label();
  popup.title = std::string(config::kProductName);
  popup.visible = true;
  popup.centered = true;
  popup.init_script = spec_.init_script;
  // The popup's own navigations meet popup_hook, the rule its first address passed, rather than
  // this window's navigation_hook; popups of the popup follow it too.
  popup.navigation_hook = spec_.popup_hook;
  popup.popup_hook = spec_.popup_hook;
  const auto opened = desktop_.open_window(popup, [held, deferral](ICoreWebView2* view) {
    if (view) {
      held->put_NewWindow(view);
    } else {
      held->put_Handled(TRUE);
    }
    if (deferral) deferral->Complete();
  });
  // The callback is not counted on when opening fails: the request is answered here, as the
  // opening page stays waiting until the deferral completes.
  if (!opened) {
    args->put_Handled(TRUE);
    if (deferral) deferral->Complete();
  }
  return S_OK;
}

HRESULT Win32WebWindow::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  args->get_PermissionKind(&kind);
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const auto uri = Url::parse(text_of(take_string(raw_uri)));
  // An address that does not parse gives an empty origin, and the request still goes to the
  // listener with it.
  const std::string origin = uri ? uri->origin() : std::string();
  if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
    // The service's notifications without a prompt; the engine decides
    // every other origin's.
    if (origin == config::kServiceOrigin) args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return S_OK;
  }
  const auto permission = permission_of(kind);
  const auto& listener = desktop_.window_listener();
  // Returning with the state untouched leaves the decision to the engine.
  if (!permission || !listener.permission_requested) return S_OK;
  Com<ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  // Shared, because a std::function has to be copyable and PermissionAnswer is not. The last copy
  // of the reply to go denies a request still open.
  auto answer = std::make_shared<PermissionAnswer>(
      Com<ICoreWebView2PermissionRequestedEventArgs>(args), std::move(deferral));
  listener.permission_requested(
      *this,
      PermissionRequest{*permission, origin, [answer](bool allowed) { answer->answer(allowed); }});
  return S_OK;
}

HRESULT Win32WebWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  args->get_ProcessFailedKind(&kind);
  // Other kinds, such as the GPU process, are not counted as the loss of the page: neither a log
  // line nor page_lost follows.
  const bool page_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ||
                         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    log::write("o processo do conteúdo web da janela \"" + label() + "\" parou de responder");
  } else if (page_gone) {
    log::write("o processo do conteúdo web da janela \"" + label() + "\" terminou");
  }
  if (page_gone && desktop_.window_listener().page_lost)
    desktop_.window_listener().page_lost(*this);
  return S_OK;
}

// Keys pressed while the page has the focus: the menu's accelerators are
// the client's, not the page's.
HRESULT Win32WebWindow::on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  args->get_KeyEventKind(&kind);
  // Combinations with Alt come as system key-downs. Key-ups are left out, or a shortcut would run
  // twice.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
      kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
    return S_OK;
  }
  UINT key = 0;
  args->get_VirtualKey(&key);
  const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
  if (const auto command =
          desktop_.accelerator_command(key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU))) {
    // Handled keeps the key from the page. The command is posted, not run here, so the engine's
    // callback returns first; the 1 in the high word marks an accelerator, as in Windows' own
    // WM_COMMAND.
    args->put_Handled(TRUE);
    ::PostMessageW(window_, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
  }
  return S_OK;
}

// Runs the action now if the view exists, else queues it for controller_created. True means
// accepted, not done; false comes only from a closed window. Actions may capture this, since
// pending_ belongs to the window.
bool Win32WebWindow::when_ready(std::function<void()> action) {
  if (destroyed_) return false;
  if (web_view_) {
    action();
  } else {
    pending_.push_back(std::move(action));
  }
  return true;
}

void Win32WebWindow::fit_web_view() {
  // Size messages arrive before there is a controller; controller_created fits the view once it
  // has one.
  if (!controller_) return;
  RECT client{};
  ::GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

void Win32WebWindow::loaded() {
  ::KillTimer(window_, kLoadTimer);
  // Reached from NavigationCompleted or from the timer, whichever is first. The list is emptied
  // before the calls, so a waiter runs once and may call navigate_then again.
  for (auto& waiter : std::exchange(loaded_waiters_, {})) waiter();
}

// A maximised state stored by apply_geometry is used up by the first show; later ones keep the
// state the window has.
void Win32WebWindow::show() {
  if (destroyed_) return;
  ::ShowWindow(window_, std::exchange(maximize_on_show_, false) ? SW_SHOWMAXIMIZED : SW_SHOW);
  if (controller_) controller_->put_IsVisible(TRUE);
  if (desktop_.window_listener().changed) desktop_.window_listener().changed(*this);
}

void Win32WebWindow::hide() {
  if (destroyed_) return;
  ::ShowWindow(window_, SW_HIDE);
  if (desktop_.window_listener().changed) desktop_.window_listener().changed(*this);
}

void Win32WebWindow::unminimize() {
  if (destroyed_) return;
  // SW_RESTORE would also undo a maximised window, so it is sent only to a minimised one.
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
}

void Win32WebWindow::minimize() {
  if (destroyed_) return;
  ::ShowWindow(window_, SW_MINIMIZE);
}

void Win32WebWindow::focus() {
  if (destroyed_) return;
  ::SetForegroundWindow(window_);
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::expected<bool, std::string> Win32WebWindow::is_fullscreen() {
  if (destroyed_) return std::unexpected("janela fechada");
  return fullscreen_;
}

// Full screen: a borderless window over the whole monitor.
void Win32WebWindow::set_fullscreen(bool fullscreen) {
  if (destroyed_) return;
  // A repeated call would save the borderless style and the full-screen rectangle over the ones to
  // go back to.
  if (fullscreen == fullscreen_) return;
  if (fullscreen) {
    // Style and rectangle are taken before either changes; leaving full screen puts both back.
    saved_style_ = ::GetWindowLongPtrW(window_, GWL_STYLE);
    ::GetWindowRect(window_, &saved_rect_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    ::SetWindowLongPtrW(window_, GWL_STYLE, (saved_style_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    // rcMonitor takes in the taskbar's strip, which rcWork leaves out. SWP_FRAMECHANGED makes
    // Windows apply the new style to the frame.
    const auto& area = monitor.rcMonitor;
    ::SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, SWP_FRAMECHANGED | SWP_NOACTIVATE);
  } else {
    ::SetWindowLongPtrW(window_, GWL_STYLE, saved_style_);
    ::SetWindowPos(window_, nullptr, saved_rect_.left, saved_rect_.top,
                   saved_rect_.right - saved_rect_.left, saved_rect_.bottom - saved_rect_.top,
                   SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  fullscreen_ = fullscreen;
  fit_web_view();
  if (desktop_.window_listener().changed) desktop_.window_listener().changed(*this);
}

void Win32WebWindow::navigate(const std::string& url) {
  when_ready([this, url] { web_view_->Navigate(widen(url).c_str()); });
}

bool Win32WebWindow::navigate_then(const std::string& url, std::function<void()> loaded) {
  if (!when_ready([this, url] { web_view_->Navigate(widen(url).c_str()); })) return false;
  // Waiters run when a navigation completes, or after 5000 ms if none does. The time counts from
  // this call even while the navigation is still queued, and a further call restarts it for all
  // waiters.
  loaded_waiters_.push_back(std::move(loaded));
  ::SetTimer(window_, kLoadTimer, kLoadTimeoutMs, nullptr);
  return true;
}

void Win32WebWindow::evaluate_script(const std::string& script) {
  when_ready([this, script] { web_view_->ExecuteScript(widen(script).c_str(), nullptr); });
}

std::expected<std::string, std::string> Win32WebWindow::url() {
  if (destroyed_) return std::unexpected("janela fechada");
  if (!web_view_) return spec_.url;
  LPWSTR source = nullptr;
  if (FAILED(web_view_->get_Source(&source))) return std::unexpected("sem endereço");
  return narrow(take_string(source));
}

void Win32WebWindow::set_zoom(double factor) {
  if (destroyed_) return;
  zoom_ = factor;
  if (controller_) {
    const HRESULT result = controller_->put_ZoomFactor(factor);
    if (FAILED(result)) log::write(failed("zoom não aplicado", result).error());
  }
}

void Win32WebWindow::set_muted(bool muted) {
  when_ready([this, muted] {
    // An older runtime has no ICoreWebView2_8; the query is then empty and the sound stays as it
    // was.
    if (auto view = query<ICoreWebView2_8>(web_view_.get(), IID_ICoreWebView2_8)) {
      view->put_IsMuted(muted ? TRUE : FALSE);
    }
  });
}

Result Win32WebWindow::clear_browsing_data(std::function<void()> cleared) {
  if (destroyed_) return std::unexpected("janela fechada");
  // Not queued like the page calls: the caller gets an error at once and cleared is not called.
  if (!web_view_) return std::unexpected("a página ainda não existe");
  const auto view = query<ICoreWebView2_13>(web_view_.get(), IID_ICoreWebView2_13);
  if (!view) return std::unexpected("o WebView2 desta máquina não limpa dados de navegação");
  Com<ICoreWebView2Profile> profile;
  if (FAILED(view->get_Profile(profile.put())) || !profile) {
    return std::unexpected("perfil do WebView2 indisponível");
  }
  // Clearing belongs to the profile, reached in two steps: ICoreWebView2_13 gives the profile,
  // ICoreWebView2Profile2 the call. A runtime without either gets the same message.
  const auto clearing = query<ICoreWebView2Profile2>(profile.get(), IID_ICoreWebView2Profile2);
  if (!clearing) return std::unexpected("o WebView2 desta máquina não limpa dados de navegação");
  const HRESULT result =
      clearing->ClearBrowsingDataAll(callback<ICoreWebView2ClearBrowsingDataCompletedHandler>(
                                         IID_ICoreWebView2ClearBrowsingDataCompletedHandler,
                                         [cleared = std::move(cleared)](HRESULT) {
                                           // Called whatever the HRESULT says: it tells that
                                           // clearing has ended, not that it succeeded.
                                           if (cleared) cleared();
                                           return S_OK;
                                         })
                                         .get());
  if (FAILED(result)) return failed("limpar dados", result);
  return {};
}

// Both steps: the profile's stored permission where the runtime has it,
// and the permission requests (on_permission) in any case.
void Win32WebWindow::grant_notifications(const std::string& origin) {
  when_ready([this, origin] {
    const auto view = query<ICoreWebView2_13>(web_view_.get(), IID_ICoreWebView2_13);
    if (!view) return;
    Com<ICoreWebView2Profile> profile;
    if (FAILED(view->get_Profile(profile.put())) || !profile) return;
    const auto states = query<ICoreWebView2Profile4>(profile.get(), IID_ICoreWebView2Profile4);
    if (!states) return;
    states->SetPermissionState(
        COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, widen(origin).c_str(),
        COREWEBVIEW2_PERMISSION_STATE_ALLOW,
        callback<ICoreWebView2SetPermissionStateCompletedHandler>(
            IID_ICoreWebView2SetPermissionStateCompletedHandler, [](HRESULT) { return S_OK; })
            .get());
  });
}

WindowSnapshot Win32WebWindow::snapshot() {
  WindowSnapshot snapshot;
  if (destroyed_ || !window_) return snapshot;
  snapshot.visible = ::IsWindowVisible(window_) != FALSE;
  snapshot.minimized = ::IsIconic(window_) != FALSE;
  snapshot.maximized = ::IsZoomed(window_) != FALSE;
  snapshot.fullscreen = fullscreen_;
  snapshot.decorated = true;
  // normal is filled only for a plain window, as the size of any other state is not one to go back
  // to. It pairs the outer corner with the inner size: an 800 x 600 client area in a window at
  // 100, 80 gives 100, 80, 800, 600.
  if (!snapshot.maximized && !snapshot.fullscreen && !snapshot.minimized) {
    RECT outer{};
    RECT inner{};
    ::GetWindowRect(window_, &outer);
    ::GetClientRect(window_, &inner);
    snapshot.normal =
        Rect{outer.left, outer.top, inner.right - inner.left, inner.bottom - inner.top};
  }
  return snapshot;
}

void Win32WebWindow::apply_geometry(const WindowGeometry& geometry) {
  if (destroyed_) return;
  if (geometry.width > 0 && geometry.height > 0) {
    // The counterpart of snapshot: the inner size in the same pixels, unscaled, with the frame
    // added back. A width or height of 0 leaves position and size alone.
    RECT outer{0, 0, static_cast<LONG>(geometry.width), static_cast<LONG>(geometry.height)};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                         ::GetMenu(window_) != nullptr, 0);
    ::SetWindowPos(window_, nullptr, geometry.x, geometry.y, outer.right - outer.left,
                   outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  maximize_on_show_ = geometry.maximized;
  // Last, so that set_fullscreen saves the rectangle just set as the one to return to.
  if (geometry.fullscreen) set_fullscreen(true);
}

void Win32WebWindow::set_menu(HMENU menu) {
  if (destroyed_) return;
  // Measured before the menu changes, because adding or removing the bar changes the client area.
  RECT inner{};
  ::GetClientRect(window_, &inner);
  HMENU old = ::GetMenu(window_);
  ::SetMenu(window_, menu);
  // SetMenu does not destroy the menu it replaces. Since the window destroys it here, a menu
  // handle must not be shared between windows.
  if (old && old != menu) ::DestroyMenu(old);
  // Keep the inner size: the window grows by the menu bar.
  RECT outer = inner;
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                       menu != nullptr, 0);
  // A maximised or full-screen window keeps its outer size and gives the bar's height from the
  // page.
  if (!::IsZoomed(window_) && !fullscreen_) {
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT CALLBACK Win32WebWindow::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32WebWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, w, l);
  return self->handle_message(message, w, l);
}

LRESULT Win32WebWindow::handle_message(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      fit_web_view();
      if (desktop_.window_listener().changed) desktop_.window_listener().changed(*this);
      return 0;
    case WM_MOVE:
      if (desktop_.window_listener().changed) desktop_.window_listener().changed(*this);
      return 0;
    case WM_DPICHANGED: {
      // Windows proposes a rectangle that keeps the window's apparent size on the new scale.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The minimum is an inner size in logical pixels: 400 x 300 at scale 1.5 asks for 600 x 450
      // plus the frame. A side given as 0 is held to the frame alone.
      if (spec_.min_width > 0 || spec_.min_height > 0) {
        const double scale = dpi_scale();
        RECT outer{0, 0, static_cast<LONG>(spec_.min_width * scale),
                   static_cast<LONG>(spec_.min_height * scale)};
        ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                             ::GetMenu(window_) != nullptr, 0);
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize.x = outer.right - outer.left;
        info->ptMinTrackSize.y = outer.bottom - outer.top;
      }
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_TIMER:
      if (w == kLoadTimer) loaded();
      return 0;
    case WM_COMMAND:
      desktop_.menu_command(LOWORD(w));
      return 0;
    case WM_CLOSE: {
      Close request;
      // The listener or window_gone may let go of the last reference; keep holds the object until
      // the branch returns, since DestroyWindow runs WM_DESTROY inside this call.
      auto keep = shared_from_this();
      if (desktop_.window_listener().close_requested)
        desktop_.window_listener().close_requested(*this, request);
      if (!request.cancelled) ::DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY: {
      auto keep = shared_from_this();
      // Told before destroyed_ is set, so the listener can still take a snapshot or read the
      // address.
      if (desktop_.window_listener().destroyed) desktop_.window_listener().destroyed(*this);
      destroyed_ = true;
      if (controller_) controller_->Close();
      controller_.reset();
      web_view_.reset();
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      desktop_.window_gone(spec_.label);
      return 0;
    }
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace orvalis::win32
