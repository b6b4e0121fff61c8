#!/usr/bin/python3
"""Runs the core test programs of the Windows build under wine.

Each *_tests.exe runs whole, in its own build folder as ctest would run it.
The outside readers it starts (python3 with openpyxl, LibreOffice) are the
build machine's programs, which wine starts natively; they read the workbooks
the Windows code wrote under their Linux names (test_support::outside_path).
"""

import argparse
import pathlib
import subprocess
import sys
import time

from wine_env import wine_environment


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--prefix", required=True)
    args = parser.parse_args()
    env = wine_environment(pathlib.Path(args.prefix))
    listed = pathlib.Path(args.build, "wine_test_programs.txt")
    programs = [pathlib.Path(line) for line in listed.read_text().splitlines() if line] if listed.exists() else []
    if not programs:
        print(f"no test programs listed in {listed}", file=sys.stderr)
        return 1
    failed = []
    for program in programs:
        started = time.monotonic()
        result = subprocess.run(["wine", program.name, "--gtest_brief=1", "--gtest_color=no"],
                                cwd=program.parent, env=env, capture_output=True, timeout=1800)
        output = result.stdout.decode("utf-8", errors="replace")
        summary = [line for line in output.splitlines() if line.startswith("[  PASSED  ]")
                   or line.startswith("[  FAILED  ]") or line.startswith("[  SKIPPED ]")]
        print(f"{program.name}: exit {result.returncode} in {time.monotonic() - started:.0f} s; "
              + "; ".join(summary[:3]))
        if result.returncode != 0 or any(line.startswith("[  FAILED  ]") for line in output.splitlines()):
            failed.append(program.name)
            print(output[-20000:])
            print(result.stderr.decode("utf-8", errors="replace")[-5000:], file=sys.stderr)
    if failed:
        print(f"failed under wine: {', '.join(failed)}", file=sys.stderr)
        return 1
    print(f"{len(programs)} test programs passed under wine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
