#include "gtk/tray.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace orvalis::gtk {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr guint32 kDoNotQueue = 4;  // RequestName flag
// The two RequestName answers that mean this connection holds the name; any other counts as a
// failure.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr int kCallTimeoutMs = 5000;
// How long the tray waits for a panel's answer before it counts as absent.
constexpr guint kPanelWaitMs = 1500;

// What the panel may ask of the item: property() has a branch for each property named here, and
// method_called() receives the methods. A property added here without a branch there is reported
// as unknown.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Activate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Scroll"><arg name="delta" type="i"/><arg name="orientation" type="s"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const {
    if (info) g_dbus_node_info_unref(info);
  }
};

// Parsed once and kept in a static, since the interface returned is borrowed from the node. Null
// when the XML does not parse or lacks the interface; create() refuses then, so connected() can
// use the result unchecked.
GDBusInterfaceInfo* item_interface() {
  static const std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  return node ? g_dbus_node_info_lookup_interface(node.get(), kItemInterface) : nullptr;
}

struct VariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// True when the call failed because the tray left: nothing of it may be
// touched then.
bool cancelled(const GErrorPtr& error) {
  return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The icon as the protocol carries it: ARGB32, bytes in network order.
GVariant* pixmaps(const IconImage& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  std::vector<std::uint8_t> argb(icon.rgba.size());
  // Alpha moves from last to first: the pixel 10, 20, 30, 255 becomes 255, 10, 20, 30. Written
  // byte by byte, the order does not depend on the machine's endianness.
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    argb[i] = icon.rgba[i + 3];
    argb[i + 1] = icon.rgba[i];
    argb[i + 2] = icon.rgba[i + 1];
    argb[i + 3] = icon.rgba[i + 2];
  }
  g_variant_builder_add(
      &builder, "(ii@ay)", icon.width, icon.height,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8)));
  return g_variant_builder_end(&builder);
}

class DbusmenuCheckItem final : public CheckItem {
 public:
  explicit DbusmenuCheckItem(DbusmenuMenuitem* item)
      : item_(DBUSMENU_MENUITEM(g_object_ref(item))) {}
  // Only the mark changes: no event reaches any listener.
  void set_checked(bool checked) override {
    dbusmenu_menuitem_property_set_int(item_.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  void set_enabled(bool enabled) override {
    dbusmenu_menuitem_property_set_bool(item_.get(), DBUSMENU_MENUITEM_PROP_ENABLED,
                                        enabled ? TRUE : FALSE);
  }

 private:
  GObjectPtr<DbusmenuMenuitem> item_;
};

Result check_spec(const TraySpec& spec) {
  const auto& icon = spec.icon;
  // The width is widened before the multiplication, so the product is not computed in int. A 22 by
  // 22 icon must bring 22 * 22 * 4 = 1936 bytes, which pixmaps() then relies on.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return std::unexpected("ícone da bandeja inválido");
  }
  std::set<std::string_view> ids;
  for (const auto& entry : spec.menu) {
    if (entry.kind == MenuItem::Kind::kSeparator) continue;
    // insert() reports false for a duplicate, which check_item() could not tell from the first.
    // Separators are passed over above, as they need no id.
    if (entry.id.empty() || !ids.insert(entry.id).second) {
      return std::unexpected("identificador de menu inválido: " + entry.id);
    }
  }
  return {};
}

}  // namespace

// A panel sends finished gestures rather than button events, so each one mapped becomes a click in
// the released state. SecondaryActivate, for example, gives a middle click; Scroll and unknown
// names give nothing.
std::optional<PointerEvent> pointer_event_for(std::string_view method) {
  using enum PointerEvent::Button;
  const auto release = [](PointerEvent::Button button) {
    return PointerEvent{PointerEvent::Kind::kClick, button, PointerEvent::State::kUp};
  };
  if (method == "Activate") return release(kLeft);
  if (method == "SecondaryActivate") return release(kMiddle);
  if (method == "ContextMenu") return release(kRight);
  return std::nullopt;
}

