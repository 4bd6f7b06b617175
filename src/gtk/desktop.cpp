/*
 * Runs the client's desktop on the GTK main loop. run opens the display, makes the GtkApplication
 * and blocks in its loop, calling the client's ready handler from the first activate signal and
 * its exiting handler from shutdown. create_window and open_popup both go through make_window,
 * which files the window by label in windows_, the map that lookups, menus and dialogs share. Menu
 * bars and the tray feed the same listeners through menu_event. Apart from gio_ready_, the state
 * here has no lock and belongs to the UI thread; post_to_ui queues work there.
 */
#include "gtk/desktop.hpp"

#include <glib-unix.h>

#include <csignal>

#include "gtk/autostart.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/gl_renderer.hpp"
#include "gtk/instance.hpp"
#include "gtk/menu_bar.hpp"
#include "gtk/proxy.hpp"
#include "gtk/shell.hpp"
#include "gtk/web_process.hpp"
#include "lib/app/main_window.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/core/url.hpp"
#include "lib/pages/channel.hpp"
#include "lib/store/policies.hpp"

namespace orvalis::gtk {

namespace fs = std::filesystem;

namespace {

// The size of a page's new window when the page names none.
constexpr int kPopupWidth = 800;
constexpr int kPopupHeight = 600;

void set_default_icon() {
  // Static because the pixbuf does not copy the pixels: it points into this array, and GTK keeps
  // the icon after this function returns. The row stride is four bytes a pixel, RGB plus alpha.
  static const auto pixels = config::default_window_icon();
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      config::kIconSize, config::kIconSize,
                                                      config::kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// GtkDesktop

GtkDesktop::GtkDesktop(int argc, char** argv)
    : argc_(argc),
      argv_(argv),
      autostart_(std::make_unique<gtk::XdgAutostart>(
          fs::path(g_get_user_config_dir()) / "autostart", executable_path())),
      menu_activated_([this](std::string_view id) { menu_event(id); }),
      web_context_(
          {
              .data = fs::path(g_get_user_data_dir()) / std::string(config::kAppIdentifier),
              .cache = fs::path(g_get_user_cache_dir()) / std::string(config::kAppIdentifier),
              .downloads = gtk::user_folders(config::kAppIdentifier).downloads,
          },
          channel_route_, [this] { return app_ ? G_APPLICATION(app_.get()) : nullptr; }) {}

// Windows are shared, so one that a caller still holds can outlive this object, which is its host;
// detaching comes before the map lets go of them.
GtkDesktop::~GtkDesktop() {
  for (auto& [label, window] : windows_) window->detach();
}

std::expected<std::unique_ptr<InstanceGuard>, std::string> GtkDesktop::acquire_instance(
    std::string_view id) {
  auto guard = gtk::SingleInstance::acquire(g_get_user_runtime_dir(), std::string(id));
  if (!guard) return std::unexpected(guard.error());
  // Call this before run, which looks at handover_fd_ once. A launch that is not the primary
  // leaves it at -1, and run then adds no watch. The descriptor is read before the guard is moved
  // into the returned wrapper.
  if (guard->primary()) handover_fd_ = guard->listen_fd();
  return session_guard(std::move(*guard));
}

UserFolders GtkDesktop::user_folders() { return gtk::user_folders(config::kAppIdentifier); }

void GtkDesktop::gio_is_ready() {
  {
    // The flag changes under the mutex so that a waiter cannot test it, find it false and then
    // miss the notification before it sleeps.
    std::lock_guard lock(gio_mutex_);
    gio_ready_ = true;
  }
  gio_ready_changed_.notify_all();
}

// Blocks until run has tried to open the display. The flag is never cleared, so later calls return
// at once. On the UI thread before run, this would wait for ever, as that same thread has to set
// the flag.
void GtkDesktop::wait_for_gio() {
  std::unique_lock lock(gio_mutex_);
  gio_ready_changed_.wait(lock, [this] { return gio_ready_; });
}

std::expected<int, std::string> GtkDesktop::run(LoopHandlers handlers) {
  const bool opened = gtk_init_check(&argc_, &argv_);
  // Comes before the check of the result: even when the display does not open, threads waiting in
  // proxy_for must be released.
  gio_is_ready();
  if (!opened) return std::unexpected("não foi possível abrir o display");
  startup_mark("display open");
  start_acceleration_query(gdk_display_get_default());
  start_sandbox_check();
  // Stored before the signals are connected, since the callbacks below read handlers_ through the
  // object.
  handlers_ = std::move(handlers);
  // Non-unique, because acquire_instance already decides which launch is the primary one. Until
  // app_ is set, create_window returns an error and open_popup returns null.
  app_.reset(
      gtk_application_new(std::string(config::kAppIdentifier).c_str(), G_APPLICATION_NON_UNIQUE));
  // Emitted from inside g_application_run, and possibly more than once; ready_ lets the client's
  // setup run for the first emission alone.
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     auto* self = static_cast<GtkDesktop*>(data);
                     if (self->ready_) return;
                     self->ready_ = true;
                     startup_mark("application active");
                     set_default_icon();
                     if (self->handlers_.ready) self->handlers_.ready();
                   }),
                   this);
  startup_mark("application made");
  web_context_.add_download_action(G_ACTION_MAP(app_.get()));
  // Emitted once the loop has ended. The tray and the policy watcher are dealt with first, so the
  // client's exiting handler runs with the watcher already destroyed.
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<GtkDesktop*>(data);
                     if (self->tray_) self->tray_->leave();  // the icon goes first
                     self->policy_watcher_.reset();
                     if (self->handlers_.exiting) self->handlers_.exiting();
                   }),
                   this);
  if (handover_fd_ >= 0) {
    watch_handovers(handover_fd_,
                    [this](const Activation& activation) { handed_over(activation); });
  }
  // A session logout sends SIGTERM; both end the run in order.
  const auto quit = +[](gpointer data) -> gboolean {
    // GLib calls this from the main loop, not in signal context, so using GApplication here is
    // allowed. Continuing keeps the source installed, and a second signal takes the same path
    // instead of the default action.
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

void GtkDesktop::handed_over(const Activation& activation) {
  // Kept for the next window that takes focus (the main window, at once or
  // once a locked return has loaded its page); a launch without a token
  // leaves none from an earlier one.
  activation_token_ = activation.token;
  // The token is stored first because this handler may focus a window before it returns, and
  // take_activation_token empties the stored value when it is used.
  if (handlers_.activated) handlers_.activated(activation);
}

void GtkDesktop::request_exit() {
  // Before run has made the application there is nothing to quit, and the request is dropped
  // rather than remembered.
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

// Always queued on the default main context, never run in place: invoking
// the context directly would run the task on the calling thread whenever
// the UI thread does not hold the context (before the run loop starts and
// after it ends). Tasks still queued when the loop ends never run.
void GtkDesktop::post_to_ui(std::function<void()> task) {
  // The task lives on the heap and is freed by the destroy notify, not by the callback, so it is
  // also released if the source is removed without running. Default priority puts it ahead of
  // ordinary idle work and of GTK's redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

PolicyDocuments GtkDesktop::read_policies() { return read_policy_folders(policy_folder()); }

void GtkDesktop::watch_policies(std::function<void(PolicyDocuments)> changed) {
  // A second call replaces the watcher: the new one is built before the old one is destroyed. The
  // task poster captures this object, and the shutdown callback in run resets the watcher while
  // the object still exists.
  policy_watcher_ = std::make_unique<PolicyWatcher>(
      policy_folder(), [this](std::function<void()> task) { post_to_ui(std::move(task)); },
      std::move(changed));
}

void GtkDesktop::set_keep_awake(bool awake) {
  // Null before run has made the application, and also when GApplication has no bus connection;
  // the null is passed on as it is.
  GDBusConnection* bus =
      app_ ? g_application_get_dbus_connection(G_APPLICATION(app_.get())) : nullptr;
  idle_inhibitor_.set(bus, awake);
}

bool GtkDesktop::show_notification(WebKitNotification* notification, bool silent) {
  GDBusConnection* bus =
      app_ ? g_application_get_dbus_connection(G_APPLICATION(app_.get())) : nullptr;
  return page_notifications_.show(bus, notification, silent);
}

std::shared_ptr<WebWindow> GtkDesktop::find_window(std::string_view label) {
  // The map's transparent comparator takes the string_view directly, so no temporary string is
  // built.
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkDesktop::window_gone(const std::string& label) {
  const auto it = windows_.find(label);
  // This drops the desktop's own reference; the window is destroyed here if no one else holds it.
  // The label is not read after the erase, so it may belong to the window itself. An unknown label
  // is ignored.
  if (it != windows_.end()) windows_.erase(it);
}

std::string GtkDesktop::next_popup_label() {
  // Counts up before use, so the first popup's label ends in 1. Numbers are not handed out again
  // when popups close, which keeps a late lookup from finding a newer window under an old label.
  return std::string(kPopupLabelPrefix) + std::to_string(++popups_opened_);
}

void GtkDesktop::handle_channel(const ChannelRequest& request,
                                std::function<void(ChannelResponse)> respond) {
  if (channel_) {
    channel_(request, std::move(respond));
  } else {
    // With no handler set the request is still answered, so the page that made it is not left
    // waiting.
    respond({404, {}, {}});
  }
}

std::shared_ptr<GtkWebWindow> GtkDesktop::make_window(const Frame& frame, WebKitWebView* view,
                                                      NavigationHook hook,
                                                      NavigationHook popup_hook) {
  GtkWidget* window = gtk_application_window_new(app_.get());
  gtk_widget_set_name(window, frame.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), frame.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), frame.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), frame.width, frame.height);
  gtk_window_set_resizable(GTK_WINDOW(window), frame.resizable);
  if (frame.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the end and expanding, the view takes all the height that is left, and anything
  // packed at the start of the box sits above it. Packing also takes over the floating reference
  // of a newly made view.
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  auto web_window = std::make_shared<GtkWebWindow>(static_cast<WindowHost&>(*this), frame.label,
                                                   GTK_WINDOW(window), GTK_BOX(box), view,
                                                   std::move(hook), std::move(popup_hook));
  // Assignment would replace a window already filed under this label, so labels must be unique:
  // create_window checks for that first, and popups get theirs from a counter.
  windows_[frame.label] = web_window;
  // Shows the box and its contents but not the window, so the caller decides when the window
  // appears.
  gtk_widget_show_all(box);
  return web_window;
}

WebKitWebView* GtkDesktop::open_popup(WebKitWebView* opener, const std::string& label,
                                      NavigationHook hook) {
  if (!app_) return nullptr;
  // Related to its opener: the same profile, settings and scripts, and the
  // same web process, so that window.opener reaches the page that opened it.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                   webkit_web_view_get_settings(opener), "user-content-manager",
                   webkit_web_view_get_user_content_manager(opener), "website-policies",
                   webkit_web_view_get_website_policies(opener), nullptr));
  // The one hook is passed twice: it governs the popup's own navigation and that of popups opened
  // from it. Resizable and centered keep Frame's defaults, true and false.
  const auto popup = make_window({.label = label,
                                  .title = std::string(config::kProductName),
                                  .width = kPopupWidth,
                                  .height = kPopupHeight},
                                 view, hook, hook);
  popup->follow_page_requests();
  return view;
}

