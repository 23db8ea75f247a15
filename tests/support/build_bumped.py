"""Builds this program again with only its version changed, for the tests of updates:

    build_bumped.py PRESET TARGET

A copy of this tree (the files git knows, committed or not) in ORVELA_BUMPED_DIR/src, with
config/orvela.json's version's minor number raised by one, configured with PRESET and built up
to TARGET (the windows preset's test installer, the release preset's .deb). Jobs:
CMAKE_BUILD_PARALLEL_LEVEL when set, else Ninja's choice."""
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

source = Path(os.environ["ORVELA_SOURCE_DIR"])
copy = Path(os.environ["ORVELA_BUMPED_DIR"]) / "src"


def tree_files():
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=source, capture_output=True)
    if listed.returncode == 0:
        return [name for name in listed.stdout.decode().split("\0") if name]
    # Not a git checkout: every file but the build trees.
    return [path.relative_to(source).as_posix() for path in source.rglob("*")
            if path.is_file() and path.relative_to(source).parts[0] not in ("build", ".git")]


def bumped(version):
    major, minor, _ = re.match(r"^(\d+)\.(\d+)\.(\d+)", version).groups()
    return f"{major}.{int(minor) + 1}.0"


def main():
    wanted = set(tree_files())
    copy.mkdir(parents=True, exist_ok=True)
    # Files copied only when they changed, so that a second run rebuilds little.
    for name in wanted:
        src, dst = source / name, copy / name
        if not src.is_file():
            continue  # listed but deleted in the working tree
        if dst.is_file() and dst.read_bytes() == src.read_bytes():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, dst)
    for path in sorted(copy.rglob("*"), reverse=True):
        relative = path.relative_to(copy).as_posix()
        if relative == "build" or relative.startswith("build/"):
            continue
        if path.is_file() and relative not in wanted:
            path.unlink()

    record_path = copy / "config" / "orvela.json"
    text = (source / "config" / "orvela.json").read_text()
    version = json.loads(text)["version"]
    new_version = bumped(version)
    text, count = re.subn(r'("version"\s*:\s*")' + re.escape(version) + '"',
                          lambda m: m[1] + new_version + '"', text, count=1)
    if count != 1:
        sys.exit("config/orvela.json: no version to raise")
    if not record_path.is_file() or record_path.read_text() != text:
        record_path.write_text(text)
    print(f"version {version} -> {new_version} in {copy}", flush=True)

    preset, target = sys.argv[1], sys.argv[2]
    for command in (["cmake", "--preset", preset, "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"],
                    ["cmake", "--build", "--preset", preset, "--target", target]):
        print("+", " ".join(command), flush=True)
        if subprocess.run(command, cwd=copy).returncode != 0:
            sys.exit(1)


if __name__ == "__main__":
    main()
