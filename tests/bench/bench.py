#!/usr/bin/python3
"""Performance bench of the client beside its floor and Chromium in app mode,
under Xvfb inside the end-to-end sandbox:

    python3 tests/bench/bench.py --build BUILD_DIR [--rounds N] [--mosaic-seconds S]

BUILD_DIR is a configured build with the tests on and the targets
orvalis-test-client and orvalis-floor built (a Release build for figures that
mean anything; its ORVALIS_ACCELERATION sets the policy of both). The three
programs are:

  client    the client as the end-to-end tests run it
  floor     tests/bench/floor.cpp: a bare GTK + WebKitGTK window that shows
            the same loader through the same private scheme, then the same
            service page, with the same acceleration policy
  chromium  Debian's Chromium in app mode on the same service page (it skips
            certificate checks, since its NSS store does not see the
            sandbox's test CA, which can only make it faster)

Each round launches every program twice, in an order that turns from round
to round, each launch with a fresh user, display, session bus and stand-in:

  start-up, on the start page "/grade":
    loader    launch -> the loader's background seen on the X server
              (client and floor; a loader never seen before the page is
              left out)
    service   launch -> the start page's colour seen on the X server
    pss, rss  of the whole process tree, summed, 5 s after the page is seen
    idle      share of a core the tree takes on that static page over
              --idle-seconds after that
  mosaic, on "/mosaico" (16 cameras, Motion JPEG at 10 frames per second):
    cpu       CPU seconds of the process tree plus the X server over
              --mosaic-seconds, from 5 s after the mosaic is seen (a program
              can move its painting into the X server); "xcpu" is the X
              server's part of it, and the tree's part is printed per
              process kind
    frames    frames the stand-in wrote per camera over the same window
              (median over the cameras; its writes block, so a program that
              does not take the frames gets fewer)
    hidden, minimised
              share of a core the tree takes over --hidden-seconds with the
              window hidden, then minimised, still on the mosaic; the
              client's window is closed to its tray (a panel stand-in shows
              it), the others' windows are unmapped, which is what hiding a
              window does on X11; "hidden_frames" are the frames per camera
              the stand-in wrote meanwhile (the streams stay open)

--long-run S (not part of the rounds) runs the client alone on the mosaic
for S seconds and prints the tree's RSS every --long-run-step seconds (ten
minutes by default) per process kind, the web process's split by kind of
mapping, and the growth after the first ten minutes extrapolated to a day;
--long-run-program floor runs the floor instead, to tell the engine's part.

It prints every launch's figures, then per figure the medians and the
medians of the paired ratios client/floor and client/chromium, and the goals
met or not. It fails only when a launch fails (a page never seen, a program
that ends), never on slow figures.
"""
import argparse
import json
import os
import re
import ssl
import statistics
import sys
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "e2e"
sys.path.insert(0, str(E2E))

PROGRAMS = ("client", "floor", "chromium")
LOADER_COLOUR = "#f4f3f7"
START_PAGE, START_COLOUR = "/grade", "#2d4a6b"  # the stand-in's colours of its pages
MOSAIC_PAGE, MOSAIC_COLOUR = "/mosaico", "#3b5e3b"
SEEN_PIXELS = 20000
STEADY_SECONDS = 5
SETTLE_SECONDS = 5  # after closing or minimising the window, before measuring
WINDOW = (1366, 768)  # the client's main window

# Goals, as ratios of the medians of paired ratios: (figure, against, at most).
GOALS = (("service", "floor", 1.00), ("service", "chromium", 0.80),
         ("pss", "floor", 1.05), ("pss", "chromium", 0.75),
         ("cpu", "chromium", 0.70))
# Goals as shares of a core of the client alone: (figure, at most).
SHARE_GOALS = (("hidden", 0.05), ("idle", 0.015))


def cache_value(build, name):
    text = (build / "CMakeCache.txt").read_text()
    match = re.search(r"^%s:[A-Z]+=(.*)$" % name, text, re.MULTILINE)
    return match.group(1) if match else None


def enter_sandbox(build):
    if os.environ.get("ORVALIS_E2E_SANDBOX") == "1":
        return
    os.environ["ORVALIS_SERVICE_HOST"] = cache_value(build, "ORVALIS_SERVICE_HOST")
    os.environ["ORVALIS_TEST_CA_DIR"] = str(build / "test-ca")
    os.execv("/usr/bin/python3", ["/usr/bin/python3", str(E2E / "sandbox.py"), "/usr/bin/python3",
                                  os.path.abspath(__file__), *sys.argv[1:]])


