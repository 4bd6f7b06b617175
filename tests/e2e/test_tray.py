"""The tray icon in a panel: what the panel reads of it (identifier, tooltip,
icon, the eight menu entries and their marks), the left click, each entry of
the menu, the marks following the settings, the icon leaving with the
client, and a panel that comes up after the client."""
import json

import pytest

from harness import wait_until
from panel import Panel
from xstate import dialogs, is_fullscreen, wm_state

SETTINGS_TITLE = "Configurações — Orvalis"
MENU = [
    ("Abrir Orvalis", "standard"),
    ("Abrir mosaico", "standard"),
    ("Tela cheia", "standard"),
    (None, "separator"),
    ("Silenciar alarmes", "checkmark"),
    ("Iniciar com o sistema", "checkmark"),
    (None, "separator"),
    ("Sair completamente", "standard"),
]


@pytest.fixture
def panel(session, bus):
    return Panel(session)


def stored(user):
    return json.loads(user.settings_file.read_text())


def autostart_entry(user):
    return user.config / "autostart" / "br.com.orvalis.desktop.desktop"


def hidden_in_tray(display, wid):
    wait_until(lambda: wm_state(display, wid) == "withdrawn", 10,
               lambda: "the window hidden; it is %s" % wm_state(display, wid))


def wait_back(display, wid):
    """The window on screen and focused."""
    wait_until(lambda: display.is_viewable(wid) and display.active_window() == wid, 10,
               lambda: "the window back and focused (%s, active %s)" % (wm_state(display, wid),
                                                                        display.active_window()))


def test_the_panel_reads_the_icon_and_its_menu(client, display, panel, user):
    user.write_settings('{"config": {"som_alarme": false, "iniciar_com_windows": true}}')
    run = client.start()
    item = panel.wait_item()
    read = panel.events("properties")[0]["properties"]
    assert read["Id"] == "orvalis" and read["Title"] == "Orvalis", read
    assert read["ToolTip"][2] == "Orvalis", read["ToolTip"]
    assert read["ItemIsMenu"] is False and read["Status"] == "Active", read
    # One pixmap, every pixel the product's violet, as ARGB.
    [[width, height, pixels]] = read["IconPixmap"]
    assert (width, height) == (16, 16) and pixels == "ff5a2ea6" * 256, read["IconPixmap"]

    entries = panel.events("layout")[0]["entries"]
    seen = [(e.get("label"), e.get("type", "standard") if "toggle-type" not in e else e["toggle-type"])
            for e in entries]
    assert seen == MENU, entries
    assert all(e.get("enabled", True) and e.get("visible", True) for e in entries), entries
    assert item.marks() == {"Silenciar alarmes": 1, "Iniciar com o sistema": 1}
    run.stop()


@pytest.mark.parametrize("away", ["hidden", "minimised"])
def test_a_left_click_brings_the_window_back_focused(client, display, panel, away):
    if away == "hidden":
        # The autostart's way: started hidden in the tray.
        run = client.start("--minimized")
        wid = display.wait_hidden_window(timeout=60)
        item = panel.wait_item()
        hidden_in_tray(display, wid)
    else:
        run = client.start()
        wid = display.wait_window(timeout=60)
        item = panel.wait_item()
        display.minimize(wid)
        assert wm_state(display, wid) == "iconic"
    item.activate()
    wait_back(display, wid)
    run.stop()
    panel.wait_event("unregistered", 10)  # SIGTERM takes the icon away too


def test_the_window_entries_of_the_menu(client, display, panel, standin, user):
    user.write_settings('{"tray_hint": true}')
    run = client.start()
    standin.wait_request("/grade", 60)
    wid = display.wait_window(timeout=10)
    item = panel.wait_item()

    display.close_window(wid)
    hidden_in_tray(display, wid)
    item.click("Abrir Orvalis")
    wait_back(display, wid)

    display.close_window(wid)
    hidden_in_tray(display, wid)
    mark = standin.count()
    item.click("Abrir mosaico")
    standin.wait_request("/mosaico", 20, after=mark)
    wait_back(display, wid)

    item.click("Tela cheia")
    wait_until(lambda: is_fullscreen(display, wid), 10, "full screen")
    item.click("Tela cheia")
    wait_until(lambda: not is_fullscreen(display, wid), 10, "the window out of full screen")
    run.stop()


