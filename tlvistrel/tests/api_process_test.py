#!/usr/bin/python3
# The program's External API and Lightroom link from outside: `vistrel4 --cli`
# with a temporary HOME and free loopback ports in its options file, driven by
# an unmodified pyzmq client (REQ, and SUB to "") and by a TCP stand-in of the
# Lightroom plug-in (two socketserver servers).
#
#   api_process_test.py <vistrel4> <case> <folder>
#
# Exit 0 when the case holds, 1 with the reasons when it does not, 77 with
# the reason when it cannot be tried here.
import json
import os
import re
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

import zmq

WAIT = 60  # generous bound of every wait, seconds
FALLBACK = '{ "msg_type": "Reply", "msg_id": 0, "msg_seq_num": 0, "msg_result": false }'

failures = []
skipped = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return cond


def eventually(cond, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.005)
    return cond()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Program:
    """The program in `folder` as its HOME; `options` None leaves the options file as it is; `wrap` runs it
    through that command line."""

    def __init__(self, exe, folder, args, options, cameras=0, out_name="out.txt", wrap=()):
        self.folder = folder
        self.data = os.path.join(folder, "share", "Vistrel 4")
        os.makedirs(self.data, exist_ok=True)
        if options is not None:
            with open(os.path.join(self.data, "vistrel4_options.json"), "w") as f:
                json.dump(options, f)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "VISTREL4_")) and k != "HOME"}
        env.update(HOME=folder, XDG_DATA_HOME=os.path.join(folder, "share"),
                   XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   VISTREL4_SIMULATED_CAMERAS=str(cameras))
        self.out_path = os.path.join(folder, out_name)
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(list(wrap) + [exe, "--cli"] + args, stdout=self.out, stderr=subprocess.STDOUT,
                                     env=env)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def lines_with(self, text):
        return [l for l in self.output().splitlines() if text in l]

    def wait_line(self, text, count=1):
        return eventually(lambda: len(self.lines_with(text)) >= count or self.proc.poll() is not None) and \
            len(self.lines_with(text)) >= count

    def wait_exit(self):
        try:
            return self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            if self.wait_exit() is None:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


class Api:
    """The program with the External API on two free ports, and its clients."""

    def __init__(self, exe, folder, extra_options=None, cameras=0, args=("-a",), wrap=()):
        # A port found free can be taken by another test's socket before the
        # program binds it; start again on fresh ports when that happens.
        for attempt in range(3):
            self.rep_port, self.pub_port = free_port(), free_port()
            options = {"apiServerEndpoint": "tcp://127.0.0.1:%d" % self.rep_port,
                       "apiPublisherEndpoint": "tcp://127.0.0.1:%d" % self.pub_port}
            options.update(extra_options or {})
            self.program = Program(exe, folder, list(args), options, cameras, wrap=wrap)
            opened = self.program.wait_line("opened External API req/rep server on:")
            if not self.program.lines_with("Address already in use") or attempt == 2:
                break
            self.program.stop()
        self.ctx = zmq.Context()
        if not check(opened, "the API opens"):
            print(self.program.output())
        self.req = self.new_req()

    def new_req(self):
        s = self.ctx.socket(zmq.REQ)
        s.setsockopt(zmq.LINGER, 0)
        s.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        s.connect("tcp://127.0.0.1:%d" % self.rep_port)
        return s

    def sub(self):
        s = self.ctx.socket(zmq.SUB)
        s.setsockopt(zmq.LINGER, 0)
        s.setsockopt(zmq.SUBSCRIBE, b"")
        s.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        s.connect("tcp://127.0.0.1:%d" % self.pub_port)
        return s

    def ask_raw(self, data, sock=None):
        sock = sock or self.req
        sock.send(data)
        return sock.recv().decode("utf-8")

    def ask(self, request, sock=None):
        return self.ask_raw(json.dumps(request).encode(), sock)

    def close(self):
        self.ctx.destroy(linger=0)
        self.program.stop()


def ping(seq, user=0):
    return {"msg_type": "Request", "msg_id": "NetworkPing", "msg_seq_num": seq, "msg_user_id": user,
            "NetworkTimestamp": int(time.time() * 1e6)}


def setconfig(key, value, seq=0, user=0):
    return {"msg_type": "Request", "msg_id": "SetConfig", "msg_seq_num": seq, "msg_user_id": user,
            "ConfigKey": key, "ConfigValue": value}


def shoot_large_samples(api, mib):
    """The simulated cameras "shoot" a JPEG of `mib` MiB (about 33 ms a MiB
    over the simulated link); true when the program took the folder."""
    samples = os.path.join(api.program.data, "samples")
    os.makedirs(samples, exist_ok=True)
    with open(os.path.join(samples, "large.jpg"), "wb") as f:
        f.write(b"\xff\xd8" + b"x" * (mib << 20))
    reply = json.loads(api.ask(setconfig("tlcamera.test_photo_path", samples)))
    return check(reply["msg_result"] is True, "the sample folder: %s" % reply)


def answered_ping(api, seq, sock=None):
    reply = json.loads(api.ask(ping(seq), sock))
    return reply["msg_id"] == "NetworkPing" and reply["msg_seq_num"] == seq and reply["msg_result"] is True


# ---- External API cases ----------------------------------------------------------------------