def processes():
    """{pid: (parent pid, CPU seconds)} of every process, the CPU time
    including that of its children already waited for."""
    ticks = os.sysconf("SC_CLK_TCK")
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc/%s/stat" % entry).read_text()
            except OSError:
                continue
            fields = stat.rsplit(")", 1)[1].split()
            # From field 3 (state) on: ppid, then utime, stime, cutime and cstime at 11 to 14.
            found[int(entry)] = (int(fields[1]), sum(int(v) for v in fields[11:15]) / ticks)
    return found


def tree(root, table=None):
    """The pid and its descendants."""
    table = processes() if table is None else table
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_times(root, extra=()):
    """{pid: CPU seconds} over the tree and the extra pids."""
    table = processes()
    return {pid: table[pid][1] for pid in [*tree(root, table), *extra] if pid in table}


def kind(pid):
    """What a process of a tree is, for the breakdown: its command name."""
    try:
        return Path("/proc/%d/comm" % pid).read_text().strip()
    except OSError:
        return "?"


class CpuWindow:
    """CPU seconds of a tree (and of extra pids) between two readings."""

    def __init__(self, root, extra=()):
        self.root, self.extra = root, tuple(extra)
        self.kinds = {}
        self.before = self._read()
        self.started = time.monotonic()

    def _read(self):
        times = cpu_times(self.root, self.extra)
        for pid in times:
            self.kinds.setdefault(pid, kind(pid))
        return times

    def end(self):
        """(seconds of wall time, {pid: CPU seconds}) since the start."""
        after = self._read()
        wall = time.monotonic() - self.started
        return wall, {pid: seconds - self.before.get(pid, 0.0) for pid, seconds in after.items()}

    def by_kind(self, spent):
        found = {}
        for pid, seconds in spent.items():
            name = "X server" if pid in self.extra else self.kinds.get(pid, "?")
            found[name] = found.get(name, 0.0) + seconds
        return found


def memory(root):
    """(PSS, RSS) in MiB summed over the tree."""
    pss = rss = 0
    for pid in tree(root):
        try:
            text = Path("/proc/%d/smaps_rollup" % pid).read_text()
        except OSError:
            continue
        pss += int(re.search(r"^Pss:\s+(\d+)", text, re.MULTILINE).group(1))
        rss += int(re.search(r"^Rss:\s+(\d+)", text, re.MULTILINE).group(1))
    return pss / 1024, rss / 1024


def rss_by_kind(root):
    """RSS in MiB of the tree's processes, summed per kind (command name)."""
    found = {}
    for pid in tree(root):
        try:
            text = Path("/proc/%d/smaps_rollup" % pid).read_text()
        except OSError:
            continue
        name = kind(pid)
        found[name] = found.get(name, 0.0) + int(re.search(r"^Rss:\s+(\d+)", text, re.MULTILINE).group(1)) / 1024
    return found


def standin_get(path):
    """A GET to the stand-in, trusting the test CA; the body."""
    context = ssl.create_default_context(cafile=str(Path(os.environ["ORVALIS_TEST_CA_DIR"]) / "ca.pem"))
    url = "https://%s%s" % (os.environ["ORVALIS_SERVICE_HOST"], path)
    with urllib.request.urlopen(url, context=context, timeout=120) as response:
        return response.read()


def seen(display, colour):
    return display.capture().count_colour(colour, (0, 0, *harness.SCREEN)) >= SEEN_PIXELS


def command(name, build, session, user, page):
    host = session.env["ORVALIS_SERVICE_HOST"]
    if name == "client":
        if page != START_PAGE:
            user.set_start_page(page)
        return [str(build / "tests" / "orvalis-test-client")]
    if name == "floor":
        return [str(build / "tests" / "orvalis-floor"), page]
    return ["chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
            "--ignore-certificate-errors", "--user-data-dir=%s" % (session.tmp / "chromium"),
            "--window-size=%d,%d" % WINDOW, "--app=https://%s%s" % (host, page)]


