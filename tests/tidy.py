#!/usr/bin/env python3
"""Runs clang-tidy, with the checks of .clang-tidy, on the C++ sources of a
build (its compile_commands.json): every source with --all, otherwise those
that differ from the commit that last changed .clang-tidy, and the sources
that include a header that does. At that commit every file passed (whoever
changes the checks runs --all), so a file unchanged since cannot have gained
a finding. Without that history (not a git checkout, a shallow clone) and
while .clang-tidy itself has uncommitted changes, every source is checked.

usage: tidy.py CLANG_TIDY SOURCE_DIR BUILD_DIR [--all]
Prints the findings and exits 1 when there is one.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Sources that must not compile (the layering probes).
NOT_CHECKED = re.compile(r"^tests/layering/")
ROOTS = ("src/", "tests/", "tools/")


def git(source, *args):
    try:
        result = subprocess.run(["git", "-C", str(source), *args], capture_output=True, text=True)
    except OSError:
        return None  # no git on the machine
    return result.stdout.strip() if result.returncode == 0 else None


def changed_files(source):
    """Paths (relative to source) changed since the checks last changed, or
    None when every file is to be checked."""
    if git(source, "rev-parse", "--is-shallow-repository") != "false":
        return None
    base = git(source, "log", "-1", "--format=%H", "--", ".clang-tidy")
    if not base:
        return None
    changed = git(source, "diff", "--name-only", base, "--")
    untracked = git(source, "ls-files", "--others", "--exclude-standard")
    if changed is None or untracked is None:
        return None
    files = set(changed.splitlines()) | set(untracked.splitlines())
    if any(f == ".clang-tidy" or f.endswith("/.clang-tidy") for f in files):
        return None
    return files


def includes(source, path, cache):
    """The project files that `path` includes, directly or not."""
    if path in cache:
        return cache[path]
    cache[path] = set()
    found = set()
    try:
        text = (source / path).read_text(encoding="utf-8")
    except OSError:
        return found
    for name in INCLUDE.findall(text):
        for root in (Path(path).parent.as_posix(), "src", "tests"):
            candidate = f"{root}/{name}"
            if (source / candidate).is_file():
                found.add(candidate)
                found |= includes(source, candidate, cache)
                break
    cache[path] = found
    return found


def main():
    tool, source, build = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    every = "--all" in sys.argv[4:]
    database = json.loads((build / "compile_commands.json").read_text(encoding="utf-8"))
    sources = set()
    for entry in database:
        path = Path(entry["directory"], entry["file"]).resolve()
        if not path.is_relative_to(source) or path.is_relative_to(build):
            continue
        relative = path.relative_to(source).as_posix()
        if relative.startswith(ROOTS) and not NOT_CHECKED.match(relative):
            sources.add(relative)
    changed = None if every else changed_files(source)
    if changed is not None:
        cache = {}
        sources = {s for s in sources if s in changed or includes(source, s, cache) & changed}
    if not sources:
        print("tidy: no source changed since the checks last changed")
        return 0

    def run(path):
        result = subprocess.run([tool, "-p", str(build), "--quiet", str(source / path)],
                                capture_output=True, text=True)
        return path, result.returncode, result.stdout

    findings = {}
    failed = []
    jobs = len(os.sched_getaffinity(0)) or 2
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, code, output in pool.map(run, sorted(sources)):
            if code != 0:
                failed.append(path)
            # A header's finding comes once for each source that includes it.
            for block in re.split(r"\n(?=\S+:\d+:\d+: (?:warning|error): )", output.strip()):
                if block:
                    findings.setdefault(block, path)
    for block in sorted(findings):
        print(block)
    print(f"tidy: {len(sources)} sources checked, {len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
