"""The Debian package: cpack builds it with its library dependencies and the
web engine's video decoders; its launcher entry and metainfo validate;
apt-get installs it; the installed program opens the offline panel in a
sandbox without the service, its window class is the one the launcher names;
removing it leaves only the user's folder."""
import os
import re
import subprocess
from pathlib import Path

import pytest

from harness import APP_ID, offline_panel_shown, wait_until

ICON_SIZES = ("32x32", "128x128", "256x256", "512x512")
# Folders where the package's files land, and where the system's triggers
# (desktop database, icon cache) write; compared before and after.
WATCHED = ("/usr/bin", "/usr/share/applications", "/usr/share/icons/hicolor", "/usr/share/metainfo")

pytestmark = pytest.mark.skipif(os.getuid() != 0, reason="installing a package with apt-get needs root")


def run(*args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, check=False,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    assert result.returncode == 0, "%s ended with %d:\n%s%s" % (" ".join(args), result.returncode,
                                                                result.stdout, result.stderr)
    return result.stdout


def installed(name):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return "ok installed" in result.stdout


def tree(folders):
    found = set()
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            found.update(os.path.join(root, name) for name in dirs + files)
    return found


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    if installed("orvalis"):
        pytest.skip("a package named orvalis is already installed on this machine; not touching it")
    build = Path(os.environ["ORVALIS_BUILD_DIR"])
    out = tmp_path_factory.mktemp("package")
    run("cpack", "-G", "DEB", "-B", str(out), cwd=build)
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", (build / "CMakeCache.txt").read_text(),
                        re.MULTILINE).group(1)
    arch = run("dpkg", "--print-architecture").strip()
    debs = sorted(out.glob("orvalis_*.deb"))
    assert [d.name for d in debs] == ["orvalis_%s_%s.deb" % (version, arch)], "cpack made %s" % debs
    return debs[0]


def test_the_package_holds_the_program_launcher_icons_and_metainfo(package, tmp_path):
    depends = run("dpkg-deb", "-f", str(package), "Depends")
    # Read from the program by dpkg-shlibdeps, not written by hand.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libc6"):
        assert re.search(r"\b%s\b" % re.escape(library), depends), "Depends lacks %s: %s" % (library, depends)
    # The engine's GStreamer decoders of the service's H.264 and H.265 video,
    # which the engine itself only recommends: each a dependency of its own,
    # not one choice among others.
    names = {item.split("(")[0].strip() for item in depends.split(",")}
    for decoders in ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad"):
        assert decoders in names, "Depends lacks %s: %s" % (decoders, depends)

    root = tmp_path / "root"
    run("dpkg-deb", "-x", str(package), str(root))
    files = {"/" + str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
    expected = {"/usr/bin/orvalis",
                "/usr/share/applications/%s.desktop" % APP_ID,
                "/usr/share/metainfo/%s.metainfo.xml" % APP_ID}
    expected |= {"/usr/share/icons/hicolor/%s/apps/%s.png" % (size, APP_ID) for size in ICON_SIZES}
    assert files == expected

    run("desktop-file-validate", str(root / ("usr/share/applications/%s.desktop" % APP_ID)))
    run("appstreamcli", "validate", "--no-net", str(root / ("usr/share/metainfo/%s.metainfo.xml" % APP_ID)))
    for size in ICON_SIZES:
        icon = root / ("usr/share/icons/hicolor/%s/apps/%s.png" % (size, APP_ID))
        width, height = (int(v) for v in size.split("x"))
        header = icon.read_bytes()[:24]
        assert header[:8] == b"\x89PNG\r\n\x1a\n" and \
            (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")) == (width, height), \
            "%s is not a %s PNG" % (icon.name, size)


def test_install_run_offline_and_remove(package, session, user, display, bus):
    before = tree(WATCHED)
    try:
        run("apt-get", "install", "-y", "-q", "--no-install-recommends", "./" + package.name, cwd=package.parent)
        assert installed("orvalis")
        entry = Path("/usr/share/applications/%s.desktop" % APP_ID).read_text(encoding="utf-8")
        wm_class = re.search(r"^StartupWMClass=(.*)$", entry, re.MULTILINE).group(1)

        # The sandbox has no network and nothing listens for the service here.
        started = session.client("/usr/bin/orvalis").start()
        wid = display.wait_window(timeout=60)
        window = display.geometry(wid)
        wait_until(lambda: offline_panel_shown(display, window), 60, "the offline panel", interval=0.5)
        # Panels tie the window to its launcher through WM_CLASS (instance, class).
        classes = re.findall(r'"([^"]*)"', session.run("xprop", "-id", wid, "WM_CLASS"))
        assert wm_class in classes, "StartupWMClass=%s, the window's WM_CLASS is %s" % (wm_class, classes)
        started.stop()
    finally:
        if installed("orvalis"):
            run("apt-get", "purge", "-y", "-q", "orvalis")

    assert not installed("orvalis")
    left = sorted(tree(WATCHED) - before)
    assert not left, "left after removal: %s" % left
    assert user.app_folder.is_dir(), "the user's folder went with the package"
