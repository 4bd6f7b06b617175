"""The settings window as a user meets it: its size, the stored values in
its form, saving a change that takes effect at once, start with the system,
clearing the session, and reopening it. The form is read and driven through
the accessibility bus, as a screen reader would."""
import json
import re

import pytest

import a11y
from harness import MAIN_TITLE, headers, holds_for, wait_until

TITLE = "Configurações — Orvalis"
SWITCHES = ["iniciar_com_windows", "minimizar_bandeja", "bloquear_retorno", "som_alarme"]


def stored(user):
    return json.loads(user.settings_file.read_text())["config"]


def form(session):
    """The settings page's tree, once its form is filled."""
    return a11y.read(session, TITLE, ready=lambda tree: a11y.nodes(tree, "push button", "Salvar"))


def switches(tree):
    return dict(zip(SWITCHES, ["checked" in n["states"] for n in a11y.nodes(tree, "check box")]))


def chosen(tree):
    """The chosen item of each list, in page order (None: no choice shown)."""
    lists = []
    for i, node in enumerate(tree):
        if node["role"] == "combo box":
            items = [n for n in tree[i + 1:i + 9] if n["role"] == "menu item"]
            lists.append(next((n["name"] for n in items if "selected" in n["states"]), None))
    return lists


def popups(display):
    """Ids of the popup windows on screen (mapped, override-redirect): a
    list's menu when it is open."""
    found = []
    for wid in re.findall(r"^\s*(0x[0-9a-f]+)", display.session.run("xwininfo", "-root", "-children"), re.MULTILINE):
        info = display.session.run("xwininfo", "-id", wid, check=False)
        if "Override Redirect State: yes" in info and "Map State: IsViewable" in info:
            found.append(wid)
    return found


def click(display, window, node):
    """Clicks a node of window's page, with the window in front. (On Wayland
    the accessibility bus places nodes within their window, which cannot
    know where it stands.)"""
    display.focus(window)
    x, y = a11y.centre(node)
    if display.kind == "wayland":
        left, top, _, _ = display.geometry(window)
        x, y = x + left, y + top
    display.click(x, y)


@pytest.fixture
def opened(session, client, display, standin, user):
    """Starts the client with the accessibility bridge on, opens the
    settings window with Ctrl+comma; returns (run, main id, settings id)."""
    def start():
        run = client.start(unset=("NO_AT_BRIDGE",))
        main = display.wait_window(timeout=60)
        # The service's page brings the main window forward when it comes:
        # open the settings window after that.
        page = json.loads(user.settings_file.read_text())["config"].get("pagina_inicial", "/grade") \
            if user.settings_file.exists() else "/grade"
        standin.wait_request(page, 60)
        # The page in the main window (the stand-in titles each of its pages
        # "<title> — Serviço de teste"), and the window in front.
        a11y.read(session, MAIN_TITLE, ready=lambda tree: any(
            n["role"] == "document web" and n["name"].endswith(" — Serviço de teste") for n in tree), timeout=60)
        wait_until(lambda: display.active_window() == main, 10, "the main window in front")
        display.key(main, "ctrl+comma")
        return run, main, display.wait_window(TITLE, 30)
    return start


def test_opens_at_its_size_cannot_be_resized_and_shows_the_stored_values(opened, session, display, user):
    user.write_settings(json.dumps({"config": {
        "iniciar_com_windows": True, "minimizar_bandeja": False, "som_alarme": True,
        "pagina_inicial": "/alarmes", "zoom": 1.25}}))
    run, main, settings = opened()
    assert display.settled_geometry(settings)[2:] == (560, 660)
    size = lambda: display.geometry(settings)[2:]  # noqa: E731
    if display.kind == "wayland":
        # What the window keeps is what it draws in the compositor's frame,
        # seen with nothing behind it.
        display.minimize(main)
        size = lambda: display.drawn(settings)[2:]  # noqa: E731
    display.resize(settings, 800, 800)
    holds_for(lambda: size() == (560, 660), 2, lambda: "the window at 560x660 (it is %dx%d)" % size())
    tree = form(session)
    assert switches(tree) == {"iniciar_com_windows": True, "minimizar_bandeja": False,
                              "bloquear_retorno": False, "som_alarme": True}
    assert chosen(tree) == ["Alarmes", "125%"]
    run.stop()


