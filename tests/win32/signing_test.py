"""The signatures of the shipped Windows files, checked with osslsigncode
against the throwaway root that the test build was signed with: the
program, the uninstaller as an install of the setup program leaves it, the
setup program and the MSI pass the check, each with a SHA-256 digest; a
file changed after signing fails it, and so does a root other than the
signer's; the engine's loader is shipped as its maker signed it.
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ["ORVALIS_SIGNING_ROOT"])
PROGRAM = Path(os.environ["ORVALIS_PROGRAM"])
SETUP = Path(os.environ["ORVALIS_SETUP"])
MSI = Path(os.environ["ORVALIS_MSI"])
LOADER = Path(os.environ["ORVALIS_WEBVIEW2_LOADER"])  # the SDK's own file
RUN = Path(os.environ["ORVALIS_SIGNING_RUN"])
WINE_RUN = os.environ["ORVALIS_WINE_RUN"]
PRODUCT = os.environ["ORVALIS_PRODUCT_NAME"]
PREFIX = RUN / "wine"
SIGNER = "/O=Orvalis testes/CN=Orvalis assinatura de teste"


def verify(path, root=ROOT):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(root), "-in", str(path)],
                          capture_output=True, text=True, errors="replace", timeout=120)


@pytest.fixture(scope="module")
def installed():
    """The folder that a quiet install of the setup program leaves, in a
    prefix of this module's own."""
    shutil.rmtree(RUN, ignore_errors=True)
    RUN.mkdir(parents=True)
    done = subprocess.run(["bash", WINE_RUN, str(PREFIX), str(SETUP), "/S"], capture_output=True,
                          text=True, errors="replace", timeout=300)
    assert done.returncode == 0, done.stdout
    user = PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")
    yield user / "AppData/Local/Programs" / PRODUCT
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)),
                   capture_output=True)


@pytest.mark.parametrize("name", ["program", "uninstaller", "setup", "msi"])
def test_each_shipped_file_is_signed_by_the_build_certificate(name, installed):
    path = {"program": PROGRAM, "uninstaller": installed / "desinstalar.exe", "setup": SETUP,
            "msi": MSI}[name]
    done = verify(path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Signature verification: ok" in done.stdout
    assert f"Subject: {SIGNER}" in done.stdout
    assert re.search(r"^Message digest algorithm +: SHA256$", done.stdout, re.M)


def test_the_installed_files_are_the_signed_ones_and_the_loader_is_its_makers(installed):
    assert (installed / "orvalis.exe").read_bytes() == PROGRAM.read_bytes()
    loader = (installed / "WebView2Loader.dll").read_bytes()
    assert loader == LOADER.read_bytes()
    assert SIGNER not in verify(installed / "WebView2Loader.dll").stdout


def other_root():
    folder = RUN / "other-root"
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=Outra raiz", "-keyout", str(folder / "key.pem"),
                    "-out", str(folder / "root.pem")], check=True, capture_output=True)
    return folder / "root.pem"


def flipped(path):
    """A copy of the file with one byte of its code changed after signing."""
    copy = RUN / f"flipped-{path.name}"
    data = bytearray(path.read_bytes())
    data[len(data) // 3] ^= 0x01
    copy.write_bytes(bytes(data))
    return copy


@pytest.mark.parametrize("case", ["a byte changed after signing", "another root"])
def test_the_check_fails_on_a_changed_file_and_against_another_root(case, installed):
    if case == "another root":
        done = verify(PROGRAM, other_root())
    else:
        done = verify(flipped(PROGRAM))
        assert "MISMATCH" in done.stdout
    assert done.returncode != 0, done.stdout
    assert "Signature verification: ok" not in done.stdout