def test_the_two_switches_flip_the_stored_values_and_their_marks(client, display, panel, user):
    run = client.start()
    display.wait_window(timeout=60)
    item = panel.wait_item()
    assert item.marks() == {"Silenciar alarmes": 0, "Iniciar com o sistema": 0}

    for sound, mark in ((False, 1), (True, 0)):
        item.click("Silenciar alarmes")
        wait_until(lambda: item.marks()["Silenciar alarmes"] == mark, 10,
                   lambda: "the mute mark %d; marks %s" % (mark, item.marks()))
        # The apply writes the file at once.
        assert stored(user)["config"]["som_alarme"] is sound, stored(user)

    item.click("Iniciar com o sistema")
    wait_until(lambda: autostart_entry(user).is_file(), 10, "the autostart entry")
    assert "--minimized" in autostart_entry(user).read_text()
    assert item.marks() == {"Silenciar alarmes": 0, "Iniciar com o sistema": 1}
    assert stored(user)["config"]["iniciar_com_windows"] is True
    item.click("Iniciar com o sistema")
    wait_until(lambda: not autostart_entry(user).exists(), 10, "the autostart entry removed")
    assert item.marks() == {"Silenciar alarmes": 0, "Iniciar com o sistema": 0}
    assert stored(user)["config"]["iniciar_com_windows"] is False
    run.stop()


def test_a_save_in_the_settings_page_moves_the_mark(client, display, panel, user):
    run = client.start()
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    display.key(wid, "ctrl+comma")
    settings = display.wait_window(SETTINGS_TITLE, timeout=30)
    # The page loaded the stored record (sound on); the tray mutes behind its
    # back, and the page's "Salvar" puts its own values back.
    wait_until(lambda: save_button(display, settings), 20, "the settings page's buttons")
    item.click("Silenciar alarmes")
    wait_until(lambda: item.marks()["Silenciar alarmes"] == 1, 10, "the mute mark on")
    x, y = save_button(display, settings)
    display.click(x, y)
    wait_until(lambda: item.marks()["Silenciar alarmes"] == 0, 10,
               lambda: "the mark cleared by the page's save; marks %s" % item.marks())
    assert stored(user)["config"]["som_alarme"] is True
    run.stop()


def save_button(display, wid):
    """The centre of "Salvar": the lowest violet area of the settings window
    (checked switches above it are violet too)."""
    region = display.geometry(wid)
    masks = display.capture(region).colour_mask("#5a2ea6", region)
    rows = [i for i, mask in enumerate(masks) if mask.count(1) > 40]
    if not rows:
        return None
    bottom = rows[-1]
    top = bottom
    while top - 1 in rows:
        top -= 1
    if bottom - top < 20:
        return None
    mask = masks[(top + bottom) // 2]
    left, right = mask.find(1), mask.rfind(1)
    return region[0] + (left + right) // 2, region[1] + (top + bottom) // 2


def test_quit_from_the_tray_ends_the_client_and_the_icon_leaves(client, display, panel, user):
    user.write_settings('{"config": {"minimizar_bandeja": true}}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    display.close_window(wid)  # to the tray, with the hint
    hidden_in_tray(display, wid)
    wait_until(lambda: dialogs(display, wid), 10, "the hint")
    item.click("Sair completamente")
    assert run.wait_exit(20) == 0, "quitting from the tray did not end with 0"
    panel.wait_event("unregistered", 10)
    assert not item.on_bus(), "the item is still on the bus"
    assert stored(user)["tray_hint"] is True


def test_a_panel_that_comes_up_later_gets_the_icon(client, display, session, user):
    run = client.start()
    wid = display.wait_window(timeout=60)
    # No panel yet: closing minimises.
    display.close_window(wid)
    wait_until(lambda: wm_state(display, wid) == "iconic", 10, "the window minimised")
    panel = Panel(session)
    item = panel.wait_item(30)
    item.activate()
    wait_back(display, wid)
    # Now there is an icon to come back from: closing hides, with the hint.
    display.close_window(wid)
    hidden_in_tray(display, wid)
    wait_until(lambda: dialogs(display, wid), 10, "the hint")
    # The panel restarts: the item registers again.
    panel.stop()
    panel = Panel(session)
    panel.wait_item(30).activate()
    wait_back(display, wid)
    run.stop()
