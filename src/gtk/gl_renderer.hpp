// The GL renderer of the display, and the acceleration policy of the web
// views that follows from it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace orvalis::gtk {

// The GL_RENDERER string of an OpenGL ES context made through EGL on the
// display's own window system, or nullopt when none can be made (no EGL, no
// driver, a backend without GL). Uses a connection of its own to the
// display's server, so the display's state is left as it was.
std::optional<std::string> gl_renderer(GdkDisplay* display);

// Starts finding the policy for the display, once it is open: the query
// takes tens of milliseconds on X11 and a few hundred on Wayland (a driver
// to load, a context to make), so it runs on a thread of its own, with a
// connection of its own to the display's server, while start-up goes on.
void start_acceleration_query(GdkDisplay* display);

// Gives the view's settings the build's acceleration policy; in an "auto"
// build, the one the display's renderer calls for (waits for the query, or
// makes it here if none was started).
void apply_acceleration_policy(WebKitWebView* view);

}  // namespace orvalis::gtk
