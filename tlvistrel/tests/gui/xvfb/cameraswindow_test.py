#!/usr/bin/python3
"""The running desktop program's Cameras window, in the display's main
slot, before any photo: in the first run every dock is switched on from the
Display menu through AT-SPI (pyatspi); then the main slot must hold the
cameras' tiles with their names (lighter than the display's background),
and once live view is on (External API) their frames (coloured pixels);
after the restart, half the cameras go (External API) and their tiles must
be framed in red. Arguments: the program's process id, "first" or
"restarted", the External API's port, the number of cameras and a PNG file
to save the screen to (empty: none; the live-view and the lost screens go
beside it, named with "_liveview" and "_lost").
Exits 1 with a line naming what was wrong."""
import json
import os
import re
import subprocess
import sys
import time

import pyatspi
import zmq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, find_all  # noqa: E402

BOUND = 120
pid, run, api_port, cameras = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
shot = sys.argv[5] if len(sys.argv) > 5 else ""
a11ytree.setup(pid, BOUND)
DOCKS = ("Script Controls", "Recent Photos", "Log", "Camera Presets", "Filename Options", "Trigger Controls")


def switch_docks_on():
    bars = wait_for("the menu bar", lambda: find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR, []))

    def item(name):
        found = []
        for bar in bars:
            find_all(bar, lambda a: a.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM) and
                     a.name == name, found)
        return found[0] if found else None

    for name in DOCKS:
        toggle = wait_for("the Display menu's %s" % name, lambda: item(name))
        if not toggle.getState().contains(pyatspi.STATE_CHECKED):
            toggle.queryAction().doAction(0)
        wait_for("%s on" % name, lambda: item(name).getState().contains(pyatspi.STATE_CHECKED))


def xdo(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout


def display():
    """The GPU window's place on the screen: the largest visible window of
    the program that is not its main window."""
    main = xdo("search", "--onlyvisible", "--name", "^Vistrel 4$").split()
    best = None
    for w in xdo("search", "--onlyvisible", "--class", "vistrel4").split():
        if w in main:
            continue
        info = subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout
        found = [re.search(r"%s:\s+(-?\d+)" % k, info) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                                   "Width", "Height")]
        if all(found):
            g = [int(m.group(1)) for m in found]
            if best is None or g[2] * g[3] > best[2] * best[3]:
                best = g
    return best


def main_slot_pixels(g):
    """RGB bytes of the inside of the main slot: right of the tool column,
    below the window's top row, above the filmstrip."""
    x, y, w, h = g[0] + g[2] // 4, g[1] + g[3] // 10, g[2] * 7 // 10, g[3] // 2
    out = subprocess.run("import -window root -crop %dx%d+%d+%d +repage -depth 8 rgb:-" % (w, h, x, y), shell=True,
                         capture_output=True).stdout
    return [out[i:i + 3] for i in range(0, len(out) - 2, 3)]


def share(g, test):
    px = main_slot_pixels(g)
    return sum(1 for p in px if test(p)) / max(1, len(px))


def lit(p):  # lighter than the display's background (26, 26, 26): a tile
    return max(p) > 45


def coloured(p):  # a live-view frame's colours, not the grey of a tile
    return max(p) - min(p) > 50


def red(p):  # a lost camera's frame
    return p[0] > 200 and p[1] < 60 and p[2] < 60


def ask(request):
    ctx = zmq.Context()
    req = ctx.socket(zmq.REQ)
    req.setsockopt(zmq.LINGER, 0)
    req.setsockopt(zmq.RCVTIMEO, BOUND * 1000)
    req.connect("tcp://127.0.0.1:%d" % api_port)
    req.send(json.dumps(request).encode())
    reply = json.loads(req.recv().decode("utf-8"))
    ctx.destroy(linger=0)
    return reply


def waited_share(what, g, test, least):
    end = time.time() + BOUND
    while True:
        s = share(g, test)
        if s >= least or time.time() > end:
            break
        time.sleep(0.5)
    if s < least:
        fail("%s: %.0f%% of the main slot, at least %.0f%% wanted" % (what, 100 * s, 100 * least))
    return s


wait_for("the program on the accessibility bus", application)
if run == "first":
    switch_docks_on()
g = wait_for("the display's window", display)
names = waited_share("the %d cameras' tiles with their names before live view" % cameras, g, lit, 0.4)
if shot:
    subprocess.run(["import", "-window", "root", shot], check=False)
reply = ask({"msg_type": "Request", "msg_id": "EnableLiveview", "msg_seq_num": 1, "CameraSelection": "All",
             "Enable": True})
if reply.get("msg_result") is not True:
    fail("EnableLiveview answered %s" % reply)
frames = waited_share("the %d cameras' live-view frames in their tiles" % cameras, g, coloured, 0.2)
if shot:
    subprocess.run(["import", "-window", "root", shot.replace(".png", "_liveview.png")], check=False)
print("%s run: display %s, tiles over %.0f%% of the main slot, live-view colours over %.0f%%" %
      (run, g, 100 * names, 100 * frames))
if run == "restarted":
    # Half the rig goes: its tiles are framed in red.
    before = share(g, red)
    reply = ask({"msg_type": "Request", "msg_id": "SetConfig", "msg_seq_num": 2,
                 "ConfigKey": "tlcamera.num_test_devices", "ConfigValue": str(cameras // 2)})
    if reply.get("msg_result") is not True:
        fail("SetConfig answered %s" % reply)
    lost = waited_share("the lost cameras' red frames", g, red, before + 0.01)
    if shot:
        subprocess.run(["import", "-window", "root", shot.replace(".png", "_lost.png")], check=False)
    print("%s run: %d of %d cameras lost, red frames over %.1f%% of the main slot" %
          (run, cameras - cameras // 2, cameras, 100 * lost))
