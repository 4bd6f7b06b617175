#include "gtk/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gtk/gobject_ptr.hpp"
#include "gtk/page_scheme.hpp"
#include "lib/config.hpp"

namespace orvalis::gtk {

namespace {

constexpr int kMainWidth = 1366;
constexpr int kMainHeight = 768;
constexpr int kMainMinWidth = 1024;
constexpr int kMainMinHeight = 650;

// A persistent profile per user under the XDG data and cache folders.
GObjectPtr<WebKitWebContext> make_web_context() {
  const std::string id(config::kAppIdentifier);
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                   "base-cache-directory", cache_dir.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  register_page_scheme(context.get());
  return context;
}

void set_default_icon() {
  static const auto pixels = config::default_window_icon();
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      config::kIconSize, config::kIconSize,
                                                      config::kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

void on_activate(GtkApplication* app, gpointer) {
  set_default_icon();
  auto context = make_web_context();
  GtkWidget* window = gtk_application_window_new(app);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), std::string(config::kProductName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWidth, kMainHeight);
  GdkGeometry hints{};
  hints.min_width = kMainMinWidth;
  hints.min_height = kMainMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkWidget* view = webkit_web_view_new_with_context(context.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(config::kLoaderUrl).c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int run(int argc, char** argv) {
  const std::string id(config::kAppIdentifier);
  GObjectPtr<GtkApplication> app(gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), nullptr);
  return g_application_run(G_APPLICATION(app.get()), argc, argv);
}

}  // namespace orvalis::gtk
