#!/usr/bin/env python3
"""Writes the program's icon files: every pixel opaque #5A2EA6.

    generate.py           write the files beside this script
    generate.py --check   fail unless the files beside this script are what it writes
"""
import struct
import sys
import zlib
from pathlib import Path

COLOUR = (0x5A, 0x2E, 0xA6, 0xFF)
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    row = b"\x00" + bytes(COLOUR) * size
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(row * size, 9))
        + chunk(b"IEND", b"")
    )


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        side = size % 256  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


FILES = {
    "32x32.png": lambda: png(32),
    "128x128.png": lambda: png(128),
    "128x128@2x.png": lambda: png(256),
    "icon.png": lambda: png(512),
    "icon.ico": lambda: ico(ICO_SIZES),
}


def main():
    here = Path(__file__).resolve().parent
    check = "--check" in sys.argv[1:]
    stale = []
    for name, make in FILES.items():
        data = make()
        path = here / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("icons out of date, run icons/generate.py:", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