def launch(name, build, page, colour, options, mosaic=False):
    """One launch in a fresh session: its figures."""
    with harness.Session() as session:
        user = session.user()
        display = session.start_display()
        session.start_bus()
        session.start_standin()
        panel = None
        if name == "client" and mosaic and options.hidden_seconds > 0:
            from panel import Panel
            panel = Panel(session)
            user.write_settings(json.dumps({"tray_hint": True}))
        args = command(name, build, session, user, page)
        started = time.monotonic()
        process = session.spawn(args, output=session.tmp / "program.log")
        figures = {}

        def ended():
            return AssertionError("%s ended with %d on %s: %s" % (
                name, process.returncode, page, (session.tmp / "program.log").read_text(errors="replace")[-3000:]))

        def painted():
            if process.poll() is not None:
                raise ended()
            if not mosaic and name != "chromium" and "loader" not in figures \
                    and seen(display, LOADER_COLOUR):
                figures["loader"] = time.monotonic() - started
            return seen(display, colour)

        harness.wait_until(painted, 120, "%s to show %s" % (name, page), interval=0.02)

        def share(seconds, label=None):
            """The tree's share of a core over the next seconds; with a
            label, each kind of process's share is printed under it."""
            window = CpuWindow(process.pid)
            time.sleep(seconds)
            wall, spent = window.end()
            if process.poll() is not None:
                raise ended()
            if label:
                print("  %s %s, share of a core by process: %s" % (name, label, ", ".join(
                    "%s %.1f %%" % (kind_name, value / wall * 100) for kind_name, value in
                    sorted(window.by_kind(spent).items(), key=lambda i: -i[1]) if value > 0)), flush=True)
            return sum(spent.values()) / wall

        if not mosaic:
            figures["service"] = time.monotonic() - started
            figures["marks"] = read_marks(session.tmp / "program.log", started)
            time.sleep(STEADY_SECONDS)
            figures["pss"], figures["rss"] = memory(process.pid)
            if process.poll() is not None:
                raise ended()
            if options.idle_seconds > 0:
                figures["idle"] = share(options.idle_seconds)
            return figures
        time.sleep(STEADY_SECONDS)
        if process.poll() is not None:
            raise ended()
        server = [display.server.pid] if display.server is not None else []
        window, frames_before = CpuWindow(process.pid, server), harness.frames_written()
        time.sleep(options.mosaic_seconds)
        (_, spent), frames_after = window.end(), harness.frames_written()
        if process.poll() is not None:
            raise ended()
        figures["cpu"] = sum(spent.values())
        figures["xcpu"] = sum(spent.get(pid, 0.0) for pid in server)
        figures["frames"] = statistics.median(b - a for a, b in zip(frames_before, frames_after))
        print("  %s on the mosaic, CPU s by process: %s" % (name, ", ".join(
            "%s %.1f" % item for item in sorted(window.by_kind(spent).items(), key=lambda i: -i[1]))),
            flush=True)
        if options.hidden_seconds > 0:
            wid = top_window(session, process.pid)
            if panel is not None:
                item = panel.wait_item()
                display.close_window(wid)
            else:
                session.run("xdotool", "windowunmap", "--sync", wid)
            harness.wait_until(lambda: not display.is_viewable(wid), 10, "the window hidden")
            time.sleep(SETTLE_SECONDS)
            frames_before = harness.frames_written()
            figures["hidden"] = share(options.hidden_seconds, "hidden")
            figures["hidden_frames"] = statistics.median(
                b - a for a, b in zip(frames_before, harness.frames_written()))
            if panel is not None:
                item.activate()
            else:
                session.run("xdotool", "windowmap", "--sync", wid)
            harness.wait_until(lambda: display.is_viewable(wid), 10, "the window back")
            display.minimize(wid)
            time.sleep(SETTLE_SECONDS)
            figures["minimised"] = share(options.hidden_seconds, "minimised")
        return figures


def read_marks(log, started):
    """The start-up marks a build with ORVALIS_STARTUP_MARKS wrote: {step:
    seconds from launch}, the first of each step; a load or navigation is
    named by what it went to (the loader or the service)."""
    marks = {}
    for line in log.read_text(errors="replace").splitlines():
        found = re.match(r"orvalis-mark (\d+\.\d+) (.*)$", line)
        if not found:
            continue
        step = found.group(2)
        for prefix in ("navigation asked ", "navigation ", "load committed ", "load finished "):
            if step.startswith(prefix):
                url = step[len(prefix):]
                step = prefix + ("service" if url.startswith("https://") else
                                 "loader" if url.endswith("/index.html") else url)
        marks.setdefault(step, float(found.group(1)) - started)
    return marks


