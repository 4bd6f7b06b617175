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
using Status = std::expected<void, std::string>;

// A window with a web view, found by its label.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status focus() = 0;
  virtual Status navigate(const std::string& url) = 0;
  virtual std::expected<std::string, std::string> url() = 0;
  virtual Status set_zoom(double factor) = 0;
};

// A check item of a native menu (the tray's switches).
class CheckItem {
 public:
  virtual ~CheckItem() = default;
  virtual Status set_checked(bool checked) = 0;
};

// Start with the system, hidden in the tray.
class AutostartRegistrar {
 public:
  virtual ~AutostartRegistrar() = default;
  virtual Status enable() = 0;
  // Fails when there is no registration to remove.
  virtual Status disable() = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The window with this label, or null when there is none. Called on the
  // UI thread; other threads go through post_to_ui.
  virtual std::shared_ptr<WebWindow> find_window(std::string_view label) = 0;
  virtual AutostartRegistrar& autostart() = 0;
  // Hands a URL to the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
  // The one way into the UI thread from another thread.
  virtual void post_to_ui(std::function<void()> task) = 0;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";

}  // namespace orvalis
