"""Builds the shipped installer as a user does (windows-release preset, package target); the
installer_package test needs it. Jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else Ninja's choice."""
import os
import subprocess
import sys

source = os.environ["ORVELA_SOURCE_DIR"]
# Warnings fail the build, as in scripts/test.sh.
for command in (["cmake", "--preset", "windows-release", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"],
                ["cmake", "--build", "--preset", "windows-release", "--target", "package"]):
    print("+", " ".join(command), flush=True)
    if subprocess.run(command, cwd=source).returncode != 0:
        sys.exit(1)
