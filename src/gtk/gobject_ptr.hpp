// RAII owners for GLib and GObject handles.
#pragma once

#include <glib-object.h>

#include <memory>

namespace orvalis::gtk {

// Deleters that let unique_ptr give back GLib handles; the unref ones drop a single reference, so
// a pointer must be handed one it owns, not a borrowed one.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// g_free accepts null, so no check is needed.
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace orvalis::gtk
