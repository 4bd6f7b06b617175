#!/usr/bin/python3
"""A keyboard and a mouse for a Wayland compositor, made by the tests: a
virtual keyboard (the zwp_virtual_keyboard_v1 protocol) with an ordinary US
layout and a virtual pointer (zwlr_virtual_pointer_v1), made before the
client starts and kept for the whole session, as real ones are. (A keymap
that changed with each key pressed would leave GTK matching its shortcuts
against the first one it saw.)

    virtual_input.py WIDTH HEIGHT

Reads one action a line on standard input: "key K" with K written as
xdotool writes keys (ctrl+comma, alt+F4, KP_Add, plus) presses and releases
it with its modifiers; "click X Y" clicks the left button at X,Y of the
WIDTH x HEIGHT screen. Answers "ok" once the compositor has taken it.
"""
import array
import ctypes
import os
import socket
import struct
import sys
import time

from activation import DISPLAY_ID, REGISTRY_ID, _Connection, _message, _read_string, _string

SYNC_ID, SEAT_ID, MANAGER_ID, KEYBOARD_ID, POINTER_MANAGER_ID, POINTER_ID = 3, 4, 5, 6, 7, 8
BUTTON_LEFT = 0x110
MODIFIERS = {"ctrl": "Control", "control": "Control", "shift": "Shift", "alt": "Mod1", "super": "Mod4"}


class Keymap:
    """A US keymap from libxkbcommon: its text, and where each key is."""

    def __init__(self):
        xkb = ctypes.CDLL("libxkbcommon.so.0")
        xkb.xkb_context_new.restype = ctypes.c_void_p
        xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
        xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
        xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xkb.xkb_keymap_key_get_syms_by_level.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
            ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
        xkb.xkb_keymap_mod_get_index.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        xkb.xkb_keysym_from_name.restype = ctypes.c_uint32

        class Names(ctypes.Structure):
            _fields_ = [(n, ctypes.c_char_p) for n in ("rules", "model", "layout", "variant", "options")]

        names = Names(b"evdev", b"pc105", b"us", b"", b"")
        context = xkb.xkb_context_new(0)
        self.keymap = xkb.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
        if not self.keymap:
            raise RuntimeError("libxkbcommon made no US keymap")
        self.text = ctypes.string_at(xkb.xkb_keymap_get_as_string(self.keymap, 1)) + b"\0"
        self.xkb = xkb

    def modifier(self, name):
        return 1 << self.xkb.xkb_keymap_mod_get_index(self.keymap, MODIFIERS[name.lower()].encode())

    def find(self, name):
        """(evdev key code, whether Shift reaches it) of the key named name."""
        wanted = self.xkb.xkb_keysym_from_name(name.encode(), 0)
        if not wanted:
            raise ValueError("no key named %r" % name)
        syms = ctypes.POINTER(ctypes.c_uint32)()
        for level in (0, 1):
            for keycode in range(8, 256):
                count = self.xkb.xkb_keymap_key_get_syms_by_level(self.keymap, keycode, 0, level,
                                                                  ctypes.byref(syms))
                if any(syms[i] == wanted for i in range(count)):
                    return keycode - 8, level == 1
        raise ValueError("the keymap has no key %r" % name)


class Input:
    def __init__(self, env, screen):
        self.screen = screen
        self.keymap = Keymap()
        self.connection = _Connection(os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"]))
        globals_ = self._globals()
        for interface in ("wl_seat", "zwp_virtual_keyboard_manager_v1", "zwlr_virtual_pointer_manager_v1"):
            if interface not in globals_:
                raise RuntimeError("the compositor offers no %s" % interface)
        self.connection.send(
            self._bind(globals_["wl_seat"], "wl_seat", SEAT_ID),
            self._bind(globals_["zwp_virtual_keyboard_manager_v1"], "zwp_virtual_keyboard_manager_v1", MANAGER_ID),
            _message(MANAGER_ID, 0, struct.pack("<II", SEAT_ID, KEYBOARD_ID)),
            self._bind(globals_["zwlr_virtual_pointer_manager_v1"], "zwlr_virtual_pointer_manager_v1",
                       POINTER_MANAGER_ID),
            _message(POINTER_MANAGER_ID, 0, struct.pack("<II", SEAT_ID, POINTER_ID)))
        fd = os.memfd_create("keymap")
        os.write(fd, self.keymap.text)
        # keymap(format xkb_v1, fd, size): the fd goes beside the message.
        self.connection.sock.sendmsg([_message(KEYBOARD_ID, 0, struct.pack("<II", 1, len(self.keymap.text)))],
                                     [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))])
        os.close(fd)
        self._sync()

    @staticmethod
    def _bind(name, interface, new_id):
        return _message(REGISTRY_ID, 0, struct.pack("<I", name) + _string(interface) + struct.pack("<II", 1, new_id))

    def _globals(self):
        self.connection.send(_message(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID)),
                             _message(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID)))
        found = {}
        for object_id, opcode, payload in self.connection.events():
            if object_id == REGISTRY_ID and opcode == 0:
                found.setdefault(_read_string(payload, 4)[0], struct.unpack_from("<I", payload)[0])
            elif object_id == SYNC_ID:
                return found

    def _sync(self):
        # The sync's id is free again once it is done.
        self.connection.send(_message(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID)))
        for object_id, opcode, _ in self.connection.events():
            if object_id == SYNC_ID:
                return

    def _modifiers(self, mask):
        self.connection.send(_message(KEYBOARD_ID, 2, struct.pack("<IIII", mask, 0, 0, 0)))

    @staticmethod
    def _now():
        return int(time.monotonic() * 1000) & 0xffffffff

    def _key(self, code, pressed):
        self.connection.send(_message(KEYBOARD_ID, 1, struct.pack("<III", self._now(), code, 1 if pressed else 0)))

    def click(self, x, y):
        width, height = self.screen
        frame = _message(POINTER_ID, 4)
        # A moment on the spot before the press, as a hand gives: a menu
        # selects the item under the pointer when it enters.
        self.connection.send(_message(POINTER_ID, 1, struct.pack("<IIIII", self._now(), x, y, width, height)),
                             frame)
        self._sync()
        time.sleep(0.1)
        self.connection.send(_message(POINTER_ID, 2, struct.pack("<III", self._now(), BUTTON_LEFT, 1)), frame)
        self._sync()
        time.sleep(0.05)
        self.connection.send(_message(POINTER_ID, 2, struct.pack("<III", self._now(), BUTTON_LEFT, 0)), frame)
        self._sync()

    def press(self, keys):
        *modifiers, name = keys.split("+")
        code, shifted = self.keymap.find(name)
        mask = 0
        for modifier in modifiers:
            mask |= self.keymap.modifier(modifier)
        if shifted:
            mask |= self.keymap.modifier("shift")
        self._modifiers(mask)
        self._key(code, True)
        self._key(code, False)
        self._modifiers(0)
        self._sync()


def main():
    devices = Input(os.environ, (int(sys.argv[1]), int(sys.argv[2])))
    print("ready", flush=True)
    for line in sys.stdin:
        action, _, what = line.strip().partition(" ")
        if action == "key":
            devices.press(what)
        elif action == "click":
            devices.click(*(int(v) for v in what.split()))
        else:
            continue
        print("ok", flush=True)


if __name__ == "__main__":
    main()
