"""The main window's page comes back by itself when its web process dies:
the loader page (the offline page after a third loss within ten minutes)
brings the service back."""
import os
import signal


def web_processes(run):
    """The pids of the client's web content processes."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == run.pid and name.startswith("WebKitWebProc"):
            found.append(int(entry))
    return found


def signal_web_processes(run, number):
    pids = web_processes(run)
    assert pids, "the client has no web process"
    for pid in pids:
        os.kill(pid, number)
    return pids


def back_on_the_service(standin, mark, timeout=30):
    """Waits for the loader's check and then the start page, after request mark."""
    standin.wait_request("/grade", timeout, after=standin.wait_request("/login", timeout, after=mark))


def test_a_killed_web_process_brings_the_service_back_each_time(client, display, standin):
    # The third loss within ten minutes puts the offline page in place
    # instead of the loader; with the service answering, that page's own
    # check brings the service back just the same.
    run = client.start()
    standin.wait_request("/grade", 30)
    for _ in range(3):
        mark = standin.count()
        signal_web_processes(run, signal.SIGKILL)
        back_on_the_service(standin, mark)
    assert run.alive()
    run.stop()


def test_a_page_frozen_past_the_limit_is_ended_and_the_service_comes_back(client, display, standin):
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_request("/grade", 30)
    mark = standin.count()
    frozen = signal_web_processes(run, signal.SIGSTOP)
    try:
        # The engine notices a page that stops answering when it waits on
        # one: a key press makes it wait.
        display.key(wid, "Tab")
        back_on_the_service(standin, mark, timeout=60)
    finally:
        for pid in frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    assert run.alive()
    run.stop()
