/*
 * Holds a map of window geometry by label, in monitor pixels. The constructor fills the map,
 * restore applies an entry to a new window, and the signal handlers set up by track copy the live
 * window back into it through snapshot. save refreshes the windows still alive and writes the map.
 * The handlers reach the keeper through a raw pointer, so it must outlive the windows it tracks.
 */
#include "gtk/window_state_keeper.hpp"

#include <vector>

namespace orvalis::gtk {

namespace {

std::vector<Rect> monitors(GtkWindow* window) {
  std::vector<Rect> rects;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GTK reports logical units, while saved geometry is in scaled pixels. A 1920x1080 area at
    // scale 2 becomes 3840x2160, so the two can be compared.
    rects.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return rects;
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

}  // namespace

WindowStateKeeper::WindowStateKeeper(std::optional<std::filesystem::path> file)
    : file_(std::move(file)) {
  if (file_) states_ = read_window_states(*file_);
}

bool WindowStateKeeper::restore(GtkWindow* window, const std::string& label) {
  const auto it = states_.find(label);
  if (it == states_.end() || it->second.is_default_only()) return true;
  const int scale = scale_of(window);
  const auto g = bring_onto_monitors(it->second, monitors(window));
  gtk_window_set_decorated(window, g.decorated);
  // Stored pixels go back to GTK units: a saved x of 300 at scale 2 moves the window to 150.
  gtk_window_move(window, g.x / scale, g.y / scale);
  // A zero width or height leaves the window's own default size in place.
  if (g.width > 0 && g.height > 0) {
    gtk_window_set_default_size(window, static_cast<int>(g.width) / scale,
                                static_cast<int>(g.height) / scale);
  }
  if (g.maximized) gtk_window_maximize(window);
  if (g.fullscreen) gtk_window_fullscreen(window);
  // Keeps the adjusted geometry. A window that starts maximised has its position skipped by
  // snapshot, so this is what would be saved for it.
  states_[label] = g;
  return g.visible;
}

void WindowStateKeeper::track(GtkWindow* window, const std::string& label) {
  live_[label] = window;
  // One allocation serves the three handlers. Only the destroy connection carries the deleter; a
  // second one would free it twice.
  auto* tracked = new Tracked{this, label};
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), tracked);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), tracked);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_destroy), tracked,
      [](gpointer data, GClosure*) { delete static_cast<Tracked*>(data); }, G_CONNECT_DEFAULT);
}

void WindowStateKeeper::snapshot(GtkWindow* window, const std::string& label) {
  auto& g = states_[label];
  const int scale = scale_of(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is realised there is no GdkWindow, and the state counts as neither maximised
  // nor full screen.
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  g.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  g.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  // A maximised or full-screen window reports the size it fills, so the last normal geometry is
  // left untouched.
  if (!g.maximized && !g.fullscreen && gtk_widget_get_realized(GTK_WIDGET(window))) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    g.x = x * scale;
    g.y = y * scale;
    g.width = static_cast<std::uint32_t>(width * scale);
    g.height = static_cast<std::uint32_t>(height * scale);
  }
  g.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  g.decorated = gtk_window_get_decorated(window);
}

gboolean WindowStateKeeper::on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  tracked->keeper->snapshot(GTK_WINDOW(widget), tracked->label);
  return FALSE;
}

gboolean WindowStateKeeper::on_window_state(GtkWidget* widget, GdkEventWindowState* event,
                                            gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  auto& g = tracked->keeper->states_[tracked->label];
  // Read before snapshot overwrites it, so that only the change into maximised records the
  // previous position.
  const bool was_maximized = g.maximized;
  // Remember where the window stood before it was maximised.
  if (!was_maximized && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    g.prev_x = g.x;
    g.prev_y = g.y;
  }
  tracked->keeper->snapshot(GTK_WINDOW(widget), tracked->label);
  return FALSE;
}

void WindowStateKeeper::on_destroy(GtkWidget* widget, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  tracked->keeper->snapshot(GTK_WINDOW(widget), tracked->label);
  // The pointer must leave the live map here, or save would use a destroyed window. The geometry
  // entry stays and is still written.
  tracked->keeper->live_.erase(tracked->label);
}

void WindowStateKeeper::save() {
  for (const auto& [label, window] : live_) snapshot(window, label);
  if (file_) (void)write_window_states(*file_, states_);
}

}  // namespace orvalis::gtk
