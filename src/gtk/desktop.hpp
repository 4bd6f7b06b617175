// The desktop interface on GTK 3 + WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "gtk/idle_inhibitor.hpp"
#include "gtk/page_notifications.hpp"
#include "gtk/policies.hpp"
#include "gtk/shell.hpp"
#include "gtk/tray.hpp"
#include "gtk/web_context.hpp"
#include "gtk/web_window.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

class GtkDesktop final : public Desktop, private WindowHost {
 public:
  GtkDesktop(int argc, char** argv);
  ~GtkDesktop() override;

  std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) override;
  UserFolders user_folders() override;
  AutostartRegistrar& autostart() override { return *autostart_; }
  Shell& shell() override { return shell_; }
  void set_channel_handler(ChannelHandler handler) override { channel_ = std::move(handler); }
  void set_window_listener(WindowListener listener) override {
    window_listener_ = std::move(listener);
  }

  std::expected<int, std::string> run(LoopHandlers handlers) override;
  void request_exit() override;
  // A later launch handed over: keeps its token for the next focus, then
  // tells the client.
  void handed_over(const Activation& activation);
  void post_to_ui(std::function<void()> task) override;

  std::shared_ptr<WebWindow> find_window(std::string_view label) override;
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override;
  std::vector<Rect> monitors() override;

  Result install_menu(const std::vector<Submenu>& menu) override;
  void add_menu_listener(MenuListener listener) override;
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) override;
  void show_message(const MessageBox& message) override;
  void ask(const Question& question, std::function<void(bool)> answered) override;

  RuntimeInfo runtime_info() override;
  void set_keep_awake(bool awake) override;
  PolicyDocuments read_policies() override;
  void watch_policies(std::function<void(PolicyDocuments)> changed) override;
  // GLib's default proxy resolver, the one the web engine's default network
  // proxy mode asks: the desktop's settings, libproxy, the environment.
  std::expected<std::vector<std::string>, std::string> proxy_for(const std::string& url) override;

 private:
  // GIO's defaults are made under locks of their own that GTK's start-up
  // takes in the other order: a lookup off the UI thread waits until the
  // display is open, so that the two never make them at the same time.
  void gio_is_ready();
  void wait_for_gio();
  std::mutex gio_mutex_;
  std::condition_variable gio_ready_changed_;
  bool gio_ready_ = false;

  // The windows' host.
  const WindowListener& window_listener() const override { return window_listener_; }
  void handle_channel(const ChannelRequest& request,
                      std::function<void(ChannelResponse)> respond) override;
  std::string next_popup_label() override;
  void window_gone(const std::string& label) override;
  void allow_notifications(const std::string& origin) override {
    web_context_.allow_notifications(origin);
  }
  bool show_notification(WebKitNotification* notification, bool silent) override;
  WebKitWebView* open_popup(WebKitWebView* opener, const std::string& label,
                            NavigationHook hook) override;
  std::string take_activation_token() override { return std::exchange(activation_token_, {}); }

  // How a window of the client is framed around its web view.
  struct Frame {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool centered = false;
  };
  // Makes the window around `view`, keeps it under its label until it is
  // gone, and hands it the hooks. Hidden; the view is shown.
  std::shared_ptr<GtkWebWindow> make_window(const Frame& frame, WebKitWebView* view,
                                            NavigationHook hook, NavigationHook popup_hook);
  void menu_event(std::string_view id);
  Result attach_menu(GtkWebWindow& window);

  int argc_;
  char** argv_;
  GObjectPtr<GtkApplication> app_;
  LoopHandlers handlers_;
  bool ready_ = false;
  int handover_fd_ = -1;
  std::string activation_token_;
  std::unique_ptr<AutostartRegistrar> autostart_;
  GtkShell shell_;
  ChannelHandler channel_;
  // The web context's way to the channel: through the windows' host.
  ChannelHandler channel_route_ = [this](const ChannelRequest& request,
                                         std::function<void(ChannelResponse)> respond) {
    handle_channel(request, std::move(respond));
  };
  WindowListener window_listener_;
  std::vector<MenuListener> menu_listeners_;
  std::optional<std::vector<Submenu>> menu_;
  std::function<void(std::string_view)> menu_activated_;
  WebContext web_context_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
  unsigned popups_opened_ = 0;
  PageNotifications page_notifications_;
  IdleInhibitor idle_inhibitor_;
  std::shared_ptr<GtkTray> tray_;                  // leaves the bus as the loop ends
  std::unique_ptr<PolicyWatcher> policy_watcher_;  // ends as the loop ends
};

}  // namespace orvalis::gtk
