#!/usr/bin/env python3
"""phus.exe at a console, as a person sees it: Wine gives a program started on
a Unix terminal a console drawn on that terminal in UTF-8, so the letter the
console shows arrives here as UTF-8. The o-slash must show as itself, not as
the degree sign an OEM code page makes of the byte 0xF8.
    console_test.py PHUS_EXE
Run on the build machine, not under Wine."""
import os
import pty
import re
import select
import sys
import time

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine-run.sh")
ATTEMPTS = 6  # the waiting line depends on how the threads meet the empty house


def read_until(fd, out, needle, seconds):
    """Reads the terminal until `needle` shows in the visible text or time is up."""
    end = time.monotonic() + seconds
    while needle not in visible(out) and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    return out


def visible(raw):
    """The text without the console's escape sequences, line ends and spaces
    (the console draws many spaces as cursor moves)."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw)
    return text.replace(b"\r", b"").replace(b" ", b"").decode("utf-8", "replace")


def run_once(exe):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(LAUNCHER, [LAUNCHER, exe])
    out = read_until(fd, b"", "tastettegn", 60)
    os.write(fd, b"s\r")
    out = read_until(fd, out, "venter", 10)
    os.write(fd, b"x\r")
    out = read_until(fd, out, "Afsluttet", 60)
    os.write(fd, b"q\r")
    out = read_until(fd, out, "\0never", 5)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return visible(out), os.waitstatus_to_exitcode(status)


def main():
    exe = sys.argv[1]
    for attempt in range(1, ATTEMPTS + 1):
        text, status = run_once(exe)
        if status != 0 or "Afsluttet" not in text:
            print(f"FAIL: the run did not end cleanly (status {status}):\n{text}")
            return 1
        if "\u00b0" in text or "\ufffd" in text:
            print(f"FAIL: the console shows a wrong letter:\n{text}")
            return 1
        if "venter" in text:
            if "k\u00f8rselventer" not in text:
                print(f"FAIL: no o-slash in the waiting line:\n{text}")
                return 1
            print(f"ok: the console shows the o-slash (attempt {attempt})")
            return 0
    print(f"FAIL: no waiting line in {ATTEMPTS} runs")
    return 1


if __name__ == "__main__":
    sys.exit(main())
