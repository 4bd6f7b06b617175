"""Updates of a per-user install under Wine, with the real program on the
engine double: a setup of a newer version, signed by the build's
certificate, downloaded and recorded as ready in the update folder, is
installed quietly when the user quits with Ctrl+Q (nothing starts after
it), or at the next start when the client ended otherwise (the new version
then starts as that start was launched, --minimized); the settings stay. A
ready setup that was changed, that another certificate signed, or that is
not newer is refused at the start: removed with its record, one line in the
log, and the installed version starts as before.
"""

import hashlib
import json
import os
import shutil
import subprocess
from pathlib import Path

import pefile
import pytest

import wine_prefix

SETUP = Path(os.environ["ORVALIS_SETUP"])
NEWER_SETUP = Path(os.environ["ORVALIS_NEWER_SETUP"])
OLDER_SETUP = Path(os.environ["ORVALIS_OLDER_SETUP"])
NEWER = os.environ["ORVALIS_NEWER_VERSION"]
RUN = Path(os.environ["ORVALIS_UPDATE_RUN"])
HELPER = os.environ["ORVALIS_HELPER"]
ENGINE_LOADER = Path(os.environ["ORVALIS_ENGINE_LOADER"])
PRODUCT = os.environ["ORVALIS_PRODUCT_NAME"]
VERSION = os.environ["ORVALIS_VERSION"]
APP_ID = os.environ["ORVALIS_APP_IDENTIFIER"]
CERT_SCRIPT = Path(__file__).with_name("signing_cert.sh")
UNINSTALL_KEY = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{APP_ID}"
WINE = "/usr/lib/wine/wine64"
PREFIX = RUN / "wine"


def wine_env():
    return wine_prefix.env(PREFIX)


def wine(*args, check=True, timeout=300):
    return wine_prefix.run(PREFIX, *args, check=check, timeout=timeout)


def wait_until(condition, limit=90):
    return wine_prefix.wait_until(condition, limit)


def display_version():
    for line in wine("reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion").stdout.splitlines():
        if "DisplayVersion" in line:
            return line.split()[-1]
    return None


def program_version():
    """The installed program's version, as its version block says it."""
    pe = pefile.PE(str(install_folder() / "orvalis.exe"), fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = f"{fixed.FileVersionMS >> 16}.{fixed.FileVersionMS & 0xffff}.{fixed.FileVersionLS >> 16}"
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                text = table.entries[b"FileVersion"].decode()
                assert text == numbers, (text, numbers)
                return text
    return None


def user_folder():
    return PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")


def install_folder():
    return user_folder() / "AppData/Local/Programs" / PRODUCT


def update_folder():
    return user_folder() / "AppData/Local" / APP_ID / "atualizacao"


def settings_file():
    return user_folder() / "AppData/Roaming" / APP_ID / "settings.json"


def setup_log():
    return (install_folder() / "setup.log").read_text(encoding="utf-16")


def client_running():
    return wine(HELPER, "close-client", check=False).returncode == 0


def install(setup):
    """The setup installed quietly, and the engine double in place of the
    package's loader, as the Windows tests run the program."""
    wine(setup, "/S")
    shutil.copy(ENGINE_LOADER, install_folder() / "WebView2Loader.dll")
    for name in ["engine-log.txt", "engine-commands.txt"]:
        (install_folder() / name).unlink(missing_ok=True)


def make_ready(setup, version, record_bytes=None):
    """The setup in the update folder as a finished download leaves it, and
    its record; the record's size and hash are those of `record_bytes`."""
    folder = update_folder()
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    name = f"Orvalis-{version}-setup.exe"
    data = setup.read_bytes()
    (folder / name).write_bytes(data)
    announced = record_bytes if record_bytes is not None else data
    (folder / "pendente.json").write_text(json.dumps({
        "versao": version, "arquivo": name, "tamanho": len(announced),
        "sha256": hashlib.sha256(announced).hexdigest()}))


def start(*args):
    log = open(RUN / "client.log", "w")
    return subprocess.Popen([WINE, str(install_folder() / "orvalis.exe"), *args], env=wine_env(),
                            stdout=log, stderr=subprocess.STDOUT)


def client_log():
    return (RUN / "client.log").read_text(errors="replace")


@pytest.fixture(scope="module")
def setups():
    """A fresh prefix, and the newer setup signed by another certificate."""
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), capture_output=True)
    shutil.rmtree(RUN, ignore_errors=True)
    RUN.mkdir(parents=True)
    subprocess.run(["bash", str(CERT_SCRIPT), str(RUN / "other-cert")], check=True)
    unsigned = RUN / "unsigned.exe"
    other = RUN / "other-signer.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(NEWER_SETUP), "-out",
                    str(unsigned)], check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-pkcs12", str(RUN / "other-cert/signing.p12"),
                    "-readpass", str(RUN / "other-cert/password"), "-h", "sha256", "-in",
                    str(unsigned), "-out", str(other)], check=True, capture_output=True)
    yield {"other signer": other}
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), capture_output=True)


