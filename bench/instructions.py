#!/usr/bin/env python3
"""Instructions per uncontended lock+unlock: ours against its floor, counted.

Runs lock_count under valgrind's cachegrind (no cache simulation) for N and 2N
pairs of each lock; the difference of the two counts over N is the cost of one
pair, with set-up and exit cancelled out. Unlike a timing it is the same on a
quiet and on a busy machine, and it shows exactly what a build adds to the
pthread calls (a call across the layers, a test).

Usage: instructions.py LOCK_COUNT [--pairs N] [--json FILE]
"""

import argparse
import json
import re
import shutil
import subprocess
import sys


def instructions(program, what, pairs):
    result = subprocess.run(
        ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null",
         program, what, str(pairs)],
        capture_output=True, text=True, check=False)
    found = re.search(r"I\s+refs:\s+([\d,]+)", result.stderr)
    if result.returncode != 0 or found is None:
        sys.exit(f"instructions.py: {program} {what} {pairs} under valgrind failed:\n{result.stderr}")
    return int(found.group(1).replace(",", ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--pairs", type=int, default=100000)
    parser.add_argument("--json")
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        print("instructions.py: valgrind is missing (Debian package valgrind); nothing counted")
        return 0
    per_pair = {}
    for what in ["ours", "floor"]:
        once = instructions(args.program, what, args.pairs)
        twice = instructions(args.program, what, 2 * args.pairs)
        per_pair[what] = (twice - once) / args.pairs
    print(f"instructions per lock+unlock: ours {per_pair['ours']:.1f}, "
          f"robust recursive pthread {per_pair['floor']:.1f} "
          f"({per_pair['ours'] - per_pair['floor']:+.1f})")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(per_pair, out, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
