/*
 * Sends a notification to the desktop service with its sound suppressed and keeps it in shown_
 * from the service's reply until the page or the service closes it. show() subscribes to the
 * service's signals and starts one Notify call; the reply's identifier goes to shown() and is from
 * then on the key for clicks and closes. A call that fails is dropped without another try. Both
 * close paths erase the entry before they tell the other side.
 */
#include "gtk/silent_notifications.hpp"

#include <memory>
#include <string_view>

namespace orvalis::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The reply to one Notify call: who asked, and for which page notification.
struct Pending {
  SilentNotifications* owner;
  // Holds its own reference, so the notification lives until the reply whatever the page does
  // meanwhile.
  GObjectPtr<WebKitNotification> notification;
};

}  // namespace

SilentNotifications::~SilentNotifications() {
  for (auto& [id, notification] : shown_) {
    g_signal_handlers_disconnect_by_data(notification.get(), this);
  }
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// The same bus again changes nothing. For another one, the old subscription is dropped while bus_
// still holds the connection it was made on.
void SilentNotifications::listen(GDBusConnection* bus) {
  if (bus_.get() == bus) return;
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  subscription_ =
      g_dbus_connection_signal_subscribe(bus, nullptr, kService, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

// True means that the call was started, not that the service accepted it.
bool SilentNotifications::show(GDBusConnection* bus, WebKitNotification* notification) {
  if (!bus) return false;
  listen(bus);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* application = g_get_application_name();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // An action named `default` with an empty label is what services invoke when the notification
  // itself is clicked.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  auto* request = new Pending{
      this, GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification)))};
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", application ? application : "", 0u, "", title ? title : "",
                    body ? body : "", &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed call leaves no entry, and `pending` still drops the reference it holds.
        if (!reply) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        pending->owner->shown(pending->notification.get(), id);
      },
      request);
  return true;
}

void SilentNotifications::shown(WebKitNotification* notification, guint32 id) {
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
  // Takes a reference of its own, as the pending one goes once the reply is handled.
  shown_[id].reset(WEBKIT_NOTIFICATION(g_object_ref(notification)));
}

void SilentNotifications::on_page_closed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<SilentNotifications*>(data);
  for (auto it = self->shown_.begin(); it != self->shown_.end(); ++it) {
    // Compared by pointer, because the map's key is known to the service and not to the page.
    if (it->second.get() != notification) continue;
    const guint32 id = it->first;
    g_signal_handlers_disconnect_by_data(notification, self);
    // The erase may drop the last reference, so the identifier is copied and the handler
    // disconnected before it.
    self->shown_.erase(it);
    if (self->bus_) {
      g_dbus_connection_call(self->bus_.get(), kService, kPath, kService, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    }
    return;
  }
}

void SilentNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<SilentNotifications*>(data);
  const std::string_view name(signal ? signal : "");
  guint32 id = 0;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    // `&s` points into the parameters, so the action is not freed and is used just within this
    // call.
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto it = self->shown_.find(id);
    // An identifier without an entry, such as another application's, is ignored, and so are
    // actions other than the one sent in show().
    if (it != self->shown_.end() && std::string_view(action) == "default") {
      webkit_notification_clicked(it->second.get());
    }
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto it = self->shown_.find(id);
    if (it == self->shown_.end()) return;
    // Forgotten first, so that the page's close does not ask the service
    // to close it again.
    const GObjectPtr<WebKitNotification> notification = std::move(it->second);
    self->shown_.erase(it);
    g_signal_handlers_disconnect_by_data(notification.get(), self);
    webkit_notification_close(notification.get());
  }
}

}  // namespace orvalis::gtk
