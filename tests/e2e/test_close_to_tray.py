"""Closing the main window to the tray: the one-time hint, closing for good
when the setting is off, the settings window that keeps the client alive, a
second launch, the watchdog and the page's alarms while the window is hidden,
and a desktop without a panel, where the window is minimised instead."""
import json
import time

import pytest

from harness import frames_written, holds_for, offline_panel_shown, wait_until
from panel import Panel
from xstate import dialogs, wm_state

SETTINGS_TITLE = "Configurações — Orvalis"
@pytest.fixture
def panel(session, bus):
    return Panel(session)


def stored(user):
    return json.loads(user.settings_file.read_text()) if user.settings_file.exists() else {}


def close_main(display, wid):
    display.close_window(wid)


def wait_state(display, wid, state):
    wait_until(lambda: wm_state(display, wid) == state, 10,
               lambda: "the window %s; it is %s" % (state, wm_state(display, wid)))


def test_the_hint_comes_once_for_the_user(client, display, panel, user, screenshot):
    run = client.start()
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    [hint] = wait_until(lambda: dialogs(display, wid), 10, "the hint dialog")
    assert stored(user).get("tray_hint") is True, "tray_hint not written at once: %s" % stored(user)
    assert run.alive()
    screenshot(display, "tray-hint")
    display.key(hint, "Return")
    wait_until(lambda: not dialogs(display, wid), 10, "the hint to close")

    item.activate()
    wait_until(lambda: display.is_viewable(wid), 10, "the window back")
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    holds_for(lambda: not dialogs(display, wid), 2, "no hint a second time")
    run.stop()

    run = client.start()
    wid = display.wait_window(timeout=60)
    panel.wait_event("layout", 30, after=1)
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    holds_for(lambda: not dialogs(display, wid), 2, "no hint after a restart")
    run.stop()


@pytest.mark.parametrize("settings_open", [False, True], ids=["alone", "settings-open"])
def test_with_close_to_tray_off_the_main_window_closes_for_good(client, display, panel, user, settings_open):
    user.write_settings('{"config": {"minimizar_bandeja": false}}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    if not settings_open:
        close_main(display, wid)
        assert run.wait_exit(20) == 0, "closing the main window did not end the client with 0"
        panel.wait_event("unregistered", 10)
        return
    display.key(wid, "ctrl+comma")
    settings = display.wait_window(SETTINGS_TITLE, timeout=30)
    close_main(display, wid)
    wait_until(lambda: not display.windows(), 10, "the main window to go")
    assert run.alive(), "the client ended with the settings window open"
    # "Abrir Orvalis" finds no main window.
    item.click("Abrir Orvalis")
    holds_for(lambda: not display.windows() and run.alive(), 2,
              lambda: "no main window, the client running (windows %s)" % display.windows())
    assert not dialogs(display, wid) and "tray_hint" not in stored(user)
    display.close_window(settings)
    assert run.wait_exit(20) == 0, "closing the last window did not end the client with 0"


def test_a_second_launch_brings_the_hidden_window_back(client, display, panel, user):
    user.write_settings('{"tray_hint": true}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    panel.wait_item()
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    later = client.start()
    assert later.wait_exit(20) == 0
    wait_until(lambda: display.is_viewable(wid) and display.active_window() == wid, 10,
               "the window back and focused")
    assert display.windows() == [wid] and run.alive()
    run.stop()


def start_in_the_tray(client, display, panel, standin, user, page):
    """The client on page, its window then closed to the tray (the hint
    already seen)."""
    user.write_settings(json.dumps({"tray_hint": True, "config": {"pagina_inicial": page}}))
    run = client.start()
    standin.wait_request(page, 60)
    wid = display.wait_window(timeout=10)
    panel.wait_item()
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    return run, wid


def test_a_page_still_loading_when_the_window_is_closed_does_not_bring_it_back(client, display, panel,
                                                                              standin, user):
    # Every answer comes 4 s late: the window goes to the tray after the
    # start page was asked for and before it came.
    user.write_settings(json.dumps({"tray_hint": True}))
    standin.behave("slow 4")
    run = client.start()
    wid = display.wait_window(timeout=60)
    panel.wait_item()
    standin.wait_request("/grade", 60)
    close_main(display, wid)
    wait_state(display, wid, "withdrawn")
    holds_for(lambda: not display.is_viewable(wid), 8, "the window kept in the tray as its page came")
    assert run.alive()
    run.stop()


def test_the_watchdog_goes_on_while_the_window_is_hidden(client, display, panel, standin, user, screenshot):
    run, wid = start_in_the_tray(client, display, panel, standin, user, "/grade")
    mark = standin.count()
    standin.behave("silent")
    # Three unanswered checks 20 s apart: the offline page goes into the
    # hidden window, which comes forward with it.
    wait_until(lambda: display.is_viewable(wid), 120,
               lambda: "the offline page; requests %s" % standin.paths(mark))
    assert standin.paths(mark)[:3] == ["/login"] * 3, standin.paths(mark)
    wait_until(lambda: offline_panel_shown(display, display.geometry(wid)), 20, "the offline panel",
               interval=0.5)
    screenshot(display, "offline-after-tray")
    run.stop()


def test_the_busy_page_in_the_tray_still_notifies_its_alarms(client, display, panel, standin, user,
                                                             notifications):
    # The alarm page shows a camera live (10 frames a second) beside its list
    # and raises an alarm every 20 s by itself.
    run, wid = start_in_the_tray(client, display, panel, standin, user, "/alarmes")
    before, frames, hidden = len(notifications.shown()), sum(frames_written()), time.monotonic()
    shown = wait_until(lambda: notifications.shown()[before:], 45, "an alarm while in the tray")
    assert shown[0]["summary"].startswith("Alarme: "), shown
    # Meanwhile the page went on taking its camera's frames: hidden, its
    # stream is neither closed nor held back.
    taken, seconds = sum(frames_written()) - frames, time.monotonic() - hidden
    assert taken >= 5 * seconds, "%d frames of the camera in %.1f s in the tray" % (taken, seconds)
    assert not display.is_viewable(wid), "the alarm brought the window back"
    assert run.alive()
    run.stop()


@pytest.mark.x11_only("a minimised window cannot be seen from outside on Wayland, and sway has none")
@pytest.mark.parametrize("watcher", [False, True], ids=["no-watcher", "watcher-without-host"])
def test_without_a_panel_the_window_is_minimised_instead(client, display, session, bus, user, standin,
                                                         watcher):
    if watcher:
        Panel(session, host=False)
    run = client.start("--minimized")
    wid = display.wait_hidden_window(timeout=60)
    wait_state(display, wid, "iconic")
    # The loader moves on to the service behind the minimised window.
    standin.wait_request("/grade", 60)
    holds_for(lambda: wm_state(display, wid) == "iconic", 2,
              lambda: "the window minimised; it is %s" % wm_state(display, wid))

    later = client.start()  # the way back without an icon
    assert later.wait_exit(20) == 0
    wait_until(lambda: display.is_viewable(wid), 10, "the window back")
    close_main(display, wid)
    wait_state(display, wid, "iconic")
    holds_for(lambda: not dialogs(display, wid), 2, "no hint pointing at a missing icon")
    assert run.alive()
    run.stop()
    assert "tray_hint" not in stored(user), stored(user)
