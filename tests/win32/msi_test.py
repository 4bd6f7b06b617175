"""The per-machine MSI: its tables, as an administrator's deployment tool
reads them, then under Wine, in a prefix of this test's own, as msiexec
runs it: a quiet install, the installed program, an older version refused
over a newer one, a quiet removal, an upgrade from an older version. The
tests run in this order, each on the state the one before left.

What they read back: msitools' msiinfo, Wine's `reg query`, the files under
the prefix's drive_c.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import wine_prefix

MSI = Path(os.environ["ORVALIS_MSI"])
OLDER_MSI = Path(os.environ["ORVALIS_OLDER_MSI"])
PROGRAM = Path(os.environ["ORVALIS_PROGRAM"])
LOADER = Path(os.environ["ORVALIS_WEBVIEW2_LOADER"])  # the SDK's own file
RUN = Path(os.environ["ORVALIS_MSI_RUN"])
HELPER = Path(os.environ["ORVALIS_HELPER"])
ENGINE_LOADER = Path(os.environ["ORVALIS_ENGINE_LOADER"])
PRODUCT = os.environ["ORVALIS_PRODUCT_NAME"]
VERSION = os.environ["ORVALIS_VERSION"]
APP_ID = os.environ["ORVALIS_APP_IDENTIFIER"]
RUN_KEY = "HKCU\\" + os.environ["ORVALIS_RUN_KEY"]
MACHINE_KEY = "HKLM\\" + os.environ["ORVALIS_MACHINE_INSTALL_KEY"]
UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
WINE = "/usr/lib/wine/wine64"
PREFIX = RUN / "wine"


def wine(*args, check=True, timeout=300):
    return wine_prefix.run(PREFIX, *args, check=check, timeout=timeout)


def wait_until(condition, limit=60):
    return wine_prefix.wait_until(condition, limit)


INSTALLED = "C:\\Program Files\\" + PRODUCT


def msiexec(*args):
    """msiexec's status (Wine gives its low 8 bits only: 1603 becomes 67)."""
    return wine("msiexec", *args, check=False).returncode


def reg_tree(key):
    """Every key under `key` with its values, as `reg query /s` prints them."""
    done = wine("reg", "query", key, "/s", check=False)
    tree, values = {}, None
    for line in done.stdout.splitlines():
        if line.startswith("HKEY_"):
            values = tree.setdefault(line.strip(), {})
            continue
        parts = line.strip().split("    ")
        if values is not None and len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return tree if done.returncode == 0 else {}


def entries():
    """The uninstall entries of the product in the list of installed programs."""
    return [values for values in reg_tree(UNINSTALL).values() if values.get("DisplayName") == PRODUCT]


def machine_record():
    return next(iter(reg_tree(MACHINE_KEY).values()), {})


def run_value():
    return reg_tree(RUN_KEY).get("HKEY_CURRENT_USER\\" + os.environ["ORVALIS_RUN_KEY"], {}).get(PRODUCT)


def drive_c(windows_path):
    assert windows_path[:3].upper() == "C:\\", windows_path
    return PREFIX / "drive_c" / windows_path[3:].replace("\\", "/")


def install_folder():
    return drive_c(INSTALLED)


def user_folder():
    return PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")


def shortcuts():
    """The product's Start menu shortcuts: the common one, as Windows puts
    it for a machine install, and the user's own, where Wine 8 puts it."""
    places = [PREFIX / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs",
              user_folder() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs"]
    return [place / f"{PRODUCT}.lnk" for place in places if (place / f"{PRODUCT}.lnk").exists()]


def settings_file():
    return user_folder() / "AppData/Roaming" / APP_ID / "settings.json"


def machine_install(folder):
    return wine(HELPER, "machine-install", folder).stdout.strip()


def table(name, msi=MSI):
    """The rows of one of the package's tables, each a dict by column."""
    done = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, text=True,
                          check=True)
    lines = done.stdout.replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


@pytest.fixture(scope="module", autouse=True)
def prefix():
    """A fresh prefix for the module; its server ended after it."""
    env = dict(os.environ, WINEPREFIX=str(PREFIX))
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, capture_output=True)
    shutil.rmtree(RUN, ignore_errors=True)
    RUN.mkdir(parents=True)
    yield
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, capture_output=True)


