#!/usr/bin/python3
# The Capture display driven with real X events, as a person would, under a
# virtual X server: vistrel4 -a with three simulated cameras in a fresh HOME
# and thirty photos shot through the External API, then
#   - Right held in the display while a dock is clicked, let go over the
#     dock: the photo stops stepping;
#   - the pointer over a filmstrip photo, then onto a dock: its tooltip goes
#     (the display's pixels are those it had before the hover);
#   - right click on a filmstrip photo, Esc, right click again: two menus;
#   - the Loupe dragged by its menu onto Info's centre (a tab) and Live View
#     out over the Preview (floating): after a restart the same layout, and
#     no Warning about it.
# With a folder given, the re-docked layout before and after the restart is
# saved there, and a 128-camera Shoot All's filmstrip.
#   display_input_test.py <vistrel4> [<screenshot folder>]
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import zmq

WAIT = 60  # seconds any one wait may take before the test fails
CAMERAS = 3
SHOTS = 10
DRI = (glob.glob("/usr/lib/*/dri/swrast_dri.so") or [None])[0]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def xdo(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=False, capture_output=True,
                          text=True).stdout


class Program:
    def __init__(self, exe, home, cameras):
        self.exe, self.home, self.cameras = exe, home, cameras
        self.log_path = os.path.join(home, "stdout-%d.txt" % time.monotonic_ns())
        self.proc = None

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def start(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "VISTREL4_")) and k != "HOME"}
        env.update(HOME=self.home, VISTREL4_SIMULATED_CAMERAS=str(self.cameras), QT_QPA_PLATFORM="xcb")
        if DRI:
            env["LD_PRELOAD"] = DRI
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        with open(self.log_path, "wb") as out:
            self.proc = subprocess.Popen([self.exe, "-a"], stdout=out, stderr=subprocess.STDOUT, env=env)

    def wait_for(self, cond, bound=WAIT):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            if cond():
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return -1

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def windows():
    return [w for w in xdo("search", "--onlyvisible", "--class", "vistrel4").split() if w]


def geometry(wid):
    """A window's place on the screen: xwininfo's absolute corner (xdotool's
    is off for a child window) and size."""
    text = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True).stdout
    found = [re.search(r"%s:\s+(-?\d+)" % k, text) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                               "Width", "Height")]
    if not all(found):
        return None
    return [int(m.group(1)) for m in found]


def display_window():
    """The GPU window: the largest visible window of the program that is not
    its main window; its id and geometry."""
    main = xdo("search", "--onlyvisible", "--name", "^Vistrel 4$").split()
    best, wid = None, None
    for w in windows():
        if w in main:
            continue
        g = geometry(w)
        if g and (best is None or g[2] * g[3] > best[2] * best[3]):
            best, wid = g, w
    return wid, best


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False)


def crop(src, dst, g):
    subprocess.run(["convert", src, "-crop", "%dx%d+%d+%d" % (g[2], g[3], g[0], g[1]), "+repage", dst], check=False)


def differing_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def shot_of(g, path):
    """The display's pixels on the screen now, saved at path."""
    whole = path + ".root.png"
    screenshot(whole)
    crop(whole, path, g)


def display_still(g, path):
    """The display shows the same pixels twice, half a second apart (the
    last is saved at path)."""
    shot_of(g, path + ".first.png")
    time.sleep(0.5)
    shot_of(g, path)
    return differing_pixels(path + ".first.png", path) == 0


def probe(g, path, reference, seen):
    """How many of the display's pixels differ from the reference now."""
    shot_of(g, path)
    seen.append(differing_pixels(reference, path))
    return seen[-1]


