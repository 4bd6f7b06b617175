"""Window state: geometry survives a restart (on Wayland, where a window
cannot read its place, the size without a made-up position); a place saved
earlier outlives a run; a position off every monitor comes back on screen; a
damaged file gives the built-in size."""
import json

from harness import SCREEN, wait_until

KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]
PLACE = ["x", "y", "prev_x", "prev_y"]


def test_size_and_position_survive_a_restart(client, display, user):
    run = client.start()
    wid = display.wait_window(timeout=60)
    display.resize(wid, 1200, 700)
    if display.kind == "x11":
        display.move(wid, 150, 120)
    wait_until(lambda: display.geometry(wid)[2:] == (1200, 700), 10,
               lambda: "the resize to take (%s)" % (display.geometry(wid),))
    saved = display.settled_geometry(wid)
    run.stop()

    entry = json.loads(user.window_state_file.read_text())["main"]
    if display.kind == "x11":
        assert list(entry) == KEYS
    else:  # no place read, none written
        assert list(entry) == [k for k in KEYS if k not in PLACE], entry
    assert (entry["width"], entry["height"]) == (1200, 700), entry
    assert entry["visible"] and entry["decorated"], entry
    assert not entry["maximized"] and not entry["fullscreen"], entry

    run = client.start()
    wid = display.wait_window(timeout=60)
    wait_until(lambda: display.geometry(wid) == saved, 10,
               lambda: "the window at %s as saved; it is at %s" % (saved, display.geometry(wid)))
    run.stop()


def test_a_saved_place_outlives_a_run_that_changes_the_size(client, display, user):
    entry = dict(zip(KEYS, [1100, 700, 150, 120, 150, 120, False, True, True, False]))
    user.write_window_state(json.dumps({"main": entry}, indent=2))
    run = client.start()
    wid = display.wait_window(timeout=60)
    display.settled_geometry(wid)
    display.resize(wid, 1200, 700)
    wait_until(lambda: display.geometry(wid)[2:] == (1200, 700), 10,
               lambda: "the resize to take (%s)" % (display.geometry(wid),))
    display.settled_geometry(wid)
    run.stop()
    kept = json.loads(user.window_state_file.read_text())["main"]
    assert (kept["width"], kept["height"]) == (1200, 700), kept
    assert [kept[k] for k in PLACE] == [150, 120, 150, 120], kept


def test_an_offscreen_position_comes_back_on_screen(client, display, user):
    entry = dict(zip(KEYS, [1200, 700, 9000, -7000, 9000, -7000, False, True, True, False]))
    user.write_window_state(json.dumps({"main": entry}, indent=2))
    run = client.start()
    wid = display.wait_window(timeout=60)
    x, y, w, h = display.settled_geometry(wid)
    assert (w, h) == (1200, 700), "the saved size was not used: %dx%d" % (w, h)
    assert x >= 0 and y >= 0 and x + 64 <= SCREEN[0] and y + 64 <= SCREEN[1], \
        "window left off screen at %d,%d" % (x, y)
    run.stop()


def test_a_damaged_file_gives_the_built_in_size(client, display, user):
    user.write_window_state('{"main": {"width": 1200,')
    run = client.start()
    wid = display.wait_window(timeout=60)
    _, _, w, h = display.settled_geometry(wid)
    assert (w, h) == (1366, 768), "damaged file gave %dx%d" % (w, h)
    run.stop()
