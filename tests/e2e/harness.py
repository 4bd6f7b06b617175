"""The pieces of the end-to-end tests and the demo: a throwaway user, a private
X display with a window manager or a Wayland compositor, a session bus, the stand-in of the service,
a notification service, a sound server that records what is played, a
recorder of the URLs handed to the desktop, and the client itself. Everything
runs inside the sandbox of sandbox.py.

A Session owns a temporary folder and every process it starts; closing it
ends them and removes the folder. Tests reach these through the fixtures of
conftest.py.
"""
import array
import fcntl
import http.client
import json
import math
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402

import activation  # noqa: E402

E2E_DIR = Path(__file__).resolve().parent
APP_ID = "br.com.orvalis.desktop"
MAIN_TITLE = "Orvalis"
SCREEN = (1600, 1000)

# Sessions still open, for the failure report of conftest.py.
open_sessions = []


def wait_until(predicate, timeout, what, interval=0.2):
    """Calls predicate until it returns something true, and returns that.

    Fails after timeout seconds with "timed out waiting for <what>"; what may
    be a callable, called then, for a message that shows the state reached.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            detail = what() if callable(what) else what
            raise AssertionError("timed out after %gs waiting for %s" % (timeout, detail))
        time.sleep(interval)


def holds_for(predicate, seconds, what, interval=0.2):
    """Checks that predicate stays true for seconds: calls it at once, every
    interval and at the end, and fails the first time it returns something
    false, with "<what> stopped holding after Ns"; what may be a callable,
    called then, for a message that shows the state reached."""
    started = time.monotonic()
    deadline = started + seconds
    while True:
        now = time.monotonic()
        if not predicate():
            detail = what() if callable(what) else what
            raise AssertionError("%s stopped holding after %.1fs of %gs" % (detail, now - started, seconds))
        if now >= deadline:
            return
        time.sleep(min(interval, max(0.0, deadline - time.monotonic())))


def env_value(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError("%s is not set (ctest sets it)" % name)
    return value


class Session:
    def __init__(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="orvalis-e2e."))
        self.env = dict(os.environ)
        self.processes = []
        self.display = None
        self.client_logs = []
        open_sessions.append(self)

    # --- processes ---------------------------------------------------------------
    def spawn(self, args, output=None, **kwargs):
        """Starts a process that the session ends when it closes."""
        kwargs.setdefault("env", self.env)
        if output is not None:
            with open(output, "wb") as log:
                process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL, **kwargs)
        else:
            kwargs.setdefault("stdout", subprocess.DEVNULL)
            kwargs.setdefault("stderr", subprocess.DEVNULL)
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def run(self, *args, check=True):
        """Runs a tool to its end; returns its standard output."""
        result = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, check=False)
        if check and result.returncode != 0:
            raise RuntimeError("%s ended with %d: %s" % (args[0], result.returncode, result.stderr.strip()))
        return result.stdout

    def close(self):
        if self.display is not None:
            self.display.close()  # before its X server ends
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # The document portal that the session bus may start mounts a folder here.
        runtime = self.env.get("XDG_RUNTIME_DIR")
        if runtime and os.path.lexists(os.path.join(runtime, "doc")):
            for unmount in (["fusermount3", "-u", "-z"], ["umount", "-l"]):
                try:
                    subprocess.run(unmount + [os.path.join(runtime, "doc")], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, check=False)
                    break
                except FileNotFoundError:
                    continue
        # The client's web processes may still write their caches for a moment.
        def removed():
            shutil.rmtree(self.tmp, ignore_errors=True)
            return not self.tmp.exists()

        try:
            wait_until(removed, 10, "the session's folder to go", interval=0.5)
        except AssertionError:
            pass
        if self in open_sessions:
            open_sessions.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- the pieces ----------------------------------------------------------------
    def user(self):
        """A fresh user: home and XDG folders inside the session's folder."""
        home = self.tmp / "home"
        self.env.update(
            HOME=str(home),
            XDG_CONFIG_HOME=str(home / ".config"),
            XDG_DATA_HOME=str(home / ".local/share"),
            XDG_CACHE_HOME=str(home / ".cache"),
            XDG_RUNTIME_DIR=str(self.tmp / "run"),
            GTK_THEME="Adwaita",
            NO_AT_BRIDGE="1",
            ASAN_OPTIONS="detect_leaks=0",
            # A runtime error of the client names where it happened.
            UBSAN_OPTIONS="print_stacktrace=1",
        )
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[name], exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        return User(self)

    def start_display(self):
        """Xvfb on a free display, with openbox managing its windows."""
        read_end, write_end = os.pipe()
        # In a session of its own, so that a Ctrl-C does not end it under
        # GDK's connection (GDK ends the process when its server goes away);
        # closing the session ends it after that connection.
        # Without -noreset the server starts afresh each time its last client
        # leaves, and a client that connects meanwhile is refused: the
        # polls below come and go, and openbox could be refused among them.
        server = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        display = Display(self, server)
        # Now and then, on a busy machine, openbox had not taken the display
        # after 30 s: its output is kept to say why, and one that ended is
        # started once more; one still starting gets more time.
        for attempt in (1, 2):
            log = self.tmp / ("openbox-%d.log" % attempt)
            manager = self.spawn(["openbox"], output=log)
            try:
                wait_until(display.has_window_manager, 30, "openbox to manage the display")
                break
            except AssertionError:
                if manager.poll() is None:
                    wait_until(display.has_window_manager, 60, lambda: "openbox, still running, to manage "
                               "the display; its output: %r" % log.read_text(errors="replace"))
                    break
                if attempt == 2:
                    raise AssertionError("openbox ended twice without managing the display (status %s): %r"
                                         % (manager.returncode, log.read_text(errors="replace")))
                print("openbox ended (status %s) without managing the display: %r; starting it again"
                      % (manager.returncode, log.read_text(errors="replace")), flush=True)
        self.display = display
        return display

    def start_compositor(self):
        """sway on its headless backend, its windows floating at the size
        they ask for; the client reaches it as a Wayland client with no X
        server anywhere."""
        self.display = WaylandDisplay(self)
        return self.display

    def use_display(self):
        """The display the session was started on."""
        self.display = Display(self)
        return self.display

    def start_bus(self):
        """A session bus for everything the session starts from now on."""
        daemon = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE)
        address = daemon.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_standin(self, address="127.0.0.1"):
        return Standin(self, address)

    def start_notifications(self, *options):
        return Notifications(self, *options)

    def start_sound(self):
        return SoundServer(self)

    def url_recorder(self):
        return UrlRecorder(self)

    def client(self, path=None):
        return Client(self, path or env_value("ORVALIS_CLIENT"))

    def instance_pid(self):
        """The pid of the client that holds the one-instance lock, or None."""
        lock = Path(self.env["XDG_RUNTIME_DIR"]) / (APP_ID + ".lock")
        try:
            inode = os.stat(lock).st_ino
        except FileNotFoundError:
            return None
        with open("/proc/locks", encoding="ascii") as f:
            for line in f:
                fields = line.split()
                # 1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF
                if "FLOCK" in fields and fields[5].rsplit(":", 1)[-1] == str(inode):
                    return int(fields[4])
        return None

    # --- what the failure report shows ---------------------------------------------
    def log_excerpts(self):
        """From each client log, the head of a sanitizer report, or its end."""
        parts = []
        for log in self.client_logs:
            try:
                lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
            except OSError:
                continue
            start = next((i for i, line in enumerate(lines) if re.match(r"==\d+==ERROR: ", line)), None)
            if start is not None:
                # The error and its stacks are what explain the failure.
                excerpt = []
                for line in lines[start:]:
                    excerpt.append(line)
                    if line.startswith("Shadow bytes around") or len(excerpt) == 120:
                        break
            else:
                excerpt = lines[-20:]
            parts.append("--- %s\n%s" % (log.name, "\n".join(excerpt)))
        return "\n".join(parts)


