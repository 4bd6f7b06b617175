"""A wall that stays awake: while the main window shows a service page full
screen it holds an inhibit of the session's screensaver, and lets it go when
it leaves full screen or goes to the tray."""
import json

import pytest

from harness import E2E_DIR, wait_until
from panel import Panel
from xstate import wm_state


class ScreenSaver:
    """The screensaver stand-in (screensaver.py) and what it was asked."""

    def __init__(self, session):
        self.record = session.tmp / "screensaver.jsonl"
        self.record.touch()
        ready = session.tmp / "screensaver.out"
        session.spawn(["/usr/bin/python3", str(E2E_DIR / "screensaver.py"), str(self.record)], output=ready)
        wait_until(lambda: "ready" in ready.read_text(), 10, "the screensaver stand-in", interval=0.1)

    def calls(self):
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def held(self):
        """The cookies inhibited and not released."""
        held = set()
        for call in self.calls():
            (held.add if call["call"] == "Inhibit" else held.discard)(call["cookie"])
        return held

    def wait_held(self, count, what):
        wait_until(lambda: len(self.held()) == count, 15, lambda: "%s; calls: %s" % (what, self.calls()))


@pytest.fixture
def panel(session, bus):
    return Panel(session)


@pytest.fixture
def screensaver(session, bus):
    return ScreenSaver(session)


def test_full_screen_on_the_service_holds_the_screensaver_off(client, display, panel, standin, user,
                                                              screensaver):
    user.write_settings('{"tray_hint": true}')
    run = client.start()
    standin.wait_request("/grade", 60)
    wid = display.wait_window(timeout=10)
    item = panel.wait_item()
    assert not screensaver.calls(), "an inhibit while windowed: %s" % screensaver.calls()

    item.click("Tela cheia")
    screensaver.wait_held(1, "an inhibit in full screen")
    [inhibit] = screensaver.calls()
    assert inhibit["reason"], inhibit

    item.click("Tela cheia")
    screensaver.wait_held(0, "the inhibit released on leaving full screen")

    item.click("Tela cheia")
    screensaver.wait_held(1, "an inhibit in full screen again")
    display.close_window(wid)  # to the tray
    wait_until(lambda: wm_state(display, wid) == "withdrawn", 10, "the window in the tray")
    screensaver.wait_held(0, "the inhibit released when the window went to the tray")
    run.stop()
