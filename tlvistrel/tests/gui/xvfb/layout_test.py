#!/usr/bin/python3
"""Turns every dock of the running desktop program on from its Display menu
through AT-SPI (pyatspi) and checks that the main window and each dock's
title bar, or the tab it sits behind, lie on the screen; then turns them off
again and checks that the window has its first size back. Arguments: the
program's process id, the screen's width and height, a PNG file to save the
screen with every dock on to (empty: none), taken after two Shoot Alls (Z)
so that the display's filmstrip shows photos, and the program's log, where
the saved photos are counted. Exits 1 with a line naming what was wrong."""
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, find_all  # noqa: E402

BOUND = 60
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
screen_w, screen_h = int(sys.argv[2]), int(sys.argv[3])
shot = sys.argv[4] if len(sys.argv) > 4 else ""
log = sys.argv[5] if len(sys.argv) > 5 else ""
SHOTS = 2  # Shoot Alls before the screenshot
CAMERAS = 32  # as layout_test.sh starts the program

# The Display menu's toggles and the titles of the docks they show.
DOCKS = {"Camera Controls": "Camera Controls", "Script Controls": "Script Controls",
         "Recent Photos": "Recent Photos", "Log": "Log Viewer", "Camera Presets": "Camera Presets",
         "Filename Options": "Filename Options", "Trigger Controls": "Trigger Controls"}






def extents(a):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def within(r, area):
    x, y, w, h = r
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def on_screen(r):
    return within(r, (0, 0, screen_w, screen_h))


def window():
    # A top-level window: a child of the application.
    frames = [a for a in application() if a is not None and a.getRole() == pyatspi.ROLE_FRAME and a.name == "Vistrel 4"]
    return extents(frames[0]) if frames else None


MENU_BAR = []


def toggles():
    # Searched in the menu bar only: the whole tree (tables of cameras and
    # log lines) is slow to walk.
    if not MENU_BAR:
        MENU_BAR.extend(find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR, []))
    found = []
    for bar in MENU_BAR:
        find_all(bar, lambda a: a.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM) and
                 a.name in DOCKS, found)
    return found


def checked(a):
    return a.getState().contains(pyatspi.STATE_CHECKED)


def switch(on):
    # One toggle at a time, each waited for: the menu item is read afresh.
    for name in DOCKS:
        if on is False and name == "Camera Controls":
            continue
        item = wait_for("the Display menu's %s" % name, lambda: [t for t in toggles() if t.name == name])[0]
        if checked(item) != on:
            item.queryAction().doAction(0)
            wait_for("%s switched %s" % (name, "on" if on else "off"),
                     lambda: checked([t for t in toggles() if t.name == name][0]) == on)


wait_for("the program on the accessibility bus", application)
first = wait_for("the main window", window)
if not on_screen(first):
    fail("the window %s is off the %dx%d screen at start" % (first, screen_w, screen_h))

def placed(frame):
    """Where each dock's title bar or tab lies in the window, or what is wrong."""
    if not on_screen(frame):
        return "with every dock on the window %s outgrows the %dx%d screen" % (frame, screen_w, screen_h)
    titles = find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name in DOCKS.values(), [])
    tabs = find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name in DOCKS.values(), [])
    lines = []
    for title in DOCKS.values():
        # A dock behind another's tab keeps its title where nobody sees it: its
        # tab, in the window, is what the photographer reads and clicks.
        bars = [extents(t) for t in titles if t.name == title and within(extents(t), frame)]
        behind = [extents(t) for t in tabs if t.name == title and within(extents(t), frame)]
        if bars:
            lines.append("  %s: title bar at %s" % (title, bars[0]))
        elif behind:
            lines.append("  %s: tab at %s" % (title, behind[0]))
        else:
            return "the dock %s has neither its title bar nor a tab in the window %s (titles %s, tabs %s)" % (
                title, frame, [extents(t) for t in titles if t.name == title],
                [extents(t) for t in tabs if t.name == title])
    return lines


switch(True)
# The layout settles after the last toggle: read until it holds, or fail
# with what was wrong the last time.
end = time.time() + BOUND
while True:
    frame = window()
    result = placed(frame) if frame else "the main window is gone"
    if isinstance(result, list) or time.time() > end:
        break
    time.sleep(0.3)
if not isinstance(result, list):
    fail(result)
print("every dock on: window %s on a %dx%d screen" % (frame, screen_w, screen_h))
print("\n".join(result))
if shot:
    if log:
        def saved():
            with open(log, "rb") as f:
                return len(re.findall(rb"photo \d+ saved: ", f.read()))
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel 4$"], capture_output=True,
                             text=True).stdout.split()
        if not wid:
            fail("the main window is not found for the Shoot All")
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], check=False)
        for n in range(SHOTS):
            want = saved() + CAMERAS
            subprocess.run(["xdotool", "key", "--window", wid[0], "z"], check=False)
            wait_for("the photos of Shoot All %d saved" % (n + 1), lambda: saved() >= want)
        time.sleep(2)  # the thumbnails reach the filmstrip
    subprocess.run(["import", "-window", "root", shot], check=False)

switch(False)
back = wait_for("the window's first size back", lambda: window()[2:] == first[2:] and window())
print("docks off again: window %s" % (back,))
