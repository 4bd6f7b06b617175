#!/usr/bin/python3
"""Start-up and memory bench of the client beside Chromium in app mode, on the
stand-in's start page, under Xvfb inside the end-to-end sandbox:

    python3 tests/bench/shell_bench.py --build BUILD_DIR [--rounds N]

BUILD_DIR is a configured build with the tests on and the target
orvalis-test-client built (a Release build for figures that mean anything).
Rounds alternate the order of the two programs. Each launch gets a fresh
user, display and stand-in; it measures:

  loader    launch -> the loader's background seen on the X server (client only)
  service   launch -> the colour of the start page seen on the X server
  pss, rss  of the whole process tree, summed, 5 s after the page is seen

and prints the medians and the median of the paired ratios client/Chromium.
Chromium skips certificate checks (its NSS store does not see the sandbox's
test CA), which can only make it faster.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "e2e"
sys.path.insert(0, str(E2E))

LOADER_COLOUR = "#f4f3f7"
SERVICE_COLOUR = "#2d4a6b"  # the stand-in's /grade
SEEN_PIXELS = 20000
STEADY_SECONDS = 5


def cache_value(build, name):
    text = (build / "CMakeCache.txt").read_text()
    return re.search(r"^%s:[A-Z]+=(.*)$" % name, text, re.MULTILINE).group(1)


def enter_sandbox(build):
    if os.environ.get("ORVALIS_E2E_SANDBOX") == "1":
        return
    os.environ["ORVALIS_SERVICE_HOST"] = cache_value(build, "ORVALIS_SERVICE_HOST")
    os.environ["ORVALIS_TEST_CA_DIR"] = str(build / "test-ca")
    os.execv("/usr/bin/python3", ["/usr/bin/python3", str(E2E / "sandbox.py"), "/usr/bin/python3",
                                  os.path.abspath(__file__), *sys.argv[1:]])


def tree(root):
    """The pid and its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc/%s/stat" % entry).read_text()
            except OSError:
                continue
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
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


def seen(display, colour):
    return display.capture().count_colour(colour, (0, 0, *harness.SCREEN)) >= SEEN_PIXELS


def launch(name, client_path):
    """One launch in a fresh session: its figures."""
    with harness.Session() as session:
        session.user()
        display = session.start_display()
        session.start_bus()
        session.start_standin()
        host = session.env["ORVALIS_SERVICE_HOST"]
        if name == "client":
            args = [client_path]
        else:
            args = ["chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                    "--ignore-certificate-errors", "--user-data-dir=%s" % (session.tmp / "chromium"),
                    "--window-size=1366,768", "--app=https://%s/grade" % host]
        started = time.monotonic()
        process = session.spawn(args, output=session.tmp / "program.log")
        figures = {}

        def painted():
            # A loader that never shows before the start page counts as not seen.
            if name == "client" and "loader" not in figures and seen(display, LOADER_COLOUR):
                figures["loader"] = time.monotonic() - started
            return seen(display, SERVICE_COLOUR)

        harness.wait_until(painted, 90, "the start page", interval=0.02)
        figures["service"] = time.monotonic() - started
        time.sleep(STEADY_SECONDS)
        figures["pss"], figures["rss"] = memory(process.pid)
        return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    build = options.build.resolve()
    enter_sandbox(build)
    client_path = str(build / "tests" / "orvalis-test-client")

    results = {"client": [], "chromium": []}
    for number in range(options.rounds):
        order = ["client", "chromium"] if number % 2 == 0 else ["chromium", "client"]
        for name in order:
            results[name].append(launch(name, client_path))
            print("round %d %-8s %s" % (number + 1, name, " ".join(
                "%s=%.3f" % item for item in sorted(results[name][-1].items()))), flush=True)

    print("\nmedians over %d rounds (times in s, memory in MiB)" % options.rounds)
    for key in ("loader", "service", "pss", "rss"):
        line = "%-8s" % key
        for name in ("client", "chromium"):
            values = [r[key] for r in results[name] if key in r]
            line += "  %s %8.3f" % (name, statistics.median(values)) if values else "  %s %8s" % (name, "-")
        pairs = [c[key] / r[key] for c, r in zip(results["client"], results["chromium"]) if key in c and key in r]
        if pairs:
            line += "  client/chromium %.2fx" % statistics.median(pairs)
        print(line)


if __name__ == "__main__":
    import harness  # noqa: E402  (after the sandbox, which needs no display)
    main()
