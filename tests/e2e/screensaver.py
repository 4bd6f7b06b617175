#!/usr/bin/python3
"""The session's screensaver for the end-to-end tests: owns
org.freedesktop.ScreenSaver on the session bus and appends each inhibit and
release it is asked for to a file, one JSON line each.

    screensaver.py <record file>
"""
import itertools
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"
PATH = "/org/freedesktop/ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.cookies = itertools.count(41)

    def write(self, **fields):
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(fields, ensure_ascii=False) + "\n")

    @dbus.service.method(NAME, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        cookie = next(self.cookies)
        self.write(call="Inhibit", cookie=cookie, application=str(application), reason=str(reason))
        return cookie

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.write(call="UnInhibit", cookie=int(cookie))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = ScreenSaver(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
