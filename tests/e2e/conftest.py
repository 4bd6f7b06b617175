"""Fixtures of the end-to-end tests: each test gets a fresh session (its own
user, display, bus and stand-in as it asks), and a failing test leaves a
screenshot and the heads of the client logs in its report."""
import os
import re
from pathlib import Path

import pytest

import harness


def pytest_configure(config):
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


@pytest.fixture
def display(session, user):
    return session.start_display()


@pytest.fixture
def bus(session, display):
    session.start_bus()


@pytest.fixture
def client(session, user, display, bus):
    return session.client()


@pytest.fixture
def standin(session):
    return session.start_standin()


@pytest.fixture
def notifications(session, bus):
    return session.start_notifications()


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
