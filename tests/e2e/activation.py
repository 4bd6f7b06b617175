"""A launcher's activation token, asked of the compositor as a launcher asks
for one (the xdg-activation protocol), spoken on the Wayland socket
directly: get the registry, bind xdg_activation_v1, ask for a token, commit,
read it back."""
import os
import socket
import struct

DISPLAY_ID, REGISTRY_ID, SYNC_ID, ACTIVATION_ID, TOKEN_ID = 1, 2, 3, 4, 5


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def _message(object_id, opcode, payload=b""):
    return struct.pack("<II", object_id, (8 + len(payload)) << 16 | opcode) + payload


def _read_string(payload, at):
    (length,) = struct.unpack_from("<I", payload, at)
    text = payload[at + 4:at + 4 + length - 1].decode()
    return text, at + 4 + length + (-length % 4)


class _Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, *messages):
        self.sock.sendall(b"".join(messages))

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                object_id, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                if object_id == DISPLAY_ID and word & 0xffff == 0:
                    _, code = struct.unpack_from("<II", payload)
                    raise RuntimeError("Wayland error %d: %s" % (code, _read_string(payload, 8)[0]))
                yield object_id, word & 0xffff, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += chunk


def new_token(env, app_id=None):
    """A fresh activation token from the compositor of env's WAYLAND_DISPLAY."""
    path = os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"])
    connection = _Connection(path)
    try:
        connection.send(_message(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID)),
                        _message(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID)))
        activation = None
        for object_id, opcode, payload in connection.events():
            if object_id == REGISTRY_ID and opcode == 0:
                (name,) = struct.unpack_from("<I", payload)
                interface, _ = _read_string(payload, 4)
                if interface == "xdg_activation_v1":
                    activation = name
            elif object_id == SYNC_ID:
                break
        if activation is None:
            raise RuntimeError("the compositor offers no xdg_activation_v1")
        requests = [
            _message(REGISTRY_ID, 0, struct.pack("<I", activation) + _string("xdg_activation_v1")
                     + struct.pack("<II", 1, ACTIVATION_ID)),
            _message(ACTIVATION_ID, 1, struct.pack("<I", TOKEN_ID)),
        ]
        if app_id:
            requests.append(_message(TOKEN_ID, 1, _string(app_id)))
        requests.append(_message(TOKEN_ID, 3))
        connection.send(*requests)
        for object_id, opcode, payload in connection.events():
            if object_id == TOKEN_ID and opcode == 0:
                return _read_string(payload, 0)[0]
    finally:
        connection.sock.close()
