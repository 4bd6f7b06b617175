"""Alarms that go quiet: while alarm sound is off (the tray's "Silenciar
alarmes", or quiet hours that hold now) the main window is muted, and the
service's desktop notifications ask the notification service for no sound."""
import json
import time

import pytest

from harness import wait_until
from panel import Panel


@pytest.fixture
def panel(session, bus):
    return Panel(session)


def clock(minutes):
    minutes %= 24 * 60
    return "%02d:%02d" % (minutes // 60, minutes % 60)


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