def test_a_ready_setup_installs_when_the_user_quits_and_nothing_starts_after(setups):
    install(SETUP)
    settings = {"pagina_inicial": "/mosaico", "zoom": 1.25}
    settings_file().parent.mkdir(parents=True, exist_ok=True)
    settings_file().write_text(json.dumps({"config": settings}))
    client = start()
    try:
        assert wait_until(lambda: (install_folder() / "engine-log.txt").exists()), client_log()
        make_ready(NEWER_SETUP, NEWER)
        # Ctrl+Q while the window has the focus.
        with open(install_folder() / "engine-commands.txt", "a") as commands:
            commands.write("post 51 ctrl\n")
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    assert f"instalando a versão {NEWER}" in client_log()
    assert wait_until(lambda: display_version() == NEWER), setup_log()
    assert f"{PRODUCT} {NEWER}" in setup_log()
    assert program_version() == NEWER
    assert "Iniciando" not in setup_log()
    assert not client_running()
    assert not (update_folder() / "pendente.json").exists()
    kept = json.loads(settings_file().read_text())["config"]
    assert {k: kept[k] for k in settings} == settings


def test_a_ready_setup_installs_at_the_next_start_which_goes_on_minimized(setups):
    install(SETUP)
    assert display_version() == VERSION
    assert program_version() == VERSION
    make_ready(NEWER_SETUP, NEWER)
    client = start("--minimized")
    # This start ends at once, for the setup.
    assert client.wait(timeout=60) == 0
    assert f"instalando a versão {NEWER}" in client_log()
    assert wait_until(lambda: display_version() == NEWER)
    assert program_version() == NEWER
    assert wait_until(lambda: "Iniciando: orvalis.exe --minimized" in setup_log()), setup_log()
    assert not (update_folder() / "pendente.json").exists()


@pytest.mark.parametrize("case", ["changed", "other signer", "not newer"])
def test_a_ready_setup_that_fails_a_check_is_refused_and_the_old_version_starts(setups, case):
    install(SETUP)
    if case == "changed":
        data = bytearray(NEWER_SETUP.read_bytes())
        data[len(data) // 2] ^= 0x01
        changed = RUN / "changed.exe"
        changed.write_bytes(bytes(data))
        make_ready(changed, NEWER, record_bytes=NEWER_SETUP.read_bytes())
        reason = "o SHA-256 do instalador baixado não confere"
    elif case == "other signer":
        make_ready(setups["other signer"], NEWER)
        reason = "a assinatura do instalador não é a do programa instalado (outro signatário)"
    else:
        make_ready(OLDER_SETUP, "0.0.1")
        reason = "a versão do manifesto não é mais nova que a instalada"
    client = start()
    try:
        assert wait_until(client_running), client_log()
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    assert f"atualização recusada: {reason}" in client_log()
    assert display_version() == VERSION
    assert program_version() == VERSION
    assert list(update_folder().iterdir()) == []
