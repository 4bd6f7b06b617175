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
  mosaic, on "/mosaico" (16 cameras, Motion JPEG at 10 frames per second):
    cpu       CPU seconds of the process tree over --mosaic-seconds, from
              5 s after the mosaic is seen
    frames    frames the stand-in wrote per camera over the same window
              (median over the cameras; its writes block, so a program that
              does not take the frames gets fewer)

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
CAMERAS = 16
SEEN_PIXELS = 20000
STEADY_SECONDS = 5
WINDOW = (1366, 768)  # the client's main window

# Goals, as ratios of the medians of paired ratios: (figure, against, at most).
GOALS = (("service", "floor", 1.00), ("service", "chromium", 0.80),
         ("pss", "floor", 1.05), ("pss", "chromium", 0.75),
         ("cpu", "chromium", 0.70))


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


def cpu_times(root):
    """{pid: CPU seconds} over the tree."""
    table = processes()
    return {pid: table[pid][1] for pid in tree(root, table) if pid in table}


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


def standin_get(path):
    """A GET to the stand-in, trusting the test CA; the body."""
    context = ssl.create_default_context(cafile=str(Path(os.environ["ORVALIS_TEST_CA_DIR"]) / "ca.pem"))
    url = "https://%s%s" % (os.environ["ORVALIS_SERVICE_HOST"], path)
    with urllib.request.urlopen(url, context=context, timeout=120) as response:
        return response.read()


def frames_written():
    """Per camera, the frames the stand-in has written since it started."""
    counts = json.loads(standin_get("/_quadros"))
    return [counts[str(n)] for n in range(1, CAMERAS + 1)]


def seen(display, colour):
    return display.capture().count_colour(colour, (0, 0, *harness.SCREEN)) >= SEEN_PIXELS


def start_display(session):
    """The session's display. Other sandboxes on the machine start X servers
    too, and now and then a window manager does not come up: one more try."""
    try:
        return session.start_display()
    except AssertionError as error:
        print("display not ready (%s), trying again" % error, flush=True)
        return session.start_display()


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


def launch(name, build, page, colour, mosaic_seconds=None):
    """One launch in a fresh session: its figures."""
    with harness.Session() as session:
        user = session.user()
        display = start_display(session)
        session.start_bus()
        session.start_standin()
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
            if mosaic_seconds is None and name != "chromium" and "loader" not in figures \
                    and seen(display, LOADER_COLOUR):
                figures["loader"] = time.monotonic() - started
            return seen(display, colour)

        harness.wait_until(painted, 120, "%s to show %s" % (name, page), interval=0.02)
        if mosaic_seconds is None:
            figures["service"] = time.monotonic() - started
            time.sleep(STEADY_SECONDS)
            figures["pss"], figures["rss"] = memory(process.pid)
            if process.poll() is not None:
                raise ended()
            return figures
        time.sleep(STEADY_SECONDS)
        if process.poll() is not None:
            raise ended()
        before, frames_before = cpu_times(process.pid), frames_written()
        time.sleep(mosaic_seconds)
        after, frames_after = cpu_times(process.pid), frames_written()
        if process.poll() is not None:
            raise ended()
        figures["cpu"] = sum(seconds - before.get(pid, 0.0) for pid, seconds in after.items())
        figures["frames"] = statistics.median(b - a for a, b in zip(frames_before, frames_after))
        return figures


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


def paired_ratio(results, key, other):
    pairs = [c[key] / o[key] for c, o in zip(results["client"], results[other])
             if key in c and key in o and o[key] > 0]
    return statistics.median(pairs) if pairs else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mosaic-seconds", type=float, default=60)
    options = parser.parse_args()
    build = options.build.resolve()
    enter_sandbox(build)
    global harness
    import harness  # noqa: E402  (inside the sandbox, with Debian's python3 and its gi)

    print("acceleration policy of the build: %s" % cache_value(build, "ORVALIS_ACCELERATION"))
    print("load before: %s" % Path("/proc/loadavg").read_text().strip(), flush=True)
    warm_up()
    results = {name: [] for name in PROGRAMS}
    for number in range(options.rounds):
        order = PROGRAMS[number % 3:] + PROGRAMS[:number % 3]
        figures = {name: {} for name in PROGRAMS}
        for name in order:
            figures[name].update(launch(name, build, START_PAGE, START_COLOUR))
        for name in order:
            figures[name].update(launch(name, build, MOSAIC_PAGE, MOSAIC_COLOUR, options.mosaic_seconds))
        for name in order:
            results[name].append(figures[name])
            print("round %d %-8s %s" % (number + 1, name, " ".join(
                "%s=%.3f" % item for item in sorted(figures[name].items()))), flush=True)
    print("load after: %s" % Path("/proc/loadavg").read_text().strip())

    print("\nmedians over %d rounds (times and CPU in s, memory in MiB, frames per camera over %g s)"
          % (options.rounds, options.mosaic_seconds))
    for key in ("loader", "service", "pss", "rss", "cpu", "frames"):
        print(ratio_line(results, key))

    print("\ngoals")
    for key, other, limit in GOALS:
        ratio = paired_ratio(results, key, other)
        verdict = "met" if ratio is not None and ratio <= limit else "NOT met"
        print("  %-7s client/%-8s %6s <= %.2fx  %s" % (
            key, other, "%.3fx" % ratio if ratio is not None else "-", limit, verdict))
    # The counters are read a moment apart from the CPU times, so a program
    # that takes every frame may be one frame per camera either side.
    frames = {name: statistics.median(r["frames"] for r in results[name]) for name in ("client", "chromium")}
    print("  frames  client %g >= chromium %g - 1 per camera  %s" % (
        frames["client"], frames["chromium"], "met" if frames["client"] >= frames["chromium"] - 1 else "NOT met"))


if __name__ == "__main__":
    main()
