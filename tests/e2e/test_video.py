"""The service's video in the client, as monitoring services stream it: a
recording as an MP4 file in H.264 and in H.265 or as a WebM file in VP9, and
a camera live in H.264, fragmented MP4 fed through Media Source Extensions,
each plays with its picture advancing and no media error; the camera's live
page plays on screen as long as it is open. The stand-in's live stream is
read straight from it too, as its contract."""
import json
import re

import pytest

from harness import CAMERAS, standin_connection, wait_until

import standin as service


def get(path):
    link = standin_connection()
    try:
        link.request("GET", path)
        response = link.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()
    finally:
        link.close()


def test_the_mosaic_opens_each_camera_live_in_fragmented_mp4(session, standin):
    status, _, mosaic = get("/mosaico")
    assert status == 200
    assert re.findall(r'<a href="/cameras/(\d+)"', mosaic.decode()) == [str(n) for n in range(1, CAMERAS + 1)]
    status, kind, body = get("/cameras/4/ao-vivo.json")
    assert (status, kind) == (200, "application/json")
    live = json.loads(body)
    assert re.fullmatch(r'video/mp4; codecs="avc1\.[0-9a-f]{6}"', live["tipo"]), live
    status, kind, init = get(live["inicio"])
    assert (status, kind) == (200, "video/mp4")
    assert [box for box, _ in service.mp4_boxes(init)] == ["ftyp", "moov"]
    for number in (0, 1, 57):
        status, kind, segment = get("%s%d.m4s" % (live["segmentos"], number))
        assert (status, kind) == (200, "video/iso.segment")
        assert [box for box, _ in service.mp4_boxes(segment)] == ["moof", "mdat"]


def video_reports(standin):
    return [json.loads(value) for value in standin.reports(passo="video")]


@pytest.mark.parametrize("kind", ["h264", "h265", "vp9", "mse"])
def test_the_service_video_plays(client, display, standin, user, kind):
    user.set_start_page("/teste/video-" + kind)
    run = client.start()
    # On a first run of the machine the stand-in draws and encodes the camera first.
    reports = wait_until(lambda: video_reports(standin), 90, "the video page's first report")
    assert reports[0]["passo"] == "tocando", reports[0]
    started = reports[0]
    later = wait_until(lambda: video_reports(standin)[1:], 30,
                       lambda: "three seconds of video; reports: %s" % video_reports(standin))[0]
    assert later["passo"] == "depois" and later["erro"] is None, later
    assert (later["largura"], later["altura"]) == (640, 360), later
    assert later["tempo"] - started["tempo"] >= 3, (started, later)
    # The camera has 10 frames a second; a loaded machine may drop some.
    assert later["quadros"] - started["quadros"] >= 15, (started, later)
    run.stop()


def segment_times(standin, camera):
    """When the page asked for each of camera's live segments, by number."""
    found = {}
    for request in standin.requests():
        match = re.fullmatch(r"/cameras/%d/segmento/(\d+)\.m4s" % camera, request["path"])
        if match:
            found[int(match.group(1))] = request["time"]
    return found


def test_a_camera_plays_live_on_its_page(client, display, standin, user, screenshot):
    user.set_start_page("/cameras/7")
    run = client.start()
    standin.wait_request("/cameras/7", 60)
    wid = display.wait_window(timeout=10)
    # The player keeps three seconds ahead of the picture: each segment past
    # the first three is asked for only as a second of the picture plays.
    times = wait_until(lambda: (found := segment_times(standin, 7)).get(9) and found, 90,
                       lambda: "the live segments up to 9; asked for: %s" % sorted(segment_times(standin, 7)))
    played = times[9] - times[3]
    assert 4 <= played <= 12, "six seconds of live picture came in %.1f s" % played
    # Below the bar with its clock: only the camera's picture moves there.
    x, y, w, h = display.geometry(wid)
    region = (x, y + 110, w, h - 110)
    first = display.capture(region).pixels
    # The camera's clock hand moves every tenth of a second.
    wait_until(lambda: display.capture(region).pixels != first, 5, "the camera's picture to move", interval=0.05)
    screenshot(display, "camera-live")
    run.stop()
