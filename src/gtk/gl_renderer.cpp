/*
 * Finds out which GL renderer serves the display and turns the answer into the acceleration policy
 * of web views. start_acceleration_query settles the policy at once when the build setting or the
 * lack of a GPU device decides it; for X11 and Wayland it otherwise leaves the work to a thread
 * that opens its own connection and runs query on it. apply_acceleration_policy starts the query
 * if needed, blocks until the answer is in, and keeps it for later views. The shared state has no
 * lock.
 */
#include "gtk/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string_view>

#include "lib/core/config.hpp"
#include "lib/desktop/acceleration.hpp"

namespace orvalis::gtk {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

struct XDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct WaylandDisplayCloser {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

// The renderer of an EGL display that is not yet initialised; terminates it.
std::optional<std::string> query(EGLDisplay egl) {
  // Nothing was initialised on this way out, so there is nothing to terminate.
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  // An off-screen pbuffer surface is enough, so no window is needed.
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) &&
      eglChooseConfig(egl, config_attributes, &config, 1, &count) && count > 0) {
    const EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attributes);
    const EGLSurface surface = eglCreatePbufferSurface(egl, config, surface_attributes);
    if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
        eglMakeCurrent(egl, surface, surface, context)) {
      // glGetString answers only while a context is current on this thread, so the call has to sit
      // between the two eglMakeCurrent calls.
      const auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
      if (const auto* name = get_string ? get_string(kGlRenderer) : nullptr) {
        // Copies the text, which belongs to the driver and may not outlive the context.
        renderer = reinterpret_cast<const char*>(name);
      }
      // EGL puts off destroying a surface or context that is still current, so both are let go
      // first.
      eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // One of the two may exist although the other failed, hence a check for each.
    if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
  }
  eglTerminate(egl);
  eglReleaseThread();
  return renderer;
}

// Whether EGL's client extensions (the platforms it can reach) name one of
// the two.
bool has_client_extension(std::string_view khr, std::string_view ext) {
  // Null when EGL has no client extensions to report, which counts as not supported.
  const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!list) return false;
  const std::string_view names(list);
  // Compares whole names, as a plain substring search would also match a longer name. With
  // "EGL_EXT_platform_x11 EGL_KHR_platform_wayland" the first name spans 0 to 20 and the next
  // starts at 21; no space follows it, so its end is clamped to the size, 45, and start becomes
  // 46, which ends the loop.
  for (std::size_t start = 0; start < names.size();) {
    const auto end = std::min(names.find(' ', start), names.size());
    const auto name = names.substr(start, end - start);
    if (name == khr || name == ext) return true;
    start = end + 1;
  }
  return false;
}

EGLDisplay platform_display(EGLenum platform, void* native) {
  // Without this entry point the result is EGL_NO_DISPLAY, which query turns into nullopt.
  const auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  return get_display ? get_display(platform, native, nullptr) : EGL_NO_DISPLAY;
}

std::optional<std::string> x11_renderer(const std::string& name) {
  if (!has_client_extension("EGL_KHR_platform_x11", "EGL_EXT_platform_x11")) return std::nullopt;
  // Has to outlive query: the EGL display rests on this connection and is terminated before it
  // closes.
  const std::unique_ptr<Display, XDisplayCloser> own(XOpenDisplay(name.c_str()));
  if (!own) return std::nullopt;
  return query(platform_display(EGL_PLATFORM_X11_KHR, own.get()));
}

std::optional<std::string> wayland_renderer(const std::string& name) {
  if (!has_client_extension("EGL_KHR_platform_wayland", "EGL_EXT_platform_wayland")) {
    return std::nullopt;
  }
  const std::unique_ptr<wl_display, WaylandDisplayCloser> own(wl_display_connect(name.c_str()));
  if (!own) return std::nullopt;
  return query(platform_display(EGL_PLATFORM_WAYLAND_KHR, own.get()));
}

Acceleration policy_for(const std::optional<std::string>& renderer) {
  // The view points into `renderer` and holds for this call only.
  return acceleration_for(renderer ? std::optional<std::string_view>(*renderer) : std::nullopt);
}

// The policy of the run, once found. Touched on the UI thread only; the
// worker answers through the future.
struct PolicyQuery {
  // Valid from the launch of the worker until its answer is taken.
  std::future<Acceleration> pending;
  std::optional<Acceleration> found;
};

PolicyQuery& policy_query() {
  static PolicyQuery query;
  return query;
}

}  // namespace

std::optional<std::string> gl_renderer(GdkDisplay* display) {
  if (!display) return std::nullopt;
  // EGL's own client extensions name the platforms it can reach.
  if (GDK_IS_X11_DISPLAY(display)) return x11_renderer(gdk_display_get_name(display));
  if (GDK_IS_WAYLAND_DISPLAY(display)) return wayland_renderer(gdk_display_get_name(display));
  return std::nullopt;
}

void start_acceleration_query(GdkDisplay* display) {
  auto& state = policy_query();
  // A query that is running or answered is not repeated, so extra calls cost nothing.
  if (state.found || state.pending.valid()) return;
  if (config::kAcceleration == "never") {
    state.found = Acceleration::kNever;
  } else if (config::kAcceleration == "default") {
    state.found = Acceleration::kEngineDefault;
  } else if (!has_gpu_device("/dev")) {
    state.found = Acceleration::kNever;  // only a software renderer could answer
  } else if (display && GDK_IS_X11_DISPLAY(display)) {
    // The name is copied into the lambda so the worker never touches the GdkDisplay, and the async
    // launch policy rules out a run deferred until get().
    state.pending =
        std::async(std::launch::async, [name = std::string(gdk_display_get_name(display))] {
          return policy_for(x11_renderer(name));
        });
  } else if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
    // The compositor's socket name: a connection of the thread's own.
    state.pending =
        std::async(std::launch::async, [name = std::string(gdk_display_get_name(display))] {
          return policy_for(wayland_renderer(name));
        });
  } else {
    // Reached with no display or another backend; gl_renderer gives nullopt for both, without
    // opening a connection.
    state.found = policy_for(gl_renderer(display));
  }
}

void apply_acceleration_policy(WebKitWebView* view) {
  auto& state = policy_query();
  start_acceleration_query(gdk_display_get_default());
  // An empty `found` here means a worker was launched, so the future is valid. get() empties it,
  // so the answer is stored for the next view.
  if (!state.found) state.found = state.pending.get();
  // Any other policy leaves the view's settings untouched.
  if (*state.found == Acceleration::kNever) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace orvalis::gtk