def test_the_package_is_for_the_machine_and_writes_nothing_of_the_users():
    properties = {row["Property"]: row["Value"] for row in table("Property")}
    assert properties["ALLUSERS"] == "1"
    assert properties["ProductName"] == PRODUCT
    assert properties["ProductVersion"] == VERSION
    assert {row["Directory"]: row["Directory_Parent"] for row in table("Directory")}[
        "INSTALLDIR"] == "ProgramFiles64Folder"
    # The shortcut in the common Start menu (ALLUSERS), with the program's
    # AppUserModelID, which Windows applies as it creates the shortcut.
    [shortcut] = table("Shortcut")
    assert (shortcut["Directory_"], shortcut["Name"]) == ("ProgramMenuFolder", PRODUCT)
    assert shortcut["Target"] == "[INSTALLDIR]orvalis.exe"
    [app_id] = table("MsiShortcutProperty")
    assert (app_id["Shortcut_"], app_id["PropertyKey"], app_id["PropVariantValue"]) == (
        shortcut["Shortcut"], "System.AppUserModel.ID", APP_ID)
    # Its registry values are the machine's alone (2: HKLM); no user's
    # values, files or folders are removed.
    assert {row["Root"] for row in table("Registry")} == {"2"}
    assert table("RemoveFile") == []
    # One upgrade code for both versions, one product code each.
    older = {row["Property"]: row["Value"] for row in table("Property", OLDER_MSI)}
    assert older["UpgradeCode"] == properties["UpgradeCode"]
    assert older["ProductCode"] != properties["ProductCode"]
    assert MSI.name == f"{PRODUCT}-{VERSION}.msi"


def test_quiet_install_puts_the_program_its_shortcut_its_entry_and_its_record_in_place():
    wine("cmd", "/c", "exit")  # the prefix, made apart from the timed run
    assert msiexec("/i", MSI, "/qn") == 0

    folder = install_folder()
    assert sorted(p.name for p in folder.iterdir()) == sorted(["orvalis.exe", "WebView2Loader.dll"])
    assert (folder / "orvalis.exe").read_bytes() == PROGRAM.read_bytes()
    assert (folder / "WebView2Loader.dll").read_bytes() == LOADER.read_bytes()

    [link] = shortcuts()
    assert f"{INSTALLED}\\orvalis.exe".encode() in link.read_bytes()

    [entry] = entries()
    assert entry["DisplayVersion"] == VERSION
    assert entry["Publisher"] == PRODUCT
    assert "MsiExec.exe" in entry["UninstallString"]
    assert entry["InstallLocation"] == INSTALLED + "\\"

    assert machine_record()["InstalledBy"] == "msi"
    assert machine_install(INSTALLED) == "machine"
    # A copy elsewhere on the machine is not the machine's.
    assert machine_install("C:\\windows") == "user"


def test_the_installed_program_runs_on_the_engine_double_and_ends_with_0():
    folder = install_folder()
    shutil.copy(ENGINE_LOADER, folder / "WebView2Loader.dll")
    settings_file().parent.mkdir(parents=True, exist_ok=True)
    settings_file().write_text(json.dumps({"config": {"iniciar_com_windows": True}}))
    env = dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    client = subprocess.Popen([WINE, str(folder / "orvalis.exe")], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        # Start with Windows stays the user's, pointing at the installed
        # program.
        assert wait_until(lambda: run_value() is not None), "the client did not start"
        assert run_value() == f'"{INSTALLED}\\orvalis.exe" --minimized'
        wine(HELPER, "close-client")
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    shutil.copy(LOADER, folder / "WebView2Loader.dll")
    for name in ["engine-log.txt", "engine-commands.txt"]:  # the double's
        (folder / name).unlink(missing_ok=True)


def test_an_older_version_is_refused_over_a_newer_one():
    assert msiexec("/i", OLDER_MSI, "/qn") != 0
    assert [entry["DisplayVersion"] for entry in entries()] == [VERSION]
    assert (install_folder() / "orvalis.exe").exists()


def test_quiet_removal_removes_what_it_installed_and_leaves_the_users_data():
    settings = settings_file().read_text()
    profile = user_folder() / "AppData/Local" / APP_ID
    profile.mkdir(parents=True, exist_ok=True)

    assert msiexec("/x", MSI, "/qn") == 0
    assert not install_folder().exists()
    assert shortcuts() == []
    assert entries() == []
    assert "InstalledBy" not in machine_record()
    assert settings_file().read_text() == settings
    assert profile.exists()


def test_an_upgrade_from_an_older_version_leaves_one_entry():
    assert msiexec("/i", OLDER_MSI, "/qn") == 0
    assert [entry["DisplayVersion"] for entry in entries()] == ["0.0.1"]
    assert msiexec("/i", MSI, "/qn") == 0
    assert [entry["DisplayVersion"] for entry in entries()] == [VERSION]
    assert len(shortcuts()) == 1
    assert sorted(p.name for p in install_folder().iterdir()) == sorted(["orvalis.exe", "WebView2Loader.dll"])
    assert machine_install(INSTALLED) == "machine"
