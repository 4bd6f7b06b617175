"""What the window manager says of the client's windows: hidden, minimised
or on screen, full screen or not, and the hint dialog beside the main window.
A Wayland compositor knows only the windows on screen: a hidden one is none,
and a minimised one cannot be told from one on screen."""
import re

from harness import MAIN_TITLE


def wm_state(display, wid):
    """"normal", "iconic" (minimised) or "withdrawn" (hidden), from WM_STATE."""
    if display.kind == "wayland":
        return "normal" if display.view(wid) else "withdrawn"
    out = display.session.run("xprop", "-id", wid, "WM_STATE", check=False)
    found = re.search(r"window state: (\w+)", out)
    return found.group(1).lower() if found else "withdrawn"


def is_fullscreen(display, wid):
    return display.is_fullscreen(wid)


def dialogs(display, main_wid, title=MAIN_TITLE):
    """The dialogs on screen titled like the main window (the hint's title)."""
    if display.kind == "wayland":
        return [v["id"] for v in display.views() if display.is_message_box(v) and v.get("visible")]
    found = []
    for wid in display.windows(title, visible=True):
        if wid == main_wid:
            continue
        kind = display.session.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", check=False)
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            found.append(wid)
    return found
