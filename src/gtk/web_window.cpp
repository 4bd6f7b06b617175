#include "gtk/web_window.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "gtk/main_frame_filter.hpp"
#include "gtk/weak_timer.hpp"
#include "lib/app/downloads.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/core/url.hpp"
#include "lib/net/link_policy.hpp"

namespace orvalis::gtk {

namespace {

Result gone() { return std::unexpected("a janela não existe mais"); }

// How long a page may stop answering before its process is ended.
constexpr guint kUnresponsiveLimitSeconds = 30;
// How often a window asks its page for a sign of life. The engine's own
// flag rises only while it waits on the page, as when someone types, and a
// monitoring screen may go untouched for hours; the question finds a frozen
// page either way.
constexpr guint kHeartbeatSeconds = 5;
// How long navigate_then waits for its page at most.
constexpr guint kLoadedLimitSeconds = 10;

std::string header(WebKitURIResponse* response, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

class GtkCloseRequest final : public CloseRequest {
 public:
  void cancel() override { cancelled = true; }
  bool cancelled = false;
};

}  // namespace

GtkWebWindow::GtkWebWindow(WindowHost& host, std::string label, GtkWindow* window, GtkBox* box,
                           WebKitWebView* view, NavigationHook hook, NavigationHook popup_hook)
    : host_(host),
      label_(std::move(label)),
      window_(window),
      box_(box),
      view_(view),
      hook_(std::move(hook)),
      popup_hook_(std::move(popup_hook)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// The widgets go: the listener hears of it while the last snapshot is still
// readable, then the window lets go of them and the host of the window.
void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const auto keep = self->shared_from_this();
  if (const auto& listener = self->host_.window_listener(); listener.destroyed) {
    listener.destroyed(*self);
  }
  self->detach();
  self->host_.window_gone(self->label_);
}

void GtkWebWindow::detach() {
  if (heartbeat_timer_) g_source_remove(std::exchange(heartbeat_timer_, 0));
  if (loaded_timer_) g_source_remove(std::exchange(loaded_timer_, 0));
  loaded_.clear();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  box_ = nullptr;
  view_ = nullptr;
}

void GtkWebWindow::attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
  if (!window_ || has_menu_bar_) return;
  has_menu_bar_ = true;
  gtk_window_add_accel_group(window_, accelerators);
  gtk_box_pack_start(box_, menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar);
}

void GtkWebWindow::show() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
}

void GtkWebWindow::hide() {
  if (!window_) return;
  ++hides_;
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWebWindow::unminimize() {
  if (!window_) return;
  gtk_window_deiconify(window_);
}

void GtkWebWindow::minimize() {
  if (!window_) return;
  gtk_window_iconify(window_);
}

void GtkWebWindow::focus() {
  if (!window_) return;
  // A later launch's token, set before presenting: on Wayland a window takes
  // focus only with the launcher's activation token, and is otherwise only
  // flagged as wanting attention.
  if (const auto token = host_.take_activation_token(); !token.empty()) {
    gtk_window_set_startup_id(window_, token.c_str());
  }
  // A real X server timestamp, so that the window manager's focus-stealing
  // prevention lets the window come to the front.
  guint32 timestamp = gtk_get_current_event_time();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (timestamp == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk)) {
    timestamp = gdk_x11_get_server_time(gdk);
  }
  gtk_window_present_with_time(window_, timestamp);
}

std::expected<bool, std::string> GtkWebWindow::is_fullscreen() {
  if (!window_) return std::unexpected(gone().error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void GtkWebWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return;
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void GtkWebWindow::navigate(const std::string& url) {
  if (!view_) return;
  webkit_web_view_load_uri(view_, url.c_str());
}

bool GtkWebWindow::navigate_then(const std::string& url, std::function<void()> loaded) {
  if (!view_) return false;
  webkit_web_view_load_uri(view_, url.c_str());
  loaded_.push_back(std::move(loaded));
  if (!loaded_timer_) {
    loaded_timer_ =
        weak_timer<GtkWebWindow>(weak_from_this(), kLoadedLimitSeconds, [](GtkWebWindow& window) {
          window.loaded_timer_ = 0;
          window.run_loaded();
          return false;
        });
  }
  return true;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->hook_) {
    // Empty and srcdoc documents load with no response to judge them by:
    // let in for frames, they are sent back from the main frame here.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && g_str_has_prefix(uri, "about:") && webkit_web_view_can_go_back(view) &&
        self->hook_(uri) != NavigationVerdict::kAllow) {
      webkit_web_view_go_back(view);
      return;
    }
  }
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    startup_mark(event == WEBKIT_LOAD_COMMITTED ? "load committed" : "load finished",
                 uri ? uri : "");
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (const auto& listener = self->host_.window_listener(); listener.page_committed) {
      const auto keep = self->shared_from_this();
      listener.page_committed(*self);
    }
  }
  // A load that fails finishes too.
  if (event == WEBKIT_LOAD_FINISHED) self->run_loaded();
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                   gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->popup_hook_) return nullptr;
  // A window opened empty (to be written or sent somewhere by script) is
  // judged by its first navigation; one opened on a URL is judged here, so
  // that a URL bound elsewhere opens no empty window.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  if (!url.empty() && url != "about:blank" && self->popup_hook_(url) != NavigationVerdict::kAllow) {
    return nullptr;
  }
  return GTK_WIDGET(
      self->host_.open_popup(view, self->host_.next_popup_label(), self->popup_hook_));
}

