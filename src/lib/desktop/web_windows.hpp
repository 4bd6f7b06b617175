// Windows with a web view, their events, and the role that makes them.
// Unless a comment says otherwise, every operation is called on the UI
// thread, and every callback runs on the UI thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/result.hpp"
#include "lib/desktop/geometry.hpp"
#include "lib/pages/channel_transport.hpp"

namespace orvalis {

// What a window does with a navigation it is about to start.
enum class NavigationVerdict {
  kAllow,
  kRefuse,
  kDownload,  // not a navigation of the window: save what the URL holds
};
using NavigationHook = std::function<NavigationVerdict(const std::string& url)>;

// How a window with a web view is made.
struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool centered = false;  // placed in the middle of the screen when it has no saved place
  bool visible = true;
  std::string init_script;  // run at the start of every top-level document; empty: none
  // Consulted before every navigation of the main frame, server redirects and
  // new-window requests included; empty: none.
  NavigationHook navigation_hook;
  // Consulted when a page of the window opens a window of its own (a popup
  // or a blank-target link): kAllow opens it as a window of the client, on
  // the same profile, and the hook then judges every navigation of that
  // window and the windows it opens in turn. Empty: pages open no window.
  NavigationHook popup_hook;
};

// Where a window stands now, in physical pixels, as the backend sees it.
struct WindowSnapshot {
  // Position and inner size while the window is neither maximised nor full
  // screen, and has been placed; nothing otherwise.
  std::optional<Rect> normal;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = false;
  bool minimized = false;
  bool decorated = true;
  // False when the window system does not say where windows stand (Wayland):
  // `normal` then holds the size alone, its position means nothing.
  bool placed = true;
};

// A window with a web view, found by its label. Operations on a window that
// has gone do nothing; the few whose outcome a caller acts on say whether
// they could be done.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void minimize() = 0;
  virtual void focus() = 0;
  virtual std::expected<bool, std::string> is_fullscreen() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Like navigate; `loaded` then runs once on the UI thread, when that page
  // has loaded or failed to, or after a few seconds when neither happens.
  // False when the navigation could not be started (and `loaded` never
  // runs).
  [[nodiscard]] virtual bool navigate_then(const std::string& url,
                                           std::function<void()> loaded) = 0;
  // Runs a script in the page; the result is not awaited.
  virtual void evaluate_script(const std::string& script) = 0;
  virtual std::expected<std::string, std::string> url() = 0;
  virtual void set_zoom(double factor) = 0;
  // Silences, or lets sound again, everything the window's pages play; the
  // desktop notifications of a muted window's pages make no sound either.
  virtual void set_muted(bool muted) = 0;
  // Starts clearing all browsing data of the window's profile (cookies,
  // cache, site storage); `cleared` runs on the UI thread once the clearing
  // has ended. An error means the request could not be made (and `cleared`
  // never runs).
  virtual Result clear_browsing_data(std::function<void()> cleared) = 0;
  // Lets pages of `origin` show desktop notifications without a prompt.
  virtual void grant_notifications(const std::string& origin) = 0;

  virtual WindowSnapshot snapshot() = 0;
  // Before the window is first shown: decorations, position, inner size,
  // maximised and full-screen state. Never shows or hides it.
  virtual void apply_geometry(const WindowGeometry& geometry) = 0;
};

// A close request of a window (its close button, Alt+F4, the window menu,
// the system). It goes ahead unless a listener cancels it.
class CloseRequest {
 public:
  virtual ~CloseRequest() = default;
  virtual void cancel() = 0;
};

// What a page may ask the user to allow, besides notifications.
enum class Permission { kCamera, kMicrophone, kCameraAndMicrophone, kLocation, kClipboardRead };

// A page's request for a permission. `answer` is called at most once, on
// the UI thread; a request dropped unanswered is denied.
struct PermissionRequest {
  Permission permission = Permission::kCamera;
  std::string origin;  // of the page in the window
  std::function<void(bool allowed)> answer;
};

// Every window's events, application-wide.
struct WindowListener {
  std::function<void(WebWindow&, CloseRequest&)> close_requested;
  // Size, position, maximised, full-screen or visible state changed.
  std::function<void(WebWindow&)> changed;
  // The window is about to go; its last snapshot is still readable.
  std::function<void(WebWindow&)> destroyed;
  // The process behind the window's page ended (crash, killed, out of
  // memory) or stopped answering and was ended; the page is gone.
  std::function<void(WebWindow&)> page_lost = {};
  // The window's page asks for a permission.
  std::function<void(WebWindow&, PermissionRequest)> permission_requested = {};
  // The window's page moved to another address (a new page committed).
  std::function<void(WebWindow&)> page_committed = {};
  // A load of the window's page (not a frame's) failed for `url`, not by
  // the client's own doing (a stop, a refusal, a download). True when the
  // client shows a page of its own instead; false leaves the engine's.
  std::function<bool(WebWindow&, std::string_view url)> load_failed = {};
};

// Windows that pages open are labelled with this and a number.
inline constexpr std::string_view kPopupLabelPrefix = "popup-";

inline bool is_popup_label(std::string_view label) { return label.starts_with(kPopupLabelPrefix); }

// The windows with a web view: made from a spec, found by label.
class WebWindows {
 public:
  virtual ~WebWindows() = default;
  // Where calls of the page-to-host channel go; set before the loop runs.
  virtual void set_channel_handler(ChannelHandler handler) = 0;
  virtual void set_window_listener(WindowListener listener) = 0;
  // The window with this label, or null when there is none.
  virtual std::shared_ptr<WebWindow> find_window(std::string_view label) = 0;
  // Created hidden unless `spec.visible`; its first page is loading.
  virtual std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) = 0;
  // The monitors' areas, physical pixels.
  virtual std::vector<Rect> monitors() = 0;
};

}  // namespace orvalis
