// The one seam between the host's behaviour and the desktop it runs on.
// Everything that touches windows, menus, the tray, the URL opener or the
// autostart registration goes through these interfaces; the GTK backend
// implements them for real and the tests with an in-memory fake.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvalis {

// An error text from the desktop, for the few callers that report one.
using Result = std::expected<void, std::string>;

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
  bool visible = true;
  std::string init_script;         // run at the start of every top-level document; empty: none
  NavigationHook navigation_hook;  // consulted before every navigation; empty: none
};

// A window with a web view, found by its label.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual Result show() = 0;
  virtual Result hide() = 0;
  virtual Result unminimize() = 0;
  virtual Result focus() = 0;
  virtual Result navigate(const std::string& url) = 0;
  virtual std::expected<std::string, std::string> url() = 0;
  virtual Result set_zoom(double factor) = 0;
  // Clears all browsing data of the window's profile (cookies, cache, site
  // storage); the clearing goes on after the call returns.
  virtual Result clear_browsing_data() = 0;
  // Lets pages of `origin` show desktop notifications without a prompt.
  virtual Result grant_notifications(const std::string& origin) = 0;
};

// A check item of a native menu (the tray's switches).
class CheckItem {
 public:
  virtual ~CheckItem() = default;
  virtual Result set_checked(bool checked) = 0;
};

// Start with the system, hidden in the tray.
class AutostartRegistrar {
 public:
  virtual ~AutostartRegistrar() = default;
  virtual Result enable() = 0;
  // Fails when there is no registration to remove.
  virtual Result disable() = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The window with this label, or null when there is none. Called on the
  // UI thread; other threads go through post_to_ui.
  virtual std::shared_ptr<WebWindow> find_window(std::string_view label) = 0;
  virtual std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) = 0;
  virtual AutostartRegistrar& autostart() = 0;
  // Hands a URL to the system's default handler.
  virtual Result open_url(const std::string& url) = 0;
  // The one way into the UI thread from another thread. The task is queued
  // and runs on a later turn of the UI loop, never inside this call.
  virtual void post_to_ui(std::function<void()> task) = 0;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";

}  // namespace orvalis