def print_marks(results):
    """Per program, the median moment of each start-up mark, in order."""
    for name in ("client", "floor"):
        rounds = [r["marks"] for r in results[name] if r.get("marks")]
        if not rounds:
            continue
        steps = {step for marks in rounds for step in marks}
        medians = sorted((statistics.median(m[step] for m in rounds if step in m), step) for step in steps)
        print("\nstart-up marks of the %s (median seconds from launch over %d launches)" % (name, len(rounds)))
        for moment, step in medians:
            print("  %7.3f  %s" % (moment, step))


def top_window(session, pid):
    """The largest window on screen of the program (its main window)."""
    def found():
        best = None
        for wid in session.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split():
            shape = re.search(r"Geometry: (\d+)x(\d+)", session.run("xdotool", "getwindowgeometry", wid,
                                                                      check=False))
            area = int(shape.group(1)) * int(shape.group(2)) if shape else 0
            if area >= 800 * 600 and (best is None or area > best[0]):
                best = (area, wid)
        return best and best[1]

    return harness.wait_until(found, 10, "the program's window on screen")


def mappings(pid):
    """RSS in MiB of a process by kind of mapping: the C heap, anonymous
    mappings (other allocators' arenas, the JavaScript heap), shared memory
    and files."""
    found = {}
    name = None
    try:
        lines = Path("/proc/%d/smaps" % pid).read_text().splitlines()
    except OSError:
        return found
    for line in lines:
        fields = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            path = fields[5] if len(fields) > 5 else ""
            name = ("heap" if path == "[heap]" else "anon" if not path or path.startswith("[anon") else
                    "shm" if path.startswith(("/memfd:", "/dev/shm", "/SYSV")) else
                    "stack" if path.startswith("[stack") else "file")
        elif fields and fields[0] == "Rss:" and name:
            found[name] = found.get(name, 0.0) + int(fields[1]) / 1024
    return found


def long_run(build, seconds, program="client", step=600):
    """One program alone on the mosaic for seconds: the tree's RSS every step
    and its growth after the first ten minutes, extrapolated to a day."""
    with harness.Session() as session:
        user = session.user()
        display = session.start_display()
        session.start_bus()
        session.start_standin()
        process = session.spawn(command(program, build, session, user, MOSAIC_PAGE),
                                output=session.tmp / "program.log")
        harness.wait_until(lambda: seen(display, MOSAIC_COLOUR), 120, "the mosaic", interval=0.5)
        started = time.monotonic()
        readings = []
        while True:
            elapsed = time.monotonic() - started
            if process.poll() is not None:
                raise AssertionError("the client ended after %.0f s" % elapsed)
            readings.append((elapsed, memory(process.pid)[1]))
            web = [pid for pid in tree(process.pid) if kind(pid) == "WebKitWebProces"]
            print("long run %6.0f s  RSS of the tree %8.1f MiB  (%s; web process: %s)" % (
                *readings[-1], ", ".join("%s %.1f" % item for item in rss_by_kind(process.pid).items()),
                ", ".join("%s %.1f" % item for item in sorted(mappings(web[0]).items())) if web else "-"),
                flush=True)
            if elapsed >= seconds:
                break
            time.sleep(min(step, seconds - elapsed))
        base = next(((t, r) for t, r in readings if t >= 600), None)
        if base is None or readings[-1][0] <= base[0]:
            print("long run too short for a growth figure (more than 600 s)")
            return
        growth = (readings[-1][1] - base[1]) / (readings[-1][0] - base[0]) * 86400
        print("long run: RSS growth after the first ten minutes, over a day: %.1f MiB  %s" % (
            growth, "met (<= 100 MiB)" if growth <= 100 else "NOT met (<= 100 MiB)"))


def warm_up():
    """Has the stand-in draw the camera frames, which it keeps for later
    stand-ins, so that no launch waits for them."""
    with harness.Session() as session:
        session.user()
        session.start_standin()
        standin_get("/gravacoes/exportar?camera=1")


