#!/usr/bin/env python3
"""The one part of the include rule of tools/ that the build cannot hold: the
files of one layer never include each other in a circle (include guards let a
circle compile). Across layers includes run down only, which the build holds,
so any circle among the files of tools/ lies within one layer.

A unit is a file's path without its extension (render/frame_job stands for
frame_job.h and frame_job.cpp).

    layers.py FOLDER   checks first that a circle in a small tree of its own
                       is found, then FOLDER's files; exit 1 with a line for
                       each circle
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"tools/([A-Za-z0-9_/]+)\.h"', re.MULTILINE)


def circles(files):
    """A line for each circle of includes. files: {path under tools/: text}."""
    edges = {}  # unit -> {included unit: the file that includes it}
    for name in sorted(files):
        unit = os.path.splitext(name)[0]
        for target in INCLUDE.findall(files[name]):
            if target != unit:
                edges.setdefault(unit, {}).setdefault(target, name)
    found, state, path = [], {}, []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for target in sorted(edges.get(unit, {})):
            if state.get(target) == "open":
                circle = path[path.index(target):] + [target]
                steps = ", ".join(f"tools/{edges[a][b]} includes tools/{b}.h"
                                  for a, b in zip(circle, circle[1:]))
                found.append(f"a circle of includes: {steps}")
            elif target not in state:
                visit(target)
        path.pop()
        state[unit] = "done"

    for unit in sorted(edges):
        if unit not in state:
            visit(unit)
    return found


def read_folder(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


def self_test():
    sound = {"a/b.cpp": '#include "tools/a/b.h"\n#include "tools/a/c.h"\n',
             "a/c.h": '#include "tools/d/e.h"\n', "d/e.h": ""}
    circle = {**sound, "d/e.cpp": '#include "tools/a/b.h"\n'}
    expected = ("a circle of includes: tools/a/b.cpp includes tools/a/c.h, "
                "tools/a/c.h includes tools/d/e.h, tools/d/e.cpp includes tools/a/b.h")
    failures = []
    if circles(sound):
        failures.append(f"a tree without a circle was refused: {circles(sound)}")
    if circles(circle) != [expected]:
        failures.append(f"a circle was not found as it is (found: {circles(circle)})")
    for failure in failures:
        print(f"layers.py self-test: {failure}")
    return not failures


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not self_test():
        return 1
    problems = circles(read_folder(argv[1]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} circles of includes in tools/")
        return 1
    print("tools/: no circle of includes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