void GtkWebWindow::follow_page_requests() {
  if (!view_) return;
  g_signal_connect(view_, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
}

void GtkWebWindow::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->window_) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  if (asked.width > 0 && asked.height > 0) {
    gtk_window_set_default_size(self->window_, asked.width, asked.height);
  }
  gtk_widget_show(GTK_WIDGET(self->window_));
  self->focus();
}

void GtkWebWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void GtkWebWindow::on_title_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->window_ || !self->view_) return;
  const char* title = webkit_web_view_get_title(self->view_);
  gtk_window_set_title(self->window_,
                       title && *title ? title : std::string(config::kProductName).c_str());
}

void GtkWebWindow::run_loaded() {
  if (loaded_timer_) g_source_remove(std::exchange(loaded_timer_, 0));
  const auto keep = shared_from_this();
  for (auto& loaded : std::exchange(loaded_, {})) loaded();
}

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::start_heartbeat() {
  if (heartbeat_timer_ || !view_) return;
  heartbeat_timer_ =
      weak_timer<GtkWebWindow>(weak_from_this(), kHeartbeatSeconds, [](GtkWebWindow& window) {
        if (!window.view_) return false;
        window.heartbeat();
        return true;
      });
}

void GtkWebWindow::heartbeat() {
  const gint64 now = g_get_monotonic_time();
  if (unanswered_since_ != 0) {
    // A page that stays frozen this long is ended; its window then
    // recovers as from a crash.
    if (now - unanswered_since_ >= gint64{kUnresponsiveLimitSeconds} * G_USEC_PER_SEC) {
      unanswered_since_ = 0;
      ++heartbeat_round_;
      webkit_web_view_terminate_web_process(view_);
    }
    return;
  }
  struct Beat {
    std::weak_ptr<GtkWebWindow> window;
    unsigned round;
  };
  unanswered_since_ = now;
  // A message to the page is answered by its process's main thread, the one
  // its scripts run on, so a frozen page does not answer it. No extension of
  // ours takes it: the answer is the engine's "not handled", and no
  // JavaScript value is made on this side for it.
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new("orvalis-heartbeat", nullptr), nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Beat> beat(static_cast<Beat*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (answer) g_object_unref(answer);
        if (error) g_error_free(error);  // an answer all the same: the process is alive
        const auto window = beat->window.lock();
        if (window && window->heartbeat_round_ == beat->round) window->unanswered_since_ = 0;
      },
      new Beat{weak_from_this(), heartbeat_round_});
}

void GtkWebWindow::load_first_page(const std::string& url) {
  first_page_ = url;
  start_heartbeat();
  // Loading starts with the next turn of the main loop, after the caller's
  // set-up of the window (its zoom, its notification grant): the engine asks
  // for the initial notification permissions once, when its first web
  // process starts, and must find the grant in place.
  weak_timer<GtkWebWindow>(weak_from_this(), 0, [url](GtkWebWindow& window) {
    startup_mark("first load started");
    if (window.view_) webkit_web_view_load_uri(window.view_, url.c_str());
    return false;
  });
}

std::expected<std::string, std::string> GtkWebWindow::url() {
  if (!view_) return std::unexpected(gone().error());
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri && !first_page_.empty()) return first_page_;  // about to load it
  if (!uri) return std::unexpected("sem endereço");
  return std::string(uri);
}

void GtkWebWindow::set_zoom(double factor) {
  if (!view_) return;
  webkit_web_view_set_zoom_level(view_, factor);
}

void GtkWebWindow::set_muted(bool muted) {
  if (!view_) return;
  webkit_web_view_set_is_muted(view_, muted);
}

