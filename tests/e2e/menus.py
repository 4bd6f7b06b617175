"""Finding and clicking a window's menu bar and menus on the screen, as a
user sees them: dark label text on the light bar and in the open menu."""
from harness import wait_until

BAR_HEIGHT = 24  # the menu bar's strip at the top of the window's inside


def _dark(screen, x, y):
    r, g, b = screen.row(x, y, 1)[:3]
    return r + g + b < 3 * 110


def _runs(flags, gap):
    """(start, end) of the runs of true flags, runs closer than gap joined."""
    runs = []
    for i, flag in enumerate(flags):
        if not flag:
            continue
        if runs and i - runs[-1][1] <= gap:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return [tuple(r) for r in runs]


def bar_labels(display, wid):
    """Centres (x, y) of the menu bar's labels, left to right."""
    x, y, w, _ = display.geometry(wid)
    screen = display.capture()
    columns = [any(_dark(screen, x + i, y + j) for j in range(4, BAR_HEIGHT - 2)) for i in range(min(w, 600))]
    return [(x + (a + b) // 2, y + BAR_HEIGHT // 2) for a, b in _runs(columns, 12)]


def open_menu(display, wid, index):
    """Clicks the index-th label of the bar; returns the label's centre."""
    labels = wait_until(lambda: len(bar_labels(display, wid)) == 3 and bar_labels(display, wid), 10,
                        "the three labels of the menu bar")
    display.focus(wid)
    display.click(*labels[index])
    return labels[index]


def _white(screen, x, y):
    return screen.pixel(x, y) == "#ffffff"


def open_menu_box(display, label_x, top):
    """The open menu's white box (x, y, w, h) hanging under the bar at about
    label_x, or None."""
    screen = display.capture()
    y = top + 3
    # Every pixel: a white page beside the menu, behind its one-pixel border,
    # must not pass for the menu.
    left = next((x for x in range(max(0, label_x - 80), label_x + 40)
                 if all(_white(screen, x + k, y) for k in range(100))), None)
    if left is None:
        return None
    right = left
    while right + 1 < screen.width and _white(screen, right + 1, y):
        right += 1
    bottom = y
    while bottom + 1 < screen.height and _white(screen, left + 2, bottom + 1):
        bottom += 1
    return left, top, right - left + 1, bottom - top + 1


def menu_rows(display, box):
    """Centres of the text rows of the open menu in box, top to bottom."""
    x, y, w, h = box
    screen = display.capture()
    rows = [any(_dark(screen, x + i, y + j) for i in range(4, w - 4, 2)) for j in range(h)]
    return [(x + w // 3, y + (a + b) // 2) for a, b in _runs(rows, 3)]


def choose(display, wid, menu, item):
    """Clicks item (0-based, separators not counted) of the menu-th submenu."""
    label_x, label_y = open_menu(display, wid, menu)
    top = label_y + BAR_HEIGHT // 2 + 1

    def rows():
        box = open_menu_box(display, label_x, top)
        found = menu_rows(display, box) if box else []
        return found if len(found) > item else None

    display.click(*wait_until(rows, 10, "the menu to open")[item])
