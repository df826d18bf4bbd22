#!/usr/bin/python3
"""The status corner read through AT-SPI (pyatspi) and a screenshot.
Arguments: the program's process id, its window id, the External API's
endpoint, the program's log and a folder for screenshots (may be empty).
Exits 1 with a line naming what was not there."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi
import zmq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, find  # noqa: E402

BOUND = 120
ORANGE = (244, 129, 32)
pid = int(sys.argv[1])
a11ytree.setup(pid, BOUND)
window = sys.argv[2]
endpoint = sys.argv[3]
log = sys.argv[4]
shots = sys.argv[5] if len(sys.argv) > 5 else ""






def label_matching(pattern):
    """The label whose text (its accessible name) matches the pattern."""
    return find(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and re.fullmatch(pattern, a.name or ""))


def screenshot(name):
    path = os.path.join(shots, name) if shots else os.path.join(tempfile.mkdtemp(), name)
    if shots:
        os.makedirs(shots, exist_ok=True)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def orange_in(path, label):
    """Whether the label's area of the screenshot has text pixels of the warning colour."""
    x, y, w, h = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "-format", "%c", "histogram:info:-"], capture_output=True, text=True, check=True).stdout
    for m in re.finditer(r"\(\s*(\d+),\s*(\d+),\s*(\d+)", out):
        if all(abs(int(v) - c) <= 12 for v, c in zip(m.groups(), ORANGE)):
            return True
    return False


def log_has(pattern):
    with open(log, encoding="utf-8", errors="replace") as f:
        return re.search(pattern, f.read())


wait_for("the program on the accessibility bus", application)
wait_for("the corner reads 32 ready", lambda: label_matching(r"32 ready"))

# Z, and Z again 100 ms later: the second shot finds the cameras still busy.
subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
time.sleep(0.1)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
line = wait_for("the log line naming the cameras that did not fire",
                lambda: log_has(r"SHOOT: (\d+) of 32 cameras did not fire \(busy\): \S"))
corner = wait_for("the corner telling the shot", lambda: label_matching(r"%s of 32 did not fire: busy" % line.group(1)))
light = wait_for("the corner's light telling it", lambda: find(application(), lambda a: a.getRole() ==
                                                              pyatspi.ROLE_PUSH_BUTTON and a.name == "Cameras need attention"))
busy_shot = screenshot("statuscorner_busy.png")
if not orange_in(busy_shot, corner):
    fail("the corner's text '%s' is not orange" % corner.name)
if not orange_in(busy_shot, light):
    fail("the corner's light is not orange beside '%s'" % corner.name)
print("ok: '%s' in orange, its light too, and the log names them" % corner.name)

# A shot that fires every camera clears it.
ctx = zmq.Context()
req = ctx.socket(zmq.REQ)
req.setsockopt(zmq.LINGER, 0)
req.setsockopt(zmq.RCVTIMEO, BOUND * 1000)
req.connect(endpoint)


def ask(request):
    req.send(json.dumps(request).encode())
    return json.loads(req.recv())


def all_ready():
    reply = ask({"msg_type": "Request", "msg_id": "Synchronise"})
    return sum(1 for c in reply.get("CameraInfo", []) if c.get("CameraStatus") == "Ready") == 32


wait_for("every camera ready", all_ready)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
wait_for("the corner back to its count after a shot that fired all", lambda: label_matching(r"32 ready"))

# 12 of the 32 cameras go.
ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.num_test_devices", "ConfigValue": "20"})
corner = wait_for("the corner counting the lost", lambda: label_matching(r"20 of 32 ready, 12 lost"))
popup = wait_for("the popup's line naming the lost",
                 lambda: label_matching(r"12 cameras lost: [^,]+(, [^,]+){4} and 7 more"))
if not orange_in(screenshot("statuscorner_lost.png"), corner):
    fail("the corner's text '%s' is not orange" % corner.name)
print("ok: '%s' in orange; the popup: '%s'" % (corner.name, popup.name))
ctx.destroy(linger=0)
