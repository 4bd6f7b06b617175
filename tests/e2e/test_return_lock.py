"""The lock on return from the tray: with "Bloquear ao retornar da bandeja"
on, the main window that comes back from hidden has ended the service
session and appears only once the sign-in page has loaded; a window only
minimised, or the setting off, comes back as it was, signed in."""
import json

import pytest

import a11y
from harness import headers, holds_for, wait_until
from panel import Panel
from xstate import wm_state

MAIN_TITLE = "Orvalis"


@pytest.fixture
def panel(session, bus):
    return Panel(session)


def from_the_page(request):
    """A request of the web view (the connection check sends no user agent)."""
    return "user-agent" in headers(request)


def signed_in(request):
    return "sessao=" in headers(request).get("cookie", "")


def page_request(standin, path, after, timeout=20):
    """The first request of the web view for path after the first after ones."""
    def find():
        return next((r for r in standin.requests(after) if r["path"] == path and from_the_page(r)), None)
    return wait_until(find, timeout, lambda: "the page asking for %s; got %s" % (path, standin.paths(after)))


def shows(session, text):
    """Waits until the main window's page shows text."""
    a11y.read(session, MAIN_TITLE, ready=lambda tree: any(text in (n["text"] or n["name"] or "") for n in tree))


@pytest.mark.parametrize("lock, away", [
    (True, "tray"),
    (False, "tray"),
    (True, "minimised"),
], ids=["lock-hidden", "no-lock-hidden", "lock-minimised"])
def test_a_return_from_the_tray_signs_out_only_with_the_lock(client, display, panel, session, standin,
                                                              user, lock, away):
    user.write_settings(json.dumps({"tray_hint": True, "config": {
        "pagina_inicial": "/teste/entrar", "bloquear_retorno": lock}}))
    run = client.start(unset=("NO_AT_BRIDGE",))  # the page read as a screen reader reads it
    wid = display.wait_window(timeout=60)
    item = panel.wait_item()
    entered = standin.wait_request("/teste/entrar", 60)
    wait_until(lambda: any(signed_in(r) for r in standin.requests(entered)), 20,
               "a request carrying the sign-in cookie")
    shows(session, "sessão aberta")

    if away == "tray":
        display.close_window(wid)
        wait_until(lambda: wm_state(display, wid) == "withdrawn", 10, "the window in the tray")
    else:
        display.minimize(wid)
        wait_until(lambda: wm_state(display, wid) == "iconic", 10, "the window minimised")
    locked = lock and away == "tray"
    mark = standin.count()
    if locked:
        standin.behave("slow 4")  # the sign-in page takes its time
    item.activate()
    if locked:
        page_request(standin, "/login", mark)
        holds_for(lambda: not display.is_viewable(wid), 2, "the window away until its sign-in page")
    wait_until(lambda: display.is_viewable(wid), 20, "the window back")
    standin.behave("normal")

    if locked:
        login = page_request(standin, "/login", mark)
        assert not signed_in(login), login
        shows(session, "Entre com sua conta.")
    else:
        shows(session, "sessão aberta")
        assert not [r for r in standin.requests(mark) if r["path"] == "/login" and from_the_page(r)]
    # The session as the service sees it on the next page.
    mark = standin.count()
    item.click("Abrir mosaico")
    mosaic = page_request(standin, "/mosaico", mark)
    assert signed_in(mosaic) is not locked, mosaic
    run.stop()
