#!/usr/bin/python3
"""The client against the stand-in service, in the same sandbox as the tests,
for a newcomer to watch, opened on the live camera mosaic, whose tiles open
each camera live in H.264. On the current display when there is one; without
one, under Xvfb, with a screenshot written every 10 seconds. It ends on
Ctrl-C, SIGTERM or SIGHUP, and ends all it started.

    sandbox.py /usr/bin/python3 demo.py CLIENT SCREENSHOT_FOLDER [CLIENT ARGS...]
"""
import os
import signal
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
import harness  # noqa: E402


class Ended(Exception):
    """The demo was told to end by a signal."""


def end_on(number, frame):
    # Once: the session's own ending, which ends what it started, is not to
    # be cut short by a second signal.
    for each in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(each, signal.SIG_IGN)
    raise Ended()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: demo.py CLIENT SCREENSHOT_FOLDER [CLIENT ARGS...]")
    client, shots, args = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
    # A closed terminal (SIGHUP) or a process manager (SIGTERM) ends the demo
    # as Ctrl-C does: the session ends everything it started on its way out.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, end_on)
    with harness.Session() as session:
        user = session.user()
        # The demo opens on the live camera mosaic; the other pages are one
        # click away in the stand-in's navigation bar.
        user.set_start_page("/mosaico")
        headless = not os.environ.get("DISPLAY")
        display = session.start_display() if headless else session.use_display()
        session.start_bus()
        standin = session.start_standin()
        print("stand-in of https://%s on 127.0.0.1:443 (requests: %s)"
              % (os.environ["ORVALIS_SERVICE_HOST"], standin.log), flush=True)
        print("a tile of the mosaic opens its camera live in H.264 through Media Source Extensions "
              "(https://%s/cameras/1 to 16)" % os.environ["ORVALIS_SERVICE_HOST"], flush=True)
        run = session.client(client).start(*args)
        print("client output: %s" % run.log, flush=True)
        if headless:
            shots.mkdir(parents=True, exist_ok=True)
            print("no display: running under Xvfb; screenshots in %s (Ctrl-C ends)"
                  % (shots / "screen.png"), flush=True)
            while run.alive():
                time.sleep(10)
                display.screenshot(shots / "screen.png")
        else:
            print("the client runs on %s; close it or press Ctrl-C to end" % os.environ["DISPLAY"], flush=True)
            run.process.wait()


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, Ended):  # after the session has ended what it started
        pass
