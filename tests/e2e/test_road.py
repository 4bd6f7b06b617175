"""The road from start to service: the loader page checks "/login" and
replaces itself with the stored start page."""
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
