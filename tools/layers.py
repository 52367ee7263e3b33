#!/usr/bin/env python3
"""The include rule of tools/: each file includes only files of its own layer
or of the layers below it, and the files of one layer never include each other
in a circle.

The layers and what each may use are the table in tools/CMakeLists.txt; the
build writes it out as lines of the form

    layer <name> uses <layer> ... ; units <unit> ...

(a unit is a file name without its extension: frame_file stands for
frame_file.h and frame_file.cpp). "Below" is what a layer uses, and what those
use in turn.

    layers.py TABLE FOLDER   checks FOLDER's files against TABLE; exit 1 with
                             one line for each broken rule
    layers.py --self-test    checks that every kind of broken rule is found
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"tools/([A-Za-z0-9_]+)\.h"')


def read_table(lines):
    """{layer: (uses, units)} in the table's order."""
    layers = {}
    for number, line in enumerate(lines, 1):
        words = line.split()
        if not words:
            continue
        if words[0] != "layer" or len(words) < 3 or words[2] != "uses" or ";" not in words:
            raise ValueError(f"line {number} of the layer table is not understood: {line!r}")
        semicolon = words.index(";")
        if words[semicolon + 1:semicolon + 2] != ["units"]:
            raise ValueError(f"line {number} of the layer table names no units: {line!r}")
        layers[words[1]] = (words[3:semicolon], words[semicolon + 2:])
    return layers


def below(layers, name):
    """The layers under name: those it uses, and those they use."""
    seen, stack = set(), list(layers[name][0])
    while stack:
        layer = stack.pop()
        if layer not in seen:
            seen.add(layer)
            stack.extend(layers[layer][0])
    return seen


def check(layers, files):
    """The broken rules, one line each. files: {file name: text}."""
    problems = []
    layer_of = {}
    for name, (uses, units) in layers.items():
        for used in uses:
            if used not in layers:
                problems.append(f"layer {name} uses {used}, which is no layer")
        for unit in units:
            if unit in layer_of:
                problems.append(f"{unit} is in two layers, {layer_of[unit]} and {name}")
            layer_of[unit] = name
    if problems:
        return problems
    under = {name: below(layers, name) for name in layers}
    for name in layers:
        if name in under[name]:
            problems.append(f"layer {name} uses itself through the layers below it")
    if problems:
        return problems

    units_found = set()
    edges = {}  # within one layer: unit -> {unit: the file that includes it}
    for file_name in sorted(files):
        unit, extension = os.path.splitext(file_name)
        if extension not in (".h", ".cpp"):
            continue
        units_found.add(unit)
        if unit not in layer_of:
            problems.append(f"{file_name} is in no layer: add {unit} to the layer table "
                            "in tools/CMakeLists.txt")
            continue
        mine = layer_of[unit]
        for number, line in enumerate(files[file_name].splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = f"{file_name}:{number}: includes tools/{target}.h"
            if target not in layer_of:
                problems.append(f"{where}, which is in no layer")
                continue
            theirs = layer_of[target]
            if theirs == mine:
                if target != unit:
                    edges.setdefault(unit, {}).setdefault(target, file_name)
            elif theirs not in under[mine]:
                runs = "up" if mine in under[theirs] else "sideways"
                problems.append(f"{where}: runs {runs} from layer {mine} to layer {theirs}, "
                                f"which {mine} does not use")
    for unit in sorted(set(layer_of) - units_found):
        problems.append(f"{unit} is in the layer table but tools/ has no {unit}.h or {unit}.cpp")
    problems.extend(circles(edges, layer_of))
    return problems


def circles(edges, layer_of):
    """A line for each circle of includes among the files of one layer."""
    found, state, path = [], {}, []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for target in sorted(edges.get(unit, {})):
            if state.get(target) == "open":
                circle = path[path.index(target):] + [target]
                steps = ", ".join(f"{edges[a][b]} includes {b}.h" for a, b in zip(circle, circle[1:]))
                found.append(f"a circle within layer {layer_of[unit]}: {steps}")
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
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and name.endswith((".h", ".cpp")):
            with open(path, encoding="utf-8") as f:
                files[name] = f.read()
    return files


def self_test():
    """Every kind of broken rule in a small tree is found, and a sound tree
    passes."""
    table = read_table([
        "layer low uses ; units a b",
        "layer mid uses low ; units c d",
        "layer side uses low ; units e",
        "layer top uses mid side ; units f",
    ])
    sound = {
        "a.h": "", "a.cpp": '#include "tools/a.h"\n#include "tools/b.h"\n', "b.h": "",
        "c.h": '#include "tools/a.h"\n', "c.cpp": '#include "tools/d.h"\n', "d.h": "",
        "e.cpp": '#include "tools/b.h"\n', "f.cpp": '#include "tools/c.h"\n#include "tools/e.h"\n',
    }
    failures = []
    if check(table, sound):
        failures.append(f"a sound tree was refused: {check(table, sound)}")
    cases = [
        ("an include up", {"a.cpp": '#include "tools/c.h"\n'},
         "a.cpp:1: includes tools/c.h: runs up from layer low to layer mid"),
        ("an include sideways", {"c.cpp": '#include "tools/e.h"\n'},
         "c.cpp:1: includes tools/e.h: runs sideways from layer mid to layer side"),
        ("a circle", {"d.h": '#include "tools/c.h"\n'},
         "a circle within layer mid: c.cpp includes d.h, d.h includes c.h"),
        ("a file in no layer", {"g.h": ""}, "g.h is in no layer"),
        ("an include of a file in no layer", {"f.cpp": '\n#include "tools/g.h"\n'},
         "f.cpp:2: includes tools/g.h, which is in no layer"),
    ]
    for what, change, expected in cases:
        found = check(table, {**sound, **change})
        if not any(expected in p for p in found):
            failures.append(f"{what} was not found (found: {found})")
    missing = dict(sound)
    del missing["e.cpp"]
    if not any("no e.h or e.cpp" in p for p in check(table, missing)):
        failures.append("a unit of the table without files was not found")
    upward = read_table(["layer low uses top ; units a", "layer top uses low ; units b"])
    if not any("uses itself" in p for p in check(upward, {})):
        failures.append("layers that use each other were not found")
    with tempfile.TemporaryDirectory() as folder:
        for name, text in {**sound, **cases[0][1]}.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        if not check(table, read_folder(folder)):
            failures.append("an include up in files on disk was not found")
    for failure in failures:
        print(f"layers.py self-test: {failure}")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        layers = read_table(f.read().splitlines())
    problems = check(layers, read_folder(argv[2]))
    for problem in problems:
        print(f"tools/{problem}" if re.match(r"[a-z0-9_]+\.(h|cpp)[: ]", problem) else problem)
    if problems:
        print(f"{len(problems)} broken include rules in tools/ (the layer table is at the top of "
              "tools/CMakeLists.txt)")
        return 1
    print(f"tools/: {len(layers)} layers, every include runs down or within its layer, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
