"""Start-up: the main window "Orvalis" on the loader page of the private
origin; --minimized leaves it hidden while the loader moves on to the service,
and the tray brings it back on the start page; spellings that differ leave it
shown."""
import time

import pytest

from harness import CONSOLE_BAR, holds_for, wait_until
from panel import Panel

LOADER_BACKGROUND = "#f4f3f7"


def test_loader_page_in_a_1366x768_window(client, display, screenshot):
    run = client.start()
    wid = display.wait_window(timeout=60)
    x, y, w, h = display.geometry(wid)
    assert (w, h) == (1366, 768), "main window is %dx%d" % (w, h)
    display.wait_pixel(x + 20, y + h // 2, LOADER_BACKGROUND, 60)
    # In the card's padding, white on either of the loader's panels.
    display.wait_pixel(x + w // 2 - 195, y + h // 2, "#ffffff", 10)
    screenshot(display, "loader")
    run.stop()


def test_minimized_starts_hidden(client, display, hiding_place, standin):
    # The service answers: the loader moves on to it behind the window.
    started = time.monotonic()
    run = client.start("--minimized")
    wid = display.wait_hidden_window(timeout=60)
    # The window must stay off screen: watch it for the first six seconds.
    holds_for(lambda: run.alive() and display.only_hidden(wid),
              max(0.0, 6 - (time.monotonic() - started)),
              lambda: "the client running with its one window %s off screen (alive %s, windows %s)"
              % (wid, run.alive(), display.windows()))
    run.stop()


def first_sight(display, wid):
    """Waits for the console's bar in the window on screen, failing if the
    loader (its light background beside the left edge) shows first."""
    def seen():
        x, y, w, h = display.geometry(wid)
        screen = display.capture((x, y, w, h))
        assert screen.pixel(x + 20, y + h // 2) != LOADER_BACKGROUND, "the loader on screen"
        return any(screen.pixel(x + 8, y + j) == CONSOLE_BAR for j in range(120))
    wait_until(seen, 20, "the start page on screen", interval=0.1)


def test_minimized_stays_in_the_tray_while_the_loader_moves_on(client, display, session, bus, standin, screenshot):
    # The service answers at once: the loader's move to the start page comes
    # while the window is hidden, and leaves it there.
    panel = Panel(session)
    run = client.start("--minimized")
    wid = display.wait_hidden_window(timeout=60)
    item = panel.wait_item()
    away = lambda: run.alive() and display.only_hidden(wid)  # noqa: E731
    state = lambda: "the window off screen (alive %s, windows %s, requests %s)" % (  # noqa: E731
        run.alive(), display.windows(), standin.paths())
    holds_for(away, 10, state)

    def asked():
        """The start page asked for, the window still off screen."""
        assert away(), state()
        return "/grade" in standin.paths()
    # Asked for meanwhile, or on a slow start still to come.
    wait_until(asked, 60, state)
    holds_for(away, 2, state)

    item.activate()
    wait_until(lambda: display.is_viewable(wid), 10, "the window back")
    first_sight(display, wid)
    screenshot(display, "minimized-start-back-from-the-tray")
    run.stop()


@pytest.mark.parametrize("variant", ["--Minimized", "--minimized=1", "-minimized"])
def test_other_spellings_leave_the_window_shown(client, display, variant):
    run = client.start(variant)
    display.wait_window(timeout=60)
    run.stop()
