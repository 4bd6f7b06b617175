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
#include "gtk/page_scheme.hpp"
#include "gtk/window_state_keeper.hpp"
#include "lib/desktop.hpp"

namespace orvalis::gtk {

struct Folders {
  std::filesystem::path app_config;  // settings and window state
  std::filesystem::path data;        // the web view's persistent profile
  std::filesystem::path cache;
  std::filesystem::path downloads;
};

class GtkDesktop;

class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkDesktop& desktop, std::string label, GtkWindow* window, WebKitWebView* view,
               NavigationHook hook);

  std::string label() const override { return label_; }
  Result show() override;
  Result hide() override;
  Result unminimize() override;
  Result focus() override;
  Result navigate(const std::string& url) override;
  std::expected<std::string, std::string> url() override;
  Result set_zoom(double factor) override;
  Result clear_browsing_data() override;
  Result grant_notifications(const std::string& origin) override;

  // The page the window is created on: its first load is the program's own
  // doing, not a navigation for the link policy to judge (and so it does not
  // bring a window that set-up hid back on screen).
  void load_first_page(const std::string& url);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // The widgets are gone; every later call fails.
  void detach() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data);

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
  GtkDesktop(GtkApplication* app, Folders folders, WindowStateKeeper& keeper,
             std::unique_ptr<AutostartRegistrar> autostart);
  ~GtkDesktop() override;

  std::shared_ptr<WebWindow> find_window(std::string_view label) override;
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override;
  AutostartRegistrar& autostart() override { return *autostart_; }
  Result open_url(const std::string& url) override;
  void post_to_ui(std::function<void()> task) override;

  // Where calls of the page-to-host channel go; set before the first window.
  void set_channel_handler(ChannelHandler handler) { channel_ = std::move(handler); }

  // Origins whose pages may show notifications without a prompt.
  void allow_notifications(const std::string& origin);

 private:
  WebKitWebContext* context();
  static void on_initialize_notifications(WebKitWebContext* context, gpointer data);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer data);

  GtkApplication* app_;
  Folders folders_;
  WindowStateKeeper& keeper_;
  std::unique_ptr<AutostartRegistrar> autostart_;
  ChannelHandler channel_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::string> notification_origins_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
};

}  // namespace orvalis::gtk