ROW_TITLES = ["Iniciar com o sistema", "Minimizar para a bandeja", "Bloquear ao retornar da bandeja",
              "Som de alarme"]
# What Tab reaches, in order: the four switches, each time input's two
# fields (named by the engine), the two lists, the three buttons.
TAB_ORDER = [("check box", title) for title in ROW_TITLES] + [("spin button", None)] * 4 + [
    ("combo box", "Página inicial"), ("combo box", "Zoom padrão"),
    ("push button", "Salvar"), ("push button", "Restaurar padrões"), ("push button", "Limpar dados de sessão")]


def inside(node, outer):
    x, y, w, h = node["box"]
    ox, oy, ow, oh = outer["box"]
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def test_the_page_fits_its_window_names_every_control_and_tabs_through_them_in_order(opened, session, display,
                                                                                     user, screenshot):
    user.write_settings(json.dumps({"config": {"silencio_inicio": "", "silencio_fim": "12:30"}}))
    run, main, settings = opened()
    tree = form(session)
    screenshot(display, "settings-window")
    # No scrolling: the document is no taller than the view that shows it.
    [view] = a11y.nodes(tree, "scroll pane")
    [document] = a11y.nodes(tree, "document web")
    assert document["box"][3] <= view["box"][3], "the page is %dpx tall in a %dpx view" % (
        document["box"][3], view["box"][3])
    assert not [n for n in tree if n["role"] == "scroll bar" and "showing" in n["states"]]

    # Each switch by its row's title; every control has a name.
    assert [n["name"] for n in a11y.nodes(tree, "check box")] == ROW_TITLES
    assert [n["name"] for n in a11y.nodes(tree, "entry")] == ["Início do horário silencioso",
                                                              "Fim do horário silencioso"]
    assert [n["name"] for n in a11y.nodes(tree, "combo box")] == ["Página inicial", "Zoom padrão"]
    controls = [n for n in tree if n["role"] in ("check box", "entry", "spin button", "combo box", "push button")]
    assert all(n["name"] for n in controls), [n for n in controls if not n["name"]]
    # The window's menu bar too: each menu and item by its text.
    bar = [n for n in tree if n["role"] in ("menu", "menu item") and n["depth"] <= 4]
    assert [n["name"] for n in bar if n["role"] == "menu"] == ["Aplicativo", "Visualização", "Ajuda"], bar
    assert all(n["name"] for n in bar), bar

    # The empty start of the quiet hours shows "--:--"; the set end, its time.
    start, end = a11y.nodes(tree, "entry")
    blank = [n for n in tree if n["text"] == "--:--"]
    assert len(blank) == 1 and inside(blank[0], start), (blank, start)
    assert [n["text"] for n in tree if n["role"] == "spin button" and inside(n, end)] == ["12", "30"]

    # The keyboard alone reaches every control, in the page's order.
    display.focus(settings)
    reached = []
    for _ in TAB_ORDER:
        display.key(settings, "Tab")
        count = len(reached)

        def focused():
            """The focused control once it is another than before."""
            found = [(n, (n["role"], None if n["role"] == "spin button" else n["name"]))
                     for n in a11y.read(session, TITLE)
                     if "focused" in n["states"] and n["role"] not in ("scroll pane", "document web")]
            if not found or (reached and found[-1][0]["box"] == reached[-1][0]["box"]):
                return None
            return found[-1]
        reached.append(wait_until(focused, 10, lambda: "the focus to move on from %s" % reached[count - 1:count]))
    assert [seen for _, seen in reached] == TAB_ORDER
    run.stop()


