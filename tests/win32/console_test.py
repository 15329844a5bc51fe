#!/usr/bin/env python3
"""phus.exe at a console, as a person sees it: Wine gives a program started on
a Unix terminal a console drawn on that terminal in UTF-8, so the letter the
console shows arrives here as UTF-8. The o-slash must show as itself, not as
the degree sign an OEM code page makes of the byte 0xF8. The console's code
page is the person's again after every kind of end, Ctrl-Z then Enter answers
one prompt, and output that cmd redirects to a file is the log's own bytes.
Alone on its console, as a double-click in Explorer starts it, phus.exe
waits for Enter at its end, and phus-sim.exe and phus-logcheck.exe started
without options say what to do and wait for Enter.
    console_test.py PHUS_EXE CONSOLE_HOST_EXE PHUS_SIM_EXE PHUS_LOGCHECK_EXE
Run on the build machine, not under Wine."""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios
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


def type_keys(fd, keys):
    """Types `keys` once Wine's console has put the terminal into raw mode,
    which it does only when the program first reads the console: typed
    earlier, the terminal's own line editing turns Enter into a line feed,
    which the console takes as Ctrl-J, not as Enter."""
    end = time.monotonic() + 60
    while termios.tcgetattr(fd)[3] & termios.ICANON and time.monotonic() < end:
        time.sleep(0.01)
    os.write(fd, keys)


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
    type_keys(fd, b"s\r")
    out = read_until(fd, out, "venter", 10)
    type_keys(fd, b"x\r")
    out = read_until(fd, out, "Afsluttet", 60)
    type_keys(fd, b"q\r")
    # Alone on its console, as when started from Explorer, it waits for Enter
    # before its window closes.
    out = read_until(fd, out, HOLD_NOTICE, 60)
    if HOLD_NOTICE not in visible(out):
        os.kill(pid, 9)
    else:
        type_keys(fd, b"\r")
    out = read_until(fd, out, "\0never", 5)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return visible(out), os.waitstatus_to_exitcode(status)


HOLD_NOTICE = "(TrykEnterforatlukkevinduet.)"


def without_options(exe, notice):
    """`exe` started alone on its console without options, as a double-click
    in Explorer starts it: it shows `notice` and waits for Enter, and ends
    only after it. Returns a failure count."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(LAUNCHER, [LAUNCHER, exe])
    out = read_until(fd, b"", notice, 60)
    ended, _ = os.waitpid(pid, os.WNOHANG)
    shown = notice in visible(out)
    if shown:
        type_keys(fd, b"\r")
    out = read_until(fd, out, "\0never", 10)
    if ended == 0:
        os.waitpid(pid, 0)
    os.close(fd)
    name = os.path.basename(exe)
    if not shown or ended != 0:
        print(f"FAIL: {name} without options: notice shown {shown}, ended before Enter "
              f"{ended != 0}:\n{visible(out)}")
        return 1
    print(f"ok: {name} without options says what to do and waits for Enter")
    return 0


def windows_path(path):
    """A Linux path as Wine names it: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


PROMPT = "\n-tastettegnogretur"


