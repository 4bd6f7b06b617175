"""What the Windows tests that run programs in a Wine prefix of their own share."""

import os
import subprocess
import time

WINE_RUN = os.environ.get("ORVALIS_WINE_RUN", "")


def env(prefix, debug="-all"):
    """The environment of a program in `prefix`: no display, no .NET, no Gecko."""
    values = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG=debug,
                  WINEDLLOVERRIDES="mscoree,mshtml=")
    values.pop("DISPLAY", None)
    values.pop("WAYLAND_DISPLAY", None)
    return values


def run(prefix, *args, check=True, timeout=120):
    """Runs a program in `prefix` (made on first use) and waits for it."""
    done = subprocess.run(["bash", WINE_RUN, str(prefix), *map(str, args)], capture_output=True,
                          text=True, errors="replace", timeout=timeout)
    if check:
        assert done.returncode == 0, f"{args}: {done.returncode}\n{done.stdout}{done.stderr}"
    return done


def wait_until(condition, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.25)
    return condition()
