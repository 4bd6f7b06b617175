"""One instance per user: a later launch brings the first one's window to the
front (on Wayland with the launcher's activation token) and ends with 0; a killed instance does not block the next start; two
launches at the same moment leave one."""
import signal

import pytest

from harness import console_page_shown, holds_for, wait_until


@pytest.mark.parametrize("first_state, later_args", [
    ("hidden", []),                    # started with --minimized, never shown
    ("minimised", ["--minimized"]),    # shown, then minimised by the user
], ids=["hidden", "minimised"])
def test_later_launch_brings_the_running_window_forward(client, display, standin, hiding_place, first_state,
                                                       later_args):
    if first_state == "hidden":
        first = client.start("--minimized")
        wid = display.wait_hidden_window(timeout=60)
    else:
        first = client.start()
        wid = display.wait_window(timeout=60)
        # Once on the start page: the way there from the loader brings the
        # window back, and would undo an earlier minimise.
        standin.wait_request("/grade", 60)
        wait_until(lambda: console_page_shown(display, wid), 30, "the start page on screen")
        display.minimize(wid)
        wait_until(lambda: not display.is_viewable(wid), 10, "the window to minimise")

    later = client.start(*later_args, extra=display.launcher_env())
    status = later.wait_exit(15)
    assert status == 0, "the later launch %s ended with %d" % (later_args, status)
    display.wait_window(timeout=10)
    assert display.windows() == [wid], "a second window appeared: %s" % display.windows()
    assert first.alive(), "the first instance ended"
    wait_until(lambda: display.active_window() == wid, 5,
               lambda: "the window to be focused (active: %s)" % display.active_window())
    first.stop()


def test_a_killed_instance_does_not_block_the_next_start(client, display, hiding_place):
    first = client.start("--minimized")
    display.wait_hidden_window(timeout=60)  # it holds the lock by now
    first.signal(signal.SIGKILL)
    first.wait_exit(10)
    run = client.start()
    display.wait_window(timeout=60)
    run.stop()


def test_two_simultaneous_launches_leave_one(client, display):
    runs = [client.start(), client.start()]
    display.wait_window(timeout=60)
    wait_until(lambda: sum(run.alive() for run in runs) == 1, 20,
               lambda: "one instance to remain; %d running" % sum(run.alive() for run in runs))
    # No second instance or window may come up afterwards.
    holds_for(lambda: sum(run.alive() for run in runs) == 1 and len(display.windows()) == 1, 3,
              lambda: "one instance and one window (%d running, windows %s)"
              % (sum(run.alive() for run in runs), display.windows()))
