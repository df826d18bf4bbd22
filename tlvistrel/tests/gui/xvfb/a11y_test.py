#!/usr/bin/python3
"""Reads the running desktop program through AT-SPI (pyatspi), as a screen
reader does. Arguments: the program's process id and its window id (xdotool
presses Z on it). Exits 1 with a line naming what was not there."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, find, find_all  # noqa: E402

BOUND = 60
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
window = sys.argv[2]







def table_named(app, name):
    return find(app, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == name)


app = wait_for("the program on the accessibility bus", application)

cameras = wait_for("the table named Cameras", lambda: table_named(application(), "Cameras"))
t = cameras.queryTable()
headers = [t.getColumnDescription(c) or (t.getColumnHeader(c).name if t.getColumnHeader(c) else "")
           for c in range(t.nColumns)]
for wanted in ("Status", "Name", "Serial", "ISO"):
    if wanted not in headers:
        fail("the camera table's headers %s lack %s" % (headers, wanted))
wait_for("three camera rows", lambda: table_named(application(), "Cameras").queryTable().nRows == 3)
t = table_named(application(), "Cameras").queryTable()
name = t.getAccessibleAt(0, headers.index("Name")).name
if not name:
    fail("the first camera's name cell reads nothing")
print("camera table: %d columns, first camera %r" % (t.nColumns, name))

# Z again every few seconds while no row came: on a loaded machine the first
# may come while the cameras are still being set up, and a busy camera does
# not fire.
pressed = [0.0]


def photo_rows():
    if time.time() - pressed[0] > 5:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "--window", window, "z"], check=False)
        pressed[0] = time.time()
    return table_named(application(), "Photos").queryTable().nRows >= 3 and table_named(application(), "Photos")


photos = wait_for("a photo row after Z", photo_rows)
pt = photos.queryTable()
row = [pt.getAccessibleAt(0, c).name for c in range(min(pt.nColumns, 3))]
if not any(row):
    fail("the photo table's first row reads nothing")
print("photo table: %d rows, first %s" % (pt.nRows, row))

shoot = find(application(), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Take a photo")
if shoot is None:
    fail("no button named Take a photo")
action = shoot.queryAction()
if action.nActions < 1:
    fail("Take a photo has no action")
action.doAction(0)
print("pressed %r by its action %r" % (shoot.name, action.getName(0)))

# Every page's buttons, shown or not: each tab is read when it comes forward.
buttons = find_all(application(), lambda a: a.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON), [])
unnamed = [b for b in buttons if not (b.name or "").strip()]
if unnamed:
    def where(b):
        chain, a = [], b
        while a is not None and len(chain) < 6:
            chain.append("%s '%s'" % (a.getRoleName(), a.name or a.description or ""))
            a = a.parent
        return " < ".join(chain)
    fail("%d of %d buttons have no name:\n  %s" % (len(unnamed), len(buttons), "\n  ".join(where(b) for b in unnamed)))
print("%d buttons, all named" % len(buttons))

# Ctrl+O, one option changed by its check box's action, OK.
subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
subprocess.run(["xdotool", "key", "--window", window, "ctrl+o"], check=False)
persist = wait_for("the options dialog's Persist Photos box",
                   lambda: find(application(), lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX and
                                a.name == "Persist Photos after restart" and
                                a.getState().contains(pyatspi.STATE_SHOWING)))
if persist.getState().contains(pyatspi.STATE_CHECKED):
    fail("Persist Photos after restart is on in a fresh HOME")
persist.queryAction().doAction(0)
wait_for("the box ticked", lambda: persist.getState().contains(pyatspi.STATE_CHECKED))
ok = find(application(), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "OK" and
          a.getState().contains(pyatspi.STATE_SHOWING))
if ok is None:
    fail("no OK button in the options dialog")
ok.queryAction().doAction(0)
wait_for("the options dialog closed", lambda: not persist.getState().contains(pyatspi.STATE_SHOWING))
print("options: Persist Photos after restart ticked, OK")
