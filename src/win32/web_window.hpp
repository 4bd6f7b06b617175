// A top-level window with the engine's web view filling its client area.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/desktop/desktop.hpp"
#include "lib/desktop/window_host.hpp"
#include "win32/webview2.hpp"

namespace orvalis::win32 {

// What a window needs of the desktop that made it: the shared host, and
// what the engine's own types carry.
class WindowHost : public orvalis::WindowHost {
 public:
  virtual ICoreWebView2Environment* environment() const = 0;
  // A new menu bar for a window; null while no menu is installed.
  virtual HMENU menu_for_window() = 0;
  // The command of the accelerator for this key, if any.
  virtual std::optional<UINT> accelerator_command(UINT key, bool control, bool shift,
                                                  bool alt) const = 0;
  virtual void menu_command(UINT command) = 0;
  // A window of the client for a page's new window: `opened` takes its web
  // view (null when it could not be made) in place of a first navigation.
  virtual std::expected<std::shared_ptr<WebWindow>, std::string> open_window(
      const WindowSpec& spec, std::function<void(ICoreWebView2*)> opened) = 0;
};

class Win32WebWindow final : public WebWindow, public std::enable_shared_from_this<Win32WebWindow> {
 public:
  // Makes the window (hidden) and starts making its web view; `opened`, for
  // a window a page asked for, takes the new web view in place of a first
  // navigation.
  static std::expected<std::shared_ptr<Win32WebWindow>, std::string> create(
      WindowHost& desktop, const WindowSpec& spec, std::function<void(ICoreWebView2*)> opened = {});
  ~Win32WebWindow() override;

  std::string label() const override { return spec_.label; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void minimize() override;
  void focus() override;
  std::expected<bool, std::string> is_fullscreen() override;
  void set_fullscreen(bool fullscreen) override;
  void navigate(const std::string& url) override;
  bool navigate_then(const std::string& url, std::function<void()> loaded) override;
  void evaluate_script(const std::string& script) override;
  std::expected<std::string, std::string> url() override;
  void set_zoom(double factor) override;
  void set_muted(bool muted) override;
  Result clear_browsing_data(std::function<void()> cleared) override;
  void grant_notifications(const std::string& origin) override;
  WindowSnapshot snapshot() override;
  void apply_geometry(const WindowGeometry& geometry) override;

  HWND handle() const { return window_; }
  // Sets the window's menu bar, keeping its inner size.
  void set_menu(HMENU menu);
  ICoreWebView2* web_view() const { return web_view_.get(); }
  ICoreWebView2Controller* controller() const { return controller_.get(); }

 private:
  Win32WebWindow(WindowHost& desktop, WindowSpec spec);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
  void controller_created(ICoreWebView2Controller* controller);
  void add_handlers();
  // Runs `action` now when the web view is there, once it is otherwise;
  // false when the window has gone.
  bool when_ready(std::function<void()> action);
  void fit_web_view();
  void loaded();
  double dpi_scale() const;

  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

  WindowHost& desktop_;
  WindowSpec spec_;
  HWND window_ = nullptr;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> web_view_;
  std::function<void(ICoreWebView2*)> opened_;
  std::vector<std::function<void()>> pending_;
  std::vector<std::function<void()>> loaded_waiters_;
  double zoom_ = 1.0;
  bool maximize_on_show_ = false;
  bool fullscreen_ = false;
  LONG_PTR saved_style_ = 0;
  RECT saved_rect_{};
  bool destroyed_ = false;
};

}  // namespace orvalis::win32
