"""The menu bar and its shortcuts, pressed as a user presses them: reload,
zoom, fullscreen, the service's pages, the connection check, the settings
window, the About box and quitting."""
import json

import pytest

import a11y
import harness
import menus
from harness import holds_for, wait_until

SETTINGS_TITLE = "Configurações — Orvalis"


def stored(user):
    return json.loads(user.settings_file.read_text()) if user.settings_file.exists() else {}


def widths(standin):
    return [int(v) for v in standin.reports(passo="largura")]


@pytest.fixture
def on_page(client, display, standin, user):
    """The client on the width-reporting test page; returns (run, window id)."""
    user.set_start_page("/teste/largura")
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_report(60, passo="largura")
    return run, wid


def zoom_seen(standin, wid_width, zoom):
    """Whether the page has reported the layout width of zoom."""
    expected = int(wid_width / zoom)
    return any(abs(w - expected) <= 1 for w in widths(standin)[-1:])


def wait_zoom(standin, user, zoom, width=1366):
    wait_until(lambda: zoom_seen(standin, width, zoom), 15,
               lambda: "the page at zoom %r; widths %s" % (zoom, widths(standin)))
    assert stored(user)["config"]["zoom"] == zoom, stored(user)


def test_the_window_shows_the_menu_bar(on_page, display, screenshot):
    run, wid = on_page
    labels = wait_until(lambda: len(menus.bar_labels(display, wid)) == 3, 10, "three menu labels")
    assert labels
    screenshot(display, "menu-bar")
    run.stop()


def test_f5_reloads_the_service_page_and_the_loader(on_page, display, standin, client):
    run, wid = on_page
    display.key(wid, "F5")
    wait_until(lambda: len(standin.reports(passo="carga")) == 2, 15, "a second load of the page")
    run.stop()

    # On the loader, F5 loads the loader again, which checks the service again.
    standin.behave("slow 30")
    run = client.start()
    wid = display.wait_window(timeout=60)
    mark = standin.count()
    standin.wait_request("/login", 30)
    display.key(wid, "F5")
    wait_until(lambda: standin.paths().count("/login") >= 2, 15,
               lambda: "a second check from the reloaded loader: %s" % standin.paths(mark))
    standin.behave("normal")
    run.stop()


def test_zoom_keys_change_the_page_persist_and_survive_a_restart(on_page, display, standin, user, client):
    run, wid = on_page
    steps = [("ctrl+plus", 1.1), ("ctrl+equal", 1.2000000000000002), ("ctrl+KP_Add", 1.3000000000000003),
             ("ctrl+minus", 1.2000000000000002), ("ctrl+0", 1.0), ("ctrl+plus", 1.1)]
    for keys, zoom in steps:
        display.key(wid, keys)
        wait_zoom(standin, user, zoom)
    run.stop()
    run = client.start()
    display.wait_window(timeout=60)
    loads = len(standin.reports(passo="carga"))
    wait_until(lambda: len(standin.reports(passo="carga")) > loads - 1 and zoom_seen(standin, 1366, 1.1), 60,
               lambda: "the page at the saved zoom; widths %s" % widths(standin))
    run.stop()


def test_f11_toggles_fullscreen_and_back(on_page, display):
    run, wid = on_page
    display.key(wid, "F11")
    wait_until(lambda: display.is_fullscreen(wid), 10, "fullscreen")
    wait_until(lambda: display.geometry(wid)[2:] == harness.SCREEN, 10, "the window to fill the screen")
    display.key(wid, "F11")
    wait_until(lambda: not display.is_fullscreen(wid), 10, "the window back from fullscreen")
    run.stop()


def test_menu_items_open_status_support_and_the_connection_check(on_page, display, standin):
    run, wid = on_page
    menus.choose(display, wid, 2, 0)  # Ajuda > Status do sistema
    standin.wait_request("/saude", 15)
    mark = standin.count()
    menus.choose(display, wid, 2, 1)  # Ajuda > Suporte
    standin.wait_request("/suporte", 15, mark)
    mark = standin.count()
    menus.choose(display, wid, 0, 2)  # Aplicativo > Verificar conexão: the loader again
    after = standin.wait_request("/login", 15, mark)
    standin.wait_request("/teste/largura", 30, after)
    run.stop()


def test_settings_window_once_and_its_menu_bar_acts_on_the_main_window(on_page, display, standin, user,
                                                                         screenshot):
    run, wid = on_page
    display.key(wid, "ctrl+comma")
    settings = display.wait_window(SETTINGS_TITLE, 30)
    display.key(wid, "ctrl+comma")
    holds_for(lambda: len(display.windows(SETTINGS_TITLE)) == 1, 2,
              lambda: "one settings window (%s)" % display.windows(SETTINGS_TITLE))
    assert display.settled_geometry(settings)[2:] == (560, 660)
    screenshot(display, "settings-window")

    # Zoom from the settings window's own bar zooms the main window.
    display.key(settings, "ctrl+plus")
    wait_zoom(standin, user, 1.1)

    # Ctrl+M there opens the mosaic and brings the minimised main window back.
    display.minimize(wid)
    wait_until(lambda: not display.is_viewable(wid), 10, "the main window minimised")
    mark = standin.count()
    display.key(settings, "ctrl+m")
    standin.wait_request("/mosaico", 15, mark)
    wait_until(lambda: display.is_viewable(wid), 10, "the main window back on screen")
    run.stop()


def test_about_box_reads_five_lines_and_leaves_a_minimised_main_window_alone(client, display, standin, user,
                                                                             session, screenshot):
    user.set_start_page("/teste/largura")
    run = client.start(unset=("NO_AT_BRIDGE",))
    wid = display.wait_window(timeout=60)
    standin.wait_report(60, passo="largura")
    display.key(wid, "ctrl+comma")
    settings = display.wait_window(SETTINGS_TITLE, 30)
    display.minimize(wid)
    wait_until(lambda: not display.is_viewable(wid), 10, "the main window minimised")
    menus.choose(display, settings, 2, 3)  # Ajuda > Sobre o Orvalis
    display.wait_window("Sobre o Orvalis", 15)
    screenshot(display, "about")
    texts = [n["name"] or n["text"] for n in a11y.read(session, a11y.ALERT, ready=lambda t: a11y.nodes(t, "label"))
             if n["role"] == "label"]
    assert "Orvalis\nVersão 0.1.0\n\nCliente desktop do sistema de monitoramento.\n" \
        "Autenticação e dados permanecem no servidor." in texts, texts
    holds_for(lambda: not display.is_viewable(wid), 1, "the main window left minimised")
    run.stop()


def test_ctrl_q_quits_with_0_and_writes_both_files(on_page, display, user):
    run, wid = on_page
    display.key(wid, "ctrl+q")
    assert run.wait_exit() == 0
    assert "config" in stored(user)
    assert "main" in json.loads(user.window_state_file.read_text())
