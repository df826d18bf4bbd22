#!/usr/bin/python3
"""The Cameras tab's property editor driven with xdotool, its table read
through AT-SPI (pyatspi). Arguments: the program's process id, its window id
and its log. Exits 1 with a line naming what went wrong."""
import os
import re
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, find, table_named  # noqa: E402

BOUND = 60
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
window = sys.argv[2]
log = sys.argv[3]


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def windows():
    """The program's windows on screen: the main one, and a list while one is open."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return len(out.stdout.split())


def sent_to(serial):
    """The times the program set the aperture of the camera with that serial."""
    with open(log, encoding="utf-8", errors="replace") as f:
        return len(re.findall(re.escape(serial) + r"\] sent PTP property to device: FNumber", f.read()))


def centre(cell):
    x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def on_screen(cell):
    x, y = centre(cell)
    tx, ty, tw, th = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return tx <= x < tx + tw and ty <= y < ty + th


def double_click(cell):
    x, y = centre(cell)
    xdotool("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)
    wait_for("the list of values open", lambda: windows() == 2)


app = wait_for("the program on the accessibility bus", application)
tabs = wait_for("the tab bar", lambda: find(application(), lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST))
cameras_tab = next((tabs[i] for i in range(tabs.childCount) if tabs[i].name == "Cameras"), None)
if cameras_tab is None:
    fail("no Cameras tab")
cameras_tab.queryAction().doAction(0)
table = wait_for("the table named Cameras with three rows",
                 lambda: (lambda t: t if t and t.queryTable().nRows == 3 else None)(table_named(application(), "Cameras")))
t = table.queryTable()
headers = [t.getColumnDescription(c) or "" for c in range(t.nColumns)]
for wanted in ("Name", "Serial", "Aperture"):
    if wanted not in headers:
        fail("the camera table's headers %s lack %s" % (headers, wanted))
aperture = headers.index("Aperture")
serials = [t.getAccessibleAt(r, headers.index("Serial")).name for r in range(3)]
before = [t.getAccessibleAt(r, aperture).name for r in range(3)]

# The first row's Aperture cell brought on screen with the arrow keys, which open nothing.
xdotool("windowfocus", "--sync", window)
x, y = centre(t.getAccessibleAt(0, headers.index("Name")))
xdotool("mousemove", x, y, "click", 1)
xdotool("key", "--delay", 30, *(["Right"] * (aperture - headers.index("Name"))))
wait_for("the Aperture cell on screen", lambda: on_screen(t.getAccessibleAt(0, aperture)))

double_click(t.getAccessibleAt(0, aperture))
xdotool("key", "Escape")
wait_for("the list closed by Escape", lambda: windows() == 1)
xdotool("key", "Down")
wait_for("the second row selected by Down", lambda: t.isRowSelected(1) and not t.isRowSelected(0))

# A value picked from the third row's list goes to its camera: once it has,
# anything the keys above sent has gone too.
double_click(t.getAccessibleAt(2, aperture))
xdotool("key", "--delay", 50, "Down", "Return")
wait_for("the pick on the third row sent to %s" % serials[2], lambda: sent_to(serials[2]) == 1)
if sent_to(serials[0]):
    fail("Escape, then Down, set the aperture of %s (was %s, now %s)" %
         (serials[0], before[0], t.getAccessibleAt(0, aperture).name))
if sent_to(serials[1]):
    fail("the Down after Escape set the aperture of %s" % serials[1])
wait_for("the third row's new aperture", lambda: t.getAccessibleAt(2, aperture).name != before[2])
if [t.getAccessibleAt(r, aperture).name for r in range(2)] != before[:2]:
    fail("the first rows' apertures changed: %s, were %s" %
         ([t.getAccessibleAt(r, aperture).name for r in range(2)], before[:2]))
print("ok: Escape ended the edit, Down sent nothing; the pick set %s to %s" %
      (serials[2], t.getAccessibleAt(2, aperture).name))
