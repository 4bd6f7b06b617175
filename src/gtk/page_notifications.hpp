// The pages' desktop notifications, shown by the client itself over the
// session's notification service. The engine's own path asks the service
// for its capabilities once per run, with a limit of a few milliseconds, and
// when that answer is late it drops every notification of the run: a busy
// machine lost alarms that way. Here each notification is one asynchronous
// Notify call with the bus's usual limit, and a call that fails is tried
// again for a while, as long as the page keeps its notification open. A muted
// page's notifications carry the hint that asks the service for no sound.
// The pages' clicks and closes still reach them.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

class PageNotifications {
 public:
  PageNotifications() = default;
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;
  ~PageNotifications();

  // Shows `notification` on `bus`, without sound when `silent`; false when
  // there is no bus to show it on (the engine then shows it as usual).
  bool show(GDBusConnection* bus, WebKitNotification* notification, bool silent);

 private:
  // A page notification the service has not shown yet.
  struct Waiting {
    GObjectPtr<WebKitNotification> notification;
    bool silent = false;
    int tries = 0;
  };

  void listen(GDBusConnection* bus);
  void send(guint64 key);
  void sent(guint64 key, GVariant* reply, const GError* error);
  static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer data);
  static void on_page_closed(WebKitNotification* notification, gpointer data);

  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  // By the page notification's id, those whose Notify call is in flight or
  // waits to be tried again.
  std::map<guint64, Waiting> waiting_;
  // By the service's identifier, the pages' notifications it shows now.
  std::map<guint32, GObjectPtr<WebKitNotification>> shown_;
  // Replies and retries that come after this object has gone find it expired.
  std::shared_ptr<PageNotifications*> self_ = std::make_shared<PageNotifications*>(this);
};

}  // namespace orvalis::gtk
