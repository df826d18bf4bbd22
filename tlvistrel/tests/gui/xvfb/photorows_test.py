#!/usr/bin/python3
"""The Photos table read through AT-SPI (pyatspi) while a rig shoots.
Arguments: the program's process id and the External API's endpoint.
Exits 1 with a line naming what went wrong."""
import json
import os
import re
import sys
import threading
import time

import pyatspi
import zmq
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ytree  # noqa: E402
from a11ytree import fail, wait_for, application, table_named  # noqa: E402

BOUND = 120
CAMERAS = 128
FILL_SHOTS = 5  # 640 rows of 17 columns hold the cells read
CELLS = 10000
pid = int(sys.argv[1])
endpoint = sys.argv[2]
context = GLib.MainContext.default()
zmq_context = zmq.Context()


def pump(seconds=0.0):
    """Delivers the bus's events for a while."""
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


a11ytree.setup(pid, BOUND, lambda: pump(0.2))


def socket():
    s = zmq_context.socket(zmq.REQ)
    s.setsockopt(zmq.LINGER, 0)
    s.setsockopt(zmq.RCVTIMEO, BOUND * 1000)
    s.connect(endpoint)
    return s


req = socket()


def ask(request, s=req):
    s.send(json.dumps(request).encode())
    return json.loads(s.recv())


# The Photos tab's "N photos, M selected" line follows every insertion of
# rows: its name changes count them.
SELECTION = re.compile(r"\d+ photos?, \d+ selected")
insertions = []
selection_line = []


def find_selection_line(root, depth=0):
    if root is None or depth > 40:
        return None
    try:
        role = root.getRole()
        if role == pyatspi.ROLE_LABEL and SELECTION.fullmatch(root.name or ""):
            return root
        if role == pyatspi.ROLE_TABLE:
            return None
        for child in root:
            hit = find_selection_line(child, depth + 1)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def on_name(event):
    if selection_line and event.source == selection_line[0]:
        insertions.append(event)


def all_ready():
    reply = ask({"msg_type": "Request", "msg_id": "Synchronise"})
    return sum(1 for c in reply.get("CameraInfo", []) if c.get("CameraStatus") == "Ready") == CAMERAS


def shoot(table, rows, measure):
    """Shoot All until the table has `rows`; measured, the insertions it
    took and the main thread's longest stall (the longest wait for a ping of
    the API, which the main thread answers)."""
    wait_for("every camera ready", all_ready)
    if not measure:
        ask({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"})
        wait_for("%d photo rows" % rows, lambda: table.queryTable().nRows >= rows)
        return 0, 0.0
    pump(0.5)
    del insertions[:]
    stop = threading.Event()
    longest = [0.0]

    def pinger():
        s = socket()
        while not stop.is_set():
            start = time.monotonic()
            ask({"msg_type": "Request", "msg_id": "NetworkPing"}, s)
            longest[0] = max(longest[0], time.monotonic() - start)
            time.sleep(0.005)
        s.close()

    thread = threading.Thread(target=pinger)
    thread.start()
    reply = ask({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"})
    if reply.get("msg_result") is not True:
        fail("Shoot All answered %s" % reply)
    wait_for("%d photo rows" % rows, lambda: table.queryTable().nRows >= rows)
    pump(1.0)
    stop.set()
    thread.join()
    return len(insertions), longest[0]


app = wait_for("the program on the accessibility bus", application)
photos = wait_for("the table named Photos", lambda: table_named(application(), "Photos"))
selection_line.append(wait_for("the Photos tab's selection line", lambda: find_selection_line(application())))
pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")

rows = 0
for shot in range(FILL_SHOTS):
    rows += CAMERAS
    count, stall_before = shoot(photos, rows, shot == FILL_SHOTS - 1)
print("before reading: %d rows, the last shot in %d insertions, main thread's longest stall %.3f s" %
      (rows, count, stall_before))
if count == 0 or count >= CAMERAS:
    fail("a shot of %d photos reached the table in %d insertions" % (CAMERAS, count))

t = photos.queryTable()
read = 0
started = time.monotonic()
for row in range(t.nRows):
    for column in range(t.nColumns):
        if read < CELLS and t.getAccessibleAt(row, column) is not None:
            read += 1
    if read >= CELLS:
        break
if read < CELLS:
    fail("only %d cells could be read" % read)
print("read %d cells in %.1f s" % (read, time.monotonic() - started))

rows += CAMERAS
count, stall_after = shoot(photos, rows, True)
print("after reading: %d rows, the shot in %d insertions, main thread's longest stall %.3f s" %
      (rows, count, stall_after))
if count == 0 or count >= CAMERAS:
    fail("a shot of %d photos reached the table in %d insertions after %d cells were read" % (CAMERAS, count, read))
zmq_context.destroy(linger=0)