def hosted(host, exe, options, steps):
    """Runs `exe` on a console of console_host's with `options`; each step
    waits for its text to show after the previous one's and then types its
    keys. Returns what showed and console_host's report (status, code page)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(LAUNCHER, [LAUNCHER, host, *options, windows_path(exe)])
    out = b""
    for text, keys in steps:
        before = visible(out)
        out = read_until(fd, out, "\0never" if text is None else text, 60)
        if text is not None and visible(out).count(text) <= before.count(text):
            break
        type_keys(fd, keys)
    out = read_until(fd, out, "\0never", 60)
    os.waitpid(pid, 0)
    os.close(fd)
    text = visible(out)
    report = re.search(r"console_host:status(\d+)codepage(\d+)", text)
    return text, (int(report.group(1)), int(report.group(2))) if report else None


def code_pages(exe, host):
    """The code page after each kind of end, on consoles at 850 and at 65001."""
    answered = [("Start" + PROMPT, b"s\r"), ("Signalstop" + PROMPT, b"x\r"),
                ("Afsluttet" + PROMPT, b"q\r")]
    cases = [
        ("a normal end at 850", ["--code-page", "850"], answered, 0, 850),
        ("a normal end at 65001", ["--code-page", "65001"], answered, 0, 65001),
        # An event holds the house's name: the program ends with status 1.
        ("an error end", ["--code-page", "850", "--block-name", "_QelMutexMonitor_PHUS_1"], [],
         1, 850),
        # Ctrl-C ends it at the prompt. Its status is the system's (Wine
        # gives 0, Windows STATUS_CONTROL_C_EXIT), so only the end is asked.
        ("Ctrl-C", ["--code-page", "850"], [("Start" + PROMPT, b"\x03")], None, 850),
    ]
    failures = 0
    for name, options, steps, status, page in cases:
        text, report = hosted(host, exe, options, steps)
        if status is None and report is not None and "Signalstop" not in text:
            status = report[0]
        if report != (status, page):
            print(f"FAIL: {name}: ended as {report}, wanted status {status} at code page {page}:"
                  f"\n{text}")
            failures += 1
        else:
            print(f"ok: {name}: status {status}, the console at {page} again")
    return failures


def ctrl_z(exe, host):
    """Ctrl-Z and Enter typed ahead answer "Start" and nothing more: the
    console echoes what is typed at a prompt only while the program reads it,
    so the x and the q must show after their prompts."""
    steps = [("Signalstop" + PROMPT, b"x\r"), ("Afsluttet" + PROMPT, b"q\r")]
    text, report = hosted(host, exe, ["--ctrl-z"], steps)
    signal_stop = text.find("Signalstop" + PROMPT)
    x = text.find("x", signal_stop)
    closing = text.find("Afsluttet" + PROMPT)
    q = text.find("q", closing)
    if (report is None or report[0] != 0 or signal_stop < 0 or closing < 0 or
            not signal_stop < x < text.find("Ventpaaexit") or q < 0):
        print(f"FAIL: Ctrl-Z answered more than one prompt ({report}):\n{text}")
        return 1
    print("ok: Ctrl-Z then Enter answers one prompt")
    return 0


def letter_answers(exe, host):
    """A letter outside ASCII answers one prompt at any code page: at 65001 its
    two bytes of UTF-8 must not answer "Start" and "Signal stop" at once. The
    x must show after the "Signal stop" prompt and before "Vent paa exit"."""
    failures = 0
    for page in ("850", "65001"):
        steps = [("Start" + PROMPT, "\u00f8\r".encode()), ("Signalstop" + PROMPT, b"x\r"),
                 ("Afsluttet" + PROMPT, b"q\r")]
        text, report = hosted(host, exe, ["--code-page", page], steps)
        signal_stop = text.find("Signalstop" + PROMPT)
        x = text.find("x", signal_stop)
        if (report != (0, int(page)) or signal_stop < 0 or
                not signal_stop < x < text.find("Ventpaaexit")):
            print(f"FAIL: an o-slash at {page} answered more than one prompt ({report}):\n{text}")
            failures += 1
        else:
            print(f"ok: an o-slash answers one prompt at {page}")
    return failures


def redirected(exe):
    """`phus.exe > out.txt` from cmd: the log's bytes, LF line ends, and no
    console touched."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.txt")
        # Wine quotes each word that holds a blank and escapes a quote inside
        # a word with a backslash, which cmd does not read; so the paths go
        # as words of their own, which Wine quotes. cmd /c drops the first
        # and the last quote of a line that begins with one: "call" first
        # keeps the line as it stands.
        status = subprocess.run([LAUNCHER, "cmd", "/c", "call", windows_path(exe), ">",
                                 windows_path(out)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=120).returncode
        data = open(out, "rb").read() if os.path.exists(out) else b""
    start = b"test\nCreateMutex '_QelMutexMonitor_PHUS_1'\nStart\n - tast et tegn og retur\n"
    end = b"Mutex '_QelMutexMonitor_PHUS_1' Closed\nAfsluttet\n - tast et tegn og retur\n"
    if status != 0 or not data.startswith(start) or not data.endswith(end) or b"\r" in data:
        print(f"FAIL: phus.exe > out.txt: status {status}, the file holds:\n{data!r}")
        return 1
    print("ok: phus.exe > out.txt holds the log as Linux writes it")
    return 0


def main():
    exe, host, sim, logcheck = sys.argv[1:5]
    sys.stdout.reconfigure(line_buffering=True)
    failures = (code_pages(exe, host) + ctrl_z(exe, host) + letter_answers(exe, host) +
                redirected(exe) + without_options(sim, "(PressEntertoclosethiswindow.)") +
                without_options(logcheck, "(PressEntertoclosethiswindow.)"))
    for attempt in range(1, ATTEMPTS + 1):
        text, status = run_once(exe)
        if status != 0 or "Afsluttet" not in text:
            print(f"FAIL: the run did not end cleanly (status {status}):\n{text}")
            return 1
        if HOLD_NOTICE not in text:
            print(f"FAIL: alone on its console, phus.exe did not wait for Enter:\n{text}")
            return 1
        if "\u00b0" in text or "\ufffd" in text:
            print(f"FAIL: the console shows a wrong letter:\n{text}")
            return 1
        if "venter" in text:
            if "k\u00f8rselventer" not in text:
                print(f"FAIL: no o-slash in the waiting line:\n{text}")
                return 1
            print(f"ok: the console shows the o-slash (attempt {attempt})")
            return 1 if failures else 0
    print(f"FAIL: no waiting line in {ATTEMPTS} runs")
    return 1


if __name__ == "__main__":
    sys.exit(main())
