#include "gtk/desktop.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <system_error>

#include "gtk/page_scheme.hpp"
#include "lib/channel.hpp"
#include "lib/config.hpp"
#include "lib/downloads.hpp"
#include "lib/url.hpp"
#include "linux/single_instance.hpp"
#include "linux/xdg_autostart.hpp"

namespace orvalis::gtk {

namespace fs = std::filesystem;

namespace {

Result gone() { return std::unexpected("a janela não existe mais"); }

std::string header(WebKitURIResponse* response, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

fs::path executable_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

void set_default_icon() {
  static const auto pixels = config::default_window_icon();
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      config::kIconSize, config::kIconSize,
                                                      config::kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

// The single-instance guard of a Linux session: the lock and socket of
// linux_desktop::SingleInstance.
class SessionGuard final : public InstanceGuard {
 public:
  explicit SessionGuard(linux_desktop::SingleInstance guard) : guard_(std::move(guard)) {}
  bool primary() const override { return guard_.primary(); }
  bool hand_over(const Activation& activation) override { return guard_.hand_over(activation); }
  int listen_fd() const { return guard_.listen_fd(); }

 private:
  linux_desktop::SingleInstance guard_;
};

// A later launch connected: read what it hands over, then tell the client.
// Reading is driven by the main loop, so a slow or silent peer never blocks
// it.
struct Handover {
  const LoopHandlers* handlers;
  std::string text;
};

gboolean on_handover_readable(gint fd, GIOCondition condition, gpointer data) {
  auto* handover = static_cast<Handover*>(data);
  char buffer[4096];
  const auto n = (condition & G_IO_IN) ? ::read(fd, buffer, sizeof buffer) : 0;
  if (n > 0 && handover->text.size() < 1 << 16) {
    handover->text.append(buffer, static_cast<std::size_t>(n));
    return G_SOURCE_CONTINUE;
  }
  if (n > 0) return G_SOURCE_CONTINUE;  // too long to be ours: drained, ignored
  ::close(fd);
  const auto activation = linux_desktop::decode_activation(handover->text).value_or(Activation{});
  if (handover->handlers->activated) handover->handlers->activated(activation);
  delete handover;
  return G_SOURCE_REMOVE;
}

gboolean on_handover(gint fd, GIOCondition, gpointer data) {
  const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection >= 0) {
    g_unix_fd_add(connection, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_handover_readable, new Handover{static_cast<const LoopHandlers*>(data), {}});
  }
  return G_SOURCE_CONTINUE;
}

class GtkCloseRequest final : public CloseRequest {
 public:
  void cancel() override { cancelled = true; }
  bool cancelled = false;
};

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
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
}

void GtkWebWindow::detach() {
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  view_ = nullptr;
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

std::expected<bool, std::string> GtkWebWindow::is_fullscreen() {
  if (!window_) return std::unexpected(gone().error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

Result GtkWebWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return gone();
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

Result GtkWebWindow::navigate(const std::string& url) {
  if (!view_) return gone();
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

Result GtkWebWindow::evaluate_script(const std::string& script) {
  if (!view_) return gone();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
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

WindowSnapshot GtkWebWindow::snapshot() {
  WindowSnapshot now;
  if (!window_) return now;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  now.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  now.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  if (!now.maximized && !now.fullscreen && gtk_widget_get_realized(GTK_WIDGET(window_))) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    now.normal = Rect{x * scale, y * scale, width * scale, height * scale};
  }
  now.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  now.decorated = gtk_window_get_decorated(window_);
  return now;
}

Result GtkWebWindow::apply_geometry(const WindowGeometry& g) {
  if (!window_) return gone();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_set_decorated(window_, g.decorated);
  gtk_window_move(window_, g.x / scale, g.y / scale);
  if (g.width > 0 && g.height > 0) {
    gtk_window_set_default_size(window_, static_cast<int>(g.width) / scale,
                                static_cast<int>(g.height) / scale);
  }
  if (g.maximized) gtk_window_maximize(window_);
  if (g.fullscreen) gtk_window_fullscreen(window_);
  return {};
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
    return FALSE;
  }
  if (!self->hook_) return FALSE;
  // Navigations, server redirects and new-window requests alike.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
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

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const auto& listener = self->desktop_.window_listener();
  if (!listener.close_requested) return FALSE;
  GtkCloseRequest request;
  const auto keep = self->shared_from_this();
  listener.close_requested(*self, request);
  return request.cancelled;
}

gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (const auto& listener = self->desktop_.window_listener(); listener.changed) {
    listener.changed(*self);
  }
  return FALSE;
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (const auto& listener = self->desktop_.window_listener(); listener.changed) {
    listener.changed(*self);
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// GtkDesktop

GtkDesktop::GtkDesktop(int argc, char** argv)
    : argc_(argc),
      argv_(argv),
      data_folder_(fs::path(g_get_user_data_dir()) / std::string(config::kAppIdentifier)),
      cache_folder_(fs::path(g_get_user_cache_dir()) / std::string(config::kAppIdentifier)),
      autostart_(std::make_unique<linux_desktop::XdgAutostart>(
          fs::path(g_get_user_config_dir()) / "autostart", executable_path())) {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  downloads_folder_ = downloads ? fs::path(downloads) : fs::path(g_get_home_dir()) / "Downloads";
}

GtkDesktop::~GtkDesktop() {
  for (auto& [label, window] : windows_) window->detach();
}

std::expected<std::unique_ptr<InstanceGuard>, std::string> GtkDesktop::acquire_instance(
    std::string_view id) {
  auto guard = linux_desktop::SingleInstance::acquire(g_get_user_runtime_dir(), std::string(id));
  if (!guard) return std::unexpected(guard.error());
  auto session = std::make_unique<SessionGuard>(std::move(*guard));
  if (session->primary()) handover_fd_ = session->listen_fd();
  return session;
}

UserFolders GtkDesktop::user_folders() {
  return {
      .app = fs::path(g_get_user_config_dir()) / std::string(config::kAppIdentifier),
      .downloads = downloads_folder_,
  };
}

std::expected<int, std::string> GtkDesktop::run(LoopHandlers handlers) {
  if (!gtk_init_check(&argc_, &argv_)) return std::unexpected("não foi possível abrir o display");
  handlers_ = std::move(handlers);
  app_.reset(
      gtk_application_new(std::string(config::kAppIdentifier).c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     auto* self = static_cast<GtkDesktop*>(data);
                     if (self->ready_) return;
                     self->ready_ = true;
                     set_default_icon();
                     if (self->handlers_.ready) self->handlers_.ready();
                   }),
                   this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<GtkDesktop*>(data);
                     if (self->handlers_.exiting) self->handlers_.exiting();
                   }),
                   this);
  if (handover_fd_ >= 0) g_unix_fd_add(handover_fd_, G_IO_IN, on_handover, &handlers_);
  // A session logout sends SIGTERM; both end the run in order.
  const auto quit = +[](gpointer data) -> gboolean {
    static_cast<GtkDesktop*>(data)->request_exit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, this);
  g_unix_signal_add(SIGINT, quit, this);

  // The arguments are the client's; GApplication sees none.
  char* name = argc_ > 0 ? argv_[0] : nullptr;
  char* none[] = {name, nullptr};
  return g_application_run(G_APPLICATION(app_.get()), name ? 1 : 0, none);
}

void GtkDesktop::request_exit() {
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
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

WebKitWebContext* GtkDesktop::context() {
  if (context_) return context_.get();
  // A persistent profile per user: website data, cache and cookies survive
  // a restart.
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder_.c_str(),
                   "base-cache-directory", cache_folder_.c_str(), nullptr)));
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  const auto cookies = data_folder_ / "cookies.sqlite";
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
                     const auto& downloads = *static_cast<fs::path*>(folder);
                     std::error_code error;
                     fs::create_directories(downloads, error);
                     const auto path = free_download_path(downloads, suggested ? suggested : "");
                     webkit_download_set_destination(d, path.c_str());
                     return TRUE;
                   }),
                   &self->downloads_folder_);
}

