#!/usr/bin/python3
"""Turns every dock of the running desktop program on from its Display menu
through AT-SPI (pyatspi) and checks that the main window and each dock's
title bar, or the tab it sits behind, lie on the screen; that a long status
text (Z twice: the second shot finds the cameras busy) moves nothing and
leaves the corner's shoot button and the Log Viewer's close button on the
screen; then turns the docks off again and checks that the window has its
first size back, and that at 800x500 a click reaches every tab of the
centre. Arguments: the program's process id, the screen's width and height,
a PNG file to save the screen with every dock on to (empty: none; the long
text's screen and the small window's go beside it, named with "_busy" and
"_800x500"), taken after two Shoot Alls (Z) so that the display's filmstrip
shows photos, and the program's log, where the saved photos are counted.
Exits 1 with a line naming what was wrong."""
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import (fail, wait_for, application, find, find_all, extents, main_window as window,  # noqa: E402
                      checked, menu_toggle, toggle)

BOUND = 60
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
screen_w, screen_h = int(sys.argv[2]), int(sys.argv[3])
shot = sys.argv[4] if len(sys.argv) > 4 else ""
log = sys.argv[5] if len(sys.argv) > 5 else ""
SHOTS = 2  # Shoot Alls before the screenshot
CAMERAS = 32  # as layout_test.sh starts the program
PAGES = ("Capture", "Photos", "Cameras", "Network")

# The Display menu's toggles and the titles of the docks they show.
DOCKS = {"Camera Controls": "Camera Controls", "Script Controls": "Script Controls",
         "Recent Photos": "Recent Photos", "Log": "Log Viewer", "Camera Presets": "Camera Presets",
         "Filename Options": "Filename Options", "Trigger Controls": "Trigger Controls"}


def within(r, area):
    x, y, w, h = r
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def on_screen(r):
    return within(r, (0, 0, screen_w, screen_h))


def switch(on):
    # One toggle at a time, each waited for: the menu item is read afresh.
    for name in DOCKS:
        if on is False and name == "Camera Controls":
            continue
        if checked(menu_toggle(DOCKS, name)) != on:
            toggle(DOCKS, name, on)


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


def settled(check):
    """Reads until the layout holds (check gives a list), or fails with what
    was wrong the last time."""
    end = time.time() + BOUND
    while True:
        frame = window()
        result = check(frame) if frame else "the main window is gone"
        if isinstance(result, list) or time.time() > end:
            break
        time.sleep(0.3)
    if not isinstance(result, list):
        fail(result)
    return frame, result


def label_matching(pattern):
    return find(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and re.fullmatch(pattern, a.name or ""))


def corner_buttons(frame):
    """The corner's shoot button and the Log Viewer's close button, each on the screen."""
    shoot = [extents(b) for b in find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                          a.name == "Take a photo", [])]
    title = [t for t in find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and
                                 a.name == "Log Viewer", []) if within(extents(t), frame)]
    close = [extents(b) for b in title[0].parent if b is not None and b.getRole() == pyatspi.ROLE_PUSH_BUTTON] \
        if title else []
    if not shoot or not all(on_screen(b) and within(b, frame) for b in shoot):
        return "the corner's shoot button %s is not whole on the %dx%d screen" % (shoot, screen_w, screen_h)
    if len(close) < 2 or not all(on_screen(b) for b in close):
        return "the Log Viewer's buttons %s are not whole on the %dx%d screen" % (close, screen_w, screen_h)
    return ["  shoot button at %s, Log Viewer's buttons at %s" % (shoot[0], close)]


switch(True)
frame, result = settled(placed)
print("every dock on: window %s on a %dx%d screen" % (frame, screen_w, screen_h))
print("\n".join(result))
wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel 4$"], capture_output=True,
                     text=True).stdout.split()
if not wid:
    fail("the main window is not found for the Shoot All")
xwindow = wid[0]
if shot:
    if log:
        def saved():
            with open(log, "rb") as f:
                return len(re.findall(rb"photo \d+ saved: ", f.read()))
        subprocess.run(["xdotool", "windowfocus", "--sync", xwindow], check=False)
        for n in range(SHOTS):
            want = saved() + CAMERAS
            subprocess.run(["xdotool", "key", "--window", xwindow, "z"], check=False)
            wait_for("the photos of Shoot All %d saved" % (n + 1), lambda: saved() >= want)
        time.sleep(2)  # the thumbnails reach the filmstrip
    subprocess.run(["import", "-window", "root", shot], check=False)

# The corner's longest text: Z, and Z again at once, leaves the busy cameras
# out of the second shot. Nothing moves for it.
subprocess.run(["xdotool", "windowfocus", "--sync", xwindow], check=True)
subprocess.run(["xdotool", "key", "--window", xwindow, "z"], check=True)
time.sleep(0.1)
subprocess.run(["xdotool", "key", "--window", xwindow, "z"], check=True)
corner = wait_for("the corner telling the shot that left cameras out",
                  lambda: label_matching(r"\d+ of 32 did not fire: busy"))


def unmoved(now):
    """The window and every dock where they were before the long text."""
    lines = placed(now)
    if isinstance(lines, list) and (now != frame or lines != result):
        return "with '%s' in the corner the window %s (was %s) holds its docks at:\n%s" % (
            corner.name, now, frame, "\n".join(lines))
    return lines


busy_frame, _ = settled(unmoved)
_, buttons = settled(corner_buttons)
print("'%s' in the corner: window %s, every dock where it was" % (corner.name, busy_frame))
print("\n".join(buttons))
if shot:
    subprocess.run(["import", "-window", "root", shot.replace(".png", "_busy.png")], check=False)

switch(False)
back = wait_for("the window's first size back", lambda: window()[2:] == first[2:] and window())
print("docks off again: window %s" % (back,))

# A small window beside Camera Controls with the long text still in the
# corner: a click reaches each tab.
subprocess.run(["xdotool", "windowsize", "--sync", xwindow, "800", "500"], check=False)
small = wait_for("the window at 800x500", lambda: window()[2:] == (800, 500) and window())
for name in PAGES[1:] + PAGES[:1]:
    tab = wait_for("the %s tab in the window" % name,
                   lambda: [t for t in find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and
                                                a.name == name, []) if within(extents(t), small)])[0]
    x, y, w, h = extents(tab)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)
    wait_for("the %s tab chosen by a click at %s" % (name, (x + w // 2, y + h // 2)),
             lambda: tab.parent.name == name)  # a tab bar's name is its current tab's
print("at 800x500 with '%s' in the corner, a click reaches %s" % (corner.name, ", ".join(PAGES)))
if shot:
    subprocess.run(["import", "-window", "root", shot.replace(".png", "_800x500.png")], check=False)
