#!/usr/bin/python3
"""The status corner read through AT-SPI (pyatspi) and a screenshot.
Arguments: the program's process id, its window id, the External API's
endpoint, the program's log and a folder for screenshots (may be empty).
Exits 1 with a line naming what was not there."""
import json
import os
import re
import shutil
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
    """The label whose text (its accessible name) matches the pattern; the
    tables' cells, thousands once the photos come, are not searched."""
    return find(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and re.fullmatch(pattern, a.name or ""),
                inside=lambda a: a.getRole() != pyatspi.ROLE_TABLE)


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


def text_lines(path, label):
    """The bands of text rows in the label's area of the screenshot: rows
    whose mean differs from the label's background (its first row's)."""
    x, y, w, h = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                          "-resize", "1x%d!" % h, "-depth", "8", "txt:-"], capture_output=True, text=True,
                         check=True).stdout
    rows = [int(m.group(1)) for m in re.finditer(r"^0,\d+: \((\d+)", out, re.M)]
    bands, inside = 0, False
    for v in rows:
        text = abs(v - rows[0]) > 3
        bands += text and not inside
        inside = text
    return bands


def whole(label, line_height):
    """The label is as tall as the lines of text drawn in it: none is cut."""
    path = screenshot("statuscorner_lost.png")
    height = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
    lines = text_lines(path, label)
    # A line of a wrapped label takes a pixel or two less than a label of one line.
    return lines > 0 and height >= lines * (line_height - 2), lines, height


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
# Identical bodies: the line names each by its serial's tail, as the lists do.
line = wait_for("the log line naming the cameras that did not fire",
                lambda: log_has(r"SHOOT: (\d+) of 32 cameras did not fire \(busy\): [^,\n]+ \u00b7 \S"))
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


def named_in(description):
    """The camera names a tooltip lists after its "Did not fire:" line."""
    rest = description.split("Did not fire:\n", 1)
    if len(rest) < 2:
        return []
    return [n for part in rest[1].split("\n") if not part.startswith("and ") for n in part.split(", ") if n]


# Two Shoots from the External API on two connections at once (a reply
# comes once its shot is done): the second finds cameras still busy, its
# reply names them, and the corner shows it as it shows the window's own, its
# tooltip naming each camera.
second = ctx.socket(zmq.REQ)
second.setsockopt(zmq.LINGER, 0)
second.setsockopt(zmq.RCVTIMEO, BOUND * 1000)
second.connect(endpoint)
shoot = json.dumps({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"}).encode()


def set_samples(folder):
    reply = ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.test_photo_path",
                 "ConfigValue": folder})
    if reply.get("msg_result") is not True:
        fail("the sample folder %s was refused: %s" % (folder, reply))


# The cameras "shoot" a photo of a few MiB for this, so that their downloads
# outlast the first shot's reply on a machine of any speed: a sample JPEG
# padded after its end, whole to every reader.
resources = os.path.join(os.path.dirname(os.readlink("/proc/%d/exe" % pid)), "resources", "samples")
# The program takes a sample folder inside its data folder only.
large = os.path.join(os.path.dirname(log), ".local", "share", "Vistrel 4", "samples-large")
os.makedirs(large, exist_ok=True)
with open(os.path.join(resources, "sample_1.jpg"), "rb") as f:
    sample = f.read()
with open(os.path.join(large, "large.jpg"), "wb") as f:
    f.write(sample + b"\0" * (4 << 20))
set_samples(large)
keys = []
for attempt in range(8):
    wait_for("every camera ready", all_ready)
    req.send(shoot)
    second.send(shoot)
    req.recv()
    keys = json.loads(second.recv()).get("CameraKeys") or []
    if keys:
        break
set_samples(resources)
if not keys:
    fail("no External API Shoot found a camera busy in 8 tries")
corner = wait_for("the corner telling the External API's shot",
                  lambda: label_matching(r"%d of 32 did not fire: busy" % len(keys)))
names = named_in(corner.description or "")
if len(names) != min(len(keys), 32) or not all(" \u00b7 " in n for n in names):
    fail("the tooltip '%s' does not name the %d cameras the reply named" % (corner.description, len(keys)))
