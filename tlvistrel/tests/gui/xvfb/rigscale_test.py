#!/usr/bin/python3
"""The desktop at rig scale, read through AT-SPI (pyatspi) and driven with
real key presses (xdotool). Arguments: the part to run ("rig" or
"display-off"), the program's process id, its window id, the External
API's endpoint, the program's log, a folder for screenshots (may be empty)
and the screen's size ("1024x768"). Exits 1 with a line naming what was
wrong."""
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
from a11ytree import fail, wait_for, application, find, extents, main_window  # noqa: E402

BOUND = 120
CAMERAS = 32
part = sys.argv[1]
pid = int(sys.argv[2])
a11ytree.setup(pid, BOUND)
window = sys.argv[3]
endpoint = sys.argv[4]
log = sys.argv[5]
shots = sys.argv[6]
size = sys.argv[7]
# Not searched below: the tables of cameras and photos, the log's lines.
SKIPPED = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TEXT)
DOCKS = ("Script Controls", "Recent Photos", "Log", "Camera Presets", "Filename Options", "Trigger Controls",
         "Camera Controls")


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def screenshot(name):
    folder = shots or tempfile.mkdtemp()
    path = os.path.join(folder, "%s_%s.png" % (name, size))
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def found(pred):
    return find(application(), pred, inside=lambda a: a.getRole() not in SKIPPED)


def named(role, pattern):
    return found(lambda a: a.getRole() == role and re.fullmatch(pattern, a.name or ""))


def on_screen(a):
    """Drawn inside the main window (a dock behind another's tab is moved out of it)."""
    try:
        x, y, w, h = extents(a)
        fx, fy, fw, fh = main_window()
    except Exception:
        return False
    return w > 0 and h > 0 and x >= fx and y >= fy and x + w <= fx + fw and y + h <= fy + fh


def log_count(pattern):
    with open(log, encoding="utf-8", errors="replace") as f:
        return len(re.findall(pattern, f.read()))


def popup_open():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], capture_output=True,
                          text=True).stdout.split()


ctx = zmq.Context()
req = ctx.socket(zmq.REQ)
req.setsockopt(zmq.LINGER, 0)
req.setsockopt(zmq.RCVTIMEO, BOUND * 1000)
req.connect(endpoint)


def ask(request):
    req.send(json.dumps(request).encode())
    return json.loads(req.recv())


def ready(n):
    reply = ask({"msg_type": "Request", "msg_id": "Synchronise"})
    return sum(1 for c in reply.get("CameraInfo", []) if c.get("CameraStatus") == "Ready") == n


def corner_reads(pattern):
    return named(pyatspi.ROLE_LABEL, pattern)


wait_for("the program on the accessibility bus", application)
wait_for("the main window", main_window)

if part == "display-off":
    tabs = wait_for("the tab bar", lambda: found(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and
                                                 "Capture" in [t.name for t in a]))
    capture = next(t for t in tabs if t.name == "Capture")
    capture.queryAction().doAction(0)
    note = wait_for("the Capture tab saying the display is off",
                    lambda: named(pyatspi.ROLE_LABEL, r"The photo display is off\.\s+To show photos here, tick Enable "
                                  r"Photo Display in File > Options, then restart the program\."))
    if not on_screen(note):
        fail("the Capture tab's note is not on the screen: %s" % (extents(note),))
    screenshot("capture_display_off")
    print("ok: the Capture tab says '%s'" % note.name.replace("\n", " "))
    sys.exit(0)

wait_for("the corner reads %d ready" % CAMERAS, lambda: corner_reads(r"%d ready" % CAMERAS))
wait_for("every camera ready", lambda: ready(CAMERAS))

# ---- A property key acts only where the person sees it -------------------------------------------
multiple = wait_for("the Multiple radio", lambda: named(pyatspi.ROLE_RADIO_BUTTON, "Multiple"))
multiple.queryAction().doAction(0)
wait_for("Multiple checked", lambda: multiple.getState().contains(pyatspi.STATE_CHECKED))
for name in DOCKS[:-1]:
    a11ytree.toggle(DOCKS, name, True)
# The docks tabbed to fit the screen: Camera Controls shares a tab group.
group = wait_for("Camera Controls tabbed with another dock", lambda: found(
    lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and "Camera Controls" in [t.name for t in a] and
    len([t for t in a if t is not None and t.getRole() == pyatspi.ROLE_PAGE_TAB]) > 1))
