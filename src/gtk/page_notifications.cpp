/*
 * Sends web page notifications to the session's notification service over D-Bus and brings clicks
 * and closes back to the page. An entry starts in waiting_, keyed by the page's id, and show()
 * sends it; a reply moves it to shown_, keyed by the service's id, while a failure schedules
 * another send. The "closed" handler stays connected through both states, so a close by the page
 * finds the entry in whichever map holds it. Replies and timers reach the object through a weak
 * pointer, while the signal handlers hold it raw and are disconnected in the destructor.
 */
#include "gtk/page_notifications.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include <string>

#include "base/log.hpp"
#include "gtk/weak_timer.hpp"

namespace orvalis::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A notification the service refused or never answered is tried again after
// 1, 2, 4, 8, 16 and then every 30 seconds: twelve tries over about four
// minutes, enough for a notification service that restarts or is slow to
// come up with the session.
constexpr int kTries = 12;
// `tries` counts the calls already made and is at least 1. The inner limit keeps the shift at 5 or
// less: after try 5 the delay is 1 << 4 = 16, and after try 6 it is 1 << 5 = 32, cut to 30.
guint retry_delay_seconds(int tries) { return std::min(1u << std::min(tries - 1, 5), 30u); }

// The reply to one Notify call, for a PageNotifications that may have gone
// meanwhile.
struct Pending {
  std::weak_ptr<PageNotifications*> owner;
  guint64 key;
};

}  // namespace

// The page notifications and the bus may outlive this object, and their handlers carry a raw
// pointer to it, so each has to be disconnected here.
PageNotifications::~PageNotifications() {
  for (auto& [key, waiting] : waiting_) {
    g_signal_handlers_disconnect_by_data(waiting.notification.get(), this);
  }
  for (auto& [id, notification] : shown_) {
    g_signal_handlers_disconnect_by_data(notification.get(), this);
  }
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Does nothing for the bus already in use; another bus replaces the old subscription. No signal
// name is given, so one subscription brings every signal of the interface on this path and
// on_signal() sorts them.
void PageNotifications::listen(GDBusConnection* bus) {
  if (bus_.get() == bus) return;
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  subscription_ =
      g_dbus_connection_signal_subscribe(bus, nullptr, kService, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

bool PageNotifications::show(GDBusConnection* bus, WebKitNotification* notification, bool silent) {
  if (!bus) return false;
  listen(bus);
  const guint64 key = webkit_notification_get_id(notification);
  // One that is already waiting keeps its count of tries and gets no second handler or call; true
  // still tells the caller it is taken care of.
  if (waiting_.contains(key)) return true;
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
  waiting_[key] = Waiting{
      GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification))), silent, 0};
  send(key);
  return true;
}

// Runs for the first try and for each retry. It looks the key up afresh, since the page may have
// closed the notification during the wait, in which case nothing is sent.
void PageNotifications::send(guint64 key) {
  const auto it = waiting_.find(key);
  if (it == waiting_.end() || !bus_) return;
  Waiting& waiting = it->second;
  ++waiting.tries;
  WebKitNotification* notification = waiting.notification.get();
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* application = g_get_application_name();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions go as pairs of key and label; "default" is the key on_signal() expects back for a
  // click.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (GApplication* app = g_application_get_default()) {
    if (const char* id = g_application_get_application_id(app)) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id));
    }
  }
  if (waiting.silent) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", application ? application : "", 0u, "", title ? title : "",
                    body ? body : "", &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The unique_ptr frees the Pending even when the owner has gone. On failure `reply` is
        // null and `error` is set, and sent() tells the two outcomes apart by the reply.
        const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        const GErrorPtr owned_error(error);
        if (const auto owner = pending->owner.lock()) (*owner)->sent(pending->key, reply, error);
        if (reply) g_variant_unref(reply);
      },
      new Pending{self_, key});
}

void PageNotifications::sent(guint64 key, GVariant* reply, const GError* error) {
  const auto it = waiting_.find(key);
  if (it == waiting_.end()) return;  // the page closed it meanwhile
  if (reply) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    // The reference moves to shown_ with its "closed" handler still connected, so a later close by
    // the page can ask the service to remove it.
    shown_[id] = std::move(it->second.notification);
    waiting_.erase(it);
    return;
  }
  const int tries = it->second.tries;
  // send() has already counted this try, so the twelfth failure is the one that gives up, logs and
  // drops the entry.
  if (tries >= kTries) {
    log::write("notificação da página não mostrada após " + std::to_string(tries) +
               " tentativas: " + (error ? error->message : "?"));
    g_signal_handlers_disconnect_by_data(it->second.notification.get(), this);
    waiting_.erase(it);
    return;
  }
  // The entry stays in waiting_ during the delay, which keeps a repeated show() from sending it
  // twice and lets a close by the page cancel the retry.
  weak_timer<PageNotifications*>(self_, retry_delay_seconds(tries),
                                 [key](PageNotifications*& owner) {
                                   owner->send(key);
                                   return false;
                                 });
}

void PageNotifications::on_page_closed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  g_signal_handlers_disconnect_by_data(notification, self);
  // Not shown yet: it is simply not tried again.
  if (self->waiting_.erase(webkit_notification_get_id(notification)) > 0) return;
  // shown_ is keyed by the service's id, which the page's object does not carry, so the entry is
  // found by comparing pointers.
  for (auto it = self->shown_.begin(); it != self->shown_.end(); ++it) {
    if (it->second.get() != notification) continue;
    const guint32 id = it->first;
    self->shown_.erase(it);
    if (self->bus_) {
      // No callback is given, so the outcome of this call is not looked at; the entry is already
      // forgotten.
      g_dbus_connection_call(self->bus_.get(), kService, kPath, kService, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    }
    return;
  }
}

// Each signal's parameter type is checked before unpacking, because g_variant_get needs a matching
// format. Ids that are not in shown_ are ignored.
void PageNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  const std::string_view name(signal ? signal : "");
  guint32 id = 0;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    // The & borrows the string from `parameters`, so `action` is valid only while that variant
    // lives.
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto it = self->shown_.find(id);
    if (it != self->shown_.end() && std::string_view(action) == "default") {
      // A click leaves the entry in shown_; it goes when the service reports the close or the page
      // closes it.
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