def test_saving_a_switch_writes_the_file_and_takes_effect_at_once(opened, session, display, user, screenshot):
    run, main, settings = opened()
    tree = form(session)
    click(display, settings, a11y.nodes(tree, "check box")[1])  # Minimizar para a bandeja
    click(display, settings, a11y.nodes(tree, "push button", "Salvar")[0])
    screenshot(display, "settings-saved")
    wait_until(lambda: user.settings_file.exists() and stored(user)["minimizar_bandeja"] is False, 10,
               "minimizar_bandeja false in settings.json")
    # Off: closing the main window closes it for good; the settings window
    # keeps the client running until it closes too.
    display.close_window(main)
    wait_until(lambda: not display.windows(), 10, "the main window gone")
    assert run.alive()
    display.close_window(settings)
    assert run.wait_exit() == 0


@pytest.mark.x11_only("the list's menu is a popup, which the compositor's tree does not show")
def test_zoom_saved_in_the_form_zooms_the_main_window_and_survives_a_restart(opened, session, display, standin,
                                                                              user, client):
    user.set_start_page("/teste/largura")
    run, main, settings = opened()
    standin.wait_report(60, passo="largura")
    tree = form(session)
    zoom_list = a11y.nodes(tree, "combo box")[1]
    before = popups(display)
    click(display, settings, zoom_list)
    # The list's menu opens on the chosen item, 100%.
    wait_until(lambda: set(popups(display)) - set(before), 10, "the zoom list's menu open")
    display.session.run("xdotool", "key", "Down", "Down", "Return")
    click(display, settings, a11y.nodes(tree, "push button", "Salvar")[0])

    def width():
        values = standin.reports(passo="largura")
        return int(values[-1]) if values else 0

    wait_until(lambda: abs(width() - 1366 / 1.25) <= 1, 15, lambda: "the page at 125%%: width %d" % width())
    assert stored(user)["zoom"] == 1.25
    run.stop()
    # The form saved the start page it showed (none: the test page is not a
    # choice, so the service's default); point it at the test page again.
    record = json.loads(user.settings_file.read_text())
    assert record["config"]["pagina_inicial"] == "/grade"
    record["config"]["pagina_inicial"] = "/teste/largura"
    user.write_settings(json.dumps(record))
    loads = len(standin.reports(passo="carga"))
    run = client.start()
    display.wait_window(timeout=60)
    wait_until(lambda: len(standin.reports(passo="carga")) > loads, 60, "the page loaded again")
    wait_until(lambda: abs(width() - 1366 / 1.25) <= 1, 15, lambda: "the page at 125%% after a restart: %d" % width())
    run.stop()


def test_start_with_the_system_writes_and_removes_the_autostart_entry(opened, session, display, user):
    entry = user.config / "autostart" / "br.com.orvalis.desktop.desktop"
    run, main, settings = opened()
    for on in (True, False):
        tree = form(session)
        click(display, settings, a11y.nodes(tree, "check box")[0])
        click(display, settings, a11y.nodes(tree, "push button", "Salvar")[0])
        wait_until(lambda: entry.exists() is on, 10, "the autostart entry %s" % ("written" if on else "removed"))
        if on:
            assert "--minimized" in entry.read_text()
    run.stop()


def test_clearing_the_session_signs_the_user_out(opened, session, display, standin, user):
    user.set_start_page("/teste/entrar")  # the page sets the sign-in cookie
    run, main, settings = opened()
    entered = standin.wait_request("/teste/entrar", 60)
    wait_until(lambda: any("sessao=" in headers(r).get("cookie", "") for r in standin.requests(entered)),
               20, "a request carrying the sign-in cookie")
    tree = form(session)
    mark = standin.count()
    click(display, settings, a11y.nodes(tree, "push button", "Limpar dados de sessão")[0])
    login = standin.wait_request("/login", 20, mark)
    request = standin.requests(login)[0]
    assert "sessao=" not in headers(request).get("cookie", ""), request
    run.stop()


def test_reopening_shows_the_stored_values_not_unsaved_edits(opened, session, display, user):
    run, main, settings = opened()
    tree = form(session)
    click(display, settings, a11y.nodes(tree, "check box")[2])  # Bloquear ao retornar, not saved
    display.close_window(settings)
    wait_until(lambda: not display.windows(TITLE), 10, "the settings window closed")
    display.key(main, "ctrl+comma")
    display.wait_window(TITLE, 30)
    assert switches(form(session))["bloquear_retorno"] is False
    run.stop()
