"""The support information as an operator uses it: "Informações de suporte"
in the Help menu opens one page of the client with every item, read through
the accessibility bus as a screen reader does; the keyboard reaches its two
buttons in order; "Copiar" puts the whole text on the clipboard, and "Abrir
pasta de registros" hands the log folder to the desktop's handler."""
import pytest

import a11y
import menus
from harness import UrlRecorder, wait_until

TITLE = "Informações de suporte — Orvalis"


def page(session):
    """The support page's tree once its information has come."""
    return a11y.read(session, TITLE, ready=lambda tree: any(
        "início: Orvalis" in (n["text"] or "") for n in tree), timeout=30)


def texts(tree):
    return [t for n in tree for t in (n["name"], n["text"]) if t]


def focused(session):
    found = [n for n in a11y.read(session, TITLE) if "focused" in n["states"]]
    return (found[-1]["role"], found[-1]["name"]) if found else None


@pytest.fixture
def opened(session, client, display, standin, user):
    """The client on the service with the accessibility bridge on, the
    support window opened from the menu; returns (run, support window id)."""
    recorder = UrlRecorder(session, types=("inode/directory",))
    run = client.start(unset=("NO_AT_BRIDGE",))
    main = display.wait_window(timeout=60)
    standin.wait_request("/grade", 60)
    wait_until(lambda: display.active_window() == main, 20, "the main window in front")
    menus.choose(display, main, 2, 2)  # Ajuda > Informações de suporte
    return run, display.wait_window(TITLE, 30), recorder


def test_every_item_is_on_the_page_and_copiar_puts_the_text_on_the_clipboard(
        opened, session, display, user, screenshot):
    run, window, _ = opened
    tree = page(session)
    shown = texts(tree)
    screenshot(display, "support-page")
    for label, value in [("Versão", "0.1.0"), ("Serviço", "servico.orvalis.test"),
                         ("Área isolada do conteúdo web", "ligada"),
                         ("Pasta de registros", str(user.log_folder))]:
        assert label in shown and value in shown, (label, value, shown)
    for label in ("Plataforma", "Motor web", "Última verificação com sucesso", "Última falha"):
        assert label in shown, (label, shown)
    assert any(t.startswith("Linux ") for t in shown), shown
    assert any(t.startswith("WebKitGTK ") for t in shown), shown
    assert "Nenhuma política em vigor." in shown, shown
    for name in ("iniciar_com_windows", "minimizar_bandeja", "bloquear_retorno", "som_alarme",
                 "silencio_inicio", "silencio_fim", "pagina_inicial", "zoom"):
        assert name in shown, (name, shown)
    log = next(t for t in shown if "início: Orvalis" in t)
    assert "verificação de conexão: o serviço responde" in log, log

    # The keyboard alone: Tab reaches "Copiar" first, then the folder's
    # button, then the log's text; Space on "Copiar" copies.
    for expected in ("Copiar", "Abrir pasta de registros", "Registro (últimas 50 linhas)"):
        display.key(window, "Tab")
        wait_until(lambda: focused(session) and focused(session)[1] == expected, 10,
                   lambda: "%s focused (%s)" % (expected, focused(session)))
    screenshot(display, "support-page-log")
    display.key(window, "shift+Tab")
    display.key(window, "shift+Tab")
    wait_until(lambda: focused(session) == ("push button", "Copiar"), 10,
               lambda: "Copiar focused again (%s)" % (focused(session),))
    display.key(window, "space")
    wait_until(lambda: "Informações copiadas para a área de transferência." in texts(a11y.read(session, TITLE)),
               10, "the status line")
    copied = session.run("xclip", "-o", "-selection", "clipboard")
    assert copied.startswith("Informações de suporte — Orvalis\nVersão: 0.1.0\n"), copied
    for line in ("Serviço: servico.orvalis.test", "Área isolada do conteúdo web: ligada",
                 "Pasta de registros: %s" % user.log_folder, "Políticas em vigor:\n  nenhuma",
                 "  pagina_inicial: /grade", "Registro (últimas 50 linhas):"):
        assert line in copied, (line, copied)
    assert "verificação de conexão: o serviço responde" in copied, copied
    run.stop()


def test_abrir_pasta_de_registros_hands_the_log_folder_to_the_desktop(opened, session, display, user):
    run, window, recorder = opened
    tree = page(session)
    node = a11y.nodes(tree, "push button", "Abrir pasta de registros")[0]
    display.focus(window)
    display.click(*a11y.centre(node))
    wait_until(lambda: recorder.handled(), 15, "the folder at the default handler")
    assert recorder.handled()[0] in (str(user.log_folder), user.log_folder.as_uri()), recorder.handled()
    wait_until(lambda: "Pasta de registros aberta." in texts(a11y.read(session, TITLE)), 10, "the status line")
    run.stop()
