"""The stand-in's operator console, which the demo shows and the bench
measures: signing in through the form, the live mosaic of 16 cameras on
screen, alarms that notify, and a clip that downloads. The camera streams and
the sign-in are also read straight from the stand-in, as their contract."""
import os
import socket
import ssl
import time
import urllib.parse

import pytest

from harness import CAMERAS, frames_written, headers, holds_for, standin_connection, wait_until

BUTTON_COLOUR = "#1565c0"


def jpeg_size(data):
    """(width, height) from a baseline or progressive JPEG's frame header."""
    assert data[:2] == b"\xff\xd8", "not a JPEG: %r" % data[:8]
    at = 2
    while at < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    raise AssertionError("no frame header in the JPEG")


def read_parts(response, seconds):
    """The JPEG parts of a multipart stream read for seconds."""
    boundary = response.getheader("Content-Type").split("boundary=")[1]
    parts = []
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        assert response.fp.readline().strip() == b"--" + boundary.encode()
        fields = {}
        while (line := response.fp.readline().strip()):
            name, _, value = line.decode().partition(":")
            fields[name.lower()] = value.strip()
        assert fields["content-type"] == "image/jpeg", fields
        parts.append(response.fp.read(int(fields["content-length"])))
        assert response.fp.read(2) == b"\r\n"
    return parts


# --- the stand-in's own contract -----------------------------------------------
def test_a_camera_streams_ten_jpeg_frames_a_second_and_the_counter_counts_them(session, standin):
    before = frames_written()
    link = standin_connection()
    link.request("GET", "/cameras/5.mjpg")
    response = link.getresponse()
    assert response.status == 200
    assert response.getheader("Content-Type").startswith("multipart/x-mixed-replace; boundary=")
    read_parts(response, 1)  # the frames may still be drawn on a first run
    started = time.monotonic()
    parts = read_parts(response, 3)
    rate = len(parts) / (time.monotonic() - started)
    assert 8 <= rate <= 12, "%.1f frames a second" % rate
    assert {jpeg_size(part) for part in parts} == {(640, 360)}
    assert len(set(parts)) > 5, "the picture does not change"
    link.close()
    after = frames_written()
    grown = [b - a for a, b in zip(before, after)]
    assert grown[4] >= len(parts) and grown[:4] + grown[5:] == [0] * (CAMERAS - 1), grown


def test_a_camera_waits_for_a_client_that_does_not_read(session, standin):
    # A small receive window: the stand-in's blocking writes stall once the
    # socket buffers are full, and the counter counts only what was written.
    raw = socket.socket()
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    raw.connect(("127.0.0.1", 443))
    context = ssl.create_default_context(cafile=os.path.join(os.environ["ORVALIS_TEST_CA_DIR"], "ca.pem"))
    tls = context.wrap_socket(raw, server_hostname=os.environ["ORVALIS_SERVICE_HOST"])
    tls.sendall(b"GET /cameras/9.mjpg HTTP/1.1\r\nHost: %s\r\n\r\n" % os.environ["ORVALIS_SERVICE_HOST"].encode())
    wait_until(lambda: frames_written()[8] > 0, 30, "the first frames of camera 9")
    time.sleep(4)
    stalled = frames_written()[8]
    holds_for(lambda: frames_written()[8] == stalled, 3,
              lambda: "the stream stalled at %d frames (now %d) while the client did not read"
              % (stalled, frames_written()[8]))
    tls.recv(65536)
    tls.close()


@pytest.mark.parametrize("operator, password, opened", [
    ("ana", "segredo", True),
    ("", "segredo", False),
    ("ana", "", False),
    ("   ", "segredo", False),
], ids=["filled", "no-operator", "no-password", "blank-operator"])
def test_the_sign_in_form_opens_a_session_only_when_filled(session, standin, operator, password, opened):
    link = standin_connection()
    link.request("POST", "/login", urllib.parse.urlencode({"operador": operator, "senha": password}),
                 {"Content-Type": "application/x-www-form-urlencoded"})
    response = link.getresponse()
    response.read()
    cookie = response.getheader("Set-Cookie")
    if opened:
        assert response.status == 303 and response.getheader("Location") == "/grade", response.status
        value, *attributes = [part.strip() for part in cookie.split(";")]
        assert value.startswith("sessao=ana-") and set(attributes) == {"Path=/", "Secure", "HttpOnly"}, cookie
    else:
        assert response.status == 200 and cookie is None, (response.status, cookie)
    link.close()


# --- the console in the client -------------------------------------------------
def page_requests(standin, path, after=0):
    """The requests for path that the page made (the loader's check has no
    user agent)."""
    return [r for r in standin.requests(after) if r["path"] == path and "user-agent" in headers(r)]


