"""Fixtures of the end-to-end tests: each test gets a fresh session (its own
user, display, bus and stand-in as it asks), and a failing test leaves a
screenshot and the heads of the client logs in its report.

The display is an X server with a window manager, or with --session=wayland
a Wayland compositor; a test marked x11_only(reason) is skipped there."""
import os
import re
from pathlib import Path

import pytest

import harness


def pytest_addoption(parser):
    parser.addoption("--session", choices=("x11", "wayland"), default="x11",
                     help="the kind of desktop session the client runs in")


def pytest_configure(config):
    config.addinivalue_line("markers", "x11_only(reason): the behaviour cannot be seen in a Wayland session")
    if os.environ.get("ORVALIS_E2E_SANDBOX") != "1" and not config.option.collectonly:
        raise pytest.UsageError("the end-to-end tests run inside the sandbox: "
                                "sandbox.py /usr/bin/python3 -m pytest ... (ctest does this)")


@pytest.fixture
def session():
    with harness.Session() as opened:
        yield opened


@pytest.fixture
def user(session):
    return session.user()


def pytest_runtest_setup(item):
    marker = item.get_closest_marker("x11_only")
    if marker and item.config.getoption("session") == "wayland":
        pytest.skip("X11 only: " + (marker.args[0] if marker.args else ""))


@pytest.fixture
def display(request, session, user):
    if request.config.getoption("session") == "wayland":
        # sway refuses root and runs under a second user id, which a sandbox
        # made by an unprivileged user (one id mapped) cannot switch to.
        with open("/proc/self/uid_map", encoding="ascii") as f:
            if f.read().split() != ["0", "0", "4294967295"]:
                pytest.skip("the Wayland session needs the sandbox to run as root")
        return session.start_compositor()
    return session.start_display()


@pytest.fixture
def bus(session, display):
    session.start_bus()


@pytest.fixture
def client(session, user, display, bus):
    return session.client()


@pytest.fixture
def hiding_place(request, session, display):
    """What keeps a window started with --minimized off screen. On X11
    nothing more: without a panel the window is minimised, which the X
    server shows as off screen. On Wayland a minimised window cannot be told
    from one on screen (and sway has no such state): there a panel's tray is
    on the bus, and the window hides in it."""
    if display.kind != "wayland":
        return None
    request.getfixturevalue("bus")
    from panel import Panel
    return Panel(session)


@pytest.fixture
def standin(session):
    return session.start_standin()


@pytest.fixture
def notifications(request, session, bus):
    """The notification service; indirect parameters are its options."""
    return session.start_notifications(*getattr(request, "param", ()))


@pytest.fixture
def sound(session, user):
    """A sound server whose only sink, a null one, records what is played."""
    return session.start_sound()


@pytest.fixture
def url_recorder(session, user):
    return session.url_recorder()


@pytest.fixture
def screenshot():
    """Saves the screen as name.png in ORVALIS_SCREENSHOT_DIR, when set."""
    folder = os.environ.get("ORVALIS_SCREENSHOT_DIR")

    def take(display, name):
        if folder:
            display.screenshot(Path(folder) / (name + ".png"))

    return take


def sessions_of(item):
    """The sessions a test uses: those its fixtures belong to, or, when its
    set-up failed before they were all made, every open one."""
    found = []
    for value in getattr(item, "funcargs", {}).values():
        session = value if isinstance(value, harness.Session) else getattr(value, "session", None)
        if isinstance(session, harness.Session) and session not in found:
            found.append(session)
    return found or list(harness.open_sessions)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if not report.failed or report.when == "teardown":
        return
    name = re.sub(r"[^A-Za-z0-9_.]+", "-", item.nodeid.replace(".py::", "-")).strip("-")
    folder = os.environ.get("ORVALIS_SCREENSHOT_DIR")
    for number, session in enumerate(sessions_of(item)):
        if folder and session.display:
            suffix = "-%d" % number if number else ""
            session.display.screenshot(Path(folder) / ("failure-%s%s.png" % (name, suffix)))
        excerpts = session.log_excerpts()
        if excerpts:
            report.sections.append(("client logs", excerpts))