// The process id sets the name apart from other programs' items: process 4242 asks for
// org.kde.StatusNotifierItem-4242-1.
GtkTray::GtkTray(TraySpec spec, std::function<void(std::string_view)> menu_event)
    : spec_(std::move(spec)),
      menu_event_(std::move(menu_event)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      cancellable_(g_cancellable_new()),
      root_(dbusmenu_menuitem_new_with_id(0)) {}

// Returns before a panel has answered; when_known() tells when that is settled. Errors come just
// from a bad spec or interface, while a missing bus counts as no panel.
std::expected<std::shared_ptr<GtkTray>, std::string> GtkTray::create(
    TraySpec spec, std::function<void(std::string_view)> menu_event) {
  if (auto valid = check_spec(spec); !valid) return std::unexpected(valid.error());
  if (!item_interface()) return std::unexpected("interface da bandeja inválida");
  std::shared_ptr<GtkTray> tray(new GtkTray(std::move(spec), std::move(menu_event)));

  // The menu: ids 1 to n, in the order of the tray's entries, under the root (id 0).
  int next = 1;
  for (const auto& entry : tray->spec_.menu) {
    GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new_with_id(next++));
    if (entry.kind == MenuItem::Kind::kSeparator) {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
      if (entry.kind == MenuItem::Kind::kCheck) {
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked
                                               ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer data) {
                         static_cast<GtkTray*>(data)->menu_activated(activated);
                       }),
                       tray.get());
    }
    dbusmenu_menuitem_child_append(tray->root_.get(), item.get());
    // Separators are stored too, with an empty id, so that entries_[i] and spec_.menu[i] stay the
    // same entry; check_item() relies on it. The move comes after the append because it empties
    // `item`.
    tray->entries_.push_back(
        {entry.kind == MenuItem::Kind::kSeparator ? "" : entry.id, std::move(item)});
  }
  tray->server_.reset(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(tray->server_.get(), tray->root_.get());

  // The item itself, once the bus is there; a panel that does not answer in
  // time counts as absent.
  g_bus_get(G_BUS_TYPE_SESSION, tray->cancellable_.get(), on_bus, tray.get());
  tray->timeout_id_ = g_timeout_add(
      kPanelWaitMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkTray*>(data);
        // Cleared first: learnt() would otherwise remove the source that is running, which the
        // return value already ends.
        self->timeout_id_ = 0;
        self->learnt();
        return G_SOURCE_REMOVE;
      },
      tray.get());
  return tray;
}

std::shared_ptr<CheckItem> GtkTray::check_item(std::string_view id) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (spec_.menu[i].kind == MenuItem::Kind::kCheck && entries_[i].id == id) {
      return std::make_shared<DbusmenuCheckItem>(entries_[i].item.get());
    }
  }
  return nullptr;
}

// Runs `done` at once when the answer is in, else keeps it for learnt(). After leave() it is
// dropped without a call.
void GtkTray::when_known(std::function<void()> done) {
  if (left_) return;
  if (known_) {
    done();
  } else {
    waiting_.push_back(std::move(done));
  }
}

// The first outcome wins and later calls return at once, so a panel that comes or goes afterwards
// changes the flags without running callbacks again.
void GtkTray::learnt() {
  if (known_ || left_) return;
  known_ = true;
  if (timeout_id_) {
    g_source_remove(timeout_id_);
    timeout_id_ = 0;
  }
  // The list is emptied before the calls, so a callback that calls when_known() or leave() does
  // not disturb the loop.
  for (auto& done : std::exchange(waiting_, {})) done();
}

// Undoes what create() and connected() set up; a second call does nothing. Once left_ is set, menu
// and pointer events are dropped and when_known() takes no more callbacks.
void GtkTray::leave() {
  if (left_) return;
  left_ = true;
  waiting_.clear();
  // Calls in flight finish as cancelled, which is how their handlers know not to touch `data`.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (timeout_id_) g_source_remove(timeout_id_);
  timeout_id_ = 0;
  for (auto& entry : entries_) g_signal_handlers_disconnect_by_data(entry.item.get(), this);
  server_.reset();  // the menu leaves the bus with its server
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  watch_id_ = 0;
  if (connection_) {
    if (signal_id_) g_dbus_connection_signal_unsubscribe(connection_.get(), signal_id_);
    if (object_id_) g_dbus_connection_unregister_object(connection_.get(), object_id_);
    // Released without waiting for the bus: the watcher drops the item when
    // the name goes, at the latest when the process ends.
    if (name_owned_) {
      // No cancellable is passed: the tray's own is already cancelled and would stop this call
      // too.
      g_dbus_connection_call(connection_.get(), kBus, kBusPath, kBus, "ReleaseName",
                             g_variant_new("(s)", bus_name_.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
      g_dbus_connection_flush(connection_.get(), nullptr, nullptr, nullptr);
    }
  }
  signal_id_ = object_id_ = 0;
  name_owned_ = watcher_present_ = registered_ = host_ = false;
}

void GtkTray::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, &raw));
  GErrorPtr error(raw);
  // Checked before `data` is cast, as the tray may be gone by then. The other reply handlers keep
  // the same order.
  if (cancelled(error)) return;
  auto* self = static_cast<GtkTray*>(data);
  if (!connection) {
    self->learnt();  // no session bus: no panel either
    return;
  }
  // Stored before connected() runs, because try_register() and query_host() work through
  // connection_.
  self->connection_ = std::move(connection);
  self->connected(self->connection_.get());
}

