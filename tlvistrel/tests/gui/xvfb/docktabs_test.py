#!/usr/bin/python3
"""Switches six docks of the running desktop program on from its Display
menu through AT-SPI (pyatspi), one after the other as a photographer does,
then the Log off again, and checks that the docks were tabbed together and
that no tab bar without tabs shows in the window. Arguments: the program's
process id, the screen's width and height, and a PNG file to save the dock
column to (empty: none). Exits 1 with a line naming what was wrong."""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, extents, find, main_window as window  # noqa: E402

BOUND = 60
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
screen_w, screen_h = int(sys.argv[2]), int(sys.argv[3])
shot = sys.argv[4] if len(sys.argv) > 4 else ""
# The Display menu's toggles in the order they are switched on.
ORDER = ("Script Controls", "Recent Photos", "Log", "Camera Presets", "Filename Options", "Trigger Controls")


def toggle(name, on):
    a11ytree.toggle(ORDER, name, on)


def overlaps(r, area):
    x, y, w, h = r
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x < ax + aw and ax < x + w and y < ay + ah and ay < y + h


# Not searched below: the tables of cameras and photos, the log's lines.
SKIPPED = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TEXT, pyatspi.ROLE_MENU_BAR)


def page_tab_lists(node, out, depth=0):
    if node is None or depth > 40:
        return out
    try:
        role = node.getRole()
        if role == pyatspi.ROLE_PAGE_TAB_LIST:
            out.append(node)
        elif role in SKIPPED:
            return out
        for child in node:
            page_tab_lists(child, out, depth + 1)
    except Exception:  # the tree changes while it is read
        pass
    return out


def tab_lists():
    """(extents, tab names) of each page tab list showing in the window; its
    scroll buttons are no tabs."""
    frame = window()
    out = []
    for bar in page_tab_lists(application(), []):
        if not bar.getState().contains(pyatspi.STATE_SHOWING) or not overlaps(extents(bar), frame):
            continue
        out.append((extents(bar), [t.name for t in bar if t is not None and t.getRole() == pyatspi.ROLE_PAGE_TAB]))
    return out


wait_for("the program on the accessibility bus", application)
wait_for("the main window", window)


def dock_shows(name):
    """The dock is on the screen: its own frame or, tabbed, its tab."""
    return find(application(), lambda a: a.name == name and a.getRole() not in MENU_ROLES and
                a.getState().contains(pyatspi.STATE_SHOWING), inside=lambda a: a.getRole() not in SKIPPED)


MENU_ROLES = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_MENU)
for name in ORDER:
    toggle(name, True)
    wait_for("%s on the screen" % name, lambda: dock_shows(name))
tabbed = wait_for("docks tabbed together to fit the %dx%d screen" % (screen_w, screen_h),
                  lambda: [l for l in tab_lists() if len(l[1]) > 1 and "Capture" not in l[1]])
toggle("Log", False)
time.sleep(1)
end = time.time() + 5
while True:
    empty = [l[0] for l in tab_lists() if not l[1]]
    if not empty or time.time() > end:
        break
    time.sleep(0.3)
if empty:
    fail("with the Log off an empty tab bar shows at %s over the docks (tabbed: %s)" % (empty, tabbed))
print("the docks tabbed at %s, the Log off: no empty tab bar" % [l[0] for l in tabbed])
if shot:
    # The dock column at the left: as wide as its tab bars, as tall as the window.
    column = max(x + w for (x, y, w, h), _ in tabbed if x < screen_w // 2) + 8
    frame = window()
    bottom = min(screen_h, frame[1] + frame[3]) if frame else screen_h
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+0+0" % (column, bottom), "+repage", shot],
                   check=False)