class User:
    """The throwaway user's folders."""

    def __init__(self, session):
        self.env = session.env
        self.home = Path(self.env["HOME"])
        self.config = Path(self.env["XDG_CONFIG_HOME"])
        self.data = Path(self.env["XDG_DATA_HOME"])
        self.downloads = self.home / "Downloads"
        # The client's own folder: settings.json and .window-state.json.
        self.app_folder = self.config / APP_ID
        self.settings_file = self.app_folder / "settings.json"
        self.window_state_file = self.app_folder / ".window-state.json"
        # The client's log, under the XDG state folder (unset: its default).
        self.log_folder = self.home / ".local/state" / APP_ID / "logs"
        self.log_file = self.log_folder / "orvalis.log"

    def write_settings(self, text):
        self.app_folder.mkdir(parents=True, exist_ok=True)
        self.settings_file.write_text(text, encoding="utf-8")

    def set_start_page(self, page):
        self.write_settings(json.dumps({"config": {"pagina_inicial": page}}))

    def write_window_state(self, text):
        self.app_folder.mkdir(parents=True, exist_ok=True)
        self.window_state_file.write_text(text, encoding="utf-8")


class Screen:
    """One capture of the screen or of a part of it whose top left corner is
    at (left, top), read as RGB bytes in screen coordinates."""

    def __init__(self, pixbuf, left=0, top=0):
        self.left, self.top = left, top
        self.width, self.height = pixbuf.get_width(), pixbuf.get_height()
        self.stride, self.channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
        self.pixels = pixbuf.get_pixels()

    def row(self, x, y, w):
        start = (y - self.top) * self.stride + (x - self.left) * self.channels
        return self.pixels[start:start + w * self.channels]

    def pixel(self, x, y):
        return "#%02x%02x%02x" % tuple(self.row(x, y, 1)[:3])

    def colour_mask(self, colour, region):
        """Per row of region (x, y, w, h), a bytes of 1 where the pixel is colour."""
        x, y, w, h = region
        wanted = bytes.fromhex(colour.lstrip("#"))
        tables = [bytes(1 if v == want else 0 for v in range(256)) for want in wanted]
        masks = []
        for i in range(h):
            line = self.row(x, y + i, w)
            planes = [line[c::self.channels].translate(tables[c]) for c in range(3)]
            hit = int.from_bytes(planes[0], "big") & int.from_bytes(planes[1], "big") & \
                int.from_bytes(planes[2], "big")
            masks.append(hit.to_bytes(w, "big"))
        return masks

    def count_colour(self, colour, region):
        return sum(mask.count(1) for mask in self.colour_mask(colour, region))

    def colour_box(self, colour, region):
        """The bounding box (x, y, w, h) of the pixels of colour in region, or None."""
        masks = self.colour_mask(colour, region)
        rows = [i for i, mask in enumerate(masks) if 1 in mask]
        if not rows:
            return None
        left = min(masks[i].find(1) for i in rows)
        right = max(masks[i].rfind(1) for i in rows)
        return region[0] + left, region[1] + rows[0], right - left + 1, rows[-1] - rows[0] + 1


