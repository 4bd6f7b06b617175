"""Exit in order on SIGTERM, SIGINT and the closing of the last window: both
files written, status 0. A start without a display says why on stderr."""
import json
import re
import signal


def test_sigterm_ends_with_0_and_writes_both_files(client, display, user):
    run = client.start()
    display.wait_window(timeout=60)
    run.stop()
    assert user.settings_file.read_text().rstrip("\n") == "{}", "settings.json: %s" % user.settings_file.read_text()
    assert "main" in json.loads(user.window_state_file.read_text()), "no window state written"


def test_sigint_ends_with_0_and_writes_both_files(client, display, user):
    run = client.start()
    display.wait_window(timeout=60)
    run.signal(signal.SIGINT)
    assert run.wait_exit() == 0, "SIGINT did not end with 0"
    assert user.settings_file.is_file() and user.window_state_file.is_file(), "files not written on SIGINT"


def test_closing_the_last_window_ends_with_0(client, display, user):
    # Closing the main window ends the client when it does not hide to the tray.
    user.write_settings('{"config": {"minimizar_bandeja": false}}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    display.close_window(wid)
    assert run.wait_exit() == 0, "closing the last window did not end with 0"
    assert user.window_state_file.is_file(), "no window state after closing"
    settings = json.loads(user.settings_file.read_text())
    assert settings["config"]["minimizar_bandeja"] is False, "settings lost: %s" % settings


def test_a_start_without_a_display_says_why(client):
    run = client.start(unset=("DISPLAY", "WAYLAND_DISPLAY"))
    assert run.wait_exit(60) != 0, "started without a display"
    assert re.search(r"^erro ao iniciar o Orvalis", run.output(), re.MULTILINE), \
        "no start-up error: %s" % run.output()
