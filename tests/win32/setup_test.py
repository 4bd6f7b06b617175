"""The setup program under Wine, in a prefix of this test's own, as a user
and an administrator meet it: a quiet install, the installed program, the
sentence about a missing WebView2 Runtime, an upgrade over an older build
while the client runs, a quiet uninstall. The tests run in this order, each
on the state the one before left.

What they read back: Wine's `reg query`, the files under the prefix's
drive_c, the version blocks (pefile), the shortcut's bytes.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pefile
import pytest

import wine_prefix

SETUP = Path(os.environ["ORVALIS_SETUP"])
OLDER_SETUP = Path(os.environ["ORVALIS_OLDER_SETUP"])
RUN = Path(os.environ["ORVALIS_SETUP_RUN"])
HELPER = Path(os.environ["ORVALIS_HELPER"])
ENGINE_LOADER = Path(os.environ["ORVALIS_ENGINE_LOADER"])
PRODUCT = os.environ["ORVALIS_PRODUCT_NAME"]
VERSION = os.environ["ORVALIS_VERSION"]
APP_ID = os.environ["ORVALIS_APP_IDENTIFIER"]
RUN_KEY = "HKCU\\" + os.environ["ORVALIS_RUN_KEY"]
APPROVED_KEY = "HKCU\\" + os.environ["ORVALIS_STARTUP_APPROVED_KEY"]
UNINSTALL_KEY = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{APP_ID}"
RUNTIME_CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
WINE = "/usr/lib/wine/wine64"
PREFIX = RUN / "wine"


def wine_env(debug="-all"):
    return wine_prefix.env(PREFIX, debug)


def wine(*args, check=True, timeout=120):
    return wine_prefix.run(PREFIX, *args, check=check, timeout=timeout)


def wait_until(condition, limit=60):
    return wine_prefix.wait_until(condition, limit)


def reg_values(key):
    """The values of a registry key as reg query prints them, or None."""
    done = wine("reg", "query", key, check=False)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3:
            values[parts[0]] = parts[2]
        elif len(parts) == 2 and parts[1].startswith("REG_"):
            values[parts[0]] = ""
    return values


def reg_value(key, name):
    return (reg_values(key) or {}).get(name)


def host_path(windows_path):
    """The prefix's file for a C:\\ path."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return PREFIX / "drive_c" / windows_path[3:].replace("\\", "/")


def user_folder():
    return PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")


def install_folder():
    return user_folder() / "AppData/Local/Programs" / PRODUCT


def shortcut():
    return user_folder() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / f"{PRODUCT}.lnk"


def settings_file():
    return user_folder() / "AppData/Roaming" / APP_ID / "settings.json"


def setup_log():
    return (install_folder() / "setup.log").read_text(encoding="utf-16")


def version_strings(program):
    pe = pefile.PE(str(program), fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    has_icon = any(entry.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
                   for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries)
    return strings, has_icon


@pytest.fixture(scope="module", autouse=True)
def prefix():
    """A fresh prefix for the module; its server ended after it."""
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), capture_output=True)
    shutil.rmtree(RUN, ignore_errors=True)
    RUN.mkdir(parents=True)
    yield
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), capture_output=True)