def click_first_button(display, wid):
    """Clicks the topmost of the console's buttons, once it is painted."""
    window = display.geometry(wid)
    x, y, w, h = wait_until(lambda: display.capture(window).colour_box(BUTTON_COLOUR, window), 20,
                            "a button of the console on screen")
    display.click(x + w // 2, y + 8)


def test_signing_in_through_the_form_sets_the_session_cookie(client, display, standin, user):
    user.set_start_page("/login")
    run = client.start()
    wait_until(lambda: page_requests(standin, "/login"), 60, lambda: "the sign-in page; %s" % standin.paths())
    wid = display.wait_window(timeout=10)
    x, y, w, h = display.geometry(wid)
    display.wait_pixel(x + w - 30, y + h - 30, "#263238", 20)  # the sign-in page is painted
    mark = standin.count()
    display.session.run("xdotool", "windowactivate", "--sync", wid, "type", "--delay", "50", "ana")
    display.key(wid, "Tab")
    display.session.run("xdotool", "type", "--delay", "50", "segredo")
    display.key(wid, "Return")
    after = standin.wait_request("/grade", 20, mark)
    posted = [r for r in standin.requests(mark) if r["method"] == "POST" and r["path"] == "/login"]
    assert posted and "cookie" not in headers(posted[0]), posted
    cookie = headers(standin.requests()[after]).get("cookie", "")
    assert cookie.startswith("sessao=ana-"), "the start page came without the session: %r" % cookie
    run.stop()


def changed_cells(before, after, region, rows, columns):
    """Of a grid of rows x columns tiles that all change at the same spot
    (the cameras' clock hands), which cells changed between two captures:
    the box of all changed pixels, cut into equal cells, holds each tile's
    changes in its own cell."""
    x, y, w, h = region
    changed = [(i, j) for j in range(h) for i in range(0, w, 2)
               if before.row(x + i, y + j, 1) != after.row(x + i, y + j, 1)]
    if not changed:
        return set()
    left, right = min(i for i, _ in changed), max(i for i, _ in changed) + 1
    top, bottom = min(j for _, j in changed), max(j for _, j in changed) + 1
    return {(min(rows - 1, (j - top) * rows // (bottom - top)), min(columns - 1, (i - left) * columns // (right - left)))
            for i, j in changed}


def test_the_mosaic_shows_sixteen_live_cameras(client, display, standin, user, screenshot):
    user.set_start_page("/mosaico")
    run = client.start()
    standin.wait_request("/mosaico", 60)
    wid = display.wait_window(timeout=10)
    wait_until(lambda: all(frames_written()), 60, lambda: "frames of every camera: %s" % frames_written())
    before = frames_written()
    time.sleep(3)
    grown = [b - a for a, b in zip(before, frames_written())]
    # 30 at 10 frames a second; a loaded machine may slow the client down.
    assert min(grown) >= 12, "frames written per camera in 3 s: %s" % grown
    # Below the bar and the title, where only the cameras' clocks move.
    x, y, w, h = display.geometry(wid)
    region = (x, y + 110, w, h - 110)
    first = display.capture(region)
    time.sleep(0.55)  # another tenth of a second on every clock
    second = display.capture(region)
    screenshot(display, "mosaic")
    cells = changed_cells(first, second, region, 4, 4)
    assert len(cells) == CAMERAS, "tiles that changed: %s" % sorted(cells)
    run.stop()


def test_a_new_alarm_notifies_with_a_tone(client, display, standin, user, notifications):
    user.set_start_page("/alarmes")
    run = client.start()
    standin.wait_request("/alarmes", 60)
    wid = display.wait_window(timeout=10)
    standin.wait_request("/sons/alarme.wav", 20)
    click_first_button(display, wid)  # "Simular alarme"
    pressed = time.monotonic()
    shown = wait_until(lambda: notifications.shown(), 10, "the simulated alarm's notification")[0]
    assert time.monotonic() - pressed < 8, "the alarm came with the timer, not at once"
    assert shown["summary"].startswith("Alarme: ") and shown["body"].startswith("Câmera "), shown
    # The next one comes by itself, 20 seconds after the page loaded.
    wait_until(lambda: len(notifications.shown()) >= 2, 30,
               lambda: "the timed alarm; shown: %s" % notifications.shown())
    run.stop()


def test_a_clip_export_lands_in_downloads(client, display, standin, user):
    user.set_start_page("/gravacoes")
    run = client.start()
    standin.wait_request("/gravacoes", 60)
    wid = display.wait_window(timeout=10)
    click_first_button(display, wid)  # the first "Exportar clipe"
    clip = user.downloads / "clipe-camera-03.mjpeg"
    wait_until(clip.is_file, 30, lambda: "the clip in Downloads; requests: %s" % standin.paths())
    wait_until(lambda: clip.read_bytes().count(b"\xff\xd8\xff") == 10, 10, "the clip's ten frames")
    assert jpeg_size(clip.read_bytes()) == (640, 360)
    run.stop()
