#include "gtk/desktop.hpp"

#include <gdk/gdkx.h>

#include <algorithm>

#include "gtk/page_scheme.hpp"
#include "lib/bridge.hpp"
#include "lib/config.hpp"
#include "lib/downloads.hpp"
#include "lib/url.hpp"

namespace orvalis::gtk {

namespace {

Result gone() { return std::unexpected("a janela não existe mais"); }

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// GtkWebWindow

GtkWebWindow::GtkWebWindow(GtkDesktop& desktop, std::string label, GtkWindow* window,
                           WebKitWebView* view, NavigationHook hook)
    : desktop_(desktop),
      label_(std::move(label)),
      window_(window),
      view_(view),
      hook_(std::move(hook)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
}

Result GtkWebWindow::show() {
  if (!window_) return gone();
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result GtkWebWindow::hide() {
  if (!window_) return gone();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result GtkWebWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(window_);
  return {};
}

Result GtkWebWindow::focus() {
  if (!window_) return gone();
  // A real X server timestamp, so that the window manager's focus-stealing
  // prevention lets the window come to the front.
  guint32 timestamp = gtk_get_current_event_time();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (timestamp == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk)) {
    timestamp = gdk_x11_get_server_time(gdk);
  }
  gtk_window_present_with_time(window_, timestamp);
  return {};
}

Result GtkWebWindow::navigate(const std::string& url) {
  if (!view_) return gone();
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

void GtkWebWindow::load_first_page(const std::string& url) {
  first_page_ = url;
  // Loading starts with the next turn of the main loop, after the caller's
  // set-up of the window (its zoom, its notification grant): the engine asks
  // for the initial notification permissions once, when its first web
  // process starts, and must find the grant in place.
  struct First {
    std::weak_ptr<GtkWebWindow> window;
    std::string url;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* first = static_cast<First*>(data);
        if (auto window = first->window.lock(); window && window->view_) {
          webkit_web_view_load_uri(window->view_, first->url.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      new First{weak_from_this(), url}, [](gpointer data) { delete static_cast<First*>(data); });
}

std::expected<std::string, std::string> GtkWebWindow::url() {
  if (!view_) return std::unexpected(gone().error());
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri && !first_page_.empty()) return first_page_;  // about to load it
  if (!uri) return std::unexpected("sem endereço");
  return std::string(uri);
}

Result GtkWebWindow::set_zoom(double factor) {
  if (!view_) return gone();
  webkit_web_view_set_zoom_level(view_, factor);
  return {};
}

Result GtkWebWindow::clear_browsing_data() {
  if (!view_) return gone();
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
  if (!data) return std::unexpected("perfil indisponível");
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  return {};
}

Result GtkWebWindow::grant_notifications(const std::string& origin) {
  if (!view_) return gone();
  notification_origins_.push_back(origin);
  desktop_.allow_notifications(origin);
  return {};
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show, or what the server sends as an attachment,
    // is saved as a download; that is not a navigation of the window.
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
        is_attachment(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (!self->hook_) return FALSE;
  // Navigations, server redirects and new-window requests alike.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && !self->first_page_.empty() && self->first_page_ == uri) {
    self->first_page_.clear();
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  self->first_page_.clear();
  switch (uri ? self->hook_(uri) : NavigationVerdict::kRefuse) {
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

gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                             gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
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

// ---------------------------------------------------------------------------
// GtkDesktop

GtkDesktop::GtkDesktop(GtkApplication* app, Folders folders, WindowStateKeeper& keeper,
                       std::unique_ptr<AutostartRegistrar> autostart)
    : app_(app), folders_(std::move(folders)), keeper_(keeper), autostart_(std::move(autostart)) {}

GtkDesktop::~GtkDesktop() {
  for (auto& [label, window] : windows_) window->detach();
}

WebKitWebContext* GtkDesktop::context() {
  if (context_) return context_.get();
  // A persistent profile per user: website data, cache and cookies survive
  // a restart.
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders_.data.c_str(),
                   "base-cache-directory", folders_.cache.c_str(), nullptr)));
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  const auto cookies = folders_.data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(context_.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_page_scheme(context_.get());
  register_channel_scheme(context_.get(), &channel_);
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notifications), this);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  return context_.get();
}

void GtkDesktop::allow_notifications(const std::string& origin) {
  if (std::ranges::find(notification_origins_, origin) == notification_origins_.end()) {
    notification_origins_.push_back(origin);
  }
}

void GtkDesktop::on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<GtkDesktop*>(data);
  GList* allowed = nullptr;
  for (const auto& origin : self->notification_origins_) {
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void GtkDesktop::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkDesktop*>(data);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, const gchar* suggested, gpointer folder) {
                     const auto& downloads = *static_cast<std::filesystem::path*>(folder);
                     std::error_code error;
                     std::filesystem::create_directories(downloads, error);
                     const auto path = free_download_path(downloads, suggested ? suggested : "");
                     webkit_download_set_destination(d, path.c_str());
                     return TRUE;
                   }),
                   &self->folders_.downloads);
}

std::shared_ptr<WebWindow> GtkDesktop::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::expected<std::shared_ptr<WebWindow>, std::string> GtkDesktop::create_window(
    const WindowSpec& spec) {
  if (windows_.contains(spec.label)) return std::unexpected("janela já existe: " + spec.label);
  GtkWidget* window = gtk_application_window_new(app_);
  if (!window) return std::unexpected("não foi possível criar a janela " + spec.label);
  gtk_widget_set_name(window, spec.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The channel's page side, for the program's own pages only.
  static const std::string bridge = channel_script();
  static const std::string own_pages = std::string(config::kPrivateScheme) + "://*/*";
  const gchar* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* channel =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), channel);
  webkit_user_script_unref(channel);
  if (!spec.init_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                            "user-content-manager", content.get(), nullptr));
  // The minimum inner size is the web view's.
  gtk_widget_set_size_request(view, spec.min_width, spec.min_height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  auto web_window = std::make_shared<GtkWebWindow>(*this, spec.label, GTK_WINDOW(window),
                                                   WEBKIT_WEB_VIEW(view), spec.navigation_hook);
  windows_[spec.label] = web_window;
  struct Closing {
    GtkDesktop* desktop;
    std::string label;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* closing = static_cast<Closing*>(data);
        auto& windows = closing->desktop->windows_;
        if (const auto it = windows.find(closing->label); it != windows.end()) {
          it->second->detach();
          windows.erase(it);
        }
      }),
      new Closing{this, spec.label},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, G_CONNECT_DEFAULT);

  const bool was_visible = keeper_.restore(GTK_WINDOW(window), spec.label);
  keeper_.track(GTK_WINDOW(window), spec.label);
  web_window->load_first_page(spec.url);
  gtk_widget_show_all(box);
  if (spec.visible || was_visible) {
    gtk_widget_show(window);
    (void)web_window->focus();
  }
  return web_window;
}

Result GtkDesktop::open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error ? error->message : "não foi possível abrir o endereço");
  }
  return {};
}

// Always queued on the default main context, never run in place: invoking
// the context directly would run the task on the calling thread whenever
// the UI thread does not hold the context (before the run loop starts and
// after it ends). Tasks still queued when the loop ends never run.
void GtkDesktop::post_to_ui(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvalis::gtk