def test_quiet_install_puts_the_program_its_shortcut_and_its_entry_in_place():
    # The trace of the shell says what Wine 8 does with the shortcut's
    # property store, whose writing it does not implement.
    wine("cmd", "/c", "exit")  # the prefix, made apart from the timed run
    done = subprocess.run([WINE, str(SETUP), "/S"], env=wine_env("-all,fixme+shell"),
                          capture_output=True, text=True, errors="replace", timeout=120)
    assert done.returncode == 0, done.stderr

    folder = install_folder()
    assert sorted(p.name for p in folder.iterdir()) == sorted(
        ["orvalis.exe", "WebView2Loader.dll", "desinstalar.exe", "setup.log"])

    entry = reg_values(UNINSTALL_KEY)
    location = entry["InstallLocation"]
    assert host_path(location) == folder
    uninstaller = f"{location}\\desinstalar.exe"
    assert entry["DisplayName"] == PRODUCT
    assert entry["DisplayVersion"] == VERSION
    assert entry["Publisher"] == PRODUCT
    assert entry["DisplayIcon"] == f"{location}\\orvalis.exe,0"
    assert entry["UninstallString"] == f'"{uninstaller}"'
    assert entry["QuietUninstallString"] == f'"{uninstaller}" /S'
    size = sum(p.stat().st_size for p in folder.iterdir())
    assert abs(int(entry["EstimatedSize"], 16) - size // 1024) <= 8

    # The shortcut starts the installed program with its icon. Its
    # AppUserModelID is in the link's property store where the system keeps
    # it; Wine 8 drops it (its store's SetValue is a stub), and then its
    # trace shows at least that the setup program set it.
    link = shortcut().read_bytes()
    program = f"{location}\\orvalis.exe"
    assert program.encode() in link, "no target"  # the link's local path
    assert program.encode("utf-16-le") in link, "no icon"  # its icon's location
    if b"1SPS" in link:
        assert APP_ID.encode("utf-16-le") in link
    else:
        assert "propertystore_SetValue" in done.stderr
        assert "propertystore_Commit" in done.stderr

    # The version blocks: the program's, the setup program's and its
    # uninstaller's, each with the icon.
    for exe, description in [(folder / "orvalis.exe", PRODUCT), (SETUP, f"Instalação do {PRODUCT}"),
                             (folder / "desinstalar.exe", f"Instalação do {PRODUCT}")]:
        strings, has_icon = version_strings(exe)
        assert strings["ProductName"] == PRODUCT, exe
        assert strings["ProductVersion"] == VERSION, exe
        assert strings["FileDescription"] == description, exe
        assert has_icon, exe
    assert SETUP.name == f"{PRODUCT}-{VERSION}-setup.exe"


def test_the_installed_program_starts_and_says_the_runtime_is_missing():
    program = install_folder() / "orvalis.exe"
    started = subprocess.Popen([WINE, str(program)], env=wine_env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        box = wine(HELPER, "answer-no-runtime-box")
        assert "WebView2 Runtime" in box.stdout
        assert RUNTIME_PAGE in box.stdout
        assert started.wait(timeout=60) == 1
    finally:
        if started.poll() is None:
            started.kill()


@pytest.mark.parametrize("key", [
    f"HKLM\\SOFTWARE\\WOW6432Node\\{RUNTIME_CLIENT}",  # per machine, as 64-bit Windows has it
    f"HKCU\\Software\\{RUNTIME_CLIENT}",  # per user
])
def test_the_missing_runtime_sentence_shows_only_without_a_registered_runtime(key):
    sentence = ("WebView2 Runtime, que não foi encontrado neste computador: instale-o (é gratuito) "
                f"pela página {RUNTIME_PAGE}")
    # The first install found none.
    wine(SETUP, "/S")
    assert sentence in setup_log()
    wine("reg", "add", key, "/v", "pv", "/d", "120.0.2210.91", "/f")
    try:
        wine(SETUP, "/S")
        log = setup_log()
        assert "WebView2 Runtime" not in log
        assert f"{PRODUCT} {VERSION}" in log
    finally:
        wine("reg", "delete", key, "/f")


def test_an_upgrade_ends_the_running_client_and_keeps_its_data_and_start_with_windows():
    wine(OLDER_SETUP, "/S")
    assert reg_value(UNINSTALL_KEY, "DisplayVersion") == "0.0.1"
    # The user's settings, with start with Windows on; the client, on the
    # engine double, running, writes the Run value as it sets up.
    settings = {"iniciar_com_windows": True, "minimizar_bandeja": False, "pagina_inicial": "/mosaico",
                "zoom": 1.25}
    settings_file().parent.mkdir(parents=True, exist_ok=True)
    settings_file().write_text(json.dumps({"config": settings}))
    wine("reg", "add", APPROVED_KEY, "/f")  # the system's list of start-up programs
    shutil.copy(ENGINE_LOADER, install_folder() / "WebView2Loader.dll")
    program = install_folder() / "orvalis.exe"
    client = subprocess.Popen([WINE, str(program)], env=wine_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: reg_value(RUN_KEY, PRODUCT) is not None), "the client did not start"
        run_value = reg_value(RUN_KEY, PRODUCT)
        approved = reg_value(APPROVED_KEY, PRODUCT)
        assert approved

        wine(SETUP, "/S")
        # Asked to end, it ended as its quit ends it.
        assert client.wait(timeout=30) == 0
    finally:
        if client.poll() is None:
            client.kill()

    assert reg_value(UNINSTALL_KEY, "DisplayVersion") == VERSION
    assert reg_value(RUN_KEY, PRODUCT) == run_value
    assert run_value == f'"{reg_value(UNINSTALL_KEY, "InstallLocation")}\\orvalis.exe" --minimized'
    assert reg_value(APPROVED_KEY, PRODUCT) == approved
    kept = json.loads(settings_file().read_text())["config"]
    assert {k: kept[k] for k in settings} == settings
    # The package's loader is back in place of the double.
    assert (install_folder() / "WebView2Loader.dll").read_bytes() == \
        (SETUP.parent / "WebView2Loader.dll").read_bytes()
    for name in ["engine-log.txt", "engine-commands.txt"]:  # the double's
        (install_folder() / name).unlink(missing_ok=True)


def test_quiet_uninstall_removes_the_install_and_leaves_the_users_data():
    assert reg_value(RUN_KEY, PRODUCT) is not None  # left on by the upgrade's client
    profile = user_folder() / "AppData/Local" / APP_ID
    profile.mkdir(parents=True, exist_ok=True)
    quiet = reg_value(UNINSTALL_KEY, "QuietUninstallString")
    uninstaller, flag = quiet.rsplit(" ", 1)
    # The uninstaller runs on from a copy of itself, which removes the
    # folder last.
    wine(uninstaller.strip('"'), flag)
    assert wait_until(lambda: not install_folder().exists()), list(install_folder().iterdir())
    assert not shortcut().exists()
    assert reg_values(UNINSTALL_KEY) is None
    assert reg_value(RUN_KEY, PRODUCT) is None
    assert reg_value(APPROVED_KEY, PRODUCT) is None
    assert settings_file().exists()
    assert profile.exists()
