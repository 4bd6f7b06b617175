"""The demo that scripts/run.sh starts (demo.py, the client on the stand-in's
mosaic under Xvfb): ended by a signal, as a closed terminal or a process
manager ends it, it leaves no process of its own running, as after Ctrl-C."""
import os
import signal
import subprocess
from pathlib import Path

import pytest

from harness import E2E_DIR, env_value, wait_until


def processes():
    """pid -> (parent, start time, command line, environment) of every
    process still readable."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z":  # a zombie has ended already
            found[int(entry)] = (int(fields[1]), fields[19], command, environment)
    return found


def demo_processes(demo_pid, home, seen=None):
    """The demo's processes: its descendants, those with its user's home in
    their environment, and those of seen (pid -> start time) still there."""
    table = processes()
    marker = b"HOME=" + str(home).encode()

    def descends(pid):
        while pid > 1:
            pid = table[pid][0] if pid in table else 0
            if pid == demo_pid:
                return True
        return False

    return {pid: (start, command) for pid, (_, start, command, environment) in table.items()
            if descends(pid) or marker in environment or (seen and seen.get(pid, (None,))[0] == start)}


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_the_demo_ends_all_it_started_on_a_signal(tmp_path, number):
    # On no display, as from a console or a service manager.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    demo = subprocess.Popen(["/usr/bin/python3", str(E2E_DIR / "demo.py"), env_value("ORVALIS_CLIENT"),
                             str(tmp_path / "screenshots")],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    home = running = None
    try:
        output = []
        while not any(line.startswith("no display:") for line in output):
            line = demo.stdout.readline()
            assert line, "the demo ended before it ran the client: %s" % "".join(output)
            output.append(line)
        # "stand-in of https://... (requests: SESSION/requests.jsonl)"
        requests = Path(next(line for line in output if line.startswith("stand-in of "))
                        .rsplit("(requests: ", 1)[1].rstrip(")\n"))
        home = requests.parent / "home"
        wait_until(lambda: "/mosaico" in requests.read_text(), 60, "the client on the mosaic")
        running = demo_processes(demo.pid, home)
        for part in ("Xvfb", "openbox", "dbus-daemon", "standin.py", env_value("ORVALIS_CLIENT"), "WebKitWebProcess"):
            assert any(part in command for _, command in running.values()), \
                "no %s among the demo's processes: %s" % (part, running)

        demo.send_signal(number)
        status = demo.wait(timeout=60)
        assert status == 0, "the demo ended with %d: %s%s" % (status, "".join(output), demo.stdout.read())
        # Its last processes may take a moment to leave /proc.
        wait_until(lambda: not demo_processes(demo.pid, home, running), 10,
                   lambda: "the demo's processes to end; running: %s" % demo_processes(demo.pid, home, running))
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        if home is not None:  # what a failing demo left behind
            for pid in demo_processes(demo.pid, home, running):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
