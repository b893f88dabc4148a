#!/usr/bin/env python3
"""Checks the include layering of the source tree (the files git lists).

  check_includes.py [SOURCE_DIR]

Two rules, over every "..." include of a C++ file that names a file of the tree:

1. No include goes up the layers below: memctrl and interfc at the bottom, then
   file, then cb (with its subfolders), then the readers library, then the
   programs (the tools, the Python module, the tests, the benchmarks and the
   examples), which may include any layer below them. A folder of modules/ that
   the table does not name is an error, so that a new one gets its place.
2. No circle between units, a unit being a header and its source (x.h with
   x.cpp): x including y while y includes x, directly or through others, is
   the circle that makes a layer impossible to read one way.

Prints every finding and exits with 1 when there is one; 77 (skipped) outside a
git checkout.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
from treecheck import run_check  # noqa: E402

# Layers, lowest first; a path takes the layer of its longest prefix here.
LAYERS = {
    "modules/memctrl/": 0,
    "modules/interfc/": 0,
    "modules/file/": 1,
    "modules/cb/": 2,
    "readers/": 3,
}
PROGRAM_LAYER = 4
LAYER_NAMES = ["memctrl and interfc", "file", "cb", "readers", "the programs"]

# Circles known and being undone by their owners: sets of units.
KNOWN_CIRCLES = []

# Folders the compilers search for "..." includes, after the including file's
# own folder (the targets' include directories).
INCLUDE_ROOTS = ["modules/", "", "tests/support/", "vqconvert/"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layer_of(path):
    best = None
    for prefix, layer in LAYERS.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
            best = prefix
    if best is not None:
        return LAYERS[best]
    if path.startswith("modules/"):
        return None  # a room of the modules the table does not know
    return PROGRAM_LAYER


def resolve(path, included, files):
    for base in [os.path.dirname(path)] + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, included))
        if candidate in files:
            return candidate
    return None  # a system header or one the build makes


def includes(root, files):
    edges = {}
    for path in sorted(f for f in files if f.endswith(SOURCE_SUFFIXES)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        found = (resolve(path, name, files) for name in INCLUDE.findall(text))
        edges[path] = [target for target in found if target is not None]
    return edges


def upward_includes(edges):
    findings = []
    for path, targets in edges.items():
        mine = layer_of(path)
        if mine is None:
            findings.append(f"{path}: its folder has no layer in tests/tree/check_includes.py")
            continue
        for target in targets:
            theirs = layer_of(target)
            if theirs is not None and theirs > mine:
                findings.append(f"{path} includes {target}: {LAYER_NAMES[mine]} "
                                f"must not include {LAYER_NAMES[theirs]}")
    return findings


def circles(edges):
    """The strongly connected sets of more than one unit (Tarjan, iterative)."""
    graph = {}
    for path, targets in edges.items():
        unit = os.path.splitext(path)[0]
        graph.setdefault(unit, set()).update(
            os.path.splitext(t)[0] for t in targets if os.path.splitext(t)[0] != unit)
    index, low, stack, onstack, found = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        onstack.add(start)
        while work:
            unit, rest = work[-1]
            step = next(rest, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    onstack.add(step)
                    work.append((step, iter(sorted(graph.get(step, ())))))
                elif step in onstack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                members = set()
                while True:
                    member = stack.pop()
                    onstack.discard(member)
                    members.add(member)
                    if member == unit:
                        break
                if len(members) > 1:
                    found.append(members)
    return found


def layering_findings(root, listed):
    edges = includes(root, {path for path, _ in listed})
    findings = upward_includes(edges)
    for members in circles(edges):
        if members not in KNOWN_CIRCLES:
            findings.append("include circle between " + ", ".join(sorted(members)))
    return findings


if __name__ == "__main__":
    sys.exit(run_check("include layering", layering_findings))
