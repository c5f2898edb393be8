#!/usr/bin/env python3
"""Runs a command on a terminal of its own, as a user at a console would:
wine gives a program started on a terminal a Windows console that holds that
program alone, like the window Windows opens when a file is dropped on the
program. Types each answer when its prompt appears, then checks how the run
ends. Every failed check is printed with its reason; the exit status is 1
when any failed.

  windows-ci-console.py NAME TRANSCRIPT (waits|ends) [--answer TEXT]...
        [--expect TEXT]... [--status N] -- COMMAND...

waits: after "Done!" the program shows "Press Enter to close this window.",
       is still running some seconds later, and ends with its status once
       Enter is pressed.
ends:  the program ends with its status with no key pressed, and never shows
       that line.
--status: the exit status it must end with (default 0).
--expect: a line the transcript must hold (spaces aside: the console draws
       them as cursor moves).
"""
import os
import pty
import re
import select
import sys
import time
import tty

PROMPT = "=>"
DONE = "Done!"
WAIT_LINE = "Press Enter to close this window."
# Long enough for wine to start a program and for one analysis.
STEP_TIMEOUT = 240
# How long a waiting program must stay open with nobody at the keys.
HOLD_SECONDS = 5

failures = []


def fail(name, message):
    failures.append(message)
    print(f"FAIL: {name}: {message}")


def readable_text(raw):
    """The console's terminal output as plain text: cursor moves to the right
    become spaces, other control sequences and carriage returns go."""
    text = raw.decode("utf-8", errors="replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\][^\x07]*\x07", "", text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r", "")


def without_spaces(text):
    return re.sub(r"\s", "", text)


class Terminal:
    def __init__(self, command):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # Wine's console takes the terminal out of line mode only once
                # the program reads; until then the terminal's own line editing
                # would turn Enter into a line feed, which the console does not
                # take for Enter.
                tty.setraw(0)
                os.execvp(command[0], command)
            finally:
                os._exit(127)
        self.raw = b""
        self.status = None

    def text(self):
        return readable_text(self.raw)

    def _read(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the terminal closed with the program
            data = b""
        if data:
            self.raw += data
        else:
            time.sleep(seconds)

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def wait_for(self, condition, seconds):
        """True once condition() holds; False when time runs out or the
        program ends first."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            if self.poll() is not None:
                self._read(0.2)
                return condition()
            self._read(0.2)
        return condition()

    def hold(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.poll() is None:
            self._read(0.2)

    def type(self, text):
        os.write(self.fd, text.encode("utf-8") + b"\r")

    def kill(self):
        if self.poll() is None:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
            self.status = -9


def run(name, transcript, expectation, answers, expected_lines, status, command):
    terminal = Terminal(command)
    try:
        for number, answer in enumerate(answers, start=1):
            if not terminal.wait_for(lambda: terminal.text().count(PROMPT) >= number,
                                     STEP_TIMEOUT):
                fail(name, f"prompt {number} never appeared")
                return
            terminal.type(answer)
        if expectation == "waits":
            if not terminal.wait_for(lambda: WAIT_LINE in terminal.text(), STEP_TIMEOUT):
                fail(name, f"no {WAIT_LINE!r} at the end of the run")
                return
            if DONE not in terminal.text().split(WAIT_LINE)[0]:
                fail(name, f"{WAIT_LINE!r} came before {DONE!r}")
            terminal.hold(HOLD_SECONDS)
            if terminal.poll() is not None:
                fail(name, f"the program ended {HOLD_SECONDS} s after {WAIT_LINE!r} with "
                           f"nobody pressing Enter (status {terminal.status})")
                return
            print(f"ok: {name}: still waiting {HOLD_SECONDS} s after {WAIT_LINE!r}")
            terminal.type("")
            if not terminal.wait_for(lambda: terminal.poll() is not None, 60):
                fail(name, "Enter did not close the program")
                return
        else:
            # A program that waits when it should not never ends by itself.
            if not terminal.wait_for(lambda: terminal.poll() is not None, STEP_TIMEOUT):
                fail(name, f"the program did not end by itself within {STEP_TIMEOUT} s")
                return
            if WAIT_LINE in terminal.text():
                fail(name, f"the program showed {WAIT_LINE!r}")
        if terminal.status != status:
            fail(name, f"exit status {terminal.status}, not {status}")
        else:
            print(f"ok: {name}: ended with status {status}"
                  f"{' once Enter was pressed' if expectation == 'waits' else ' by itself'}")
        shown = without_spaces(terminal.text())
        for line in expected_lines:
            if without_spaces(line) in shown:
                print(f"ok: {name}: the console shows {line!r}")
            else:
                fail(name, f"the console never shows {line!r}")
    finally:
        terminal.kill()
        terminal.hold(0.5)
        with open(transcript, "w", encoding="utf-8") as handle:
            handle.write(terminal.text())


def main(arguments):
    if "--" not in arguments or len(arguments) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    split = arguments.index("--")
    options, command = arguments[:split], arguments[split + 1:]
    name, transcript, expectation = options[:3]
    answers, expected_lines, status = [], [], 0
    rest = options[3:]
    while rest:
        if len(rest) < 2 or rest[0] not in ("--answer", "--expect", "--status"):
            print(__doc__, file=sys.stderr)
            return 2
        if rest[0] == "--status":
            status = int(rest[1])
        else:
            (answers if rest[0] == "--answer" else expected_lines).append(rest[1])
        rest = rest[2:]
    if expectation not in ("waits", "ends") or not command:
        print(__doc__, file=sys.stderr)
        return 2
    run(name, transcript, expectation, answers, expected_lines, status, command)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