class Display:
    """The X display, read and driven as a user would."""

    kind = "x11"

    def __init__(self, session, server=None):
        self.session = session
        self.server = server  # the Xvfb process, when the session started one
        self.connection = None  # GDK's, for screen captures

    def close(self):
        if self.connection is not None and (self.server is None or self.server.poll() is None):
            self.connection.close()
        self.connection = None

    def has_window_manager(self):
        out = self.session.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id" in out

    def windows(self, title=MAIN_TITLE, visible=False):
        """Ids of the windows titled exactly title (xdotool's own match ignores
        case), mapped or not; with visible, only mapped ones."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", "^%s$" % title]
        ids = []
        for wid in self.session.run(*args, check=False).split():
            if self.session.run("xdotool", "getwindowname", wid, check=False).rstrip("\n") == title:
                ids.append(wid)
        return ids

    def wait_window(self, title=MAIN_TITLE, timeout=60):
        """Waits for a mapped window titled exactly title; returns its id."""
        found = wait_until(lambda: self.windows(title, visible=True), timeout,
                           "a window titled %r on screen" % title, interval=0.25)
        return found[0]

    def wait_hidden_window(self, title=MAIN_TITLE, timeout=60):
        """Waits until the one window titled title exists off screen; returns
        its id. (A client started hidden may map its window for a moment.)"""
        found = wait_until(lambda: self.windows(title), timeout, "a window titled %r" % title, interval=0.25)
        assert len(found) == 1, "expected one window titled %r, found %s" % (title, found)
        wait_until(lambda: not self.is_viewable(found[0]), timeout, "the window titled %r off screen" % title,
                   interval=0.1)
        return found[0]

    def is_viewable(self, wid):
        return "Map State: IsViewable" in self.session.run("xwininfo", "-id", wid, check=False)

    def only_hidden(self, wid, title=MAIN_TITLE):
        """Whether the one window titled title is wid, off screen."""
        return self.windows(title) == [wid] and not self.is_viewable(wid)

    def focus(self, wid):
        self.session.run("xdotool", "windowactivate", "--sync", wid)

    def active_window(self):
        return self.session.run("xdotool", "getactivewindow", check=False).strip()

    def geometry(self, wid):
        """(x, y, width, height) of the window's inside, in screen pixels."""
        info = self.session.run("xwininfo", "-id", wid)
        values = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s*(-?\d+)"), ("y", r"Absolute upper-left Y:\s*(-?\d+)"),
                             ("w", r"^\s*Width:\s*(\d+)"), ("h", r"^\s*Height:\s*(\d+)")):
            values[key] = int(re.search(pattern, info, re.MULTILINE).group(1))
        return values["x"], values["y"], values["w"], values["h"]

    def settled_geometry(self, wid, timeout=20, settle=1.0):
        """The window's geometry once it has not changed for settle seconds:
        a window manager and the client may each move a window as it maps."""
        last = [self.geometry(wid), time.monotonic()]

        def settled():
            now = self.geometry(wid)
            if now != last[0]:
                last[:] = [now, time.monotonic()]
                return None
            return now if time.monotonic() - last[1] >= settle else None

        return wait_until(settled, timeout, lambda: "the window to stay put (last at %s)" % (last[0],))

    def _root(self):
        if self.server is not None and self.server.poll() is not None:
            raise RuntimeError("the X server has ended")
        if self.connection is None:
            self.connection = Gdk.Display.open(self.session.env["DISPLAY"])
            if self.connection is None:
                raise RuntimeError("cannot open display %s" % self.session.env["DISPLAY"])
        return self.connection.get_default_screen().get_root_window()

    def _grab(self, region=None):
        # In-process and only the part asked for, so that looking does not
        # slow the client down.
        root = self._root()
        x, y, w, h = region or (0, 0, root.get_width(), root.get_height())
        return Gdk.pixbuf_get_from_window(root, x, y, w, h)

    def capture(self, region=None):
        """The screen, or the part (x, y, w, h) of it."""
        return Screen(self._grab(region), *(region or (0, 0))[:2])

    def pixel(self, x, y):
        return self.capture((x, y, 1, 1)).pixel(x, y)

    def wait_pixel(self, x, y, colour, timeout, interval=0.5):
        seen = []

        def matches():
            seen[:] = [self.pixel(x, y)]
            return seen[0] == colour

        wait_until(matches, timeout, lambda: "pixel (%d,%d) to be %s, it is %s" % (x, y, colour, seen[0]),
                   interval=interval)

    def screenshot(self, path):
        self._grab().savev(str(path), "png", [], [])

    def key(self, wid, keys):
        self.session.run("xdotool", "windowactivate", "--sync", wid, "key", "--clearmodifiers", keys)

    def click(self, x, y):
        self.session.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def minimize(self, wid):
        self.session.run("xdotool", "windowminimize", "--sync", wid)

    def resize(self, wid, width, height):
        self.session.run("xdotool", "windowsize", wid, str(width), str(height))

    def move(self, wid, x, y):
        self.session.run("xdotool", "windowmove", wid, str(x), str(y))

    def launcher_env(self):
        """What a launcher of this session adds to the environment of the
        program it starts: nothing here (xdotool's keys give the server's
        own timestamps)."""
        return {}

    def close_window(self, wid):
        """What the window's close button does: the window manager is asked to
        close it, and asks the window."""
        self.session.run(sys.executable, str(Path(__file__).with_name("x_close.py")), wid)

    def is_fullscreen(self, wid):
        out = self.session.run("xprop", "-id", wid, "_NET_WM_STATE", check=False)
        return "_NET_WM_STATE_FULLSCREEN" in out


