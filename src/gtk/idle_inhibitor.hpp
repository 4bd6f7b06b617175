// Holds the screensaver and display sleep off through the session's
// org.freedesktop.ScreenSaver interface, with calls that never block.
#pragma once

#include <gio/gio.h>

#include <optional>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

class IdleInhibitor {
 public:
  IdleInhibitor() = default;
  IdleInhibitor(const IdleInhibitor&) = delete;
  IdleInhibitor& operator=(const IdleInhibitor&) = delete;
  ~IdleInhibitor();

  // Wants the inhibit held (or not) on `bus`; nothing without a bus.
  void set(GDBusConnection* bus, bool held);

 private:
  // Brings what the service holds in line with what is wanted, one call at
  // a time.
  void sync();
  static void on_inhibited(GObject* source, GAsyncResult* result, gpointer data);

  GObjectPtr<GDBusConnection> bus_;
  bool wanted_ = false;
  bool pending_ = false;  // an Inhibit call awaits its answer
  bool refused_ = false;  // the service said no; not asked again until released
  std::optional<guint32> cookie_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
};

}  // namespace orvalis::gtk
