// A window with a web view on GTK 3 + WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/desktop/desktop.hpp"
#include "lib/desktop/window_host.hpp"

namespace orvalis::gtk {

// What a window needs of the desktop that holds it: the shared host, and
// what the engine's own types carry.
class WindowHost : public orvalis::WindowHost {
 public:
  // Origins whose pages may show notifications without a prompt.
  virtual void allow_notifications(const std::string& origin) = 0;
  // Shows a page's notification, without sound when `silent`; false when it
  // cannot, and the engine should show it as usual.
  virtual bool show_notification(WebKitNotification* notification, bool silent) = 0;
  // A window of the client labelled `label` for a page's new window, its
  // view related to `opener` (same profile, same web process, window.opener
  // set); hidden until the page is ready to show. Returns its web view.
  virtual WebKitWebView* open_popup(WebKitWebView* opener, const std::string& label,
                                    NavigationHook hook) = 0;
  // The activation token a later launch handed over and no window has spent
  // yet; empty when there is none. Taking it spends it.
  virtual std::string take_activation_token() = 0;
};

class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(WindowHost& host, std::string label, GtkWindow* window, GtkBox* box,
               WebKitWebView* view, NavigationHook hook, NavigationHook popup_hook);
  ~GtkWebWindow() override { detach(); }

  std::string label() const override { return label_; }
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

  // For a window a page opened: shown sized as the page asked once it is
  // ready, titled by its page, closed by window.close().
  void follow_page_requests();

  // Starts loading the window's first page on the next turn of the loop.
  void load_first_page(const std::string& url);

  GtkWindow* gtk_window() const { return window_; }
  // Puts the menu bar above the web view; once per window.
  void attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators);
  // The widgets are gone: their signals are disconnected and every later
  // call fails.
  void detach();

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                                       gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer data);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static void on_ready_to_show(WebKitWebView* view, gpointer data);
  static void on_close(WebKitWebView* view, gpointer data);
  static void on_title_changed(GObject* view, GParamSpec* spec, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);
  void run_loaded();
  // Asks the page for a sign of life every few seconds, and ends its
  // process once a question has gone unanswered past the limit.
  void start_heartbeat();
  void heartbeat();
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  void note_begun(std::string uri);
  // Whether the window was hidden after the main frame's load of uri began
  // (the load then goes on without bringing it back); forgets what began.
  bool put_away_since_begun(std::string_view uri);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);

  WindowHost& host_;
  std::string label_;
  GtkWindow* window_;
  GtkBox* box_;
  WebKitWebView* view_;
  bool has_menu_bar_ = false;
  guint heartbeat_timer_ = 0;
  gint64 unanswered_since_ = 0;  // monotonic time of the question awaiting its answer
  unsigned heartbeat_round_ = 0;
  // What waits for the page being loaded, and the longest it waits.
  std::vector<std::function<void()>> loaded_;
  guint loaded_timer_ = 0;
  NavigationHook hook_;
  NavigationHook popup_hook_;
  std::string first_page_;
  std::vector<std::string> notification_origins_;
  // The main frame's loads are judged at their response, but the window is
  // brought forward for the navigation that began them: one begun before
  // the window was put away does not bring it back when its answer comes.
  // Each navigation's address with the count of hides when it began.
  unsigned hides_ = 0;
  std::vector<std::pair<std::string, unsigned>> begun_;
};

}  // namespace orvalis::gtk
