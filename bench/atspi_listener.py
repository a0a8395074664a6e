# SPDX-License-Identifier: GPL-3.0-or-later
# An AT-SPI client that listens to every text change, as a screen reader does. Prints "ready"
# once registered; at the end of its input prints how many events it heard.
import sys

import pyatspi
from gi.repository import GLib

heard = 0


def on_text_changed(event):
    global heard
    heard += 1


def on_input(source, condition):
    if sys.stdin.readline():
        return True
    print(heard, flush=True)
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
print("ready", flush=True)
pyatspi.Registry.start()