if not orange_in(screenshot("statuscorner_api.png"), corner):
    fail("the corner's text '%s' is not orange" % corner.name)
print("ok: the External API's shot: '%s', the tooltip names %s" % (corner.name, ", ".join(names[:4])))
wait_for("every camera ready", all_ready)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
wait_for("the corner back to its count after a shot that fired all", lambda: label_matching(r"32 ready"))



def log_count(pattern):
    with open(log, encoding="utf-8", errors="replace") as f:
        return len(re.findall(pattern, f.read()))


def centre(a):
    x, y, w, h = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def with_tooltip(label, name):
    """A screenshot with the label's tooltip open (the mouse on the label)."""
    x, y = centre(label)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(1.5)
    path = screenshot(name)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    return path


# The corner's text, read off the label found above: a search of the whole
# tree takes longer than a notice stays once the photos have come.
status = corner


def corner_text():
    try:
        return status.name or ""
    except Exception:
        return ""


def corner_reads(pattern):
    return status if re.fullmatch(pattern, corner_text()) else None


# A Shoot All from the External API and Z 50 ms apart, in either order: the
# second finds the cameras busy (the log and the reply say so), and the
# corner tells it in orange, never ending green, whichever shot ends last.
MISSED = r"SHOOT: \d+ of 32 cameras did not fire \(busy\)"
set_samples(large)
for api_first in (True, False):
    order = "the API then Z" if api_first else "Z then the API"
    for attempt in range(8):
        wait_for("every camera ready", all_ready)
        lines = log_count(MISSED)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        if api_first:
            req.send(shoot)
            time.sleep(0.05)
            subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
        else:
            subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
            time.sleep(0.05)
            req.send(shoot)
        keys = json.loads(req.recv()).get("CameraKeys") or []
        # Both ended and every camera is back: what the corner says now stays.
        wait_for("every camera ready", all_ready)
        wait_for("the corner past Busy", lambda: corner_text() not in ("", "Busy"))
        if keys or log_count(MISSED) > lines:
            break
    else:
        fail("%s: neither shot found a camera busy in 8 tries" % order)
    text = corner_text()
    if not re.fullmatch(r"\d+ of 32 did not fire: busy", text):
        fail("%s: a shot left cameras out (reply %d, log %d lines more) but the corner reads '%s'" %
             (order, len(keys), log_count(MISSED) - lines, text))
    corner = status
    names = named_in(corner.description or "")
    if len(names) < min(len(keys), 32) or not all(" \u00b7 " in n for n in names):
        fail("%s: the tooltip '%s' does not name the cameras" % (order, corner.description))
    shot = with_tooltip(corner, "statuscorner_overlap_%s.png" % ("api_first" if api_first else "z_first"))
    if not orange_in(shot, corner):
        fail("%s: the corner's text '%s' is not orange" % (order, text))
    print("ok: %s: '%s' in orange, the tooltip names %s" % (order, text, ", ".join(names[:4])))
set_samples(resources)
wait_for("every camera ready", all_ready)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
wait_for("the corner back to its count after a shot that fired all", lambda: label_matching(r"32 ready"))

# Cameras tab > Clocks > Check camera clocks: some simulated cameras fail it,
# the log says "failed", and the corner says so in orange until newer news
# (a shot), its tooltip naming the cameras.
tabs = wait_for("the tab bar", lambda: find(application(), lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST))
cameras_tab = next((tabs[i] for i in range(tabs.childCount) if tabs[i].name == "Cameras"), None)
if cameras_tab is None:
    fail("no Cameras tab")
cameras_tab.queryAction().doAction(0)
clocks = wait_for("the Clocks button", lambda: find(application(), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                                    a.name == "Clocks" and a.getState().contains(pyatspi.STATE_SHOWING)))

