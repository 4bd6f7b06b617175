// The one seam between the host's behaviour and the desktop it runs on.
// Everything that touches the event loop, windows, menus, the tray, message
// boxes, the URL opener, the autostart registration, the single-instance
// guard, the per-user folders or the page channel goes through these
// interfaces. A backend (the GTK one under src/gtk/) implements them for
// real; the unit tests use an in-memory fake.
//
// Unless a comment says otherwise, every operation is called on the UI
// thread, and every callback the desktop makes runs on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/window_state.hpp"

namespace orvalis {

// An error text from the desktop, for the few callers that report one.
using Result = std::expected<void, std::string>;

// ---------------------------------------------------------------------------
// Windows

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
};

// A window with a web view, found by its label. Operations on a window that
// has gone fail with an error text.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual Result show() = 0;
  virtual Result hide() = 0;
  virtual Result unminimize() = 0;
  virtual Result minimize() = 0;
  virtual Result focus() = 0;
  virtual std::expected<bool, std::string> is_fullscreen() = 0;
  virtual Result set_fullscreen(bool fullscreen) = 0;
  virtual Result navigate(const std::string& url) = 0;
  // Like navigate; `loaded` then runs once on the UI thread, when that page
  // has loaded or failed to, or after a few seconds when neither happens. An
  // error means the navigation could not be started (and `loaded` never
  // runs).
  virtual Result navigate_then(const std::string& url, std::function<void()> loaded) = 0;
  // Runs a script in the page; the result is not awaited.
  virtual Result evaluate_script(const std::string& script) = 0;
  virtual std::expected<std::string, std::string> url() = 0;
  virtual Result set_zoom(double factor) = 0;
  // Silences, or lets sound again, everything the window's pages play; the
  // desktop notifications of a muted window's pages make no sound either.
  virtual Result set_muted(bool muted) = 0;
  // Starts clearing all browsing data of the window's profile (cookies,
  // cache, site storage); `cleared` runs on the UI thread once the clearing
  // has ended. An error means the request could not be made (and `cleared`
  // never runs).
  virtual Result clear_browsing_data(std::function<void()> cleared) = 0;
  // Lets pages of `origin` show desktop notifications without a prompt.
  virtual Result grant_notifications(const std::string& origin) = 0;

  virtual WindowSnapshot snapshot() = 0;
  // Before the window is first shown: decorations, position, inner size,
  // maximised and full-screen state. Never shows or hides it.
  virtual Result apply_geometry(const WindowGeometry& geometry) = 0;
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

// ---------------------------------------------------------------------------
// Menus and the tray

// One entry of a menu: a command item, a check item or a separator.
struct MenuItem {
  enum class Kind { kCommand, kCheck, kSeparator };
  Kind kind = Kind::kCommand;
  std::string id;
  std::string label;
  // In the menu platform's textual syntax ("F5", "CmdOrCtrl+Q",
  // "CmdOrCtrl+Plus"); empty: none.
  std::string accelerator;
  bool checked = false;  // check items only

  static MenuItem command(std::string id, std::string label, std::string accelerator = {}) {
    return {Kind::kCommand, std::move(id), std::move(label), std::move(accelerator), false};
  }
  static MenuItem check(std::string id, std::string label, bool checked) {
    return {Kind::kCheck, std::move(id), std::move(label), {}, checked};
  }
  static MenuItem separator() { return {Kind::kSeparator, {}, {}, {}, false}; }
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// Receives the identifier of every menu event of the application: the
// application menu's and the tray menu's alike.
using MenuListener = std::function<void(std::string_view id)>;

// A check item of a native menu (the tray's switches). Setting the mark
// never produces a menu event.
class CheckItem {
 public:
  virtual ~CheckItem() = default;
  virtual Result set_checked(bool checked) = 0;
};

// A pointer event over the tray icon.
struct PointerEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kNone, kLeft, kRight, kMiddle };
  enum class State { kNone, kDown, kUp };
  Kind kind = Kind::kClick;
  Button button = Button::kNone;
  State state = State::kNone;  // clicks only
};

// 32-bit RGBA pixels, row by row.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  IconImage icon;
  std::vector<MenuItem> menu;
  MenuListener on_menu;  // the tray menu's own listener
  std::function<void(const PointerEvent&)> on_pointer;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // The check item with this identifier, or null.
  virtual std::shared_ptr<CheckItem> check_item(std::string_view id) = 0;
  // Whether a panel shows the icon now (somewhere for the user to come back
  // from when the main window is hidden).
  virtual bool shown() const = 0;
  // Runs `done` once the tray has learnt whether a panel shows it: within
  // this call when it already knows, otherwise on a later turn of the loop
  // (a panel answers over a bus; the tray stops waiting after a moment).
  virtual void when_known(std::function<void()> done) = 0;
};

