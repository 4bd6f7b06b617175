"""Alarms that go quiet: while alarm sound is off (the tray's "Silenciar
alarmes", or quiet hours that hold now) the main window is muted, and the
service's desktop notifications ask the notification service for no sound.

The sound itself is heard on a null sink of the test's own sound server: a
page of the stand-in plays a steady tone, and the sink's monitor is recorded."""
import json
import time

import pytest

import a11y
from harness import wait_until
from panel import Panel
from test_settings_window import TITLE, click, form


@pytest.fixture
def panel(session, bus):
    return Panel(session)


def clock(minutes):
    minutes %= 24 * 60
    return "%02d:%02d" % (minutes // 60, minutes % 60)


# The tone page plays at about 0.34 of full scale (RMS); a muted web view
# gives the sink nothing at all.
LOUD = 0.1
QUIET = 0.01


def start_tone(client, display, standin, user, unset=(), **config):
    """Starts the client on the tone page with config in its settings and
    waits until the page plays; returns (run, window id)."""
    user.write_settings(json.dumps({"tray_hint": True, "config": {"pagina_inicial": "/teste/tom", **config}}))
    run = client.start(unset=unset)
    wid = display.wait_window(timeout=60)
    # An alarm plays as it comes, before anyone has touched the page.
    assert standin.wait_report(60, passo="tom") == "tocando"
    return run, wid


def wait_sound(sound, heard, timeout=20):
    """Waits until the sink plays the tone (heard) or nothing, then checks
    that this holds for two seconds more; returns that last level."""
    levels = []

    def reached():
        levels.append(sound.level(1))
        return levels[-1] > LOUD if heard else levels[-1] < QUIET

    wait_until(reached, timeout, lambda: "the sink %s; levels %s" % ("to play" if heard else "silent", levels),
               interval=0)
    held = sound.level(2)
    assert (held > LOUD) if heard else (held < QUIET), (heard, levels, held)
    return held


def next_notification(notifications, seen, timeout=20):
    """The first notification shown after the first seen ones."""
    return wait_until(lambda: notifications.shown()[seen:], timeout,
                      lambda: "a notification after %d; shown: %s" % (seen, notifications.shown()))[0]


def test_the_tray_switch_silences_the_service_notifications(client, display, panel, standin, user,
                                                            notifications):
    user.write_settings('{"tray_hint": true, "config": {"pagina_inicial": "/teste/notificacao"}}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    shown = next_notification(notifications, 0, 60)
    assert shown["summary"] == "Alarme crítico" and not shown["suppress_sound"], shown
    for silenced in (True, False):
        item.click("Silenciar alarmes")
        wait_until(lambda: item.marks()["Silenciar alarmes"] == int(silenced), 10, "the mark")
        seen = len(notifications.shown())
        display.key(wid, "F5")  # the page shows its notification again
        shown = next_notification(notifications, seen)
        assert shown["suppress_sound"] is silenced, (silenced, shown)
    run.stop()


@pytest.mark.parametrize("hours, silenced", [
    ((-5, 10), True),      # now lies inside
    ((10, 20), False),     # later today
    ((-20, -10), False),   # over already
    ((-5, -5), False),     # equal bounds: no quiet hours
], ids=["inside", "later", "over", "equal-bounds"])
def test_quiet_hours_that_hold_now_silence_the_notifications(client, display, standin, user,
                                                              notifications, hours, silenced):
    now = time.localtime()
    minute = now.tm_hour * 60 + now.tm_min
    user.write_settings(json.dumps({"config": {
        "pagina_inicial": "/teste/notificacao",
        "silencio_inicio": clock(minute + hours[0]),
        "silencio_fim": clock(minute + hours[1]),
    }}))
    run = client.start()
    display.wait_window(timeout=60)
    shown = next_notification(notifications, 0, 60)
    assert shown["suppress_sound"] is silenced, shown
    run.stop()


@pytest.mark.parametrize("config, heard", [
    ({}, True),
    ({"som_alarme": False}, False),
    ({"quiet": (-5, 10)}, False),   # quiet hours that hold now
    ({"quiet": (10, 20)}, True),    # quiet hours later today
], ids=["alarm-sound-on", "alarm-sound-off", "quiet-hours-now", "quiet-hours-later"])
def test_the_page_is_heard_only_while_alarm_sound_is_on(client, display, standin, user, sound, config, heard):
    if "quiet" in config:
        now = time.localtime()
        minute = now.tm_hour * 60 + now.tm_min
        start, end = config.pop("quiet")
        config.update(silencio_inicio=clock(minute + start), silencio_fim=clock(minute + end))
    run, wid = start_tone(client, display, standin, user, **config)
    wait_sound(sound, heard)
    run.stop()


def test_the_tray_switch_silences_a_playing_page_and_brings_it_back(client, display, panel, standin, user, sound):
    run, wid = start_tone(client, display, standin, user)
    item = panel.wait_item()
    wait_sound(sound, True)
    for silenced in (True, False):
        item.click("Silenciar alarmes")
        wait_until(lambda: item.marks()["Silenciar alarmes"] == int(silenced), 10, "the mark")
        wait_sound(sound, not silenced)
    run.stop()


def test_quiet_hours_saved_in_the_settings_window_silence_a_playing_page(client, display, session, standin, user,
                                                                        sound):
    run, main = start_tone(client, display, standin, user, unset=("NO_AT_BRIDGE",))
    wait_sound(sound, True)
    display.key(main, "ctrl+comma")
    settings = display.wait_window(TITLE, 30)
    now = time.localtime()
    minute = now.tm_hour * 60 + now.tm_min
    start, end = clock(minute - 5), clock(minute + 10)
    # Each time field is an hour and a minute field, typed into in turn.
    fields = a11y.nodes(form(session), "spin button")
    assert len(fields) == 4, fields
    for node, digits in zip(fields, (start[:2], start[3:], end[:2], end[3:])):
        click(display, settings, node)
        session.run("xdotool", "type", "--delay", "150", digits)
    click(display, settings, a11y.nodes(form(session), "push button", "Salvar")[0])
    wait_until(lambda: json.loads(user.settings_file.read_text())["config"].get("silencio_fim") == end, 10,
               lambda: "the quiet hours %s-%s saved; stored: %s" % (start, end, user.settings_file.read_text()))
    assert json.loads(user.settings_file.read_text())["config"]["silencio_inicio"] == start
    wait_sound(sound, False)
    run.stop()