Result GtkWebWindow::clear_browsing_data(std::function<void()> cleared) {
  if (!view_) return gone();
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
  if (!data) return std::unexpected("perfil indisponível");
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer done) {
        std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(done));
        (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                       nullptr);
        if (*callback) (*callback)();
      },
      new std::function<void()>(std::move(cleared)));
  return {};
}

void GtkWebWindow::grant_notifications(const std::string& origin) {
  if (!view_) return;
  notification_origins_.push_back(origin);
  host_.allow_notifications(origin);
}

WindowSnapshot GtkWebWindow::snapshot() {
  WindowSnapshot now;
  if (!window_) return now;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  now.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  now.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  now.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  if (!now.maximized && !now.fullscreen && gtk_widget_get_realized(GTK_WIDGET(window_))) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    now.normal = Rect{x * scale, y * scale, width * scale, height * scale};
  }
  now.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  now.decorated = gtk_window_get_decorated(window_);
  // A Wayland window cannot read its position (GTK answers 0,0).
  now.placed = !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
  return now;
}

void GtkWebWindow::apply_geometry(const WindowGeometry& g) {
  if (!window_) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_set_decorated(window_, g.decorated);
  if (g.placed) gtk_window_move(window_, g.x / scale, g.y / scale);
  if (g.width > 0 && g.height > 0) {
    gtk_window_set_default_size(window_, static_cast<int>(g.width) / scale,
                                static_cast<int>(g.height) / scale);
  }
  if (g.maximized) gtk_window_maximize(window_);
  if (g.fullscreen) gtk_window_fullscreen(window_);
}

namespace {

gboolean carry_out(WebKitPolicyDecision* decision, NavigationVerdict verdict) {
  switch (verdict) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kDownload:
      webkit_policy_decision_download(decision);
      break;
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

NavigationVerdict before_frame_known(const char* uri) {
  switch (screen_navigation(uri)) {
    case FrameUnknownStep::kLoad:
      return NavigationVerdict::kAllow;
    case FrameUnknownStep::kDownload:
      return NavigationVerdict::kDownload;
    case FrameUnknownStep::kRefuse:
      break;
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace

// The engine asks the same question for the main frame and for every frame
// of the page, and does not say which asks. Frames load as the engine
// decides; the window's hook judges the main frame's navigations alone, at
// the first point where the engine marks them: the main resource's
// response, a server redirect of the page being loaded, or (for what the
// main frame may not load in the window) the main-frame rules stopping the
// load before its request.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (is_download_response(
            webkit_response_policy_decision_is_mime_type_supported(response_decision),
            header(response, "Content-Disposition"))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (!self->hook_ ||
        !webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
      return FALSE;
    }
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (!uri) return FALSE;
    if (self->put_away_since_begun(uri)) return FALSE;  // let in, the window left where it is
    const auto verdict = self->hook_(uri);
    if (verdict == NavigationVerdict::kAllow) return FALSE;  // shown as the engine decides
    return carry_out(decision, verdict);
  }
  if (!self->hook_) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  self->first_page_.clear();
  if (!uri) return carry_out(decision, NavigationVerdict::kRefuse);
  startup_mark("navigation asked", uri);
  self->note_begun(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return carry_out(decision, self->hook_(uri));
  }
  // The view's address follows the main frame alone: by the time a server
  // redirect of the page being loaded is asked about, it already names the
  // redirect's target. One the window may show is judged at its response,
  // as any main-frame load; one it may not is refused here, before its
  // request. A frame redirected to that very address could only meet the
  // fate of the main frame's own load.
  const char* page = webkit_web_view_get_uri(view);
  if (webkit_navigation_action_is_redirect(action) && page && g_strcmp0(page, uri) == 0 &&
      !decide_navigation(uri).allow) {
    return carry_out(decision, self->hook_(uri));
  }
  return carry_out(decision, before_frame_known(uri));
}

void GtkWebWindow::note_begun(std::string uri) {
  constexpr std::size_t kKept = 32;  // frames' navigations count too
  if (begun_.size() == kKept) begun_.erase(begun_.begin());
  begun_.emplace_back(std::move(uri), hides_);
}

bool GtkWebWindow::put_away_since_begun(std::string_view uri) {
  const auto found = std::find_if(begun_.rbegin(), begun_.rend(),
                                  [uri](const auto& entry) { return entry.first == uri; });
  const bool put_away = found != begun_.rend() && found->second != hides_;
  begun_.clear();  // a new document: what was under way has ended
  if (!put_away) return false;
  // Only a load the hook would let in as it is; any other is still judged.
  const auto decision = decide_navigation(std::string(uri));
  return decision.allow && decision.show_main_window;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->hook_ || !uri) return FALSE;
  if (stopped_by_main_frame_rules(error)) {
    // A main-frame load of what the window does not show: the hook sends it
    // where it belongs, and the page stays.
    (void)self->hook_(uri);
    return TRUE;
  }
  // Without the rules (before they are compiled), a main-frame load bound
  // for the system's handler is judged at its response; one that fails
  // before any answer is judged here.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;  // the client's own doing, a download, or the load goes on elsewhere
  }
  if (decide_navigation(uri).open_outside) {
    (void)self->hook_(uri);
    return TRUE;
  }
  // Any other failure (a redirect loop, a refused connection, a broken
  // response) shows a page of the client rather than the engine's text.
  const auto& listener = self->host_.window_listener();
  if (!listener.load_failed) return FALSE;
  g_message("a página %s não carregou: %s (%s %d)", uri, error ? error->message : "?",
            error ? g_quark_to_string(error->domain) : "?", error ? error->code : 0);
  const auto keep = self->shared_from_this();
  return listener.load_failed(*self, uri) ? TRUE : FALSE;
}

