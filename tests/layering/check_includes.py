#!/usr/bin/env python3
"""Holds every layer of src/ to its own: which folders a file may include
from, that the library and the base layer include no platform or toolkit
header but through the base layer's Windows files, and that no two files of
one folder include each other, directly or around a circle.

A header and its source are one module: a.cpp including b.hpp and b.cpp
including a.hpp is a circle. A module that names a class another module of
its folder defines in its header depends on it as much as by an include: a
window that calls its desktop back through a pointer to the desktop's own
class, say, while the desktop includes the window (a forward declaration
hides it from the includes alone). Such a circle is a breach too. Prints
each breach and exits 1 when there is one.
"""
import re
import sys
from pathlib import Path

SRC = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src")

# The folders each folder's files may include from (its own always).
ALLOWED = {
    "base": ["base/win32"],
    "base/win32": [],
    "lib/core": [],
    "lib/pages": ["lib/core"],
    "lib/desktop": ["lib/core", "lib/pages"],
    "lib/store": ["lib/core", "lib/desktop", "base"],
    "lib/net": ["lib/core"],
    "lib/update": ["lib/core", "base"],
    "lib/app": ["lib/core", "lib/pages", "lib/desktop", "lib/store", "lib/net", "lib/update",
                "base"],
    "gtk": ["lib", "base"],
    "win32": ["lib", "base"],
    "app": ["lib", "gtk", "win32", "base"],
}
# Headers of the system that only some layers may name.
PLATFORM = re.compile(r"^(windows|winsock2|shlobj|shellapi|shlwapi|objbase|wrl|WebView2\w*|"
                      r"gtk/|gdk/|glib|gio/|webkit2?/|libsoup|jsc/|X11/|EGL/)", re.I)
PLATFORM_ALLOWED = {"base/win32", "gtk", "win32", "app"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
# A class defined (not only declared) in a header: its name.
DEFINED_CLASS = re.compile(r"\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*(?::[^;{()]*)?\{")
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)
NAME = re.compile(r"\b[A-Za-z_]\w*\b")


def folder_of(path):
    return path.parent.relative_to(SRC).as_posix()


def allowed(folder, target):
    if target.startswith(folder + "/") and "/" not in target[len(folder) + 1:]:
        return True
    return any(target == f or target.startswith(f + "/") for f in ALLOWED.get(folder, []))


def circles(graph):
    """Each circle of `graph` (module -> modules), found once, as a list of
    modules ending where it began."""
    found = []
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(trail[trail.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def main():
    breaches = []
    modules = {}  # folder -> {module -> set(module)}
    texts = {}  # folder -> {module -> code without comments and string literals}
    classes = {}  # folder -> {class name -> modules whose header defines it}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".c"):
            continue
        folder = folder_of(path)
        if folder not in ALLOWED:
            breaches.append(f"{path.relative_to(SRC)}: its folder is in no layer")
            continue
        name = path.stem
        edges = modules.setdefault(folder, {}).setdefault(name, set())
        text = path.read_text(encoding="utf-8")
        code = COMMENT_OR_TEXT.sub(" ", text)
        texts.setdefault(folder, {}).setdefault(name, []).append(code)
        if path.suffix in (".hpp", ".h"):
            for defined in DEFINED_CLASS.findall(code):
                classes.setdefault(folder, {}).setdefault(defined, set()).add(name)
        for kind, target in INCLUDE.findall(text):
            if kind == "<":
                if PLATFORM.match(target) and not any(
                        folder == f or folder.startswith(f + "/") for f in PLATFORM_ALLOWED):
                    breaches.append(f"{path.relative_to(SRC)}: includes <{target}>")
                continue
            if target.startswith(("orvalis/", "support/")):
                continue  # generated configuration; tests' own
            if not (SRC / target).exists():
                continue  # generated in the build tree
            target_folder = str(Path(target).parent.as_posix())
            if target_folder != folder and not allowed(folder, target):
                breaches.append(f"{path.relative_to(SRC)}: includes \"{target}\" of another layer")
            if target_folder == folder and Path(target).stem != name:
                edges.add(Path(target).stem)
    for folder, graph in modules.items():
        for circle in circles(graph):
            breaches.append(f"{folder}: circle {' -> '.join(circle)}")
        if circles(graph):
            continue  # the includes' circle first
        # The classes each module names of another module of the folder
        # (a name that two headers define belongs to neither).
        owner = {cls: next(iter(mods)) for cls, mods in classes.get(folder, {}).items()
                 if len(mods) == 1}
        named = {}
        for module, codes in texts.get(folder, {}).items():
            for word in set(NAME.findall(" ".join(codes))):
                other = owner.get(word)
                if other and other != module:
                    named.setdefault(module, {}).setdefault(other, set()).add(word)
        both = {module: set(graph.get(module, ())) | set(named.get(module, {}))
                for module in set(graph) | set(named)}
        for circle in circles(both):
            steps = []
            for here, there in zip(circle, circle[1:]):
                names = sorted(named.get(here, {}).get(there, ()))
                steps.append(f"{here} -> {there}" + (f" (names {', '.join(names)})"
                                                      if there not in graph.get(here, ()) else ""))
            breaches.append(f"{folder}: circle through a name: {'; '.join(steps)}")
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
