"""What the window manager says of the client's windows: hidden, minimised
or on screen, full screen or not, and the hint dialog beside the main window."""
import re

from harness import MAIN_TITLE


def wm_state(display, wid):
    """"normal", "iconic" (minimised) or "withdrawn" (hidden), from WM_STATE."""
    out = display.session.run("xprop", "-id", wid, "WM_STATE", check=False)
    found = re.search(r"window state: (\w+)", out)
    return found.group(1).lower() if found else "withdrawn"


def is_fullscreen(display, wid):
    out = display.session.run("xprop", "-id", wid, "_NET_WM_STATE", check=False)
    return "_NET_WM_STATE_FULLSCREEN" in out


def dialogs(display, main_wid, title=MAIN_TITLE):
    """The dialogs on screen titled like the main window (the hint's title)."""
    found = []
    for wid in display.windows(title, visible=True):
        if wid == main_wid:
            continue
        kind = display.session.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", check=False)
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            found.append(wid)
    return found
