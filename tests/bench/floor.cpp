// The floor of the performance bench: the least a GTK 3 + WebKitGTK window
// needs to do the client's start-up job:
//
//     orvalis-floor [START_PAGE]     (a path on the service, "/grade" by default)
// It shows the program's loader
// through the same private scheme and page table, then the service's start
// page, in a window of the main window's size, with the same acceleration
// policy and web-content sandbox; and nothing else (no settings, menu, tray,
// probe or page commands).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gtk/gl_renderer.hpp"
#include "gtk/resources.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"

namespace {

// The main window's size (main_window_spec).
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

const std::string kLoader(orvalis::config::kLoaderUrl);

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer start_page) {
  // The client's marks on the same steps, for a build that writes them.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    orvalis::startup_mark(event == WEBKIT_LOAD_COMMITTED ? "load committed" : "load finished",
                          webkit_web_view_get_uri(view));
  }
  // Once the loader has loaded, straight on to the service: the floor does
  // not probe the connection first.
  if (event == WEBKIT_LOAD_FINISHED && kLoader == webkit_web_view_get_uri(view)) {
    webkit_web_view_load_uri(view, static_cast<const std::string*>(start_page)->c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvalis::startup_mark("main");
  gtk_init(&argc, &argv);
  orvalis::startup_mark("display open");
  std::string start_page =
      std::string(orvalis::config::kServiceOrigin) + (argc > 1 ? argv[1] : "/grade");
  orvalis::gtk::start_acceleration_query(gdk_display_get_default());
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  orvalis::gtk::register_page_scheme(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(orvalis::config::kProductName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  orvalis::gtk::apply_acceleration_policy(WEBKIT_WEB_VIEW(view));
  orvalis::startup_mark("web view made");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &start_page);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kLoader.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
