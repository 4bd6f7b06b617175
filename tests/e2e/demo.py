#!/usr/bin/python3
"""The client against the stand-in service, in the same sandbox as the tests,
for a newcomer to watch, opened on the live camera mosaic. On the current
display when there is one; without one, under Xvfb, with a screenshot written
every 10 seconds.

    sandbox.py /usr/bin/python3 demo.py CLIENT SCREENSHOT_FOLDER [CLIENT ARGS...]
"""
import os
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
import harness  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: demo.py CLIENT SCREENSHOT_FOLDER [CLIENT ARGS...]")
    client, shots, args = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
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
        run = session.client(client).start(*args)
        print("client output: %s" % run.log, flush=True)
        try:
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
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