other = next(t for t in group if t.getRole() == pyatspi.ROLE_PAGE_TAB and t.name != "Camera Controls")
WB = r"sent PTP property to device: \S*WhiteBalance"


def inside_dock(a, dock):
    """Whether `a` stands in the dock of that title (Camera Presets has rows of the same names)."""
    for _ in range(30):
        a = a.parent
        if a is None:
            return False
        if a.name == dock and a.getRole() != pyatspi.ROLE_LABEL:
            return True
    return False


def labelled(text, dock):
    """The control a label of the dock names (its buddy), as a screen reader finds it."""
    labels = a11ytree.find_all(application(), lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == text, [])
    for label in labels:
        if not inside_dock(label, dock):
            continue
        for r in label.getRelationSet():
            if r.getRelationType() == pyatspi.RELATION_LABEL_FOR and r.getNTargets() > 0:
                return r.getTarget(0)
    return None


box = wait_for("the White Balance box", lambda: labelled("White Balance:", "Camera Controls"))


def put_behind():
    other.queryAction().doAction(0)
    wait_for("%s in front, the White Balance box off the screen" % other.name, lambda: not on_screen(box))


def values():
    """The box's list, read as a screen reader reads it."""
    items = find(box, lambda a: a.getRole() == pyatspi.ROLE_LIST)
    return [items[i].name for i in range(items.childCount)] if items is not None else []


put_behind()
xdotool("windowfocus", "--sync", window)
sent = log_count(WB)
xdotool("key", "w")
wait_for("W bringing Camera Controls forward, its White Balance box on the screen", lambda: on_screen(box))
wait_for("the White Balance box focused", lambda: box.getState().contains(pyatspi.STATE_FOCUSED))
if log_count(WB) != sent:
    fail("W alone set White Balance")
screenshot("keys_w_raised")
start = box.name
listed = values()
print("ok: W raised Camera Controls from behind %s; White Balance reads '%s' of %s" % (other.name, start, listed))

# The focus in the box, its dock sent behind a tab: Down changes nothing and
# brings the dock forward; the next Down, seen, sets every camera.
put_behind()
xdotool("key", "Down")
wait_for("the key bringing Camera Controls forward", lambda: on_screen(box))
xdotool("key", "Down")
wait_for("the seen Down setting White Balance on the %d cameras" % CAMERAS, lambda: log_count(WB) >= sent + CAMERAS)
if listed and start in listed:
    want = listed[min(listed.index(start) + 1, len(listed) - 1)]
    wait_for("White Balance one step on: %s" % want, lambda: box.name == want)
    if log_count(WB) != sent + CAMERAS:
        fail("a key sent White Balance while its box was behind a tab (%d lines, %d cameras)" %
             (log_count(WB) - sent, CAMERAS))
print("ok: Down behind a tab sent nothing and raised the dock; Down seen set %d cameras to '%s'" % (CAMERAS, box.name))

# Closed: W opens it.
a11ytree.toggle(DOCKS, "Camera Controls", False)
wait_for("Camera Controls closed", lambda: not on_screen(box))
xdotool("windowfocus", "--sync", window)
# The focus away from the text fields (the session name took it), which
# take letters as text.
tabs = wait_for("the tab bar", lambda: found(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and
                                             "Capture" in [t.name for t in a]))
tabs.queryComponent().grabFocus()
sent = log_count(WB)
xdotool("key", "w")
wait_for("W opening Camera Controls", lambda: on_screen(box) and a11ytree.checked(
    a11ytree.menu_toggle(DOCKS, "Camera Controls")))
wait_for("the White Balance box focused", lambda: box.getState().contains(pyatspi.STATE_FOCUSED))
if log_count(WB) != sent:
    fail("W set White Balance")
print("ok: W opened the closed Camera Controls, its White Balance box focused")

# ---- Words that say what happens ----------------------------------------------------------------
wait_for("the float button named for what it does", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "Float Camera Controls"))
if named(pyatspi.ROLE_PUSH_BUTTON, "Dock Camera Controls"):
    fail("a docked dock's button is named 'Dock Camera Controls'")
print("ok: the docked dock's button reads 'Float Camera Controls'")

# ---- The popup and the corner follow the rig ----------------------------------------------------
xdotool("key", "Escape")
LEFT = 12
LOST = CAMERAS - LEFT
ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.num_test_devices", "ConfigValue": str(LEFT)})
wait_for("the popup naming the %d lost" % LOST, lambda: named(pyatspi.ROLE_LABEL, r"%d cameras lost: .*" % LOST))
if not popup_open():
    fail("the popup is not on the screen")
