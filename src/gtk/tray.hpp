// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus,
// its menu exported with the dbusmenu protocol (libdbusmenu-glib).
//
// The item owns a name of its own, registers with the panel's
// org.kde.StatusNotifierWatcher, and registers again whenever a watcher
// appears (a panel restarted after the client). A panel shows it when the
// watcher took the registration and has a StatusNotifier host. The left
// click of a panel (Activate) reaches the pointer listener; the panel draws
// the menu itself and sends its clicks back as dbusmenu events.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

// What a panel's call on the item means as a pointer event over the icon:
// Activate is the left click, SecondaryActivate the middle one, ContextMenu
// the right one (each as its release); nothing for any other method.
std::optional<PointerEvent> pointer_event_for(std::string_view method);

class GtkTray final : public Tray, public std::enable_shared_from_this<GtkTray> {
 public:
  // `menu_event` also receives every event of the tray menu, after the
  // tray's own listener: the application-wide menu listeners.
  static std::expected<std::shared_ptr<GtkTray>, std::string> create(
      TraySpec spec, std::function<void(std::string_view)> menu_event);

  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;
  ~GtkTray() override { leave(); }

  std::shared_ptr<CheckItem> check_item(std::string_view id) override;
  bool shown() const override { return registered_ && host_; }
  void when_known(std::function<void()> done) override;

  // Off the bus now: the item and its menu are withdrawn, the name is
  // released, and nothing of the tray runs any more.
  void leave();

 private:
  struct Entry {
    std::string id;
    GObjectPtr<DbusmenuMenuitem> item;
  };

  GtkTray(TraySpec spec, std::function<void(std::string_view)> menu_event);

  void connected(GDBusConnection* connection);
  void try_register();
  void query_host();
  void learnt();
  void menu_activated(DbusmenuMenuitem* item);
  void method_called(const gchar* method, GDBusMethodInvocation* invocation);
  GVariant* property(const gchar* name);

  static void on_bus(GObject* source, GAsyncResult* result, gpointer data);
  static void on_name_requested(GObject* source, GAsyncResult* result, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);
  static void on_host_queried(GObject* source, GAsyncResult* result, gpointer data);
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name,
                                  const gchar* owner, gpointer data);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer data);
  static void on_watcher_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                const gchar* interface, const gchar* signal, GVariant* parameters,
                                gpointer data);

  TraySpec spec_;
  std::function<void(std::string_view)> menu_event_;
  std::string bus_name_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::vector<Entry> entries_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<GDBusConnection> connection_;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  guint signal_id_ = 0;
  guint timeout_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  bool host_ = false;
  bool known_ = false;
  bool left_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace orvalis::gtk
