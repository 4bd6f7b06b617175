#!/usr/bin/python3
"""A desktop panel's tray for the end-to-end tests: a StatusNotifierWatcher
on the session bus and, unless told otherwise, a StatusNotifier host.

    panel.py --log FILE --ready FILE [--no-host]

Run as a program, it owns org.kde.StatusNotifierWatcher, takes the items'
registrations and, as a panel's host does, reads each registered item's
properties and its menu layout. Every registration, reading and departure of
an item goes to the log as one JSON line.

Imported, it gives the tests the panel (Panel: start it, read its log, stop
it as a panel that crashes) and the registered item (Item: its properties,
its menu layout, the left click, the clicks in its menu), which the tests
reach over the bus as a panel does.
"""
import argparse
import json
import os
import sys
import time
from pathlib import Path

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def plain(value):
    """A D-Bus value as plain JSON-able Python."""
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, dbus.Byte):
        return int(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, (dbus.ObjectPath, dbus.String, dbus.Signature, str)):
        return str(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes(value).hex()
    if isinstance(value, (dbus.Array, list, tuple, dbus.Struct)):
        items = list(value)
        if items and all(isinstance(v, dbus.Byte) for v in items):
            return bytes(int(v) for v in items).hex()
        return [plain(v) for v in items]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return value


def layout_entries(layout):
    """The children of a GetLayout answer's root, one dict each: its id and
    properties."""
    _root_id, _root_properties, children = layout
    entries = []
    for child in children:
        item_id, properties, _grandchildren = child
        entry = {"id": int(item_id)}
        entry.update(plain(properties))
        entries.append(entry)
    return entries


# --- the program: watcher and host ----------------------------------------------------
def serve(log_path, ready_path, host):
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def record(event, **fields):
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(dict(event=event, time=time.time(), **fields), ensure_ascii=False) + "\n")

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, WATCHER_PATH)
            self.items = {}  # service as registered -> (bus name, path)
            self.hosts = set()

        # -- the watcher's interface
        @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            service, sender = str(service), str(sender)
            name, path = (sender, service) if service.startswith("/") else (service, ITEM_PATH)
            key = name + path
            fresh = key not in self.items
            self.items[key] = (name, path)
            record("registered", service=service, sender=sender, name=name, path=path)
            if fresh:
                bus.watch_name_owner(name, lambda owner, key=key: self.owner_changed(key, owner))
            self.StatusNotifierItemRegistered(key)
            if self.hosts:
                GLib.idle_add(self.read_item, name, path)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
        def RegisterStatusNotifierHost(self, service, sender=None):
            self.hosts.add(str(service))
            self.StatusNotifierHostRegistered()

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemUnregistered(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="")
        def StatusNotifierHostRegistered(self):
            pass

        @dbus.service.signal(WATCHER, signature="")
        def StatusNotifierHostUnregistered(self):
            pass

        def properties(self):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(list(self.items), signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(bool(self.hosts)),
                "ProtocolVersion": dbus.Int32(0),
            }

        @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.properties()[str(name)]

        @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return self.properties()

        # -- what the watcher sees of its items
        def owner_changed(self, key, owner):
            if owner or key not in self.items:
                return
            del self.items[key]
            record("unregistered", item=key)
            self.StatusNotifierItemUnregistered(key)

        # -- the host's reading of a new item, without blocking the loop
        def read_item(self, name, path):
            def failed(error, what):
                record("read-failed", what=what, error=str(error))

            def got_layout(revision, layout):
                record("layout", name=name, entries=layout_entries(layout))

            def got_properties(properties):
                properties = plain(properties)
                record("properties", name=name, properties=properties)
                menu = properties.get("Menu")
                if menu:
                    bus.call_async(name, menu, MENU, "GetLayout", "iias", (0, -1, []),
                                   got_layout, lambda e: failed(e, "layout"))

            bus.call_async(name, path, PROPERTIES, "GetAll", "s", (ITEM,), got_properties,
                           lambda e: failed(e, "properties"))
            return False

    watcher = Watcher()
    owned = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    if host:
        host_name = dbus.service.BusName("org.kde.StatusNotifierHost-%d" % os.getpid(), bus)
        watcher.RegisterStatusNotifierHost(host_name.get_name(), sender=bus.get_unique_name())
    Path(ready_path).write_text("ready\n")
    GLib.MainLoop().run()
    del owned


# --- the tests' side ------------------------------------------------------------------
class Panel:
    """The panel process of a session, and what it logged."""

    def __init__(self, session, host=True):
        self.session = session
        number = sum(1 for p in session.tmp.glob("panel-*.log")) + 1
        self.log = session.tmp / ("panel-%d.jsonl" % number)
        self.log.touch()
        ready = session.tmp / ("panel-%d.ready" % number)
        output = session.tmp / ("panel-%d.log" % number)
        args = [sys.executable, os.path.abspath(__file__), "--log", str(self.log), "--ready", str(ready)]
        self.process = session.spawn(args + ([] if host else ["--no-host"]), output=output)
        from harness import wait_until

        def started():
            if self.process.poll() is not None:
                raise AssertionError("the panel ended: %s" % output.read_text())
            return ready.exists()

        wait_until(started, 10, "the panel to own the watcher's name", interval=0.1)

    def events(self, kind=None):
        with open(self.log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.endswith("\n")]
        return [e for e in entries if kind is None or e["event"] == kind]

    def wait_event(self, kind, timeout, after=0):
        from harness import wait_until
        return wait_until(lambda: self.events(kind)[after:], timeout,
                          lambda: "the panel's %r; it logged %s" % (kind, self.events()))[0]

    def wait_item(self, timeout=60):
        """The item once it has registered and the panel has read it."""
        registered = self.wait_event("registered", timeout)
        self.wait_event("layout", timeout)
        return Item(self.session, registered["name"], registered["path"])

    def stop(self):
        """The panel goes away, as when it crashes."""
        self.process.terminate()
        self.process.wait(10)


class Item:
    """A registered item, reached over the bus as a panel reaches it."""

    def __init__(self, session, name, path):
        self.bus = dbus.bus.BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
        self.name, self.path = name, path

    def _call(self, path, interface, method, signature="", args=()):
        return self.bus.call_blocking(self.name, path, interface, method, signature, args, timeout=10)

    def properties(self):
        return plain(self._call(self.path, PROPERTIES, "GetAll", "s", (ITEM,)))

    def activate(self):
        """The left click of a panel."""
        self._call(self.path, ITEM, "Activate", "ii", (0, 0))

    def layout(self):
        menu = self.properties()["Menu"]
        _revision, layout = self._call(menu, MENU, "GetLayout", "iias", (0, -1, []))
        return layout_entries(layout)

    def marks(self):
        """The check marks of the menu, by label."""
        return {e["label"]: e.get("toggle-state") for e in self.layout() if e.get("toggle-type")}

    def click(self, label):
        """Opens the menu and clicks the entry with this label, as a panel does."""
        menu = self.properties()["Menu"]
        entry = next((e for e in self.layout() if e.get("label") == label), None)
        assert entry, "no menu entry %r in %s" % (label, self.layout())
        self._call(menu, MENU, "AboutToShow", "i", (0,))
        self._call(menu, MENU, "Event", "isvu",
                   (entry["id"], "clicked", dbus.Int32(0, variant_level=1), int(time.time()) & 0xFFFFFFFF))

    def on_bus(self):
        return bool(self.bus.name_has_owner(self.name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--no-host", action="store_true")
    options = parser.parse_args()
    serve(options.log, options.ready, not options.no_host)


if __name__ == "__main__":
    main()