// The order counts. The object is exported before the name is requested, so a panel that learns
// the name can read the item at once. Host signals are subscribed to before the first query, so a
// change in between is not missed.
void GtkTray::connected(GDBusConnection* connection) {
  static const GDBusInterfaceVTable vtable = {
      .method_call =
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant*, GDBusMethodInvocation* invocation,
             gpointer data) { static_cast<GtkTray*>(data)->method_called(method, invocation); },
      .get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* name, GError** error, gpointer data) -> GVariant* {
        GVariant* value = static_cast<GtkTray*>(data)->property(name);
        // GDBus needs an error to be set when the getter returns null.
        if (!value) {
          g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "sem a propriedade %s",
                      name);
        }
        return value;
      },
      .set_property = nullptr,
      .padding = {},
  };
  GError* raw = nullptr;
  object_id_ = g_dbus_connection_register_object(connection, kItemPath, item_interface(), &vtable,
                                                 this, nullptr, &raw);
  GErrorPtr error(raw);
  if (!object_id_) {
    learnt();
    return;
  }
  signal_id_ = g_dbus_connection_signal_subscribe(connection, kWatcher, kWatcher, nullptr,
                                                  kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  on_watcher_signal, this, nullptr);
  // Without queueing, a name held by another connection is refused at once instead of being
  // granted at some later time.
  g_dbus_connection_call(connection, kBus, kBusPath, kBus, "RequestName",
                         g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         cancellable_.get(), on_name_requested, this);
  // Reports the present state first and changes after that: with no watcher on the bus,
  // on_watcher_vanished() settles the answer without waiting for the timeout.
  watch_id_ =
      g_bus_watch_name_on_connection(connection, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void GtkTray::on_name_requested(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (cancelled(error)) return;
  auto* self = static_cast<GtkTray*>(data);
  guint32 answer = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &answer);
  // A failed call leaves `answer` at 0, which matches neither value and so counts as refused.
  self->name_owned_ = answer == kPrimaryOwner || answer == kAlreadyOwner;
  if (!self->name_owned_) {
    self->learnt();
    return;
  }
  self->try_register();
}

// May come before or after the name is granted. If it is early, try_register() returns at once and
// on_name_requested() calls it again.
void GtkTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  self->watcher_present_ = true;
  self->try_register();
}

// Registration and host belonged to the watcher that left, so the three flags fall together; the
// next watcher starts over in on_watcher_appeared().
void GtkTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  self->watcher_present_ = self->registered_ = self->host_ = false;
  self->learnt();
}

// With the name owned and a watcher on the bus; again for every new watcher.
void GtkTray::try_register() {
  if (!connection_ || !name_owned_ || !watcher_present_) return;
  g_dbus_connection_call(connection_.get(), kWatcher, kWatcherPath, kWatcher,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                         on_registered, this);
}

// Acceptance by the watcher does not mean that anything draws the item, hence the further question
// about a host.
void GtkTray::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (cancelled(error)) return;
  auto* self = static_cast<GtkTray*>(data);
  self->registered_ = reply != nullptr;
  if (!self->registered_) {
    self->learnt();
    return;
  }
  self->query_host();
}

void GtkTray::query_host() {
  if (!connection_) return;
  g_dbus_connection_call(connection_.get(), kWatcher, kWatcherPath, kProperties, "Get",
                         g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         cancellable_.get(), on_host_queried, this);
}

void GtkTray::on_host_queried(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (cancelled(error)) return;
  auto* self = static_cast<GtkTray*>(data);
  bool host = false;
  if (reply) {
    VariantPtr value;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    value.reset(inner);
    // A `v` may hold any type and g_variant_get_boolean() needs a boolean, so the type is checked
    // first. A failed call or another type counts as no host.
    host = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(value.get());
  }
  self->host_ = host;
  self->learnt();
}

void GtkTray::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant*, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  const std::string_view name(signal ? signal : "");
  if (name == "StatusNotifierHostRegistered") {
    self->host_ = true;
  } else if (name == "StatusNotifierHostUnregistered") {
    self->query_host();  // another host may still be there
  }
}

void GtkTray::menu_activated(DbusmenuMenuitem* item) {
  const auto it =
      std::ranges::find_if(entries_, [item](const Entry& e) { return e.item.get() == item; });
  if (it == entries_.end() || left_) return;
  // A listener may call leave() or drop the last outside reference: `keep` holds the tray through
  // both calls, the id is a copy, and left_ is checked again before the second listener.
  const auto keep = shared_from_this();
  const std::string id = it->id;
  // As the platform hands a menu event: the tray's own listener, then every
  // application-wide one.
  if (spec_.on_menu) spec_.on_menu(id);
  if (menu_event_ && !left_) menu_event_(id);
}

void GtkTray::method_called(const gchar* method, GDBusMethodInvocation* invocation) {
  // Answered first, so the panel does not wait for the listener. Methods that map to no event get
  // their reply here as well.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const auto event = pointer_event_for(method ? method : "");
  if (event && spec_.on_pointer && !left_) {
    const auto keep = shared_from_this();
    spec_.on_pointer(*event);
  }
}

// Values are returned floating for GDBus to take over, and null becomes the unknown-property error
// in connected(). The icon names are empty, so a panel has to take the picture from IconPixmap.
GVariant* GtkTray::property(const gchar* name) {
  const std::string_view property(name ? name : "");
  const auto text = [](const std::string& value) { return g_variant_new_string(value.c_str()); };
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return text(spec_.id);
  if (property == "Title") return text(spec_.tooltip);
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return pixmaps(spec_.icon);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), spec_.tooltip.c_str(), "");
  }
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

}  // namespace orvalis::gtk
