// Desktop notifications of muted pages: shown by the client itself over the
// session's notification service, with the hint that asks it to play no
// sound. The pages' clicks and closes still reach them.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

class SilentNotifications {
 public:
  SilentNotifications() = default;
  SilentNotifications(const SilentNotifications&) = delete;
  SilentNotifications& operator=(const SilentNotifications&) = delete;
  ~SilentNotifications();

  // Shows `notification` without sound on `bus`; false when there is no bus
  // to show it on (the engine then shows it as usual).
  bool show(GDBusConnection* bus, WebKitNotification* notification);

 private:
  struct Shown;
  void listen(GDBusConnection* bus);
  void shown(WebKitNotification* notification, guint32 id);
  static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer data);
  static void on_page_closed(WebKitNotification* notification, gpointer data);

  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  // By the service's identifier, the pages' notifications it shows now.
  std::map<guint32, GObjectPtr<WebKitNotification>> shown_;
};

}  // namespace orvalis::gtk