def free_uid():
    """A user id that no user of the machine has."""
    import pwd
    for uid in range(61000, 62000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise RuntimeError("no free user id")


class WaylandDisplay:
    """A sway compositor on its headless backend, read and driven through its
    IPC (the tree of windows with titles, sizes, focus and full screen), a
    keyboard and a mouse of the tests' own (virtual_input.py) and grim
    (captures).

    sway will not run as root: it runs under a user id of its own, unknown
    to the machine (nothing is added to it), in a runtime folder of that
    user; its socket is linked into the session's runtime folder, where the
    client and WebKit's sandbox look for it.

    A Wayland client cannot see or keep a window that is not on screen: a
    window here is named by its title, and a hidden window is no window."""

    kind = "wayland"
    SOCKET = "wayland-1"

    def __init__(self, session):
        self.session = session
        uid = free_uid()
        os.chmod(session.tmp, 0o711)  # the compositor's user passes through
        home = session.tmp / "sway"
        home.mkdir(mode=0o700)
        config = home / "config"
        config.write_text(
            "xwayland disable\n"
            "output HEADLESS-1 resolution %dx%d position 0 0\n"
            # A stacking desktop's habits: windows at the size they ask for,
            # and a launcher's token brings a window forward.
            "for_window [app_id=\".*\"] floating enable\n"
            "focus_on_window_activation focus\n"
            # The pointer is drawn into the screen's pixels here: out of the
            # captures, as on the X server, once it has been still a moment.
            "seat * hide_cursor 100\n"
            "workspace 1\n" % SCREEN)
        os.chown(home, uid, uid)
        env = {k: v for k, v in session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=str(home), HOME=str(home), WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        log = session.tmp / "sway.log"
        self.server = session.spawn(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                                     "sway", "-c", str(config)], output=log, env=env,
                                    start_new_session=True)

        def ready():
            if self.server.poll() is not None:
                raise AssertionError("sway ended: %s" % log.read_text()[-2000:])
            ipc = list(home.glob("sway-ipc.*.sock"))
            return ipc and (home / self.SOCKET).exists() and ipc[0]

        self.ipc = wait_until(ready, 20, "sway to start", interval=0.1)
        runtime = Path(session.env["XDG_RUNTIME_DIR"])
        (runtime / self.SOCKET).symlink_to(home / self.SOCKET)
        session.env.pop("DISPLAY", None)
        session.env.update(WAYLAND_DISPLAY=self.SOCKET, GDK_BACKEND="wayland", SWAYSOCK=str(self.ipc))
        wait_until(lambda: self._swaymsg("-t", "get_outputs", check=False), 10, "sway's output")
        # The keyboard and mouse come before any client, as real ones do.
        self.input = subprocess.Popen([sys.executable, str(E2E_DIR / "virtual_input.py"), *map(str, SCREEN)],
                                      env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        session.processes.append(self.input)
        if self.input.stdout.readline().strip() != "ready":
            raise RuntimeError("the virtual keyboard and mouse did not start")

    def close(self):
        pass

    def _swaymsg(self, *args, check=True):
        out = self.session.run("swaymsg", "-r", *args, check=check)
        return json.loads(out) if out.strip() else None

    def command(self, text):
        result = self._swaymsg(text)
        if not all(r.get("success") for r in result):
            raise RuntimeError("sway refused %r: %s" % (text, result))

    # --- the tree ------------------------------------------------------------------
    def views(self):
        """Every window on the compositor (dicts of sway's tree), with
        "workspace" added: the name of the workspace it is on."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(dict(node, workspace=workspace))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)

        walk(self._swaymsg("-t", "get_tree"), None)
        return found

    # The compositor's tree does not mark dialogs: a window titled like the
    # main window and narrower than the main window can be is a message box.
    MAIN_MIN_WIDTH = 1024

    def is_message_box(self, view):
        return view.get("name") == MAIN_TITLE and view["window_rect"]["width"] < self.MAIN_MIN_WIDTH

    def view(self, title):
        found = [v for v in self.views() if v.get("name") == title and not self.is_message_box(v)]
        return found[0] if found else None

    def windows(self, title=MAIN_TITLE, visible=False):
        """The title once for each window titled exactly title (message
        boxes aside)."""
        return [title for v in self.views()
                if v.get("name") == title and not self.is_message_box(v) and (v.get("visible") or not visible)]

    def wait_window(self, title=MAIN_TITLE, timeout=60):
        wait_until(lambda: self.windows(title, visible=True), timeout,
                   "a window titled %r on screen" % title, interval=0.25)
        return title

    def wait_hidden_window(self, title=MAIN_TITLE, timeout=60):
        """Waits until the client that holds the instance lock has made its
        windows (its web process runs), none titled title on screen."""
        def web_process():
            pid = self.session.instance_pid()
            return pid and any(self._descends(child, pid) for child in self._web_processes())

        wait_until(web_process, timeout, "the client's web process", interval=0.25)
        wait_until(lambda: not self.windows(title), timeout, "no window titled %r on screen" % title,
                   interval=0.1)
        return title

    @staticmethod
    def _web_processes():
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/comm" % entry, encoding="utf-8") as f:
                        if f.read().startswith("WebKitWebProces"):
                            pids.append(int(entry))
                except OSError:
                    continue
        return pids

    @staticmethod
    def _descends(pid, ancestor):
        while pid > 1:
            if pid == ancestor:
                return True
            try:
                with open("/proc/%d/stat" % pid, encoding="utf-8") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                return False
        return False

    def is_viewable(self, wid):
        found = self.view(wid)
        return bool(found and found.get("visible"))

    def only_hidden(self, wid, title=MAIN_TITLE):
        """Whether no window titled title is on the compositor: a hidden
        window has no surface there."""
        return not self.windows(title)

    def minimize(self, wid):
        """sway has no minimised state: the nearest a user comes is to leave
        the window on another workspace, out of sight and unfocused."""
        self.command('[title="^%s$"] move container to workspace 2' % re.escape(wid))

    def active_window(self):
        focused = [v for v in self.views() if v.get("focused")]
        return focused[0]["name"] if focused else ""

    def is_fullscreen(self, wid):
        found = self.view(wid)
        return bool(found and found.get("fullscreen_mode"))

    def geometry(self, wid):
        """(x, y, width, height) of the window's inside, in screen pixels."""
        found = self.view(wid)
        if not found:
            raise AssertionError("no window titled %r" % wid)
        outer, inner = found["rect"], found["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    BACKGROUND = "#3f3f3f"  # what sway shows where nothing is drawn

    def drawn(self, wid):
        """What the window drew inside its frame, (x, y, w, h), with nothing
        behind it. sway frames a window at the size it was asked for even
        when the window keeps its own, and leaves the rest of the frame
        see-through."""
        region = self.geometry(wid)
        masks = self.capture(region).colour_mask(self.BACKGROUND, region)
        width = region[2]
        rows = [i for i, mask in enumerate(masks) if mask.count(1) < width]
        if not rows:
            return None
        left = min(next(j for j, v in enumerate(masks[i]) if v == 0) for i in rows)
        right = max(width - 1 - next(j for j, v in enumerate(reversed(masks[i])) if v == 0) for i in rows)
        return region[0] + left, region[1] + rows[0], right - left + 1, rows[-1] - rows[0] + 1

    settled_geometry = Display.settled_geometry

    # --- looking -------------------------------------------------------------------
    def _grab(self, region=None):
        path = self.session.tmp / "capture.png"
        args = ["grim"]
        if region:
            args += ["-g", "%d,%d %dx%d" % tuple(region)]
        self.session.run(*args, str(path))
        return GdkPixbuf.Pixbuf.new_from_file(str(path))

    capture = Display.capture
    pixel = Display.pixel
    wait_pixel = Display.wait_pixel

    def screenshot(self, path):
        self.session.run("grim", str(path))

    # --- acting --------------------------------------------------------------------
    @staticmethod
    def _criteria(wid):
        """sway's criteria for a window: its title, or the id in the tree of
        one that shares its title (a message box)."""
        return "[con_id=%d]" % wid if isinstance(wid, int) else '[title="^%s$"]' % re.escape(wid)

    def focus(self, wid):
        self.command("%s focus" % self._criteria(wid))

        def focused():
            view = [v for v in self.views() if v.get("focused")]
            return view and (view[0]["id"] if isinstance(wid, int) else view[0]["name"]) == wid

        wait_until(focused, 5, "the window %r focused" % wid, interval=0.1)

    def key(self, wid, keys):
        """keys as xdotool writes them: ctrl+plus, alt+F4, Return."""
        self.focus(wid)
        self.type_keys(keys)

    def _act(self, line):
        self.input.stdin.write(line + "\n")
        self.input.stdin.flush()
        if self.input.stdout.readline().strip() != "ok":
            raise RuntimeError("the virtual input did not take %r" % line)

    def type_keys(self, *keys):
        """Presses keys, one after the other, on whatever has the focus."""
        for each in keys:
            self._act("key " + each)

    def click(self, x, y):
        self._act("click %d %d" % (x, y))

    def close_window(self, wid):
        """What the window's close button does: the compositor asks it to close."""
        self.command("%s kill" % self._criteria(wid))

    def resize(self, wid, width, height):
        """The window's inside to width x height (sway sizes it with its frame)."""
        found = self.view(wid)
        frame_w = found["rect"]["width"] - found["window_rect"]["width"]
        frame_h = found["rect"]["height"] - found["window_rect"]["height"] + found["deco_rect"]["height"]
        self.command('[title="^%s$"] resize set width %d px height %d px'
                     % (re.escape(wid), width + frame_w, height + frame_h))
        # sway gives the window a moment to answer before it shows the new
        # frame either way; what the window drew is what to look at after.
        time.sleep(0.5)

    def to_another_workspace(self):
        """The user goes to an empty workspace: the client's windows stay
        open out of sight, none of them focused."""
        self.command("workspace 2")

    def launcher_env(self):
        """What a launcher of this session adds to the environment of the
        program it starts: a fresh activation token of the compositor's."""
        return {"XDG_ACTIVATION_TOKEN": activation.new_token(self.session.env, APP_ID)}


# Every page of the stand-in's console has a bar of this colour at its top.
CONSOLE_BAR = "#11171e"


def console_page_shown(display, wid):
    """Whether the window shows a page of the stand-in's console: its bar,
    below the menu bar, on the left edge (the loader there is light)."""
    x, y, w, h = display.geometry(wid)
    column = display.capture((x + 8, y, 1, 120))
    return any(column.pixel(x + 8, y + j) == CONSOLE_BAR for j in range(120))


# The offline panel's primary button ("Tentar novamente") is the one large
# solid area of the brand violet.
BUTTON_COLOUR = "#5a2ea6"


def offline_panel_shown(display, window):
    """Whether the window at window (x, y, w, h) shows the offline panel."""
    return display.capture(window).count_colour(BUTTON_COLOUR, window) > 1500


def click_primary_button(display, window):
    """Clicks the centre of the violet button in the window at window."""
    box = display.capture(window).colour_box(BUTTON_COLOUR, window)
    assert box, "no violet button in the window"
    x, y, w, h = box
    display.click(x + w // 2, y + h // 2)


class Standin:
    """The stand-in of the service on 127.0.0.1:443 (standin.py), or on
    another loopback address: its request log and the behaviour it is told
    to have."""

    def __init__(self, session, address="127.0.0.1"):
        self.session = session
        self.address = address
        self.log = session.tmp / "requests.jsonl"
        self.abandoned_log = session.tmp / "abandoned.jsonl"
        self.control = session.tmp / "behaviour"
        self.log.touch()
        self.abandoned_log.touch()
        self.behave("normal")
        self.listen(443)

    def listen(self, port, certificate="server"):
        """A listener on port: the same pages, log and behaviour. The service
        host with an explicit port is another origin; with certificate
        "other" it answers as outro.example, another host."""
        ready = self.session.tmp / ("standin-%d.ready" % port)
        ca = Path(env_value("ORVALIS_TEST_CA_DIR"))
        output = self.session.tmp / ("standin-%d.log" % port)
        process = self.session.spawn([sys.executable, str(E2E_DIR / "standin.py"),
                                      "--host", env_value("ORVALIS_SERVICE_HOST"),
                                      "--address", self.address, "--port", str(port),
                                      "--cert", str(ca / (certificate + ".pem")), "--key", str(ca / (certificate + ".key")),
                                      "--log", str(self.log), "--abandoned", str(self.abandoned_log),
                                      "--control", str(self.control), "--ready", str(ready)],
                                     output=output)

        def listening():
            if process.poll() is not None:
                raise AssertionError("the stand-in on port %d ended: %s" % (port, output.read_text()))
            return ready.exists()

        wait_until(listening, 10, "the stand-in to listen on port %d" % port, interval=0.1)

    def behave(self, behaviour):
        """normal, silent, slow N, status NNN or fail N (see standin.py)."""
        temporary = self.control.with_suffix(".tmp")
        temporary.write_text(behaviour + "\n", encoding="utf-8")
        os.replace(temporary, self.control)

    @staticmethod
    def _read(path):
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def requests(self, start=0):
        """The requests logged so far, from number start on (0-based)."""
        return self._read(self.log)[start:]

    def count(self):
        return len(self.requests())

    def paths(self, start=0):
        return [r["path"] for r in self.requests(start)]

    def abandoned(self):
        """Ids of the silent requests the client has given up on."""
        return {entry["id"] for entry in self._read(self.abandoned_log)}

    def wait_request(self, path, timeout, after=0):
        """Waits for a request whose path is exactly path, logged after the
        first after requests; returns its number."""
        def find():
            for number, request in enumerate(self.requests(after), after):
                if request["path"] == path:
                    return number + 1
            return None

        return wait_until(find, timeout, lambda: "a request for %s; got %s" % (path, self.paths(after)),
                          interval=0.25) - 1

    def reports(self, **match):
        """The values a test page reported to /teste/resultado whose other
        query fields equal match, e.g. reports(passo="marcador")."""
        values = []
        for path in self.paths():
            url = urllib.parse.urlsplit(path)
            if url.path != "/teste/resultado":
                continue
            query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
            if all(query.get(k) == v for k, v in match.items()):
                values.append(query.get("valor", ""))
        return values

    def wait_report(self, timeout, **match):
        """Waits for a report that matches; returns its value."""
        return wait_until(lambda: self.reports(**match), timeout,
                          lambda: "a report %s; requests: %s" % (match, self.paths()), interval=0.25)[0]


def headers(request):
    """A logged request's headers, names in lower case."""
    return {name.lower(): value for name, value in request["headers"]}


CAMERAS = 16


def standin_connection():
    """An HTTPS connection to the stand-in, trusting the test CA."""
    context = ssl.create_default_context(cafile=os.path.join(os.environ["ORVALIS_TEST_CA_DIR"], "ca.pem"))
    return http.client.HTTPSConnection(os.environ["ORVALIS_SERVICE_HOST"], 443, context=context, timeout=30)


def frames_written():
    """The stand-in's frame counter: frames written per camera, 1 to 16."""
    link = standin_connection()
    try:
        link.request("GET", "/_quadros")
        counts = json.loads(link.getresponse().read())
    finally:
        link.close()
    assert sorted(counts, key=int) == [str(n) for n in range(1, CAMERAS + 1)], counts
    return [counts[str(n)] for n in range(1, CAMERAS + 1)]


class Notifications:
    """A desktop notification service on the session bus (notifications.py);
    what it was asked to show, one dict each."""

    def __init__(self, session, *options):
        self.record = session.tmp / "notified.jsonl"
        self.record.touch()
        ready = session.tmp / "notifications.out"
        session.spawn(["/usr/bin/python3", str(E2E_DIR / "notifications.py"), str(self.record), *options],
                      output=ready)
        wait_until(lambda: "ready" in ready.read_text(), 10, "the notification service", interval=0.1)

    def shown(self):
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]


class SoundServer:
    """A PulseAudio server of the session's user with one null sink, the
    default, so that what the client plays goes there; its monitor, recorded,
    tells how loud that was. The server listens on $XDG_RUNTIME_DIR/pulse/native,
    where clients and WebKit's sandboxed web process look for it."""

    SINK = "orvalis_teste"
    RATE = 8000  # samples a second of the recording, mono, signed 16-bit

    def __init__(self, session):
        self.session = session
        output = session.tmp / "pulseaudio.log"
        # -n: none of the machine's configuration; anonymous access, as the
        # web process's sandbox shows it the socket and not the cookie.
        self.process = session.spawn([
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disallow-exit", "--log-target=stderr",
            "-L", "module-null-sink sink_name=%s rate=44100" % self.SINK,
            "-L", "module-native-protocol-unix auth-anonymous=1"], output=output)

        def ready():
            if self.process.poll() is not None:
                raise AssertionError("pulseaudio ended: %s" % output.read_text())
            return session.run("pactl", "info", check=False).strip()

        wait_until(ready, 20, "the sound server", interval=0.2)
        session.run("pactl", "set-default-sink", self.SINK)

    def add_microphone(self):
        """A capture device for the pages: a null source, silent."""
        self.session.run("pactl", "load-module", "module-null-source", "source_name=orvalis_microfone")

    def level(self, seconds=2.0):
        """The RMS level of what the sink played for the next seconds, as a
        fraction of full scale (0: silence, a full-scale sine: 0.707)."""
        wanted = int(self.RATE * seconds) * 2
        recorder = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--channels=1", "--rate=%d" % self.RATE,
             "--latency-msec=50", "-d", self.SINK + ".monitor"],
            env=self.session.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        data = bytearray()
        deadline = time.monotonic() + seconds + 10
        try:
            while len(data) < wanted and time.monotonic() < deadline:
                chunk = recorder.stdout.read1(wanted - len(data))
                if not chunk:
                    break
                data += chunk
        finally:
            recorder.terminate()
            recorder.wait()
        samples = array.array("h", bytes(data[:len(data) // 2 * 2]))
        if len(samples) < wanted // 4:
            raise AssertionError("the sink's monitor gave %d of %d samples" % (len(samples), wanted // 2))
        return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768


class UrlRecorder:
    """A recorder installed as the desktop's default handler for https, http,
    mailto and tel URLs, through GIO's own associations in the user's folders."""

    SCHEMES = ("https", "http", "mailto", "tel")

    def __init__(self, session, types=()):
        """types: further content types it handles ("inode/directory" for folders)."""
        self.record = session.tmp / "handled"
        self.record.touch()
        script = session.tmp / "recorder.sh"
        script.write_text('#!/bin/sh\nprintf \'%%s\\n\' "$1" >>"%s"\n' % self.record)
        script.chmod(0o755)
        applications = Path(session.env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "orvalis-test-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nNoDisplay=true\n"
            "MimeType=%s\n" % (script, "".join("%s;" % t for t in self._types(types))))
        (Path(session.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join("%s=orvalis-test-recorder.desktop\n" % t for t in self._types(types)))

    def _types(self, extra):
        return ["x-scheme-handler/%s" % s for s in self.SCHEMES] + list(extra)

    def handled(self):
        """The URLs that reached the default handler, in order."""
        return self.record.read_text().splitlines()


class Client:
    """Launches of the client binary, each with its own log."""

    def __init__(self, session, path):
        self.session = session
        self.path = path

    def start(self, *args, unset=(), extra=None, wrapper=()):
        """Starts the client with args, without the environment variables
        named in unset, with those of extra, through the wrapper command
        (which execs it) when one is given."""
        number = len(self.session.client_logs) + 1
        log = self.session.tmp / ("client-%d.log" % number)
        self.session.client_logs.append(log)
        env = {k: v for k, v in self.session.env.items() if k not in unset}
        env.update(extra or {})
        process = self.session.spawn([*wrapper, self.path, *args], output=log, env=env)
        return Run(process, log)


class Run:
    """One running client."""

    def __init__(self, process, log):
        self.process = process
        self.log = log

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def signal(self, number):
        self.process.send_signal(number)

    def wait_exit(self, timeout=20):
        """Its exit status (negative: the signal that ended it)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the client (pid %d) did not end within %gs" % (self.pid, timeout)) from None

    def stop(self):
        """Ends the client in order (SIGTERM, as a session logout does) and
        checks that it exits with status 0."""
        self.signal(signal.SIGTERM)
        status = self.wait_exit(20)
        assert status == 0, "client ended with status %d after SIGTERM" % status

    def output(self):
        return self.log.read_text(encoding="utf-8", errors="replace")