def windows():
    """The program's windows on the screen; an open menu is one of them."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "vistrel4"], capture_output=True,
                          text=True).stdout.split()


shown = len(windows())
subprocess.run(["xdotool", "mousemove", *map(str, centre(clocks)), "click", "1"], check=True)
# The open menu is not on the accessibility bus: its first entry by the keys.
wait_for("the Clocks menu open", lambda: len(windows()) > shown)
subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
wait_for("the log's failed CheckClocks", lambda: log_has(r"camera response: CheckClocks - failed"))
corner = wait_for("the corner telling the failed command",
                  lambda: corner_reads(r"Check camera clocks: \d+ cameras? failed"))
rest = (corner.description or "").split("Failed on:\n", 1)
failed_on = [n for part in rest[1].split("\n") if not part.startswith("and ") for n in part.split(", ") if n] \
    if len(rest) == 2 else []
if not failed_on or not all(" \u00b7 " in n for n in failed_on):
    fail("the tooltip '%s' does not name the cameras" % corner.description)
shot = with_tooltip(corner, "statuscorner_clocks.png")
if not orange_in(shot, corner):
    fail("the corner's text '%s' is not orange" % corner.name)
print("ok: '%s' in orange, the tooltip names %s" % (corner.name, ", ".join(failed_on[:4])))
# A shot that fires every camera is newer news: the counts come back.
wait_for("every camera ready", all_ready)
subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
wait_for("the counts back after a shot", lambda: corner_reads(r"32 ready"))
tabs[0].queryAction().doAction(0)

# 12 of the 32 cameras go.
ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.num_test_devices", "ConfigValue": "20"})
corner = wait_for("the corner counting the lost", lambda: label_matching(r"20 of 32 ready, 12 lost"))
popup = wait_for("the popup's line naming the lost",
                 lambda: label_matching(r"12 cameras lost: [^,]+(, [^,]+){4} and 7\s+more"))
if not orange_in(screenshot("statuscorner_lost.png"), corner):
    fail("the corner's text '%s' is not orange" % corner.name)
# The popup's one-line text gives a line's height; the list's label holds
# every line drawn in it.
hint = wait_for("the popup's hint", lambda: label_matching(r"Check USB cables and power supply to the camera\."))
line_height = hint.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
end = time.time() + BOUND
while True:
    fits, lines, height = whole(popup, line_height)
    if fits or time.time() > end:
        break
    time.sleep(0.3)
if not fits:
    fail("the popup's list draws %d lines in %d px (a line: %d px)" % (lines, height, line_height))
print("ok: '%s' in orange; the popup: '%s', %d lines in %d px" % (corner.name, popup.name, lines, height))


def photos():
    return len(ask({"msg_type": "Request", "msg_id": "Synchronise"}).get("PhotoInfo", []))


def ready(n):
    reply = ask({"msg_type": "Request", "msg_id": "Synchronise"})
    return sum(1 for c in reply.get("CameraInfo", []) if c.get("CameraStatus") == "Ready") == n


# With the popup open, Z on the window and Z on the popup itself fire the 20
# cameras that are left; so does Z after it is closed.
popup_window = wait_for("the popup's window", lambda: subprocess.run(
    ["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], capture_output=True, text=True).stdout.split())[0]
for where, target in (("the window", window), ("the popup", popup_window)):
    wait_for("the 20 cameras left ready", lambda: ready(20))
    before = photos()
    subprocess.run(["xdotool", "windowfocus", "--sync", target], check=True)
    subprocess.run(["xdotool", "key", "--window", target, "z"], check=True)
    wait_for("the 20 cameras left firing on Z at %s, the popup open" % where, lambda: photos() >= before + 20)
    if not label_matching(r"12 cameras lost: .*"):
        fail("the popup closed on Z at %s" % where)
    print("ok: Z at %s with the popup open fired the 20 cameras left" % where)
subprocess.run(["xdotool", "windowfocus", "--sync", popup_window], check=True)
subprocess.run(["xdotool", "key", "--window", popup_window, "Escape"], check=True)
wait_for("the popup closed", lambda: not subprocess.run(
    ["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], capture_output=True, text=True).stdout.split())
wait_for("the 20 cameras left ready", lambda: ready(20))
before = photos()
subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
subprocess.run(["xdotool", "key", "--window", window, "z"], check=True)
wait_for("the 20 cameras left firing on Z after the popup closed", lambda: photos() >= before + 20)
print("ok: Z after the popup closed fired the 20 cameras left")
ctx.destroy(linger=0)
shutil.rmtree(large, ignore_errors=True)
