#!/usr/bin/env python3
"""Start-up to the first prompt and peak resident memory of two console programs.

Each program is started on a pseudo-terminal of its own, as a person would run
it, and timed from the spawn until its first prompt has arrived on the
terminal. There, while it waits for its answer, its peak resident set (VmHWM)
is read, and it is killed. The two programs take turns, round after round, so
that a slow moment of the machine falls on both alike. With --full-run each
program is also run once to its end, answering every prompt, for its peak over
a whole run (read at its last prompt, once all of its threads have ended).

The peak is read from /proc rather than from the reaped child's ru_maxrss:
the kernel carries the spawning process's own peak over into the child's at
exec, so ru_maxrss would show this script's size, not the program's.

Usage: startup.py PROGRAM BASELINE [--runs N] [--full-run] [--json FILE]
"""

import argparse
import json
import os
import select
import signal
import statistics
import sys
import termios
import time

PROMPT = b" - tast et tegn og retur"
TIMEOUT_S = 30.0


class Ended(Exception):
    """The program ended before the awaited prompt."""


class Console:
    """A program on a fresh pseudo-terminal, with echo off."""

    def __init__(self, path):
        self.master, slave = os.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.output = b""
        self.started = time.perf_counter()
        self.pid = os.posix_spawn(
            path, [path], {},
            file_actions=[(os.POSIX_SPAWN_DUP2, slave, 0),
                          (os.POSIX_SPAWN_DUP2, slave, 1),
                          (os.POSIX_SPAWN_DUP2, slave, 2),
                          (os.POSIX_SPAWN_CLOSE, slave),
                          (os.POSIX_SPAWN_CLOSE, self.master)],
            setsid=True)
        os.close(slave)

    def await_prompts(self, count):
        """Reads until `count` prompts have arrived; returns seconds since spawn."""
        deadline = time.monotonic() + TIMEOUT_S
        while self.output.count(PROMPT) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise RuntimeError(f"no prompt {count} within {TIMEOUT_S} s; got {self.output!r}")
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the terminal hung up: the program has ended
                chunk = b""
            if not chunk:
                raise Ended(f"ended before prompt {count}")
            self.output += chunk
        return time.perf_counter() - self.started

    def answer(self):
        os.write(self.master, b"x\n")

    def peak_rss_kib(self):
        with open(f"/proc/{self.pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM in /proc/PID/status")

    def reap(self, kill):
        """Ends (or awaits the end of) the program; returns its wait status."""
        if kill:
            os.kill(self.pid, signal.SIGKILL)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return status


def first_prompt(path):
    console = Console(path)
    try:
        seconds = console.await_prompts(1)
        rss = console.peak_rss_kib()
    finally:
        console.reap(kill=True)
    return seconds, rss


def whole_run(path):
    """Answers every prompt until the program ends; returns its peak RSS in KiB."""
    console = Console(path)
    answered = 0
    rss = 0
    ended = False
    try:
        while True:
            try:
                console.await_prompts(answered + 1)
            except Ended:
                ended = True
                break
            rss = console.peak_rss_kib()
            console.answer()
            answered += 1
    finally:
        status = console.reap(kill=not ended)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise RuntimeError(f"{path} did not end with status 0: {status}")
    return rss


def summary(times, sizes):
    return {
        "startup_ms_median": 1e3 * statistics.median(times),
        "startup_ms_min": 1e3 * min(times),
        "rss_kib_median": statistics.median(sizes),
        "rss_kib_max": max(sizes),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--full-run", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()

    paths = {"program": args.program, "baseline": args.baseline}
    times = {name: [] for name in paths}
    sizes = {name: [] for name in paths}
    for round_number in range(args.runs):
        order = list(paths) if round_number % 2 == 0 else list(reversed(paths))
        for name in order:
            seconds, rss = first_prompt(paths[name])
            times[name].append(seconds)
            sizes[name].append(rss)

    result = {"runs": args.runs}
    for name, path in paths.items():
        result[name] = {"path": path, **summary(times[name], sizes[name])}
        if args.full_run:
            result[name]["whole_run_rss_kib"] = whole_run(path)

    for name in paths:
        r = result[name]
        line = (f"{os.path.basename(paths[name])}: first prompt after {r['startup_ms_median']:.2f} ms "
                f"(median of {args.runs}, least {r['startup_ms_min']:.2f} ms), "
                f"peak RSS {r['rss_kib_median']:.0f} KiB")
        if "whole_run_rss_kib" in r:
            line += f", over a whole run {r['whole_run_rss_kib']} KiB"
        print(line)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(result, out, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
