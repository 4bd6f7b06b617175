"""The road from start to service: the loader page checks "/login" and
replaces itself with the stored start page; --minimized comes back on screen
when the loader moves on."""
import pytest

from harness import headers


def test_loader_checks_login_then_opens_the_service(client, display, standin, screenshot):
    run = client.start()
    login = standin.wait_request("/login", 30)
    standin.wait_request("/grade", 30, after=login + 1)
    sent = headers(standin.requests()[login])
    assert sent.get("accept") == "*/*", sent
    assert "user-agent" not in sent and "cookie" not in sent, sent
    wid = display.wait_window(timeout=10)
    x, y, w, h = display.geometry(wid)
    display.wait_pixel(x + w - 30, y + h - 30, "#2d4a6b", 20)  # the colour of /grade
    screenshot(display, "service")
    run.stop()


@pytest.mark.parametrize("stored, opened", [
    ("/mosaico", "/mosaico"),
    ("/grade?x=1", "/grade"),  # a start page with a query falls back to the default
], ids=["stored", "with-a-query"])
def test_the_stored_start_page(client, display, standin, user, stored, opened):
    user.set_start_page(stored)
    run = client.start()
    standin.wait_request(opened, 30)
    run.stop()


def test_minimized_comes_back_on_screen_with_the_service(client, display, standin):
    # Every answer of the service comes 4 s late, the start page's too, and
    # the window comes on screen only with that answer: the window is made
    # and looked at meanwhile. The check is sent as the client starts, so on
    # a busy machine the window may be made after the check has answered:
    # it must be off screen all the same.
    standin.behave("slow 4")
    run = client.start("--minimized")
    login = standin.wait_request("/login", 30)
    display.wait_hidden_window(timeout=30)
    standin.behave("normal")
    standin.wait_request("/grade", 30, after=login + 1)
    display.wait_window(timeout=30)
    run.stop()
