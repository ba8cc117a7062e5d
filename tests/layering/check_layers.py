#!/usr/bin/env python3
"""Checks every include of src/ against the layer table src/layers.txt.

A file may include headers of its own library and of the libraries its entry lists; a quoted
include that names no file of src/ (a header of tools/, say) is an error too; a header
generated from a template of src/ (NAME.in) counts as a file of src/. The table itself must be
free of cycles. Prints each offence and exits 1, or prints a summary and exits 0.

Usage: check_layers.py SRC_DIR
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_table(src):
    table = {}
    for line in (src / "layers.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, path, *deps = line.split()
        table[name] = (path, {d for d in deps if d != "-"})
    return table


def owner(table, relpath):
    """The library whose path is the longest prefix of `relpath`, or None."""
    best = None
    for name, (path, _) in table.items():
        if relpath.startswith(path) and (best is None or len(path) > len(table[best][0])):
            best = name
    return best


def find_cycle(table):
    state = {}

    def visit(name, trail):
        state[name] = "open"
        for dep in sorted(table[name][1]):
            if dep not in table:
                continue
            if state.get(dep) == "open":
                return trail + [name, dep]
            if dep not in state:
                cycle = visit(dep, trail + [name])
                if cycle:
                    return cycle
        state[name] = "done"
        return None

    for name in sorted(table):
        if name not in state:
            cycle = visit(name, [])
            if cycle:
                return cycle
    return None


def check(src):
    table = read_table(src)
    errors = []
    for name, (_, deps) in sorted(table.items()):
        for dep in sorted(deps - table.keys()):
            errors.append(f"layers.txt: {name} names {dep}, which has no entry")
    cycle = find_cycle(table)
    if cycle:
        errors.append("layers.txt: a cycle: " + " -> ".join(cycle))

    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    includes = 0
    for path in files:
        rel = path.relative_to(src).as_posix()
        unit = owner(table, rel)
        if unit is None:
            errors.append(f"{rel}: no library of layers.txt holds this file")
            continue
        text = path.read_text(encoding="latin-1")
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            includes += 1
            line = text.count("\n", 0, match.start()) + 1
            # A header the build generates from a template of src/ (NAME.in) counts as that file.
            if not (src / included).is_file() and not (src / (included + ".in")).is_file():
                errors.append(f"{rel}:{line}: includes \"{included}\", which is no file of src/")
                continue
            target = owner(table, included)
            if target != unit and target not in table[unit][1]:
                errors.append(f"{rel}:{line}: {unit} includes \"{included}\" of {target}, "
                              f"which layers.txt does not allow")
    for e in errors:
        print(e)
    if not errors:
        print(f"layers: {len(files)} files, {includes} includes, {len(table)} libraries, no cycle")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(check(Path(sys.argv[1])))
