#!/usr/bin/python3
"""Reads a window of the client through the accessibility bus, as a screen
reader does: its widgets and, inside a web view, the page's elements.

    a11y.py <window title>

prints the window's tree as JSON lines, one per node: depth, role, name,
text, states, current value and the node's extents on the screen. It runs in
a process of its own with the session's environment (the bus it reads)."""
import json
import subprocess
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = {"checked": Atspi.StateType.CHECKED, "focused": Atspi.StateType.FOCUSED,
          "selected": Atspi.StateType.SELECTED, "showing": Atspi.StateType.SHOWING,
          "resizable": Atspi.StateType.RESIZABLE, "enabled": Atspi.StateType.ENABLED}


ALERT = "<alert>"


def text_of(node):
    try:
        text = node.get_text_iface()
        return text.get_text(0, text.get_character_count()) if text else ""
    except Exception:  # noqa: BLE001 - a node may go while it is read
        return ""


def walk(node, depth, out, limit=12000):
    if node is None or len(out) >= limit:
        return
    try:
        states = node.get_state_set()
        extents = node.get_extents(Atspi.CoordType.SCREEN) if node.get_component_iface() else None
        value = node.get_value_iface()
        out.append({
            "depth": depth,
            "role": node.get_role_name(),
            "name": node.get_name(),
            "text": text_of(node),
            "states": [name for name, state in STATES.items() if states.contains(state)],
            "value": value.get_current_value() if value else None,
            "box": [extents.x, extents.y, extents.width, extents.height] if extents else None,
        })
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1, out, limit)
    except Exception:  # noqa: BLE001
        return


def read(session, title, ready=None, timeout=30):
    """The tree of the window titled title, once ready(nodes) holds (by
    default: once it has any node), read from a process of its own."""
    import harness

    found = []

    def reading():
        done = subprocess.run(["/usr/bin/python3", __file__, title], env=session.env, capture_output=True,
                              text=True, timeout=60)
        found[:] = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        return found if found and (ready is None or ready(found)) else None

    return harness.wait_until(reading, timeout, lambda: "the accessible tree of %r (%d nodes)" % (title, len(found)),
                              interval=0.5)


def nodes(tree, role, name=None):
    return [n for n in tree if n["role"] == role and (name is None or n["name"] == name)]


def centre(node):
    x, y, w, h = node["box"]
    return x + w // 2, y + h // 2


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    title = sys.argv[1]
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        for j in range(app.get_child_count() if app else 0):
            window = app.get_child_at_index(j)
            if window is None:
                continue
            # A message box is named after its kind ("Information"), so one
            # is asked for by its role.
            if window.get_name() == title or (title == ALERT and window.get_role_name() == "alert"):
                out = []
                walk(window, 0, out)
                for node in out:
                    print(json.dumps(node, ensure_ascii=False))
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
