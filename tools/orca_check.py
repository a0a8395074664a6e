#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives tamsel with the keyboard while Orca listens, and checks what Orca would say.

Run it through tools/orca-check, which gives it an X display and a session bus of its own. It
starts the accessibility bus, Orca (no speech server: what Orca would say is in its debug file,
on "SPEECH OUTPUT" lines) and tamsel on one end of a pseudo-terminal, plays the device on the
other end, presses keys with xdotool, and checks each step's speech. Every process it starts is
ended by its PID, also when a step fails.
"""
import datetime
import os
import re
import signal
import subprocess
import sys
import time

STEP_PAUSE = 1.0  # Orca speaks within a few hundred ms of a key; a notice within a second


class Run:
    def __init__(self, program, workdir):
        self.program = program
        self.workdir = workdir
        self.log = os.path.join(workdir, "orca.log")
        self.children = []
        self.steps = []  # (name, pattern, start, end)

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.children.append(child)
        return child

    def stop_all(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
        for child in reversed(self.children):
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def bus(self):
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(1)
        for prop in ("IsEnabled", "ScreenReaderEnabled"):
            subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                            "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                            "org.a11y.Status", prop, "<true>"], check=True, stdout=subprocess.DEVNULL)

    def orca(self):
        env = dict(os.environ, SPEECHD_CMD="/bin/false")
        orca = self.start(["orca", "--debug-file=" + self.log], env=env)
        # Its debug file is written in blocks, so it can't tell when Orca is ready: wait a while.
        time.sleep(4)
        if orca.poll() is not None:
            sys.exit("Orca ended at once (is another Orca running for this user?)")

    def tamsel(self):
        self.master, slave = os.openpty()
        self.port = os.ttyname(slave)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        app = self.start([self.program, "--port", self.port], env=env)
        windows = wait_until(lambda: xdotool_out("search", "--pid", str(app.pid), "--name", "Tamsl"), 20,
                             "the window")
        time.sleep(1)
        return windows.split()[0]

    # Runs the actions (keys, bytes from the device, calls); Orca must say something that matches
    # `pattern` meanwhile, and nothing that matches `absent`.
    def step(self, name, pattern, *actions, absent=None):
        start = now()
        for action in actions:
            if isinstance(action, bytes):
                os.write(self.master, action)
            elif callable(action):
                action()
            else:
                subprocess.run(["xdotool", "key", "--clearmodifiers", action], check=True)
            time.sleep(STEP_PAUSE)
        self.steps.append((name, pattern, absent, start, now()))

    def speech(self):
        lines = []
        for line in read(self.log).splitlines():
            m = re.match(r"(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*)$", line)
            if m:  # 'text'{'established': False}; a text of several lines has its first here
                text = re.sub(r"'\s*\{'established'.*$", "", m.group(2))
                lines.append((datetime.datetime.strptime(m.group(1), "%H:%M:%S.%f").time(), text))
        return lines


def now():
    return datetime.datetime.now().time()


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def xdotool_out(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def wait_until(what, timeout, name):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        time.sleep(0.2)
    sys.exit("timed out waiting for " + name)


def drive(run):
    run.bus()
    run.orca()
    window = run.tamsel()
    run.step("the pane's name on focus", r"^output text", lambda: subprocess.run(
        ["xdotool", "windowfocus", "--sync", window], check=True))
    run.step("a button's name", r"Open COM push button", "Tab", "Tab")
    run.step("the status after Open", r"^notification .*115200, open", "space")
    run.step("back in the pane", r"^output", "shift+Tab", "shift+Tab")
    run.step("a line on Up", r"^line three", b"line one\r\nline two\r\nline three\r\n", "Up")
    run.step("a character on Home", r"^l$", "Right", "Home", absent=r"line")
    run.step("the caret kept with Follow off", r"^line two$", "Scroll_Lock", b"line four\r\n", "Up",
             absent=r"line four")
    run.step("the newest line on Ctrl+L", r"^notification line four", "ctrl+l")
    # Up from no entry goes to the last one, "Speak new lines" (Qt does not show an open menu in
    # the accessibility tree, so the check can't look its place up). An entry added after it
    # fails this row: then press Up once more for each.
    run.step("Speak new lines in the menu", r"Speak new lines", "shift+F10", "Up")
    run.step("ticking it", r"", "Return")
    # After End, not Tab: Orca reads an insertion into the field it just reached on its own.
    run.step("a new line spoken", r"^notification alarm 42", "End", b"alarm 42\r\n")
    burst = b"".join(b"alarm %d\r\n" % n for n in range(43, 55))
    # One notice for the burst when it comes in one read, else the rest after a second.
    run.step("more lines summed up", r"^notification \d+ new lines, last: alarm 54", burst, lambda: time.sleep(1))
    run.step("Close COM's name", r"^Close COM push button", *(["Tab"] * 5))
    run.step("the status after Close", r"^notification closed", "space")
    run.step("text to send on Tab", r"^text to send", *(["Tab"] * 3))
    # More key activity: Orca's debug file is written in blocks.
    run.step("flush", r"", *(["shift+Tab", "Tab"] * 6))


def check(run):
    speech = run.speech()
    failed = 0
    for name, pattern, absent, start, end in run.steps:
        if not pattern:
            continue
        said = [text for at, text in speech if start <= at <= end]
        hit = next((text for text in said if re.search(pattern, text)), None)
        wrong = next((text for text in said if absent and re.search(absent, text)), None)
        if hit is None or wrong is not None:
            failed += 1
            print("FAIL  %-32s wanted /%s/%s, Orca said: %s"
                  % (name, pattern, " and not /%s/" % absent if absent else "", said))
        else:
            print("pass  %-32s '%s'" % (name, hit))
    return failed


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    run = Run(program, workdir)
    # A time limit from outside ends this with SIGTERM: the processes it started still end.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended from outside"))
    try:
        drive(run)
    finally:
        run.stop_all()
    failed = check(run)
    print("%d of %d checks failed" % (failed, sum(1 for s in run.steps if s[1])) if failed else "all checks passed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
