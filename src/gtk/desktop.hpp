// The desktop interface on GTK 3 + WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "lib/desktop.hpp"

namespace orvalis::gtk {

class GtkDesktop;

class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkDesktop& desktop, std::string label, GtkWindow* window, WebKitWebView* view,
               NavigationHook hook);
  ~GtkWebWindow() override { detach(); }

  std::string label() const override { return label_; }
  Result show() override;
  Result hide() override;
  Result unminimize() override;
  Result focus() override;
  std::expected<bool, std::string> is_fullscreen() override;
  Result set_fullscreen(bool fullscreen) override;
  Result navigate(const std::string& url) override;
  Result evaluate_script(const std::string& script) override;
  std::expected<std::string, std::string> url() override;
  Result set_zoom(double factor) override;
  Result clear_browsing_data() override;
  Result grant_notifications(const std::string& origin) override;
  WindowSnapshot snapshot() override;
  Result apply_geometry(const WindowGeometry& geometry) override;

  // Starts loading the window's first page on the next turn of the loop.
  void load_first_page(const std::string& url);

  GtkWindow* gtk_window() const { return window_; }
  // The widgets are gone: their signals are disconnected and every later
  // call fails.
  void detach();

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);

  GtkDesktop& desktop_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  NavigationHook hook_;
  std::string first_page_;
  std::vector<std::string> notification_origins_;
};

class GtkDesktop final : public Desktop {
 public:
  GtkDesktop(int argc, char** argv);
  ~GtkDesktop() override;

  std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) override;
  UserFolders user_folders() override;
  AutostartRegistrar& autostart() override { return *autostart_; }
  void set_channel_handler(ChannelHandler handler) override { channel_ = std::move(handler); }
  void set_window_listener(WindowListener listener) override {
    window_listener_ = std::move(listener);
  }

  std::expected<int, std::string> run(LoopHandlers handlers) override;
  void request_exit() override;
  void post_to_ui(std::function<void()> task) override;

  std::shared_ptr<WebWindow> find_window(std::string_view label) override;
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override;
  std::vector<Rect> monitors() override;

  Result install_menu(const std::vector<Submenu>& menu) override;
  void add_menu_listener(MenuListener listener) override;
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) override;
  void show_message(const MessageBox& message) override;

  Result open_url(const std::string& url) override;

  // Origins whose pages may show notifications without a prompt.
  void allow_notifications(const std::string& origin);
  const WindowListener& window_listener() const { return window_listener_; }

 private:
  WebKitWebContext* context();
  void window_destroyed(const std::string& label);
  static void on_initialize_notifications(WebKitWebContext* context, gpointer data);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer data);

  int argc_;
  char** argv_;
  GObjectPtr<GtkApplication> app_;
  LoopHandlers handlers_;
  bool ready_ = false;
  int handover_fd_ = -1;
  std::filesystem::path data_folder_;  // the web view's persistent profile
  std::filesystem::path cache_folder_;
  std::filesystem::path downloads_folder_;
  std::unique_ptr<AutostartRegistrar> autostart_;
  ChannelHandler channel_;
  WindowListener window_listener_;
  std::vector<MenuListener> menu_listeners_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::string> notification_origins_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
};

}  // namespace orvalis::gtk