wait_for("the %d cameras left ready" % LEFT, lambda: ready(LEFT))
xdotool("windowfocus", "--sync", window)
xdotool("key", "z")
corner = wait_for("the corner telling the shot that could not reach the lost", lambda: corner_reads(
    r"%d of %d ready, %d lost; %d of %d did not fire: not reached" % (LEFT, CAMERAS, LOST, LOST, CAMERAS)))
miss = corner.name
ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.num_test_devices", "ConfigValue": str(CAMERAS)})
wait_for("all %d cameras back and ready" % CAMERAS, lambda: ready(CAMERAS))
back = time.time()


# Read off the label found above: a search of the whole tree takes seconds.
wait_for("the corner back to '%d ready'" % CAMERAS, lambda: corner.name == "%d ready" % CAMERAS)
wait_for("the popup closed", lambda: not popup_open())
took = time.time() - back
light = wait_for("the light green", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "Cameras ready"))
if "Last shot: " + miss.split("; ")[-1] not in (corner.description or ""):
    fail("the tooltip '%s' lost the miss '%s'" % (corner.description, miss))
if log_count(r"SHOOT: %d of %d cameras did not fire" % (LOST, CAMERAS)) < 1:
    fail("the log does not keep the miss")
x, y, w, h = extents(corner)
xdotool("mousemove", x + w // 2, y + h // 2)
time.sleep(1.5)
screenshot("statuscorner_all_back")
xdotool("mousemove", 0, 0)
print("ok: all back: the popup closed, the corner reads '%s', its light '%s' %.1f s after the last was ready" %
      (corner.name, light.name, took))

# ---- Every count said, and kept at the corner's narrowest ---------------------------------------
xdotool("windowfocus", "--sync", window)
xdotool("key", "z")
total = LEFT + CAMERAS


def photos():
    return [p for p in ask({"msg_type": "Request", "msg_id": "Synchronise"}).get("PhotoInfo", [])
            if p.get("PhotoLocation") != "Deleted"]


wait_for("%d photos" % total, lambda: len(photos()) >= total)
tabs = wait_for("the tab bar", lambda: found(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and
                                             "Photos" in [t.name for t in a]))
next(t for t in tabs if t.name == "Photos").queryAction().doAction(0)
table = wait_for("the Photos table with its rows", lambda: (lambda t: t if t and t.queryTable().nRows >= total else None)(
    a11ytree.table_named(application(), "Photos")))
t = table.queryTable()
headers = [t.getColumnDescription(c) or "" for c in range(t.nColumns)]
# The first shot's first photo: the rollback takes it and every photo after it.
cell = t.getAccessibleAt(0, 0)
x, y, w, h = extents(cell)
xdotool("mousemove", x + w // 2, y + h // 2, "click", 1)
wait_for("the first row selected", lambda: t.isRowSelected(0))
before = len(windows := subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                       capture_output=True, text=True).stdout.split())
xdotool("click", 3)
wait_for("the photo menu open", lambda: len(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                                           capture_output=True, text=True).stdout.split()) > before)
# The menu is not on the bus: "Delete and Rollback" is third from its end
# (Up from no entry goes to the last).
xdotool("key", "--delay", 80, "Up", "Up", "Up", "Return")
question = wait_for("the rollback's question", lambda: named(
    pyatspi.ROLE_LABEL, r"(?s)This will delete (\d+) photos: '.+' and the (\d+) photos taken after it, and rollback .*"))
m = re.match(r"This will delete (\d+) photos: '(.+)' and the (\d+) photos", question.name)
gone, first, after = int(m.group(1)), m.group(2), int(m.group(3))
if gone != len(photos()) or after != gone - 1:
    fail("the question counts %d photos (%d after %s), %d would go" % (gone, after, first, len(photos())))
ok = wait_for("the question's OK", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "OK"))
ok.queryAction().doAction(0)
corner = wait_for("the corner telling the rollback",
                  lambda: corner_reads(r"Rolled back to %s: %d photos deleted.*" % (re.escape(first), gone)))
screenshot("statuscorner_rollback")
print("ok: the rollback asked about %d photos ('%s' and %d after it); the corner: '%s'" %
      (gone, first, after, corner.name))
ctx.destroy(linger=0)
