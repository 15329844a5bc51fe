#!/usr/bin/env python3
"""phus-sim.exe --play at a console, as a person sees it: the o-slash shows as
itself (phus-sim writes a console as phus does), and Ctrl-C ends
the play with status 130, a broken house's play too. Wine draws the
console of a program started on a Unix terminal on that terminal, in UTF-8.
    sim_console_test.py PHUS_SIM_EXE
Run on the build machine, not under Wine."""
import os
import pty
import sys

from console_test import LAUNCHER, read_until, visible


def play(exe, *args, interrupt_after=None):
    """Runs `exe --play ARGS` on a pseudo-terminal; with `interrupt_after`,
    types Ctrl-C once that text shows. Returns what showed and the status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(LAUNCHER, [LAUNCHER, exe, "--play", *args])
    if interrupt_after is None:
        out = read_until(fd, b"", "\0never", 60)
    else:
        out = read_until(fd, b"", interrupt_after, 60)
        os.write(fd, b"\x03")
        out = read_until(fd, out, "\0never", 20)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return visible(out), os.waitstatus_to_exitcode(status)


def main():
    exe = sys.argv[1]
    failures = 0
    # A short run at a high speed: seed 12 finds the house empty at once.
    text, status = play(exe, "--seed", "12", "--hours", "0.02", "--speed", "100000")
    if status != 0 or "udk\u00f8rselventer" not in text:
        print(f"FAIL: --play: status {status}, no o-slash in the waiting line:\n{text}")
        failures += 1
    elif "\u00b0" in text or "\ufffd" in text:
        print(f"FAIL: --play: the console shows a wrong letter:\n{text}")
        failures += 1
    else:
        print("ok: --play shows the o-slash")
    # At real speed the hour is far from over when Ctrl-C comes. A broken
    # house plays in an executable of its own, which phus-sim.exe waits for:
    # Ctrl-C is that one's to handle, and its status is phus-sim's.
    for name, extra in (("--play", []), ("--broken if --play", ["--broken", "if"])):
        text, status = play(exe, "--seed", "12", *extra, interrupt_after="venter")
        if status != 130 or "stoppedbyCtrl-C" not in text:
            print(f"FAIL: Ctrl-C in {name}: status {status}, wanted 130 and the notice:\n{text}")
            failures += 1
        else:
            print(f"ok: Ctrl-C ends {name} with status 130")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