std::expected<std::shared_ptr<WebWindow>, std::string> GtkDesktop::create_window(
    const WindowSpec& spec) {
  // Checked before anything is built, so a refused call leaves no half-made window behind.
  if (windows_.contains(spec.label)) return std::unexpected("janela já existe: " + spec.label);
  if (!app_) return std::unexpected("o aplicativo não está em execução");

  // The scripts and the filter go into this manager before the view exists, so they are in place
  // when the first document starts. The view takes its own reference, and this one ends with the
  // function.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The channel's page side, for the program's own pages only.
  static const std::string bridge = channel_script();
  static const std::string own_pages = std::string(config::kPrivateScheme) + "://*/*";
  const gchar* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* channel =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), channel);
  // The manager keeps its own reference to the script, so the one from its creation is released
  // here.
  webkit_user_script_unref(channel);
  web_context_.main_frame_filter().attach(content.get());
  if (!spec.init_script.empty()) {
    // Null lists mean no restriction by address: unlike the channel script above, this one runs in
    // the top frame of whatever page the view loads.
    WebKitUserScript* script =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  // Media plays as the page starts it: an alarm sounds when it comes, not
  // after the operator's first click. Alarm sound is the client's to mute.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content.get(),
                                            "website-policies", policies.get(), nullptr));
  apply_acceleration_policy(view);
  startup_mark("web view made");
  // The minimum inner size is the web view's.
  gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_width, spec.min_height);

  auto web_window = make_window({.label = spec.label,
                                 .title = spec.title,
                                 .width = spec.width,
                                 .height = spec.height,
                                 .resizable = spec.resizable,
                                 .centered = spec.centered},
                                view, spec.navigation_hook, spec.popup_hook);
  // Loading starts after make_window has handed over the hooks, so they cover the first page too.
  // A menu bar that cannot be built does not stop the window from opening; the result is dropped
  // on purpose.
  web_window->load_first_page(spec.url);
  (void)attach_menu(*web_window);
  if (spec.visible) {
    gtk_widget_show(GTK_WIDGET(web_window->gtk_window()));
    web_window->focus();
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
    // GDK reports logical units, while the rectangles returned are multiplied into device pixels:
    // at scale 2, a 1920x1080 area at x 1920 becomes 3840x2160 at x 3840.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    rects.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return rects;
}