def case_replies(exe, folder):
    api = Api(exe, folder)
    try:
        # A locally answered request: exactly five members, pretty-printed.
        check(api.ask(setconfig("tl.resource_cache", "5", 11, 12)) ==
              '{\n  "msg_type": "Reply",\n  "msg_id": "SetConfig",\n  "msg_seq_num": 11,\n'
              '  "msg_user_id": 12,\n  "msg_result": true\n}', "the SetConfig reply text")
        check(api.ask_raw(b"not json") == FALLBACK, "the fallback text")
        reply = json.loads(api.ask(ping(3, 4)))
        check(reply == {"msg_type": "Reply", "msg_id": "NetworkPing", "msg_seq_num": 3, "msg_user_id": 4,
                        "msg_result": True, "NetworkTimestamp": reply.get("NetworkTimestamp"),
                        "NodeSyncVersion": reply.get("NodeSyncVersion")} and "NetworkTimestamp" in reply,
              "the NetworkPing reply: %s" % reply)
        sync = json.loads(api.ask({"msg_type": "Request", "msg_id": "Synchronise", "msg_seq_num": 5}))
        check(sync["msg_id"] == "Synchronise" and sync["msg_seq_num"] == 5, "Synchronise is answered: %s" % sync)
        check(api.ask({"msg_type": "Request", "msg_id": "NoSuchRequest", "msg_seq_num": 6, "msg_user_id": 7}) ==
              '{\n  "msg_type": "Reply",\n  "msg_id": "NoSuchRequest",\n  "msg_seq_num": 6,\n'
              '  "msg_user_id": 7,\n  "msg_result": false\n}', "unknown msg_id: a Nack the client can match")
        # Shoot then SetConfig back to back on one connection (a DEALER may
        # send both before either is answered): the second is read only once
        # the first was answered, so the replies keep the order.
        d = api.ctx.socket(zmq.DEALER)
        d.setsockopt(zmq.LINGER, 0)
        d.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        d.connect("tcp://127.0.0.1:%d" % api.rep_port)
        d.send_multipart([b"", json.dumps({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 1,
                                           "CameraSelection": "All"}).encode()])
        d.send_multipart([b"", json.dumps(setconfig("tl.resource_cache", "5", 2)).encode()])
        order = [json.loads(d.recv_multipart()[-1])["msg_id"] for _ in range(2)]
        check(order == ["Shoot", "SetConfig"], "replies in order: %s" % order)
        check(not api.program.lines_with("sending API reply:\n{\n  \"msg_type\": \"Reply\",\n  \"msg_id\": \"NetworkPing\""),
              "NetworkPing replies are logged at Trace only")
    finally:
        api.close()


def case_bad_inputs(exe, folder):
    api = Api(exe, folder)
    try:
        table = [
            ("not JSON", b"not json"),
            ("unknown field inside a value", b'{"msg_id": "Shoot", "CameraInfo": {"NoSuchField": 1}}'),
            ("null", b"null"),
            ("null member", b'{"msg_id": "NetworkPing", "NetworkTimestamp": null}'),
            ("invalid UTF-8", b'{"msg_id": "Shoot", "PhotoOrigin": "\xc3\x28"}'),
            ("zero bytes", b""),
        ]
        seq = 100
        array = json.loads(api.ask_raw(b"[1, 2, 3]"))
        check(array == {"msg_type": "Reply", "msg_id": "", "msg_seq_num": 0, "msg_user_id": 0, "msg_result": False},
              "an array root gets a Nack: %s" % array)
        for name, data in table:
            check(api.ask_raw(data) == FALLBACK, "%s gets the fallback" % name)
            check(answered_ping(api, seq), "NetworkPing after %s" % name)
            seq += 1
        # Over the 1 MiB cap the connection is dropped unanswered; the server
        # goes on serving everyone else.
        big = api.new_req()
        big.send(b"{" + b" " * (2 << 20) + b"}")
        check(answered_ping(api, seq), "NetworkPing after 2 MiB")
        big.close(0)
        check(answered_ping(api, seq + 1, api.new_req()), "a new client after 2 MiB")
    finally:
        api.close()


