"""Start-up: the main window "Orvalis" on the loader page of the private
origin; --minimized leaves it hidden; spellings that differ leave it shown."""
import time

import pytest

from harness import holds_for


def test_loader_page_in_a_1366x768_window(client, display, screenshot):
    run = client.start()
    wid = display.wait_window(timeout=60)
    x, y, w, h = display.geometry(wid)
    assert (w, h) == (1366, 768), "main window is %dx%d" % (w, h)
    display.wait_pixel(x + 20, y + h // 2, "#f4f3f7", 60)  # the loader's background
    # In the card's padding, white on either of the loader's panels.
    display.wait_pixel(x + w // 2 - 195, y + h // 2, "#ffffff", 10)
    screenshot(display, "loader")
    run.stop()


def test_minimized_starts_hidden(client, display, hiding_place, standin):
    # The service keeps silent, so the loader never moves on to it: that
    # move would bring the window back on screen, and the check made at
    # start can answer before a slow start has made the window at all.
    standin.behave("silent")
    started = time.monotonic()
    run = client.start("--minimized")
    wid = display.wait_hidden_window(timeout=60)
    # The window must stay off screen: watch it for the first six seconds.
    holds_for(lambda: run.alive() and display.only_hidden(wid),
              max(0.0, 6 - (time.monotonic() - started)),
              lambda: "the client running with its one window %s off screen (alive %s, windows %s)"
              % (wid, run.alive(), display.windows()))
    run.stop()


@pytest.mark.parametrize("variant", ["--Minimized", "--minimized=1", "-minimized"])
def test_other_spellings_leave_the_window_shown(client, display, variant):
    run = client.start(variant)
    display.wait_window(timeout=60)
    run.stop()