// ---------------------------------------------------------------------------
// Message boxes

enum class MessageKind { kInformation, kWarning, kError };

struct MessageBox {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::kInformation;
};

// A question with two answers, the first the one that agrees.
struct Question {
  std::string title;
  std::string text;
  std::string yes;
  std::string no;
};

// ---------------------------------------------------------------------------
// Process-wide services

// Start with the system, hidden in the tray.
class AutostartRegistrar {
 public:
  virtual ~AutostartRegistrar() = default;
  virtual Result enable() = 0;
  // Fails when there is no registration to remove.
  virtual Result disable() = 0;
};

// What a later launch hands to the running instance.
struct Activation {
  std::string cwd;
  std::vector<std::string> args;
};

// One running instance per user session.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // True in the running instance, false in a later launch.
  virtual bool primary() const = 0;
  // A later launch: hands its working directory and arguments over. False
  // when the running instance cannot be reached.
  virtual bool hand_over(const Activation& activation) = 0;
};

struct UserFolders {
  // The per-user application folder (settings and window state); nothing
  // when it cannot be determined.
  std::optional<std::filesystem::path> app;
  std::filesystem::path downloads;
};

// One call of the page-to-host channel, as the backend received it.
struct ChannelRequest {
  std::string method;
  std::string origin;  // the calling page's origin, as its engine reports it
  std::string path;    // "/" + percent-encoded command name
  std::string body;    // the argument object as JSON
  // The body was longer than the backend reads (kMaxChannelBody); `body`
  // then holds only its start.
  bool body_too_large = false;
};

// The channel's answer, headers included; the backend sends it as it is.
struct ChannelResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// How much of a call's body the backend reads.
inline constexpr std::size_t kMaxChannelBody = 1 << 20;

// Answers a call of the channel, now or later, exactly once.
using ChannelHandler =
    std::function<void(const ChannelRequest& request, std::function<void(ChannelResponse)>)>;

// What the client hands to the event loop.
struct LoopHandlers {
  // Runs once when the loop is ready (set-up).
  std::function<void()> ready;
  // A later launch handed over.
  std::function<void(const Activation&)> activated;
  // The loop is ending: runs once, while every window still exists.
  std::function<void()> exiting;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Process-wide services, usable before the loop runs (from the thread
  // that will run it).
  virtual std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) = 0;
  virtual UserFolders user_folders() = 0;
  virtual AutostartRegistrar& autostart() = 0;
  // Where calls of the page-to-host channel go; set before the loop runs.
  virtual void set_channel_handler(ChannelHandler handler) = 0;
  virtual void set_window_listener(WindowListener listener) = 0;

  // Runs the event loop until an exit request or the closing of the last
  // window; returns the exit status. An error means the application could
  // not be built (no display, say) and the loop never ran.
  virtual std::expected<int, std::string> run(LoopHandlers handlers) = 0;
  virtual void request_exit() = 0;
  // The one way into the UI thread from another thread (any thread may call
  // it). The task is queued and runs on a later turn of the UI loop, never
  // inside this call; tasks still queued when the loop ends never run.
  virtual void post_to_ui(std::function<void()> task) = 0;

  // The window with this label, or null when there is none.
  virtual std::shared_ptr<WebWindow> find_window(std::string_view label) = 0;
  // Created hidden unless `spec.visible`; its first page is loading.
  virtual std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) = 0;
  // The monitors' areas, physical pixels.
  virtual std::vector<Rect> monitors() = 0;

  // The application menu on every window without one of its own, present
  // and future.
  virtual Result install_menu(const std::vector<Submenu>& menu) = 0;
  // An application-wide listener of menu events.
  virtual void add_menu_listener(MenuListener listener) = 0;
  virtual std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) = 0;
  // Shows a message box with one OK button and returns at once; the answer
  // is not reported.
  virtual void show_message(const MessageBox& message) = 0;

  // Asks a question and returns at once; `answered` runs later on the UI
  // thread with true for `yes`, and false for `no` or a question closed
  // without an answer.
  virtual void ask(const Question& question, std::function<void(bool yes)> answered) = 0;

  // Hands a URL to the system's default handler.
  virtual Result open_url(const std::string& url) = 0;

  // Holds the screensaver and display sleep off while true (the session's
  // inhibit interface). Best effort; calling it again with the same value
  // changes nothing.
  virtual void set_keep_awake(bool awake) = 0;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";
// Windows that pages open are labelled with this and a number.
inline constexpr std::string_view kPopupLabelPrefix = "popup-";

inline bool is_popup_label(std::string_view label) { return label.starts_with(kPopupLabelPrefix); }

}  // namespace orvalis