def case_allow_list(exe, folder):
    api = Api(exe, folder)
    try:
        resources = os.path.join(os.path.dirname(exe), "resources")
        data = api.program.data
        table = [
            ("tl.resource_cache", "10", True),
            ("tl.resource_cache", "100000", False),
            ("tlcamera.cache_images", "true", True),
            ("tlcamera.cache_images", "1", False),
            ("tlimage.max_texture_size", "4096", True),
            ("tlvistrel.texture_agelimit", "abc", False),
            ("tlvistrel.texture_loadlimit", "4", True),
            ("tlcamera.usb_transfer_size", "-1", True),
            ("tlcamera.num_test_devices", "0", True),
            ("tlcamera.num_test_devices", "100000", False),
            ("tlcamera.test_photo_path", os.path.join(resources, "samples"), True),
            ("tlcamera.test_photo_path", os.path.join(data, "photos"), True),
            ("tlcamera.test_photo_path", "/etc", False),
            ("tlcamera.test_photo_path", os.path.join(data, "..", ".."), False),
            ("tlcamera.grid_max_nodes", "100000", False),
            ("any.new.key", "x", False),
        ]
        for key, value, ok in table:
            reply = json.loads(api.ask(setconfig(key, value)))
            check(reply["msg_result"] is ok, "SetConfig %s = %s gives %s" % (key, value, ok))
        check(len(api.program.lines_with("refused config[any.new.key]")) == 1, "a refusal is a Warning line")
        check(json.loads(api.ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tl.resource_cache"}))
              ["msg_result"] is False, "SetConfig without ConfigValue")
    finally:
        api.close()


def case_shutdown(exe, folder):
    api = Api(exe, folder)
    try:
        reply = json.loads(api.ask({"msg_type": "Request", "msg_id": "Shutdown", "msg_seq_num": 8}))
        check(reply["msg_result"] is True and reply["msg_seq_num"] == 8, "Shutdown is answered true")
        check(api.program.wait_exit() == 0, "the program exits 0")
        check(len(api.program.lines_with("External API client sent Shutdown")) == 1, "Shutdown is logged at Warning")
    finally:
        api.close()


def case_sigint(exe, folder):
    api = Api(exe, folder)
    try:
        api.req.send(json.dumps({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 9,
                                 "CameraSelection": "All"}).encode())
        # Once the program has the request: a signal before that ends it with
        # the request still unread in the socket.
        check(api.program.wait_line('"msg_id": "Shoot"'), "the Shoot is received")
        api.program.proc.send_signal(signal.SIGINT)
        reply = json.loads(api.req.recv())
        check(reply["msg_id"] == "Shoot" and reply["msg_seq_num"] == 9, "the Shoot is still answered: %s" % reply)
        check(api.program.wait_exit() == 0, "the program exits 0")
    finally:
        api.close()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def case_logged_requests(exe, folder):
    # Every request is logged at Info (received, set, replied): memory must
    # not follow the amount logged. Under AddressSanitizer freed blocks wait
    # in its quarantine, which would grow the figure by itself: none here.
    os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0"]))
    api = Api(exe, folder)
    try:
        check(json.loads(api.ask(setconfig("tl.resource_cache", "5", 1)))["msg_result"] is True, "SetConfig answered")
        # A REP socket reads the next request once the last one is answered,
        # one tick apart for a waiting client: a DEALER keeps a window open
        # so that a tick answers many.
        d = api.ctx.socket(zmq.DEALER)
        d.setsockopt(zmq.LINGER, 0)
        d.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        d.connect("tcp://127.0.0.1:%d" % api.rep_port)
        request = json.dumps(setconfig("tl.resource_cache", "5", 2)).encode()
        marks, sent, answered = {}, 1, 1
        while answered < 50000:
            while sent < 50000 and sent - answered < 200:
                d.send_multipart([b"", request])
                sent += 1
            d.recv_multipart()
            answered += 1
            if answered in (1000, 50000):
                marks[answered] = rss_kib(api.program.proc.pid)
        grown = (marks[50000] - marks[1000]) / 1024.0
        logged = os.path.getsize(os.path.join(api.program.data, "vistrel4_log.txt")) / 1048576.0
        print("RSS after 1,000 requests %.1f MiB, after 50,000 %.1f MiB (%+.1f MiB); %.1f MiB logged" %
              (marks[1000] / 1024.0, marks[50000] / 1024.0, grown, logged), flush=True)
        # A log that kept what it wrote would grow by about what it wrote; a
        # busy machine delays the writer and lets a bounded backlog build up.
        check(logged > 15.0, "the run logged %.1f MiB, enough to show a leak" % logged)
        # Under the thread checker memory is largely its own (shadow and
        # history grow with what runs, at a fraction of the speed): the
        # figure is printed there, the bound is the other builds'.
        if not os.environ.get("TSAN_OPTIONS"):
            check(grown < min(10.0, logged / 2), "RSS grew by %.1f MiB from 1,000 to 50,000 logged requests" % grown)
        check(len(api.program.lines_with("set config[tl.resource_cache]: 5")) == 50000, "every request was logged")
    finally:
        api.close()


# These need the simulated cameras connected.

def case_connect_and_get_camera(exe, folder):
    api = Api(exe, folder, cameras=2)
    try:
        reply = json.loads(api.ask({"msg_type": "Request", "msg_id": "Connect", "CameraSelection": "All"}))
        check(reply["msg_result"] is True, "Connect All: %s" % reply)
        check(api.program.wait_line("cameras: 2 connected"), "both cameras connect")
        sync = json.loads(api.ask({"msg_type": "Request", "msg_id": "Synchronise"}))
        keys = [c.get("CameraKey") for c in sync.get("CameraInfo", [])]
        check(len(keys) == 2, "two cameras listed: %s" % keys)
        # Without GRID networking the simulated cameras' serials carry the host name.
        check(sorted(keys) == ["Nikon|D5300|TEST_%d_%d@%s" % (i, i, socket.gethostname()) for i in range(2)],
              "serials with this computer's part: %s" % keys)
        if keys:
            got = json.loads(api.ask({"msg_type": "Request", "msg_id": "GetCamera", "CameraSelection": "Single",
                                      "CameraKey": keys[0]}))
            check(got["msg_result"] is True, "GetCamera: %s" % got)
    finally:
        api.close()


def case_photo_updated(exe, folder):
    api = Api(exe, folder, cameras=2)
    try:
        sub = api.sub()
        check(api.program.wait_line("cameras: 2 connected"), "both cameras connect")
        reply = json.loads(api.ask({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"}))
        check(reply["msg_result"] is True, "Shoot All: %s" % reply)
        seen = 0
        end = time.monotonic() + WAIT
        while seen < 2 and time.monotonic() < end:
            frames = sub.recv_multipart()
            check(len(frames) == 1, "no topic frame")
            event = json.loads(frames[0])
            if event["msg_type"] == "Event" and event["msg_id"] == "PhotoUpdated":
                seen += 1
        check(seen >= 2, "PhotoUpdated for each camera")
    finally:
        api.close()


def case_shoot_not_fired(exe, folder):
    """A camera busy downloading does not fire: the reply names it, and is false only when no camera fired."""
    api = Api(exe, folder, cameras=2)
    try:
        check(api.program.wait_line("cameras: 2 connected"), "both cameras connect")
        # About 800 ms over the simulated link: the download outlasts the next request.
        shoot_large_samples(api, 24)
        sync = json.loads(api.ask({"msg_type": "Request", "msg_id": "Synchronise"}))
        keys = sorted(c.get("CameraKey") for c in sync.get("CameraInfo", []))
        if not check(len(keys) == 2, "two cameras: %s" % keys):
            return
        one = json.loads(api.ask({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 1,
                                  "CameraSelection": "Single", "CameraKey": keys[0]}))
        check(one["msg_result"] is True and "CameraKeys" not in one, "the first shot fires its camera: %s" % one)
        text = api.ask({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 2, "msg_user_id": 7,
                        "CameraSelection": "All"})
        both = json.loads(text)
        check(both["msg_result"] is True, "a shot that fired 1 of 2 cameras went out: %s" % text)
        check(both.get("CameraKeys") == [keys[0]], "the reply names the camera that did not fire: %s" % text)
        check(set(both) - {"CameraKeys"} == set(one) and both["msg_seq_num"] == 2 and both["msg_user_id"] == 7,
              "otherwise the reply of a Shoot: %s" % text)
        check(api.program.wait_line("did not fire: %s" % keys[0]), "the log names it")
        # At once again: the camera that just fired is busy too, the other may be.
        text = api.ask({"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": 3, "CameraSelection": "All"})
        again = json.loads(text)
        missed = again.get("CameraKeys", [])
        check(keys[1] in missed, "the camera still busy with the last shot: %s" % text)
        check(again["msg_result"] is (len(missed) < 2), "false exactly when neither fired: %s" % text)
    finally:
        api.close()


def case_camera_lost(exe, folder):
    api = Api(exe, folder, cameras=2)
    try:
        check(api.program.wait_line("cameras: 2 connected"), "both cameras connect")
        reply = json.loads(api.ask(setconfig("tlcamera.num_test_devices", "1")))
        check(reply["msg_result"] is True, "lowering the count")
        check(api.program.wait_line("a camera was lost"), "the camera-lost line")
        api.ask(ping(1))
        check(len(api.program.lines_with("a camera was lost")) == 1, "printed once")
    finally:
        api.close()


def case_sigterm_records(exe, folder):
    """Photos still downloading when SIGTERM comes are saved and recorded as on the disk."""
    photos = os.path.join(folder, "photos")
    api = Api(exe, folder, extra_options={"persistPhotos": True, "photoPath": photos}, cameras=3)
    try:
        check(api.program.wait_line("cameras: 3 connected"), "the cameras connect")
        # About half a second over the simulated link: the signal comes mid-download.
        shoot_large_samples(api, 16)
        reply = json.loads(api.ask({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"}))
        check(reply["msg_result"] is True, "Shoot All: %s" % reply)
        api.program.proc.send_signal(signal.SIGTERM)
        check(api.program.wait_exit() == 0, "the program exits 0")
        check(api.program.wait_line("waiting for pending downloads to complete"), "downloads were under way")
        # The folder's hidden mark of the program is no photo.
        files = sorted(os.path.join(photos, n) for n in os.listdir(photos)
                       if n != ".vistrel4-folder") if os.path.isdir(photos) else []
        check(len(files) == 3, "a photo of every camera: %s" % files)
        records = os.path.join(api.program.data, "photos")
        said = {}
        for name in os.listdir(records) if os.path.isdir(records) else []:
            with open(os.path.join(records, name), encoding="utf-8-sig") as f:
                record = json.load(f)
            said[record.get("PhotoFilename", record.get("PhotoComputedName"))] = record.get("PhotoLocation")
        check(len(said) == 3 and all(said.get(f) == "Local Disk" for f in files),
              "every photo's record says it is on the disk: %s" % said)
    finally:
        api.close()


class Events:
    """Every event the API publishes, read on a thread of its own until stopped."""

    def __init__(self, api):
        self.sock = api.sub()
        self.sock.setsockopt(zmq.RCVTIMEO, 100)
        self.events = []
        self.running = True
        self.thread = threading.Thread(target=self.read)
        self.thread.start()

    def read(self):
        while self.running:
            try:
                self.events.append(json.loads(self.sock.recv_multipart()[-1]))
            except zmq.Again:
                pass

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close(0)

    def saved_names(self):
        return {os.path.basename(e.get("PhotoFilename") or e.get("PhotoName", "")) for e in self.events
                if e.get("msg_id") == "PhotoUpdated" and e.get("PhotoLocation") == "Local Disk"}


def rig_halves(api, count):
    """The keys of the connected rig of `count` cameras: every other one, and the rest."""
    check(api.program.wait_line("cameras: %d connected" % count), "the cameras connect")
    sync = json.loads(api.ask({"msg_type": "Request", "msg_id": "Synchronise"}))
    keys = sorted(c.get("CameraKey") for c in sync.get("CameraInfo", []))
    return keys[::2], keys[1::2]


def shoot_request(keys):
    return {"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "Multiple", "CameraKeys": keys}


def case_sigterm_rig_records(exe, folder):
    """More cameras than download workers, half of them shot just before SIGTERM: every photo the shutdown saves
    is recorded, logged and announced as any photo saved while running."""
    photos = os.path.join(folder, "photos")
    api = Api(exe, folder, extra_options={"persistPhotos": True, "photoPath": photos}, cameras=16)
    events = Events(api)
    try:
        # About half a second each over the simulated link.
        shoot_large_samples(api, 16)
        first, second = rig_halves(api, 16)
        reply = json.loads(api.ask(shoot_request(first)))
        check(reply["msg_result"] is True, "Shoot the first half: %s" % reply)
        # The second half is still taking its photos when the signal comes: the
        # camera thread hears of them while it waits for the first half's.
        api.req.send(json.dumps(shoot_request(second)).encode())
        check(api.program.wait_line("camera request: Shoot", 2), "the second shot reaches the cameras")
        api.program.proc.send_signal(signal.SIGTERM)
        reply = json.loads(api.req.recv())
        check(reply["msg_result"] is True, "Shoot the second half: %s" % reply)
        shot = first + second
        check(api.program.wait_exit() == 0, "the program exits 0")
        check(api.program.wait_line("waiting for pending downloads to complete"), "downloads were under way")
        files = sorted(n for n in os.listdir(photos) if n != ".vistrel4-folder") if os.path.isdir(photos) else []
        check(len(files) == len(shot), "a photo of every camera shot: %s" % files)
        records = os.path.join(api.program.data, "photos")
        said = {}
        for name in os.listdir(records) if os.path.isdir(records) else []:
            with open(os.path.join(records, name), encoding="utf-8-sig") as f:
                record = json.load(f)
            said[os.path.basename(record.get("PhotoFilename", record.get("PhotoComputedName", "")))] = \
                record.get("PhotoLocation")
        check(all(said.get(f) == "Local Disk" for f in files), "every photo's record says it is on the disk: %s" % said)
        for f in files:
            check(len(api.program.lines_with(" saved: %s, camera" % f)) == 1, "the saved line of %s" % f)
        time.sleep(0.2)  # the last events already read by the socket
        events.stop()
        check(events.saved_names() >= set(files), "a saved event for every photo: %s" % sorted(events.saved_names()))
        check(not api.program.lines_with("outstanding"), "no request left unanswered: %s" %
              api.program.lines_with("outstanding"))
    finally:
        if events.running:
            events.stop()
        api.close()
        # Sixteen large photos.
        subprocess.run(["rm", "-rf", photos])


def second_signal_case(when):
    """A second signal during the shutdown's downloads abandons them once the camera thread has counted them: the
    line comes after that count and its count is the photos it names, the settings are saved, the exit code is
    128 + signal and the next start goes on at the next number. `when`: "counted" once the count is logged,
    "at_once" as soon as the first is taken (its line logged), while the downloads run and before their count,
    "idle" at once with nothing to download (the end is then the first signal's: exit code 0, no Error). The
    second goes only once the first is seen: two signals pending together reach the program lower number
    first, whichever was sent first."""

    def case(exe, folder):
        photos = os.path.join(folder, "photos")
        extra = {"persistPhotos": True, "photoPath": photos}
        api = Api(exe, folder, extra_options=extra, cameras=4)
        shot = []
        try:
            if when == "idle":
                check(api.program.wait_line("cameras: 4 connected"), "the cameras connect")
            else:
                # About a second and a half each over the simulated link.
                shoot_large_samples(api, 48)
                shot = rig_halves(api, 4)[0]
                reply = json.loads(api.ask(shoot_request(shot)))
                check(reply["msg_result"] is True, "Shoot: %s" % reply)
                check(api.program.wait_line("ms download", len(shot)), "the downloads run")
            api.program.proc.send_signal(signal.SIGTERM)
            if when == "counted":
                check(api.program.wait_line("waiting for pending downloads to complete"), "the downloads are counted")
            else:
                check(api.program.wait_line("exit due to signal interrupt"), "the first signal is taken")
            api.program.proc.send_signal(signal.SIGINT)
            code = api.program.wait_exit()
            out = api.program.output()
            abandoned = api.program.lines_with("during the shutdown: downloads abandoned: ")
            check(out.find("options saved to: ", out.find("exit due to signal interrupt")) > 0, "the settings saved")
            if when == "idle":
                check(code == 0, "exit code 0, as for one signal: %s" % code)
                check(not api.program.lines_with("Error:"), "no Error: %s" % api.program.lines_with("Error:"))
                return
            check(code == 128 + signal.SIGINT, "exit code 128 + SIGINT: %s" % code)
            said = re.search(r"signal %d during the shutdown: downloads abandoned: (\d+) \(cameras: ([^;]*); "
                             r"photos not saved: (.*)\); saving" % signal.SIGINT, abandoned[0]) \
                if len(abandoned) == 1 else None
            names = said.group(3).split(", ") if said else []
            cameras = said.group(2).split(", ") if said else []
            # A download may end between the two signals on a busy machine:
            # the line then names the shot's cameras still downloading.
            check(said and int(said.group(1)) == len(names) == len(cameras) > 0 and all(c in shot for c in cameras),
                  "the line names what is abandoned, and counts it: %s" % abandoned)
            check(0 < out.find("waiting for pending downloads to complete: ") < out.find("downloads abandoned"),
                  "the camera thread's count comes first")
            check(out.find("options saved to: ", out.find("downloads abandoned")) > 0, "the settings saved after it")
            with open(os.path.join(api.program.data, "vistrel4_options.json"), encoding="utf-8-sig") as f:
                saved = json.load(f)
            with open(os.path.join(api.program.data, "vistrel4_sequence.json"), encoding="utf-8-sig") as f:
                ceiling = json.load(f).get("sequenceNum")
            check(ceiling == len(shot) + 1, "the ceiling is the next number: %s" % ceiling)
        finally:
            api.close()
        # The next start, with the options as saved, names its first photo with the next number.
        extra = {k: v for k, v in saved.items() if k not in ("apiServerEndpoint", "apiPublisherEndpoint")}
        api = Api(exe, folder, extra_options=extra, cameras=4)
        try:
            first = rig_halves(api, 4)[0][:1]
            check(json.loads(api.ask(shoot_request(first)))["msg_result"] is True, "Shoot at the next start")
            name = "VLP_%d." % (len(shot) + 1)
            check(api.program.wait_line(" saved: "), "a photo is saved")
            check(any(name in l for l in api.program.lines_with(" saved: ")),
                  "its number follows the last run's: %s" % api.program.lines_with(" saved: "))
        finally:
            api.close()

    return case


def case_data_folder_lock(exe, folder):
    """One program per data folder: a second start names the first and exits 1; after a kill the next one runs."""
    api = Api(exe, folder)
    try:
        second = Program(exe, folder, [], None, out_name="second.txt")
        check(second.wait_exit() == 1, "the second exits 1")
        said = second.lines_with("uses the data folder")
        check(len(said) == 1 and "another Vistrel 4 (process %d) uses the data folder: %s" %
              (api.program.proc.pid, api.program.data) in said[0], "it names the first: %s" % second.output())
        check(api.program.proc.poll() is None and answered_ping(api, 1), "the first runs on")
        second.stop()
        api.program.proc.send_signal(signal.SIGINT)
        check(api.program.wait_exit() == 0, "the first ends as ever")
        with open(os.path.join(api.program.data, "vistrel4_log.txt"), encoding="utf-8-sig") as f:
            log = f.read()
        check("command-line mode" in log and "uses the data folder" not in log, "the first one's log is its own")
        # Killed: no lock is left behind, whatever the lock file says.
        killed = Program(exe, folder, ["-a"], None, out_name="killed.txt")
        check(killed.wait_line("opened External API req/rep server on:"), "another start runs")
        killed.proc.kill()
        killed.proc.wait()
        killed.stop()
        third = Program(exe, folder, ["-a"], None, out_name="third.txt")
        check(third.wait_line("opened External API req/rep server on:"), "a start after a kill runs: %s" %
              third.output())
        check(not third.lines_with("uses the data folder"), "not refused")
        third.proc.send_signal(signal.SIGINT)
        check(third.wait_exit() == 0, "and ends as ever")
        third.stop()
        # Whatever stands at the lock file's name, the folder is locked.
        lock = os.path.join(api.program.data, "vistrel4.lock")
        os.remove(lock)
        os.mkdir(lock)
        fourth = Program(exe, folder, ["-a"], None, out_name="fourth.txt")
        try:
            check(fourth.wait_line("opened External API req/rep server on:"),
                  "a start with a folder at the lock file's name runs: %s" % fourth.output())
            said = fourth.lines_with("could not be written (Is a directory): the folder is locked all the same")
            check(len(said) == 1, "an Error gives the cause: %s" % fourth.output())
            fifth = Program(exe, folder, [], None, out_name="fifth.txt")
            check(fifth.wait_exit() == 1, "a second start beside it exits 1")
            check(len(fifth.lines_with("another Vistrel 4 uses the data folder: %s" % api.program.data)) == 1,
                  "it is told: %s" % fifth.output())
            fifth.stop()
        finally:
            fourth.stop()
    finally:
        api.close()


def case_data_folder_read_only(exe, folder):
    """A read-only data folder: an Error gives the cause, the program runs on and still keeps a second one out."""
    data = os.path.join(folder, "share", "Vistrel 4")
    os.makedirs(data, exist_ok=True)
    # Read-only in a mount namespace of its own; the second program sees the same folder writable.
    wrap = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', data]
    probe = subprocess.run(wrap + ["true"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        skipped.append("the data folder cannot be mounted read-only here: %s" % probe.stdout.decode().strip())
        return
    api = Api(exe, folder, wrap=wrap)
    try:
        check(len(api.program.lines_with("could not be written (Read-only file system)")) == 1,
              "an Error gives the true cause: %s" % api.program.output())
        check(not api.program.lines_with("could not be opened"), "the folder itself opened")
        second = Program(exe, folder, [], None, out_name="second.txt")
        check(second.wait_exit() == 1, "a second start exits 1")
        check(len(second.lines_with("another Vistrel 4 uses the data folder: %s" % data)) == 1,
              "it is told: %s" % second.output())
        second.stop()
        check(answered_ping(api, 1), "the first runs on")
    finally:
        api.close()


# Another program holds the API's server port.
class OtherProgram:
    """A REP socket that answers every request true (with one Ready camera), and a PUB socket that sends nothing.

    With `shoot`, a Shoot is answered with those members instead and one PhotoUpdated event follows it.
    """

    def __init__(self, rep_port, pub_port=None, shoot=None):
        self.shoot = shoot
        self.ctx = zmq.Context()
        self.rep = self.ctx.socket(zmq.REP)
        self.rep.setsockopt(zmq.LINGER, 0)
        self.rep.bind("tcp://127.0.0.1:%d" % rep_port)
        self.pub = None
        if pub_port:
            self.pub = self.ctx.socket(zmq.PUB)
            self.pub.setsockopt(zmq.LINGER, 0)
            self.pub.bind("tcp://127.0.0.1:%d" % pub_port)
        self.answered = 0
        self.running = True
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while self.running:
            if self.rep.poll(20):
                request = json.loads(self.rep.recv())
                reply = {"msg_type": "Reply", "msg_id": request.get("msg_id"), "msg_result": True,
                         "CameraInfo": [{"CameraStatus": "Ready"}]}
                shot = self.shoot is not None and request.get("msg_id") == "Shoot"
                if shot:
                    reply.update(self.shoot)
                self.rep.send(json.dumps(reply).encode())
                if shot and self.pub:
                    self.pub.send(json.dumps({"msg_type": "Event", "msg_id": "PhotoUpdated"}).encode())
                self.answered += 1

    def stop(self):
        self.running = False
        self.thread.join()
        self.ctx.destroy(linger=0)


def api_options(rep_port, pub_port, extra=None):
    options = {"apiServerEndpoint": "tcp://127.0.0.1:%d" % rep_port,
               "apiPublisherEndpoint": "tcp://127.0.0.1:%d" % pub_port}
    options.update(extra or {})
    return options


def case_api_port_taken(exe, folder):
    rep_port, pub_port = free_port(), free_port()
    other = OtherProgram(rep_port)
    try:
        # Asked for on the command line: the program says so and exits 1.
        program = Program(exe, os.path.join(folder, "a"), ["-a"], api_options(rep_port, pub_port))
        try:
            check(program.wait_exit() == 1, "exit code 1 with -a")
            check(len(program.lines_with("failed to bind External API server socket")) == 1, "the bind failure")
            check(len(program.lines_with("the External API asked for on the command line cannot serve")) == 1,
                  "the reason to exit")
        finally:
            program.stop()
        # From the options file alone: the Error, and the program runs on.
        program = Program(exe, os.path.join(folder, "b"), [], api_options(rep_port, pub_port, {"enableAPI": True}))
        try:
            check(program.wait_line("failed to bind External API server socket"), "the bind failure")
            check(program.proc.poll() is None, "still running")
            program.proc.send_signal(signal.SIGINT)
            check(program.wait_exit() == 0, "exit code 0 after the interrupt")
            check(len(program.lines_with("exit due to signal interrupt")) == 1, "ended by the interrupt")
        finally:
            program.stop()
        # The demo client given the program's process never asks the other program.
        program = Program(exe, os.path.join(folder, "c"), ["-a"], api_options(rep_port, pub_port))
        try:
            client = demo_client(["--pid", str(program.proc.pid), "tcp://127.0.0.1:%d" % rep_port,
                                  "tcp://127.0.0.1:%d" % pub_port])
            check(client.returncode == 1, "the client fails: %s" % client.stdout)
            check("the program ended" in client.stdout, "and says why: %s" % client.stdout)
            check(other.answered == 0, "the other program was asked %d times" % other.answered)
        finally:
            program.stop()
    finally:
        other.stop()


DEMO_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo-client")


def demo_client(args):
    return subprocess.run([sys.executable, DEMO_CLIENT] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)


def case_demo_client(exe, folder):
    # Against the program: every Shoot All brings PhotoUpdated events.
    api = Api(exe, os.path.join(folder, "a"), cameras=2)
    try:
        client = demo_client(["--pid", str(api.program.proc.pid), "tcp://127.0.0.1:%d" % api.rep_port,
                              "tcp://127.0.0.1:%d" % api.pub_port])
        check(client.returncode == 0, "the client succeeds: %s" % client.stdout)
        check(client.stdout.count("PhotoUpdated events") == 3, "three shots with photos: %s" % client.stdout)
    finally:
        api.close()
    # Against another program that answers true and publishes nothing: a failure.
    rep_port, pub_port = free_port(), free_port()
    other = OtherProgram(rep_port, pub_port)
    try:
        client = demo_client(["tcp://127.0.0.1:%d" % rep_port, "tcp://127.0.0.1:%d" % pub_port])
        check(client.returncode == 1, "the client fails: %s" % client.stdout)
        check("no PhotoUpdated event" in client.stdout, "and says why: %s" % client.stdout)
    finally:
        other.stop()
    # The cameras a reply says did not fire are printed; a shot that went out succeeds.
    for shoot, code, line in (
            ({"msg_result": True, "CameraKeys": ["Nikon|D850|31"]}, 0,
             "PhotoUpdated events, 1 camera did not fire: Nikon|D850|31"),
            ({"msg_result": False, "CameraKeys": ["Nikon|D850|1", "Nikon|D850|2"]}, 1,
             "s), 2 cameras did not fire: Nikon|D850|1, Nikon|D850|2")):
        rep_port, pub_port = free_port(), free_port()
        other = OtherProgram(rep_port, pub_port, shoot)
        try:
            client = demo_client(["tcp://127.0.0.1:%d" % rep_port, "tcp://127.0.0.1:%d" % pub_port])
            check(client.returncode == code, "exit %d: %s" % (code, client.stdout))
            check(line in client.stdout, "the line names them: %s" % client.stdout)
        finally:
            other.stop()


# ---- Lightroom link cases --------------------------------------------------------------------


class RequestServer:
    """The plug-in's request server: what is written to its connection goes to the program."""

    def __init__(self, port=0):
        self.lock = threading.Lock()
        self.conn = None
        self.received = b""  # what the program wrote on this connection
        outer = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                with outer.lock:
                    outer.conn = self.request
                while True:
                    try:
                        data = self.request.recv(65536)
                    except OSError:
                        return
                    if not data:
                        return
                    with outer.lock:
                        outer.received += data

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler, bind_and_activate=False)
        self.server.allow_reuse_address = True
        self.server.daemon_threads = True
        self.server.server_bind()
        self.server.server_activate()
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def send(self, data):
        check(eventually(lambda: self.conn is not None), "the program connects to the request server")
        with self.lock:
            conn = self.conn
        conn.sendall(data)

    def stop(self):
        self.server.shutdown()
        with self.lock:
            if self.conn:
                try:
                    self.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.conn.close()
            self.conn = None
        self.server.server_close()


class PublisherServer:
    """The plug-in's publisher server: the lines the program writes."""

    def __init__(self, port=0):
        self.lock = threading.Lock()
        self.lines = []
        self.conns = []
        outer = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                with outer.lock:
                    outer.conns.append(self.request)
                for line in self.rfile:
                    with outer.lock:
                        outer.lines.append(line.decode("utf-8"))

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler, bind_and_activate=False)
        self.server.allow_reuse_address = True
        self.server.daemon_threads = True
        self.server.server_bind()
        self.server.server_activate()
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def snapshot(self):
        """The reply lines; events (the grid's NodeUpdated and the like) may
        come between them."""
        with self.lock:
            return [l for l in self.lines if '"msg_type": "Reply"' in l or '"msg_type":"Reply"' in l]

    def wait_lines(self, count):
        return eventually(lambda: len(self.snapshot()) >= count)

    def stop(self):
        self.server.shutdown()
        with self.lock:
            for c in self.conns:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()
        self.server.server_close()


def start_link(exe, folder, requests, publisher, args, extra=None, cameras=0):
    options = {"lightroomServerEndpoint": "tcp://127.0.0.1:%d" % requests.port,
               "lightroomPublisherEndpoint": "tcp://127.0.0.1:%d" % publisher.port}
    options.update(extra or {})
    return Program(exe, folder, args, options, cameras)


def case_link(exe, folder):
    requests, publisher = RequestServer(), PublisherServer()
    program = start_link(exe, folder, requests, publisher, ["-l"])
    try:
        check(program.wait_line("lightroom plugin: connected"), "the connected line")
        requests.send(json.dumps(setconfig("tl.resource_cache", "5", 1, 2)).encode() + b"\n")
        check(publisher.wait_lines(1), "a reply line")
        line = publisher.snapshot()[0]
        check(line.endswith("\n") and line.count("\n") == 1, "one line: %r" % line)
        check(json.loads(line) == {"msg_type": "Reply", "msg_id": "SetConfig", "msg_seq_num": 1, "msg_user_id": 2,
                                   "msg_result": True}, "the reply: %r" % line)
        requests.send(b"not json\n")
        check(publisher.wait_lines(2) and publisher.snapshot()[1] == FALLBACK + "\n", "fallback plus newline")
        # Two requests in one send, one request in two.
        two = json.dumps(setconfig("tl.resource_cache", "6", 3)) + "\n" + json.dumps(ping(4)) + "\n"
        requests.send(two.encode())
        check(publisher.wait_lines(4), "two replies to two requests in one send")
        halves = json.dumps(ping(5)).encode()
        requests.send(halves[:10])
        requests.send(halves[10:] + b"\n")
        check(publisher.wait_lines(5), "one reply to one request in two sends")
        seqs = [json.loads(l)["msg_seq_num"] for l in publisher.snapshot()]
        check(seqs == [1, 0, 3, 4, 5], "replies in order: %s" % seqs)
        with requests.lock:
            check(requests.received == b"", "nothing comes back on the request connection")

        # The request server restarted: disconnected, then connected again;
        # replies still go to the publisher server.
        port = requests.port
        requests.stop()
        check(program.wait_line("lightroom plugin: disconnected"), "the disconnected line")
        requests = RequestServer(port)
        check(program.wait_line("lightroom plugin: connected", 2), "connected again")
        requests.send(json.dumps(ping(6)).encode() + b"\n")
        check(publisher.wait_lines(6), "a reply after the request server's restart")
        check(len(program.lines_with("lightroom plugin: ")) == 3, "one line per change")

        # The publisher server restarted: until the link reconnects replies
        # are lost but counted, so requests keep being served; once it has,
        # they reach the new server.
        port = publisher.port
        publisher.stop()
        publisher = PublisherServer(port)
        seq = [100]

        def reply_arrives():
            seq[0] += 1
            requests.send(json.dumps(ping(seq[0])).encode() + b"\n")
            return eventually(lambda: len(publisher.snapshot()) >= 1, 0.2)

        check(eventually(reply_arrives), "a reply after the publisher server's restart")
    finally:
        program.stop()
        requests.stop()
        publisher.stop()


def case_link_shutdown(exe, folder):
    # Enabled by the options only, not by -l: Shutdown is refused.
    requests, publisher = RequestServer(), PublisherServer()
    program = start_link(exe, os.path.join(folder, "a"), requests, publisher, [],
                         {"enableLightroomPlugin": True, "allowShutdownFromLightroom": True})
    try:
        check(program.wait_line("lightroom plugin: connected"), "connected without -l")
        requests.send(json.dumps({"msg_type": "Request", "msg_id": "Shutdown", "msg_seq_num": 1}).encode() + b"\n")
        check(publisher.wait_lines(1), "the Shutdown reply")
        check(json.loads(publisher.snapshot()[0])["msg_result"] is False, "refused without -l")
        check(len(program.lines_with("ignoring Lightroom request to shutdown")) == 1, "the refusal line")
        check(program.proc.poll() is None, "still running")
    finally:
        program.stop()
        requests.stop()
        publisher.stop()
    requests, publisher = RequestServer(), PublisherServer()
    program = start_link(exe, os.path.join(folder, "b"), requests, publisher, ["-l"],
                         {"allowShutdownFromLightroom": True})
    try:
        check(program.wait_line("lightroom plugin: connected"), "connected with -l")
        requests.send(json.dumps({"msg_type": "Request", "msg_id": "Shutdown", "msg_seq_num": 2}).encode() + b"\n")
        check(publisher.wait_lines(1), "the Shutdown reply with -l")
        check(publisher.snapshot() and json.loads(publisher.snapshot()[0])["msg_result"] is True, "granted with -l")
        check(program.wait_exit() == 0, "the program exits 0")
    finally:
        program.stop()
        requests.stop()
        publisher.stop()


def case_link_cache(exe, folder):
    requests, publisher = RequestServer(), PublisherServer()
    # Started with -l the program connects no camera by itself: the plug-in asks.
    program = start_link(exe, folder, requests, publisher, ["-l"], cameras=1)
    try:
        check(program.wait_line("lightroom plugin: connected"), "connected")
        requests.send(json.dumps({"msg_type": "Request", "msg_id": "Connect", "CameraSelection": "All"}).encode() +
                      b"\n")
        check(program.wait_line("cameras: 1 connected"), "the camera connects")
        requests.send(json.dumps({"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"}).encode() + b"\n")
        check(program.wait_line(" saved: "), "a photo is saved")
        # The thumbnail pyramid's levels, in the data folder's cache.
        cache = os.path.join(program.data, "cache")
        check(eventually(lambda: any(f.endswith(".jpeg") for _, _, fs in os.walk(cache) for f in fs)),
              "its pyramid is made")
    finally:
        program.stop()
        requests.stop()
        publisher.stop()


CASES = {
    "replies": case_replies,
    "bad_inputs": case_bad_inputs,
    "allow_list": case_allow_list,
    "shutdown": case_shutdown,
    "sigint": case_sigint,
    "logged_requests": case_logged_requests,
    "connect_get_camera": case_connect_and_get_camera,
    "photo_updated": case_photo_updated,
    "camera_lost": case_camera_lost,
    "shoot_not_fired": case_shoot_not_fired,
    "sigterm_records": case_sigterm_records,
    "sigterm_rig_records": case_sigterm_rig_records,
    "second_signal": second_signal_case("counted"),
    "second_signal_at_once": second_signal_case("at_once"),
    "second_signal_idle": second_signal_case("idle"),
    "data_folder_lock": case_data_folder_lock,
    "data_folder_read_only": case_data_folder_read_only,
    "api_port_taken": case_api_port_taken,
    "demo_client": case_demo_client,
    "link": case_link,
    "link_shutdown": case_link_shutdown,
    "link_cache": case_link_cache,
}


def main():
    exe, case, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    try:
        CASES[case](exe, folder)
    except Exception as e:  # a failed wait or a broken reply
        import traceback
        traceback.print_exc()
        failures.append("exception: %r" % e)
    if failures:
        print("%d check(s) failed in %s" % (len(failures), case))
        return 1
    if skipped:
        print("skipped:", *skipped)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
