#!/usr/bin/env python3
"""Fails when a file includes a header of a higher layer or of a peer group (layers.txt).

Usage: check_layers.py [--root DIR] [--table FILE]
Every quoted include, and every angle include that names a project folder, must resolve to a
group of the table: a path from the project root, or one relative to the including file.
"""
import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".rc", ".mm"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read_table(path):
    """Returns [(layer, group name, [folders])] from the table file."""
    groups = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if len(line) < 2 or not line[0].isdigit():
            sys.exit(f"{path}:{number}: expected '<layer> <folder>...'")
        groups.append((int(line[0]), line[1], [f.rstrip("/") for f in line[1:]]))
    return groups


def group_of(relative, groups):
    """The (layer, name) of the group that holds a root-relative path, or None."""
    for layer, name, folders in groups:
        for folder in folders:
            if relative == folder or relative.startswith(folder + "/"):
                return layer, name
    return None


def check(root, groups):
    """Returns a list of messages, one per include that breaks the layers."""
    problems = []
    folders = [f for _, _, fs in groups for f in fs]
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            own = group_of(relative, groups)
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, name = match.groups()
                target = group_of(name, groups)
                if target is None and quote == '"':
                    beside = (path.parent / name).resolve()
                    if beside.is_file() and beside.is_relative_to(root.resolve()):
                        target = group_of(beside.relative_to(root.resolve()).as_posix(), groups)
                    if target is None:
                        problems.append(f"{relative}:{number}: \"{name}\" is in no layer; "
                                        "include project headers by their path from the root")
                        continue
                if target is None or target[1] == own[1]:
                    continue
                if target[0] == own[0]:
                    problems.append(f"{relative}:{number}: {name} is a peer of {own[1]} "
                                    f"(layer {own[0]}); peers never include each other")
                elif target[0] > own[0]:
                    problems.append(f"{relative}:{number}: {name} (layer {target[0]}, "
                                    f"{target[1]}) is above {own[1]} (layer {own[0]})")
    for top in ("host", "src"):
        for path in sorted((root / top).rglob("*")) if (root / top).is_dir() else []:
            relative = path.relative_to(root).as_posix()
            if path.suffix in SOURCE_SUFFIXES and group_of(relative, groups) is None:
                problems.append(f"{relative}: in no layer; add its folder to the table")
    return problems


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=here.parent.parent)
    parser.add_argument("--table", type=pathlib.Path, default=here / "layers.txt")
    args = parser.parse_args()
    problems = check(args.root, read_table(args.table))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the layers of {args.table}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
