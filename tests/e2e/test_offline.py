"""Offline and back: a silent service gives the offline panel after about six
seconds, and the window keeps painting while a check waits; "Tentar
novamente" reaches the service once it answers; three failed checks of the
watchdog put the offline page in place, and the offline page returns by
itself. A start page that fails to load (a redirect loop) gives the client's
own error page, never the engine's text."""
import time

from harness import click_primary_button, offline_panel_shown, wait_until


def test_a_silent_service_gives_the_offline_panel_after_six_seconds(client, display, standin, screenshot):
    standin.behave("silent")
    run = client.start()
    login = standin.wait_request("/login", 90)  # a first start on a busy machine is slow
    asked = standin.requests()[login]["accepted"]
    window = display.geometry(display.wait_window(timeout=10))

    def panel_seen():
        looked = time.time()
        return offline_panel_shown(display, window) and looked

    shown = wait_until(panel_seen, 15, "the offline panel", interval=0.2)
    took = shown - asked
    print("offline panel after %.1fs" % took)
    # Measured from the connection's arrival at the stand-in; the panel is
    # looked for by screen captures, which a busy machine slows.
    assert 5.5 <= took < 9, "the check took %.1fs, expected about 6" % took
    screenshot(display, "offline-panel")
    run.stop()


def test_the_window_keeps_painting_while_a_check_waits(client, display, standin):
    # "Tentar novamente" on a page already on screen: its spinner keeps
    # turning while the check waits on a silent service, so the UI thread is
    # free. (At start-up a loaded machine may paint the loader page only
    # after its first check has ended.)
    standin.behave("silent")
    run = client.start()
    window = x, y, w, h = display.geometry(display.wait_window(timeout=30))
    wait_until(lambda: offline_panel_shown(display, window), 30, "the offline panel", interval=0.5)
    mark = standin.count()
    click_primary_button(display, window)
    number = standin.wait_request("/login", 10, after=mark)
    check = standin.requests()[number]["id"]

    def spinner():
        return display.capture((x + w // 2 - 80, y + h // 2 - 80, 160, 160)).pixels

    first = spinner()
    wait_until(lambda: spinner() != first, 3, "the window to repaint", interval=0.1)
    assert check not in standin.abandoned(), "the window did not repaint while the check waited"
    run.stop()


def test_retry_reaches_the_service_once_it_answers(client, display, standin):
    standin.behave("silent")
    run = client.start()
    window = display.geometry(display.wait_window(timeout=30))
    wait_until(lambda: offline_panel_shown(display, window), 30, "the offline panel", interval=0.5)
    standin.behave("normal")
    mark = standin.count()
    click_primary_button(display, window)
    standin.wait_request("/grade", 20, after=mark)
    run.stop()


def test_three_failed_checks_give_the_offline_page_which_returns_by_itself(client, display, standin):
    run = client.start()
    standin.wait_request("/grade", 30)
    mark = standin.count()
    # The watchdog checks every 20 s; three failures put the offline page in
    # place, whose own check then succeeds.
    standin.behave("fail 3")
    standin.wait_request("/grade", 120, after=mark)
    assert standin.paths(mark) == ["/login"] * 4 + ["/grade"]
    run.stop()


def test_a_silent_service_gives_the_offline_page_which_returns_when_asked(client, display, standin, screenshot):
    run = client.start()
    standin.wait_request("/grade", 30)
    window = display.geometry(display.wait_window(timeout=10))
    mark = standin.count()
    standin.behave("silent")
    # Three checks of the watchdog and then the offline page's own check, all
    # unanswered; once the client has given up on every one of them, the page
    # shows its panel and takes a retry.
    def offline_page_idle():
        checks = [r for r in standin.requests(mark) if r["path"] == "/login"]
        abandoned = standin.abandoned()
        return (len(checks) >= 4 and all(r["id"] in abandoned for r in checks)
                and offline_panel_shown(display, window))

    wait_until(offline_page_idle, 120,
               lambda: "the offline page after four abandoned checks; requests: %s" % standin.paths(mark),
               interval=0.5)
    screenshot(display, "offline-page")
    standin.behave("normal")
    mark = standin.count()
    click_primary_button(display, window)
    standin.wait_request("/grade", 20, after=mark)
    run.stop()


def test_a_start_page_that_redirects_in_a_loop_gives_the_error_page(client, user, display, standin, screenshot):
    user.set_start_page("/teste/laco")
    run = client.start()
    standin.wait_request("/teste/laco", 60)

    # The client's page with its "Tentar novamente" button (the engine's own
    # page has nothing of the brand's violet).
    window = display.geometry(display.wait_window(timeout=60))
    wait_until(lambda: offline_panel_shown(display, window), 60, "the error page's panel", interval=0.5)
    screenshot(display, "error-page")
    # The page does not ask for the failing page again by itself at once.
    asked = standin.paths().count("/teste/laco")
    time.sleep(5)
    assert standin.paths().count("/teste/laco") == asked
    # "Tentar novamente" runs the loader's way again: a check, then the page.
    mark = standin.count()
    click_primary_button(display, window)
    standin.wait_request("/teste/laco", 30, after=mark)
    assert standin.paths(mark)[0] == "/login"
    run.stop()