def ratio_line(results, key):
    line = "%-8s" % key
    for name in PROGRAMS:
        values = [r[key] for r in results[name] if key in r]
        line += "  %s %8.3f" % (name, statistics.median(values)) if values else "  %s %8s" % (name, "-")
    for other in ("floor", "chromium"):
        ratio = paired_ratio(results, key, other)
        if ratio is not None:
            line += "  client/%s %.2fx" % (other, ratio)
    return line


def paired_ratio(results, key, other, first="client"):
    pairs = [c[key] / o[key] for c, o in zip(results[first], results[other])
             if key in c and key in o and o[key] > 0]
    return statistics.median(pairs) if pairs else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mosaic-seconds", type=float, default=60)
    parser.add_argument("--hidden-seconds", type=float, default=30)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--startup-only", action="store_true",
                        help="only the launches on the start page: start-up, memory and idle")
    parser.add_argument("--long-run", type=float, default=0, metavar="SECONDS")
    parser.add_argument("--long-run-step", type=float, default=600, metavar="SECONDS")
    parser.add_argument("--long-run-program", choices=("client", "floor"), default="client")
    options = parser.parse_args()
    build = options.build.resolve()
    enter_sandbox(build)
    global harness
    import harness  # noqa: E402  (inside the sandbox, with Debian's python3 and its gi)

    print("acceleration policy of the build: %s" % cache_value(build, "ORVALIS_ACCELERATION"))
    print("load before: %s" % Path("/proc/loadavg").read_text().strip(), flush=True)
    warm_up()
    if options.long_run > 0:
        long_run(build, options.long_run, options.long_run_program, options.long_run_step)
        return
    results = {name: [] for name in PROGRAMS}
    for number in range(options.rounds):
        order = PROGRAMS[number % 3:] + PROGRAMS[:number % 3]
        figures = {name: {} for name in PROGRAMS}
        for name in order:
            figures[name].update(launch(name, build, START_PAGE, START_COLOUR, options))
        for name in order if not options.startup_only else ():
            figures[name].update(launch(name, build, MOSAIC_PAGE, MOSAIC_COLOUR, options, mosaic=True))
        for name in order:
            results[name].append(figures[name])
            print("round %d %-8s %s" % (number + 1, name, " ".join(
                "%s=%.3f" % item for item in sorted(figures[name].items()) if item[0] != "marks")), flush=True)
    print("load after: %s" % Path("/proc/loadavg").read_text().strip())

    print("\nmedians over %d rounds (times and CPU in s, memory in MiB, frames per camera over %g s)"
          % (options.rounds, options.mosaic_seconds))
    for key in ("loader", "service", "pss", "rss", "idle", "cpu", "xcpu", "frames",
                "hidden", "hidden_frames", "minimised"):
        print(ratio_line(results, key))

    print_marks(results)

    print("\ngoals")
    for key, other, limit in GOALS:
        ratio = paired_ratio(results, key, other)
        verdict = "not measured" if ratio is None else "met" if ratio <= limit else "NOT met"
        floor = paired_ratio(results, key, other, "floor") if other == "chromium" else None
        print("  %-7s client/%-8s %6s <= %.2fx  %-7s%s" % (
            key, other, "%.3fx" % ratio if ratio is not None else "-", limit, verdict,
            "  (the floor: %.3fx)" % floor if floor is not None else ""))
    for key, limit in SHARE_GOALS:
        values = [r[key] for r in results["client"] if key in r]
        if values:
            value = statistics.median(values)
            floor = [r[key] for r in results["floor"] if key in r]
            print("  %-7s client %5.1f %% of a core <= %.1f %%  %-7s%s" % (
                key, value * 100, limit * 100, "met" if value <= limit else "NOT met",
                "  (the floor: %.1f %%)" % (statistics.median(floor) * 100) if floor else ""))
    if options.startup_only:
        return
    # The counters are read a moment apart from the CPU times, so a program
    # that takes every frame may be one frame per camera either side.
    frames = {name: statistics.median(r["frames"] for r in results[name]) for name in ("client", "chromium")}
    print("  frames  client %g >= chromium %g - 1 per camera  %s" % (
        frames["client"], frames["chromium"], "met" if frames["client"] >= frames["chromium"] - 1 else "NOT met"))


if __name__ == "__main__":
    main()
