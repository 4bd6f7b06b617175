"""Writes a copy of a Windows program whose version block says another
version of the same length (its numbers and its FileVersion and
ProductVersion strings), without the copy's signature: the tests' stand-in
for a newer build of the program, signed again after this.

    set_version.py <program.exe> <old version> <new version> <output.exe>
"""

import subprocess
import sys
import tempfile
from pathlib import Path

import pefile


def numbers(version):
    parts = [int(p) for p in version.split(".")] + [0, 0, 0, 0]
    return (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])


def main(source, old, new, output):
    assert len(old) == len(new), "the versions must be written with as many characters"
    with tempfile.TemporaryDirectory() as work:
        unsigned = Path(work) / "unsigned.exe"
        subprocess.run(["osslsigncode", "remove-signature", "-in", source, "-out", str(unsigned)],
                       check=True, capture_output=True)
        pe = pefile.PE(str(unsigned))
        for fixed in pe.VS_FIXEDFILEINFO:
            fixed.FileVersionMS, fixed.FileVersionLS = numbers(new)
            fixed.ProductVersionMS, fixed.ProductVersionLS = numbers(new)
        data = bytearray(pe.write())
    old_text = f'{old}\0'.encode("utf-16-le")
    found = data.count(old_text)
    assert found >= 2, f"{found} version strings"
    data = data.replace(old_text, f'{new}\0'.encode("utf-16-le"))
    Path(output).write_bytes(bytes(data))


if __name__ == "__main__":
    main(*sys.argv[1:])
