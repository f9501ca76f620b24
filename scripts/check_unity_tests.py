#!/usr/bin/env python3
"""Checks that the test files of each GoogleTest binary compile together in one translation unit.

The test binaries are unity builds (BRASK_UNITY_TESTS): batches of 8 files share one translation
unit, so two files of a binary that define the same file-local name (a helper in an anonymous
namespace, a constant, a using-directive) fail to compile, or silently pick another overload,
only when they land in the same batch; a new file shifts every batch after it. This script
compiles all the test files of each binary as one translation unit with -fsyntax-only and the
binary's own flags, which shows every such collision whatever the batch boundaries.

Usage: scripts/check_unity_tests.py [BUILD_DIR] [-j N] [FILTER ...]
  BUILD_DIR  a configured build folder with unity tests on (default build/asan)
  FILTER     only the binaries whose test folder contains one of these texts (e.g. panel/gui)
Prints each binary's folder with "ok" or its errors; exits 1 when one fails.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import shlex
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/asan")
    parser.add_argument("filters", nargs="*")
    parser.add_argument("-j", type=int, default=2)
    args = parser.parse_intermixed_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    # One unity batch per test binary gives its compile command.
    binaries = {}
    for entry in commands:
        path = entry["file"]
        if "/Unity/unity_" in path and "/tests/" in path:
            binaries.setdefault(path.split("/CMakeFiles/")[0], entry)
    if not binaries:
        sys.exit("no unity batches in %s: configure with -DBRASK_UNITY_TESTS=ON" % build)
    folders = sorted(
        (os.path.relpath(d, build), entry)
        for d, entry in binaries.items()
        if not args.filters or any(f in os.path.relpath(d, build) for f in args.filters))

    def check(item):
        folder, entry = item
        sources = sorted(glob.glob(os.path.join(root, folder, "*_test.cpp")))
        with tempfile.NamedTemporaryFile("w", suffix=".cxx", delete=False) as unit:
            unit.write("".join('#include "%s"\n' % s for s in sources))
        words = shlex.split(entry["command"])
        compiler = []
        skip = False
        for word in words:
            if skip:
                skip = False
            elif word == "-o":
                skip = True
            elif word not in ("-c", entry["file"]) and not word.endswith("ccache"):
                compiler.append(word)
        done = subprocess.run(compiler + ["-fsyntax-only", unit.name], cwd=entry["directory"],
                              capture_output=True, text=True)
        os.unlink(unit.name)
        return folder, done.returncode, done.stderr

    failed = False
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for folder, code, errors in pool.map(check, folders):
            if code == 0:
                print(folder, "ok")
            else:
                failed = True
                print(folder, "FAILED")
                print("\n".join(l for l in errors.splitlines() if "error:" in l))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