std::shared_ptr<WebWindow> GtkDesktop::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkDesktop::window_destroyed(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  const auto window = it->second;
  if (window_listener_.destroyed) window_listener_.destroyed(*window);
  window->detach();
  windows_.erase(it);
}

std::expected<std::shared_ptr<WebWindow>, std::string> GtkDesktop::create_window(
    const WindowSpec& spec) {
  if (windows_.contains(spec.label)) return std::unexpected("janela já existe: " + spec.label);
  if (!app_) return std::unexpected("o aplicativo não está em execução");
  GtkWidget* window = gtk_application_window_new(app_.get());
  if (!window) return std::unexpected("não foi possível criar a janela " + spec.label);
  gtk_widget_set_name(window, spec.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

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
        closing->desktop->window_destroyed(closing->label);
      }),
      new Closing{this, spec.label},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, G_CONNECT_DEFAULT);

  web_window->load_first_page(spec.url);
  gtk_widget_show_all(box);
  if (spec.visible) {
    gtk_widget_show(window);
    (void)web_window->focus();
  }
  return web_window;
}

std::vector<Rect> GtkDesktop::monitors() {
  std::vector<Rect> rects;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    rects.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return rects;
}

Result GtkDesktop::install_menu(const std::vector<Submenu>&) {
  return std::unexpected("menu de aplicativo ainda não disponível");
}

void GtkDesktop::add_menu_listener(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

std::expected<std::shared_ptr<Tray>, std::string> GtkDesktop::create_tray(TraySpec) {
  return std::unexpected("bandeja ainda não disponível");
}

void GtkDesktop::show_message(const MessageBox& message) {
  const auto type = message.kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                    : message.kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                            : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_OK, "%s", message.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

Result GtkDesktop::open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error ? error->message : "não foi possível abrir o endereço");
  }
  return {};
}

}  // namespace orvalis::gtk
