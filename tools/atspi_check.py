#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the output pane the way a screen reader does, over AT-SPI.

Starts tamsel on one end of a pseudo-terminal, sends it a short line and a line long enough to
wrap, then prints what the accessibility bus says: the pane's name, role, states, text, caret
offset, and the screen extents of the last character of the wrapped line's first row and of
the character after it. Run it through tools/atspi-check, which provides the display and buses.
"""
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(acc, want, depth=0):
    if acc is None or depth > 12:
        return None
    if want(acc):
        return acc
    for i in range(acc.get_child_count()):
        found = find(acc.get_child_at_index(i), want, depth + 1)
        if found:
            return found
    return None


def wait_for(what, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        time.sleep(0.2)
    sys.exit("timed out waiting")


def main():
    program = sys.argv[1]
    master, slave = os.openpty()
    port = os.ttyname(slave)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    app = subprocess.Popen([program, "--port", port, "--open"], env=env)
    try:
        desktop = Atspi.get_desktop(0)
        pane = wait_for(lambda: find(desktop, lambda a: a.get_role() == Atspi.Role.TEXT
                                     and a.get_name() == "output"))
        time.sleep(1.0)  # the port opens once the window is up
        long_line = "".join(chr(ord("a") + i % 26) for i in range(300))
        os.write(master, b"23.5\r\n" + long_line.encode() + b"\r\nend")
        wait_for(lambda: Atspi.Text.get_character_count(pane) >= 308)
        count = Atspi.Text.get_character_count(pane)

        # Under a bare Xvfb no window manager activates the window, so nothing has the focus.
        states = pane.get_state_set()
        print("name:", pane.get_name(), "| role:", pane.get_role_name())
        print("states: editable=%s multi-line=%s focusable=%s focused=%s" % tuple(
            states.contains(s) for s in (Atspi.StateType.EDITABLE, Atspi.StateType.MULTI_LINE,
                                         Atspi.StateType.FOCUSABLE, Atspi.StateType.FOCUSED)))
        text = Atspi.Text.get_text(pane, 0, -1)
        print("characters:", count)
        print("text:", repr(text))
        print("text matches what was sent:", text == "23.5\n" + long_line + "\nend")
        print("caret offset:", Atspi.Text.get_caret_offset(pane))

        # Qt 6.4 answers the older boundary call, not GetStringAtOffset.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        row = Atspi.Text.get_text_at_offset(pane, 5, Atspi.TextBoundaryType.LINE_START)
        print("first row of the long line: offsets %d..%d, %d characters"
              % (row.start_offset, row.end_offset, row.end_offset - row.start_offset))
        last = row.end_offset - 1
        for label, offset in (("last character of that row", last), ("next character", last + 1)):
            box = Atspi.Text.get_character_extents(pane, offset, Atspi.CoordType.SCREEN)
            print("%s: offset %d %r at x=%d y=%d w=%d h=%d" % (label, offset, text[offset], box.x, box.y,
                                                                box.width, box.height))
        point = Atspi.Text.get_character_extents(pane, last, Atspi.CoordType.SCREEN)
        print("offset at that character's centre:", Atspi.Text.get_offset_at_point(
            pane, point.x + point.width // 2, point.y + point.height // 2, Atspi.CoordType.SCREEN))
    finally:
        app.terminate()
        app.wait(10)


if __name__ == "__main__":
    main()