Result GtkDesktop::install_menu(const std::vector<Submenu>& menu) {
  // Set before the loop because attach_menu reads it, and kept so that windows created later get
  // the menu too. On failure it is cleared and the loop stops; windows already handled keep the
  // bar they were given.
  menu_ = menu;
  for (auto& [label, window] : windows_) {
    if (auto attached = attach_menu(*window); !attached) {
      menu_.reset();
      return attached;
    }
  }
  return {};
}

Result GtkDesktop::attach_menu(GtkWebWindow& window) {
  // No menu installed counts as success, so create_window can call this for each new window.
  if (!menu_) return {};
  // The bar is given a pointer to the member, not a copy. menu_activated_ is declared before
  // windows_ and is therefore destroyed after it.
  auto bar = build_menu_bar(*menu_, &menu_activated_);
  if (!bar) return std::unexpected(bar.error());
  window.attach_menu_bar(bar->bar, bar->accelerators);
  g_object_unref(bar->accelerators);  // the window holds it now
  return {};
}

void GtkDesktop::add_menu_listener(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

void GtkDesktop::menu_event(std::string_view id) {
  // A copy: a listener may add another.
  const auto listeners = menu_listeners_;
  for (const auto& listener : listeners) listener(id);
}

std::expected<std::shared_ptr<Tray>, std::string> GtkDesktop::create_tray(TraySpec spec) {
  // There is one tray for the whole run: tray_ stays set even after the tray has left at shutdown,
  // so a second call fails.
  if (tray_) return std::unexpected("a bandeja já existe");
  // A tray menu event reaches the application-wide listeners too.
  auto tray = GtkTray::create(std::move(spec), [this](std::string_view id) { menu_event(id); });
  if (!tray) return std::unexpected(tray.error());
  // Shared with the caller; the desktop keeps its own reference because the shutdown callback in
  // run needs it to take the icon away.
  tray_ = *tray;
  return tray_;
}

void GtkDesktop::show_message(const MessageBox& message) { gtk::show_message(message); }

void GtkDesktop::ask(const Question& question, std::function<void(bool)> answered) {
  // Looked up at each question, since the main window may not exist yet or may be gone; the dialog
  // then has no parent.
  const auto main = windows_.find(std::string(kMainWindow));
  GtkWindow* parent = main == windows_.end() ? nullptr : main->second->gtk_window();
  gtk::ask(parent, question, std::move(answered));
}

std::expected<std::vector<std::string>, std::string> GtkDesktop::proxy_for(const std::string& url) {
  // The resolver is made on first use by whichever thread asks, once GTK has
  // made GIO's settings backend (the desktop's resolver reads its settings
  // through it; made from two threads at once, the two deadlock); it
  // watches the desktop's settings from the main context, which the UI
  // thread runs.
  wait_for_gio();
  return system_proxy_for(url);
}

RuntimeInfo GtkDesktop::runtime_info() {
  // The version calls report the library loaded at run time, not the headers the program was built
  // with.
  return {
      .platform = platform_name(),
      .engine = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()),
      // (Why not is the web context's to tell, when it is made.)
      .sandboxed = sandbox_usable(false),
  };
}

}  // namespace orvalis::gtk
