#!/usr/bin/python3
"""A desktop notification service for the end-to-end tests: owns
org.freedesktop.Notifications on the session bus and appends every
notification it is asked to show to a file, one JSON line each (whether it
asked for no sound included).

    notifications.py <record file> [--slow SECONDS] [--refuse N]

--slow: it answers every call that many seconds late, as a busy session's
service does; --refuse: it refuses the first N notifications with an error.
"""
import argparse
import json
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record, slow, refuse):
        super().__init__(bus, PATH)
        self.record = record
        self.slow = slow
        self.refuse = refuse
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        time.sleep(self.slow)
        if self.refuse > 0:
            self.refuse -= 1
            raise dbus.exceptions.DBusException("not now", name="org.freedesktop.DBus.Error.Failed")
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app_name), "summary": str(summary), "body": str(body),
                                "suppress_sound": bool(hints.get("suppress-sound", False))},
                               ensure_ascii=False) + "\n")
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        time.sleep(self.slow)
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test-notifications", "orvalis", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--slow", type=float, default=0)
    parser.add_argument("--refuse", type=int, default=0)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = Notifications(bus, args.record, args.slow, args.refuse)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
