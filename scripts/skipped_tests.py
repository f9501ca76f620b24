#!/usr/bin/env python3
"""Prints how many tests were skipped and why, from the GoogleTest results that every test suite
run by ctest writes (test-results/<suite>.xml beside its binary; cmake/DiscoverSuites.cmake).

Usage: scripts/skipped_tests.py BUILD_FOLDER...

Prints "N tests skipped:" followed by one line per reason (with the tests it skipped), or
"No test skipped." Exits 0 either way: a skip under ctest is one the machine itself cannot help
(tests/foundation/cannot_run.h); what the test command could have provided fails instead.
"""

import collections
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


REPOSITORY = str(pathlib.Path(__file__).resolve().parent.parent) + "/"


def skips_of(result_file):
    """(test name, reason, where) for every skipped test of one results file."""
    try:
        root = ElementTree.parse(result_file).getroot()
    except (ElementTree.ParseError, OSError) as error:
        print(f"unreadable test results {result_file}: {error}", file=sys.stderr)
        return
    for case in root.iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None:
            continue
        # The text is "file:line", the heading "Skipped", then the reason the test streamed.
        lines = (skipped.text or skipped.get("message") or "").splitlines()
        where = lines[0] if lines else ""
        if where.startswith(REPOSITORY):
            where = where[len(REPOSITORY):]
        rest = lines[1:]
        if rest and rest[0] == "Skipped":
            rest = rest[1:]
        # GoogleTest skips every test of a suite whose SetUpTestSuite failed, with no reason; that
        # suite's failure is reported by ctest.
        reason = " ".join(line.strip() for line in rest if line.strip()) or (
            "(no reason given: the suite's set-up failed, which ctest reports as a failure)")
        yield f"{case.get('classname')}.{case.get('name')}", reason, where


def main(folders):
    by_reason = collections.defaultdict(list)
    count = 0
    for folder in folders:
        for result_file in sorted(pathlib.Path(folder).glob("**/test-results/**/*.xml")):
            for test, reason, where in skips_of(result_file):
                by_reason[reason].append((test, where))
                count += 1
    if count == 0:
        print("No test skipped.")
        return 0
    print(f"{count} test{'s' if count != 1 else ''} skipped:")
    for reason, tests in sorted(by_reason.items(), key=lambda item: (-len(item[1]), item[0])):
        print(f"  {len(tests)} x {reason}")
        for test, where in sorted(tests):
            print(f"      {test} ({where})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["build"]))