def settled(count, still=0.5, bound=WAIT):
    """A count once it has not changed for `still` seconds."""
    end = time.monotonic() + bound
    last = count()
    since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.1)
        now = count()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def press_drag(x0, y0, x1, y1):
    xdo("mousemove", x0, y0)
    time.sleep(0.3)
    xdo("mousedown", 1)
    time.sleep(0.3)
    for k in range(1, 6):
        xdo("mousemove", x0 + (x1 - x0) * k // 5, y0 + (y1 - y0) * k // 5)
        time.sleep(0.2)
    time.sleep(0.3)
    xdo("mouseup", 1)
    time.sleep(0.8)


def main():
    exe = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    home = tempfile.mkdtemp(prefix="vistrel-input-")
    program = Program(exe, home, CAMERAS)
    tmp = os.path.join(home, "shots")
    os.makedirs(tmp)

    def fail(why):
        print("FAIL: " + why)
        print("--- program output (tail)")
        print("\n".join(program.output().splitlines()[-40:]))
        return 1

    try:
        rep, pub = free_port(), free_port()
        data = os.path.join(home, ".local", "share", "Vistrel 4")
        os.makedirs(data)
        with open(os.path.join(data, "vistrel4_options.json"), "w") as f:
            json.dump({"apiServerEndpoint": "tcp://127.0.0.1:%d" % rep,
                       "apiPublisherEndpoint": "tcp://127.0.0.1:%d" % pub,
                       "reviewTime": 1,
                       "logLevels": {"Verbose": {"App": True}}}, f)
        program.start()
        if not program.wait_for(lambda: "cameras: %d connected" % CAMERAS in program.output()):
            return fail("%d cameras connect" % CAMERAS)
        ctx = zmq.Context()
        req = ctx.socket(zmq.REQ)
        req.setsockopt(zmq.LINGER, 0)
        req.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        req.connect("tcp://127.0.0.1:%d" % rep)
        for i in range(SHOTS):
            req.send(json.dumps({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": i + 1,
                                 "CameraSelection": "All"}).encode())
            reply = json.loads(req.recv().decode("utf-8"))
            if reply.get("msg_result") is not True:
                return fail("Shoot All answered %s" % reply)
            want = (i + 1) * CAMERAS
            if not program.wait_for(lambda: program.output().count("display viewing: ") >= want):
                return fail("%d photos reach the display" % want)
        ctx.destroy(linger=0)
        # The last photo's review ends: the display's line comes after that photo's.
        if not program.wait_for(lambda: program.output().rfind("display review over") >
                                program.output().rfind("display viewing: ")):
            return fail("the last photo's review ends")
        wid, g = display_window()
        if not g:
            return fail("the display's window is found")
        gx, gy, gw, gh = g

        # ---- A key held while the focus leaves ------------------------------------------------
        # A click in the display; with no window manager here the keyboard
        # is given to it as a window manager would.
        xdo("mousemove", gx + gw * 6 // 10, gy + gh * 4 // 10)
        xdo("click", 1)
        xdo("windowfocus", "--sync", wid)
        time.sleep(0.5)
        xdo("key", "Home")
        if not program.wait_for(lambda: "display key step to: " in program.output()):
            return fail("Home in the display steps to the first photo")
        steps = lambda: program.output().count("display key step to: ")
        xdo("keydown", "Right")
        time.sleep(0.1)
        # A dock's control takes the focus: the Camera Controls' "Single".
        xdo("mousemove", 60, 117)
        xdo("click", 1)
        xdo("keyup", "Right")
        # The steps already taken reach the log; a key left held would step
        # on to the last photo and stop there.
        held = settled(steps)
        time.sleep(1.5)
        if steps() != held:
            return fail("the photo stepped on after Right was let go over a dock (%d more steps)" % (steps() - held))
        last_step = re.findall(r"display key step to: (\S+)", program.output())[-1]
        newest = re.findall(r"display viewing: (\S+)", program.output())[-CAMERAS:]
        if last_step in newest:
            return fail("the photo stepped on to the last shot's (%s) after Right was let go over a dock" % last_step)
        print("ok: Right let go over a dock stops the photo")

        # ---- A tooltip ends with the hover ----------------------------------------------------
        cell = (gx + 36, gy + gh - 45)
        xdo("mousemove", 150, 300)  # onto the dock
        away = os.path.join(tmp, "away.png")
        if not program.wait_for(lambda: display_still(g, away)):
            return fail("the display comes to rest once the pointer is on a dock (a hover left behind keeps it changing)")
        xdo("mousemove", *cell)
        hover = os.path.join(tmp, "hover.png")
        shown = []
        if not program.wait_for(lambda: probe(g, hover, away, shown) >= 200):
            return fail("hovering a filmstrip photo shows its tooltip (%d pixels changed)" % shown[-1])
        xdo("mousemove", 150, 300)
        left = os.path.join(tmp, "left.png")
        after = []
        if not program.wait_for(lambda: probe(g, left, away, after) == 0, 10):
            return fail("the tooltip stays drawn after the pointer left (%d pixels differ)" % after[-1])
        print("ok: the tooltip goes when the pointer leaves")

        # ---- Two right clicks, two menus ------------------------------------------------------
        before = len(windows())
        xdo("mousemove", *cell)
        time.sleep(0.5)
        for n in (1, 2):
            # Held as a person holds it: the menu opens before the button is
            # let go, and the release goes to the menu.
            xdo("mousedown", 3)
            opened = program.wait_for(lambda: len(windows()) > before, 10)
            xdo("mouseup", 3)
            if not opened:
                return fail("right click %d on a filmstrip photo at %s opens the photo menu" % (n, cell))
            time.sleep(0.3)
            xdo("key", "Escape")
            if not program.wait_for(lambda: len(windows()) == before, 10):
                return fail("Esc closes the photo menu")
            time.sleep(0.5)
        print("ok: right click, Esc, right click: two menus")

        # ---- Re-docked, and again after a restart ---------------------------------------------
        # The default tree over the display: the filmstrip the bottom fifth,
        # the tool column the left fifth, split 30 / 35 / 35 %.
        top = gh * 4 // 5
        column = gw // 5
        loupe_title = (gx + 8 + 10, gy + int(top * 0.3) + 2 + 8 + 11)
        info_centre = (gx + column // 2, gy + int(top * 0.3) // 2)
        press_drag(*loupe_title, *info_centre)
        # Live View now takes the column's lower 70 %.
        live_title = (gx + 8 + 10, gy + int(top * 0.3) + 2 + 8 + 11)
        press_drag(*live_title, gx + gw * 45 // 100, gy + gh // 4)
        xdo("mousemove", 150, 300)
        time.sleep(1.0)
        screenshot(os.path.join(tmp, "d.png"))
        if shots:
            os.makedirs(shots, exist_ok=True)
            shutil.copy(os.path.join(tmp, "d.png"), os.path.join(shots, "dock_redocked.png"))
        rc = program.stop()
        if rc != 0:
            return fail("SIGTERM gave exit code %d" % rc)
        with open(os.path.join(data, "vistrel4_imgui_0.ini")) as f:
            ini = f.read()
        section = ini[ini.find("[SceneDock][Layout]"):]
        leaves = re.findall(r"Leaf=([^\n]*)", section)
        if not any(sorted(l.replace("*", "").split(",")) == ["2", "3"] for l in leaves):
            return fail("Loupe and Info share a node in the saved layout:\n" + section)
        if not re.search(r"^Float=4,", section, re.M):
            return fail("Live View floats in the saved layout:\n" + section)
        program = Program(exe, home, CAMERAS)
        program.start()
        if not program.wait_for(lambda: "cameras: %d connected" % CAMERAS in program.output()):
            return fail("the restarted program connects its cameras")
        time.sleep(3)
        screenshot(os.path.join(tmp, "e.png"))
        if shots:
            shutil.copy(os.path.join(tmp, "e.png"), os.path.join(shots, "dock_restarted.png"))
        if "window layout in" in program.output():
            return fail("the saved layout was refused")
        redrawn = display_window()[1]
        if not redrawn:
            return fail("the restarted display's window is found")
        rc = program.stop()
        if rc != 0:
            return fail("SIGTERM after the restart gave exit code %d" % rc)
        with open(os.path.join(data, "vistrel4_imgui_0.ini")) as f:
            again = f.read()
        if again[again.find("[SceneDock][Layout]"):] != section:
            return fail("the layout written after the restart differs:\n" + again)
        print("ok: Loupe tabbed with Info and Live View floating, the same after a restart")

        # ---- The filmstrip after a 128-camera Shoot All (screenshot only) -----------------------
        if shots:
            big = tempfile.mkdtemp(prefix="vistrel-128-")
            try:
                rep, pub = free_port(), free_port()
                bigdata = os.path.join(big, ".local", "share", "Vistrel 4")
                os.makedirs(bigdata)
                with open(os.path.join(bigdata, "vistrel4_options.json"), "w") as f:
                    json.dump({"apiServerEndpoint": "tcp://127.0.0.1:%d" % rep,
                               "apiPublisherEndpoint": "tcp://127.0.0.1:%d" % pub,
                               "logLevels": {"Verbose": {"App": True}}}, f)
                program = Program(exe, big, 128)
                program.start()
                if not program.wait_for(lambda: "cameras: 128 connected" in program.output(), 300):
                    return fail("128 cameras connect")
                ctx = zmq.Context()
                req = ctx.socket(zmq.REQ)
                req.setsockopt(zmq.LINGER, 0)
                req.setsockopt(zmq.RCVTIMEO, 300 * 1000)
                req.connect("tcp://127.0.0.1:%d" % rep)
                req.send(json.dumps({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 1,
                                     "CameraSelection": "All"}).encode())
                reply = json.loads(req.recv().decode("utf-8"))
                ctx.destroy(linger=0)
                if reply.get("msg_result") is not True:
                    return fail("Shoot All of 128 answered %s" % reply)
                if not program.wait_for(lambda: program.output().count("display viewing: ") >= 128, 300):
                    return fail("128 photos reach the display")
                time.sleep(2)
                screenshot(os.path.join(shots, "filmstrip_128.png"))
                program.stop()
            finally:
                program.kill()
                shutil.rmtree(big, ignore_errors=True)
        return 0
    finally:
        program.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
