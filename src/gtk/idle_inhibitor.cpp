/*
 * Keeps the wish (wanted_) apart from what the service granted (cookie_) and lets sync close the
 * gap with asynchronous D-Bus calls. Each answer to Inhibit runs sync again, so a wish changed in
 * the meantime is still met.
 */
#include "gtk/idle_inhibitor.hpp"

#include <glib.h>

namespace orvalis::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kReason = "Monitoramento em tela cheia";

}  // namespace

// A call still in flight then ends as cancelled, and its callback returns before using the
// destroyed object.
IdleInhibitor::~IdleInhibitor() { g_cancellable_cancel(cancellable_.get()); }

void IdleInhibitor::set(GDBusConnection* bus, bool held) {
  if (!bus) return;
  if (bus_.get() != bus) bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  wanted_ = held;
  // A release clears the refusal, so the next hold asks again.
  if (!held) refused_ = false;
  sync();
}

void IdleInhibitor::sync() {
  // With an Inhibit in flight there is no cookie to release yet; on_inhibited comes back here.
  if (pending_ || !bus_) return;
  if (wanted_ && !cookie_ && !refused_) {
    pending_ = true;
    const char* application = g_get_application_name();
    g_dbus_connection_call(bus_.get(), kService, kPath, kService, "Inhibit",
                           g_variant_new("(ss)", application ? application : "", kReason),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                           on_inhibited, this);
  } else if (!wanted_ && cookie_) {
    g_dbus_connection_call(bus_.get(), kService, kPath, kService, "UnInhibit",
                           g_variant_new("(u)", *cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
    // Forgotten without waiting for an answer, so a new hold can ask for a fresh cookie.
    cookie_.reset();
  }
}

void IdleInhibitor::on_inhibited(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  const GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // gone
  auto* self = static_cast<IdleInhibitor*>(data);
  self->pending_ = false;
  if (reply) {
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    self->cookie_ = cookie;
  } else {
    self->refused_ = true;
  }
  self->sync();  // released meanwhile: let go at once
}

}  // namespace orvalis::gtk