namespace {

// What a request the user is asked about is for; nothing for the rest.
std::optional<Permission> asked_permission(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Permission::kLocation;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return Permission::kClipboardRead;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return std::nullopt;
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (video && audio) return Permission::kCameraAndMicrophone;
    if (video) return Permission::kCamera;
    if (audio) return Permission::kMicrophone;
  }
  return std::nullopt;
}

// Holds a request until it is answered; one dropped unanswered is denied.
class PendingPermission {
 public:
  explicit PendingPermission(WebKitPermissionRequest* request)
      : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}
  PendingPermission(const PendingPermission&) = delete;
  PendingPermission& operator=(const PendingPermission&) = delete;
  ~PendingPermission() {
    answer(false);
    g_object_unref(request_);
  }
  void answer(bool allowed) {
    if (std::exchange(answered_, true)) return;
    if (allowed) {
      webkit_permission_request_allow(request_);
    } else {
      webkit_permission_request_deny(request_);
    }
  }

 private:
  WebKitPermissionRequest* request_;
  bool answered_ = false;
};

}  // namespace

gboolean GtkWebWindow::on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                                            gpointer data) {
  // The client shows the pages' notifications itself (a muted page's without
  // sound): the engine's own path can lose them when the notification
  // service is slow to answer.
  return static_cast<GtkWebWindow*>(data)->host_.show_notification(
      notification, webkit_web_view_get_is_muted(view));
}

gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                             gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (const auto permission = asked_permission(request)) {
    const auto& listener = self->host_.window_listener();
    const char* page = webkit_web_view_get_uri(view);
    const auto url = page ? Url::parse(page) : std::nullopt;
    auto pending = std::make_shared<PendingPermission>(request);
    if (listener.permission_requested && url) {
      const auto keep = self->shared_from_this();
      listener.permission_requested(
          *self, {.permission = *permission,
                  .origin = url->origin(),
                  .answer = [pending](bool allowed) { pending->answer(allowed); }});
    }
    return TRUE;  // answered, or denied when the last holder lets go
  }
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  const auto url = uri ? Url::parse(uri) : std::nullopt;
  if (url && std::ranges::find(self->notification_origins_, url->origin()) !=
                 self->notification_origins_.end()) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;  // the engine's default
}

void GtkWebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      log::write("o processo do conteúdo web da janela \"" + self->label_ +
                 "\" passou do limite de memória e foi encerrado");
      break;
    case WEBKIT_WEB_PROCESS_CRASHED:
      log::write("o processo do conteúdo web da janela \"" + self->label_ + "\" falhou");
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      log::write("o processo do conteúdo web da janela \"" + self->label_ +
                 "\" parou de responder e foi encerrado");
      break;
  }
  self->unanswered_since_ = 0;
  ++self->heartbeat_round_;  // an answer of the ended process counts for nothing
  const auto& listener = self->host_.window_listener();
  if (!listener.page_lost) return;
  const auto keep = self->shared_from_this();
  listener.page_lost(*self);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const auto& listener = self->host_.window_listener();
  if (!listener.close_requested) return FALSE;
  GtkCloseRequest request;
  const auto keep = self->shared_from_this();
  listener.close_requested(*self, request);
  return request.cancelled;
}

gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (const auto& listener = self->host_.window_listener(); listener.changed) {
    listener.changed(*self);
  }
  return FALSE;
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (const auto& listener = self->host_.window_listener(); listener.changed) {
    listener.changed(*self);
  }
  return FALSE;
}

}  // namespace orvalis::gtk
