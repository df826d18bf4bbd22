#!/usr/bin/python3
# The Capture display as a photographer uses it, under a virtual X server:
# vistrel4 -a with eight simulated cameras in a fresh HOME and the display's
# window types in its options file; once the External API answers, live view
# on and Shoot All from a client; every new photo reaches the display (its
# "display viewing" line), SIGTERM ends the program with exit code 0. With a
# folder given, the screen before and after the shot is saved there.
#   capture_test.py <vistrel4> [<screenshot folder>]
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import zmq

WAIT = 60  # seconds any one wait may take before the test fails
CAMERAS = 8
# Mesa unloads its GL driver when the program closes its X display, before
# the leak check at exit; preloaded, the driver stays and the GL
# suppressions apply.
DRI = (glob.glob("/usr/lib/*/dri/swrast_dri.so") or [None])[0]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    exe = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    home = tempfile.mkdtemp(prefix="vistrel-capture-")
    proc = None
    log_path = os.path.join(home, "stdout.txt")

    def output():
        with open(log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def fail(why):
        print("FAIL: " + why)
        print("--- program output (tail)")
        print("\n".join(output().splitlines()[-40:]))
        return 1

    def wait_for(cond):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if cond():
                return True
            if proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def screenshot(name):
        if shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(shots, name)], check=False)

    try:
        rep, pub = free_port(), free_port()
        data = os.path.join(home, ".local", "share", "Vistrel 4")
        os.makedirs(data)
        with open(os.path.join(data, "vistrel4_options.json"), "w") as f:
            json.dump({"apiServerEndpoint": "tcp://127.0.0.1:%d" % rep,
                       "apiPublisherEndpoint": "tcp://127.0.0.1:%d" % pub,
                       "sceneLayouts": ["FBCDE"],
                       "logLevels": {"Verbose": {"App": True}}}, f)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "VISTREL4_")) and k != "HOME"}
        env.update(HOME=home, VISTREL4_SIMULATED_CAMERAS=str(CAMERAS), QT_QPA_PLATFORM="xcb")
        if DRI:
            env["LD_PRELOAD"] = DRI
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        with open(log_path, "wb") as out:
            proc = subprocess.Popen([exe, "-a"], stdout=out, stderr=subprocess.STDOUT, env=env)
        if not wait_for(lambda: "opened External API req/rep server on:" in output()):
            return fail("the External API opens")
        if not wait_for(lambda: "cameras: %d connected" % CAMERAS in output()):
            return fail("%d cameras connect" % CAMERAS)

        ctx = zmq.Context()
        req = ctx.socket(zmq.REQ)
        req.setsockopt(zmq.LINGER, 0)
        req.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        req.connect("tcp://127.0.0.1:%d" % rep)

        def ask(request):
            req.send(json.dumps(request).encode())
            return json.loads(req.recv().decode("utf-8"))

        reply = ask({"msg_type": "Request", "msg_id": "EnableLiveview", "msg_seq_num": 1,
                     "CameraSelection": "All", "Enable": True})
        if reply.get("msg_result") is not True:
            return fail("EnableLiveview answered %s" % reply)
        time.sleep(2)  # the Cameras window fills with live view for the screenshot
        screenshot("capture_liveview.png")
        reply = ask({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 2, "CameraSelection": "All"})
        if reply.get("msg_result") is not True:
            return fail("Shoot All answered %s" % reply)
        if not wait_for(lambda: output().count("display viewing: ") >= CAMERAS):
            return fail("each of the %d photos reaches the display (%d did)" %
                        (CAMERAS, output().count("display viewing: ")))
        time.sleep(1)
        screenshot("capture_after_shoot.png")
        ctx.destroy(linger=0)

        proc.send_signal(signal.SIGTERM)
        try:
            rc = proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            return fail("SIGTERM ends the program")
        if rc != 0:
            return fail("SIGTERM gave exit code %d" % rc)
        print("ok: %d cameras in live view, Shoot All viewed by the display, SIGTERM exited 0" % CAMERAS)
        return 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
