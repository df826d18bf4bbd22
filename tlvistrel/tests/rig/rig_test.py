#!/usr/bin/python3
# A studio's GRID on one machine: every computer is a real `vistrel4 --cli`
# in a network namespace of its own, its veth on a bridge in another
# namespace; a cut is an nftables table in the computer's namespace, loss a
# random drop in the bridge's, delay a vde hub and wirefilter between the
# computer's link and the bridge. Each computer's External API is an ipc
# socket in its own folder, so the driver reaches it whatever the network does.
#
#   rig_test.py <vistrel4> <case> <folder>
#
# Exit 0 when the case holds, 1 with the reasons when it does not, 77 with the
# reason when namespaces cannot be made here.
import atexit
import ctypes
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import zmq

WAIT = 120  # generous bound of every wait, seconds
SUBNET = "10.88.0."

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return cond


def note(*what):
    print(time.strftime("%H:%M:%S"), *what, flush=True)


def eventually(cond, seconds=WAIT, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(step)
    return cond()


class Skip(Exception):
    pass


# ---- The network ------------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_driver():
    # A driver killed by the suite's timeout takes its programs along.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setpgid(0, 0)


def run(*args, ns=None, check_rc=True, quiet=False):
    cmd = (["ip", "netns", "exec", ns] if ns else []) + [str(a) for a in args]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if check_rc and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), r.stdout.decode(errors="replace").strip()))
    return r.stdout.decode(errors="replace")


def nft(ns, text):
    cmd = ["ip", "netns", "exec", ns, "nft", "-f", "-"]
    r = subprocess.run(cmd, input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("nft in %s: %s\n%s" % (ns, r.stdout.decode(errors="replace"), text))


def remove_stale_namespaces():
    """Namespaces of an earlier run of this script whose driver was killed before it could remove them."""
    for line in run("ip", "netns", "list", check_rc=False).splitlines():
        m = re.match(r"(vr(\d+)-\S+)", line)
        if m and not os.path.exists("/proc/%s" % m.group(2)):
            run("ip", "netns", "del", m.group(1), check_rc=False)


class Network:
    """The bridge's namespace and one namespace a computer, all named after this driver's pid."""

    def __init__(self, folder):
        self.tag = "vr%d" % os.getpid()
        self.bridge = self.tag + "-br"
        self.folder = folder
        self.namespaces = []
        self.helpers = []  # vde hubs and wirefilters
        self.cut_tables = set()
        atexit.register(self.remove)
        for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(s, self._on_signal)
        remove_stale_namespaces()
        try:
            self._add_ns(self.bridge)
        except RuntimeError as e:
            raise Skip("network namespaces cannot be made here: %s" % e)
        run("ip", "link", "add", "br0", "type", "bridge", ns=self.bridge)
        run("ip", "link", "set", "br0", "up", ns=self.bridge)

    def _on_signal(self, signum, frame):
        self.remove()
        sys.exit(128 + signum)

    def _add_ns(self, name):
        run("ip", "netns", "add", name)
        self.namespaces.append(name)
        run("ip", "link", "set", "lo", "up", ns=name)

    def add_computer(self, letter, index, delay_ms=0):
        """Computer `letter` at SUBNET+index; its link through a delaying hub when delay_ms."""
        ns = "%s-%s" % (self.tag, letter)
        self._add_ns(ns)
        port = "v" + letter
        run("ip", "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns, ns=self.bridge)
        run("ip", "addr", "add", "%s%d/24" % (SUBNET, index), "dev", "eth0", ns=ns)
        run("ip", "link", "set", "eth0", "up", ns=ns)
        if delay_ms:
            # veth -> own bridge -> tap -> vde hub -> wirefilter -> tap -> br0
            near, far, side = "ta" + letter, "tb" + letter, "bd" + letter
            run("ip", "link", "add", side, "type", "bridge", ns=self.bridge)
            for tap in (near, far):
                run("ip", "tuntap", "add", tap, "mode", "tap", ns=self.bridge)
            run("ip", "link", "set", port, "master", side, ns=self.bridge)
            run("ip", "link", "set", near, "master", side, ns=self.bridge)
            run("ip", "link", "set", far, "master", "br0", ns=self.bridge)
            for dev in (side, near, far):
                run("ip", "link", "set", dev, "up", ns=self.bridge)
            sock = os.path.join(self.folder, "hub-" + letter)
            log = open(os.path.join(self.folder, "hub-%s.txt" % letter), "wb")
            self.helpers.append(subprocess.Popen(
                ["ip", "netns", "exec", self.bridge, "vde_switch", "--hub", "--tap", near, "--sock", sock],
                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, preexec_fn=_die_with_driver))
            if not eventually(lambda: os.path.exists(os.path.join(sock, "ctl")), 30):
                raise RuntimeError("the vde hub of %s did not start" % letter)
            self.helpers.append(subprocess.Popen(
                ["ip", "netns", "exec", self.bridge, "wirefilter", "-v", "%s:tap://%s" % (sock, far),
                 "-d", str(delay_ms)],
                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, preexec_fn=_die_with_driver))
        else:
            run("ip", "link", "set", port, "master", "br0", ns=self.bridge)
        run("ip", "link", "set", port, "up", ns=self.bridge)
        return ns

    def cut(self, letter):
        """The computer's cable pulled: nothing in or out but its own loopback."""
        ns = "%s-%s" % (self.tag, letter)
        table = self.tag + "cut"
        nft(ns, """table inet %s {
  chain input { type filter hook input priority -300; policy drop; iif "lo" accept; }
  chain output { type filter hook output priority -300; policy drop; oif "lo" accept; }
}
""" % table)
        self.cut_tables.add(letter)
        note("cut", letter)

    def heal(self, letter):
        ns = "%s-%s" % (self.tag, letter)
        run("nft", "delete", "table", "inet", self.tag + "cut", ns=ns)
        self.cut_tables.discard(letter)
        note("healed", letter)

    def lose(self, letter, per_mille):
        """A random drop of `per_mille` of the frames each way on the computer's port of the bridge."""
        nft(self.bridge, """table bridge %sloss {
  chain forward { type filter hook forward priority 0;
    iifname "v%s" numgen random mod 1000 < %d drop
    oifname "v%s" numgen random mod 1000 < %d drop
  }
}
""" % (self.tag, letter, per_mille, letter, per_mille))

    def remove(self):
        for h in self.helpers:
            if h.poll() is None:
                h.kill()
                h.wait()
        self.helpers = []
        for ns in reversed(self.namespaces):
            run("ip", "netns", "del", ns, check_rc=False)
        self.namespaces = []


# ---- The computers ------------------------------------------------------------------------------


_hashes = {}


def sha(path):
    # Polled often while photos arrive: a file read again only when it changed.
    st = os.stat(path)
    known = _hashes.get(path)
    if known and known[0] == (st.st_size, st.st_mtime_ns, st.st_ino):
        return known[1]
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    _hashes[path] = ((st.st_size, st.st_mtime_ns, st.st_ino), h.hexdigest())
    return h.hexdigest()


class Computer:
    """One `vistrel4 --cli` in its namespace with its own HOME, simulated cameras and External API."""

    def __init__(self, rig, letter, index, cameras, options, sample_kib, delay_ms=0):
        self.rig, self.letter, self.cameras = rig, letter, cameras
        self.address = SUBNET + str(index)
        self.ns = rig.net.add_computer(letter, index, delay_ms)
        self.home = os.path.join(rig.folder, letter)
        self.data = os.path.join(self.home, "share", "Vistrel 4")
        self.photos = os.path.join(self.home, "photos")
        # The program takes sample folders only inside its data folder.
        self.samples = os.path.join(self.data, "samples")
        for d in (self.data, self.samples):
            os.makedirs(d, exist_ok=True)
        # Samples of this computer alone: a photo's bytes tell where it was shot.
        for i in range(2):
            with open(os.path.join(self.samples, "s%d.jpg" % i), "wb") as f:
                f.write(b"\xff\xd8" + os.urandom(sample_kib << 10))
        self.req_ep = "ipc://%s/%s-req" % (rig.folder, letter)
        self.pub_ep = "ipc://%s/%s-pub" % (rig.folder, letter)
        opts = {"enableNetwork": True, "networkAddress": self.address, "nodeTimeout": 6,
                "networkMode": "P2P", "persistPhotos": True, "photoPath": self.photos,
                "apiServerEndpoint": self.req_ep, "apiPublisherEndpoint": self.pub_ep, "checkForUpdates": False}
        opts.update(options)
        with open(os.path.join(self.data, "vistrel4_options.json"), "w") as f:
            json.dump(opts, f)
        self.proc = None
        self.runs = 0
        self.req = None

    def start(self):
        self.runs += 1
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "VISTREL4_")) and k != "HOME"}
        env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "share"), TMPDIR=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   VISTREL4_SIMULATED_CAMERAS=str(self.cameras))
        self.out_path = os.path.join(self.home, "out-%d.txt" % self.runs)
        self.out = open(self.out_path, "wb")
        cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
        self.proc = subprocess.Popen(["ip", "netns", "exec", self.ns, "taskset", "-c", cores, self.rig.exe, "--cli",
                                      "-a"], stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=env, preexec_fn=_die_with_driver)
        self.req = None
        if not check(self.wait_line("opened External API req/rep server on:"), "%s opens its API" % self.letter):
            return False
        self.req = self.rig.ctx.socket(zmq.REQ)
        self.req.setsockopt(zmq.LINGER, 0)
        self.req.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        self.req.connect(self.req_ep)
        reply = self.ask({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.test_photo_path",
                          "ConfigValue": self.samples})
        check(reply.get("msg_result") is True, "%s takes the sample folder: %s" % (self.letter, reply))
        # The log's count is the grid's once a peer is in: ask for this computer's own.
        def own_ready():
            return sum(1 for c in self.sync().get("CameraInfo", []) if c.get("CameraKey", "").endswith(
                "@" + self.address) and c.get("CameraStatus") == "Ready") == self.cameras
        return check(eventually(own_ready, WAIT, 0.2), "%s's cameras connect" % self.letter)

    def output(self, every_run=False):
        paths = [os.path.join(self.home, "out-%d.txt" % r) for r in range(1, self.runs + 1)] \
            if every_run else [self.out_path]
        text = ""
        for p in paths:
            with open(p, "rb") as f:
                text += f.read().decode("utf-8", "replace")
        return text

    def lines_with(self, text, every_run=False):
        return [l for l in self.output(every_run).splitlines() if text in l]

    def wait_line(self, text, count=1, seconds=WAIT):
        return eventually(lambda: len(self.lines_with(text)) >= count or self.proc.poll() is not None, seconds) and \
            len(self.lines_with(text)) >= count

    def ask(self, request, sock=None):
        sock = sock or self.req
        sock.send(json.dumps(request).encode())
        return json.loads(sock.recv().decode("utf-8"))

    def new_req(self):
        s = self.rig.ctx.socket(zmq.REQ)
        s.setsockopt(zmq.LINGER, 0)
        s.setsockopt(zmq.RCVTIMEO, WAIT * 1000)
        s.connect(self.req_ep)
        return s

    def sync(self):
        return self.ask({"msg_type": "Request", "msg_id": "Synchronise"})

    def camera_keys(self):
        """This computer's own cameras, as every computer names them."""
        return sorted(c["CameraKey"] for c in self.sync().get("CameraInfo", [])
                      if c.get("CameraKey", "").endswith("@" + self.address))

    def files(self):
        """name -> hash of every photo file on this computer's disk."""
        if not os.path.isdir(self.photos):
            return {}
        return {n: sha(os.path.join(self.photos, n)) for n in sorted(os.listdir(self.photos))
                if not n.startswith(".") and os.path.isfile(os.path.join(self.photos, n))}

    def own_hashes(self):
        """The hashes of the photos this computer's cameras took: its files made of its own samples."""
        mine = {sha(os.path.join(self.samples, n)) for n in os.listdir(self.samples)}
        return sorted(h for h in self.files().values() if h in mine)

    def shoot(self, keys=None, sock=None, seq=0):
        request = {"msg_type": "Request", "msg_id": "Shoot", "msg_seq_num": seq}
        if keys is None:
            request["CameraSelection"] = "All"
        else:
            request.update(CameraSelection="Multiple", CameraKeys=keys)
        return self.ask(request, sock)

    def signal(self, sig):
        note("signal", sig, "to", self.letter)
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            check(False, "%s ends on %s" % (self.letter, sig))
            self.proc.kill()
            rc = self.proc.wait()
        self.out.close()
        if self.req:
            self.req.close(0)
            self.req = None
        return rc

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.signal(signal.SIGTERM)


class Rig:
    def __init__(self, exe, folder):
        self.exe, self.folder = exe, folder
        os.makedirs(folder, exist_ok=True)
        self.net = Network(folder)
        self.ctx = zmq.Context()
        self.computers = {}

    def add(self, letter, cameras=2, options=None, sample_kib=256, delay_ms=0, master=False):
        opts = dict(options or {})
        if master:
            opts.update(networkMode="Master", networkTransferMode="All")
        index = 2 + len(self.computers)
        c = Computer(self, letter, index, cameras, opts, sample_kib, delay_ms)
        self.computers[letter] = c
        return c

    def start(self):
        for c in self.computers.values():
            if not c.start():
                return False
        return self.wait_joined()

    def wait_joined(self, on=None):
        """Every computer's cameras Ready on `on` (each computer by default)."""
        total = sum(c.cameras for c in self.computers.values())
        def ready(c):
            cams = [k for k in c.sync().get("CameraInfo", []) if k.get("CameraStatus") == "Ready"]
            return len(cams) == total
        for c in [on] if on else self.computers.values():
            if not check(eventually(lambda: ready(c), WAIT, 0.5),
                         "%s sees every camera Ready: %s" % (c.letter, c.sync().get("CameraInfo"))):
                return False
        return True

    def close(self):
        for c in self.computers.values():
            c.stop()
        self.ctx.destroy(linger=0)
        self.net.remove()

    def dump_logs(self):
        for c in self.computers.values():
            for r in range(1, c.runs + 1):
                print("---- %s run %d (%s)" % (c.letter, r, c.address))
                with open(os.path.join(c.home, "out-%d.txt" % r), "rb") as f:
                    print(f.read().decode("utf-8", "replace")[-20000:])


def everything_arrived(master, others, count):
    """The Master's photo files are exactly every computer's own photos, `count` in all, each once and whole."""
    want = sorted(h for c in [master] + others for h in c.own_hashes())
    return len(want) == count and sorted(master.files().values()) == want


def arrival_report(master, others):
    have = sorted(master.files().values())
    out = []
    for c in [master] + others:
        own = c.own_hashes()
        out.append("%s: %d own, %d on %s" % (c.letter, len(own), sum(1 for h in own if h in have), master.letter))
    return "; ".join(out) + "; %d files on %s" % (len(have), master.letter)


# ---- Cases ------------------------------------------------------------------------------------------


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    exe, name, folder = sys.argv[1:]
    case = CASES.get(name)
    if not case:
        print("unknown case", name)
        return 2
    if os.geteuid() != 0:
        print("SKIP: the rig needs root for network namespaces")
        return 77
    for tool in ("ip", "nft", "vde_switch", "wirefilter", "taskset"):
        if not shutil.which(tool):
            print("FAILED: %s is missing (scripts/install-deps installs it)" % tool)
            return 1
    if os.path.islink(folder):
        os.unlink(folder)
    shutil.rmtree(folder, ignore_errors=True)
    # ipc socket paths are short: the folder is named here, not where the suite runs.
    short = "/tmp/vr%d" % os.getpid()
    shutil.rmtree(short, ignore_errors=True)
    os.makedirs(os.path.dirname(folder) or ".", exist_ok=True)
    os.symlink(short, folder)
    # A failed run keeps its folder (the programs' logs); RIG_KEEP=1 keeps every run's.
    atexit.register(lambda: shutil.rmtree(short, ignore_errors=True) if not failures and not os.environ.get("RIG_KEEP") else None)
    try:
        rig = Rig(exe, short)
    except Skip as e:
        print("SKIP:", e)
        return 77
    try:
        case(rig)
    except Exception as e:
        import traceback
        traceback.print_exc()
        failures.append(repr(e))
    finally:
        rig.close()
        if failures:
            rig.dump_logs()
    if failures:
        print("%d failure(s); the rig's folder: %s" % (len(failures), short))
        return 1
    print("OK")
    return 0


def owner_restart_case(sig):
    """B goes (`sig`) while A pulls its photos, and starts again: every photo B recorded reaches A whole, once."""
    def case(rig):
        # A slow link, small chunks: the pull outlasts the signal.
        a = rig.add("a", cameras=1, master=True, options={"networkTransferSize": 256 << 10})
        b = rig.add("b", cameras=3, sample_kib=4 << 10, delay_ms=60)
        c = rig.add("c", cameras=1)
        if not rig.start():
            return
        reply = b.shoot(b.camera_keys())
        check(reply.get("msg_result") is True and "CameraKeys" not in reply, "B's shot: %s" % reply)
        check(b.wait_line(" saved: ", 3), "B saves its three photos")
        time.sleep(0.3)
        pulled = sum(1 for h in b.own_hashes() if h in a.files().values())
        note("at the signal A holds %d of B's 3 photos" % pulled)
        check(pulled < 3, "the signal comes mid-pull (A holds %d of 3)" % pulled)
        rc = b.signal(sig)
        check(rc == (-signal.SIGKILL if sig == signal.SIGKILL else 0), "B's exit: %s" % rc)
        check(len(b.own_hashes()) == 3, "B's three photos stay on its disk")
        # A gives up on B first: its node times out, then B comes back as a new run.
        check(a.wait_line("disconnecting unresponsive node: tcp://10.88.0.3"), "A sees B go")
        if not check(b.start(), "B starts again"):
            return
        rig.wait_joined(on=a)
        check(eventually(lambda: everything_arrived(a, [b, c], 3), WAIT, 0.5),
              "every photo reaches A once: %s" % arrival_report(a, [b, c]))
        check(not a.lines_with("could not be transferred"), "no photo given up: %s" %
              a.lines_with("could not be transferred"))
    return case


def shoot_all_case(how):
    """A Shoot All from A 2 s after B went (`how`: "cut" or "killed"): true, and CameraKeys names exactly B's
    cameras; one answer whichever way B went."""
    def case(rig):
        a = rig.add("a", master=True)
        b = rig.add("b")
        c = rig.add("c")
        if not rig.start():
            return
        b_keys = b.camera_keys()
        if how == "cut":
            rig.net.cut("b")
        else:
            b.signal(signal.SIGKILL)
        time.sleep(2)
        started = time.monotonic()
        reply = a.shoot()
        note("Shoot All 2 s after B was %s: %s after %.1f s" % (how, reply, time.monotonic() - started))
        check(reply.get("msg_result") is True, "Shoot All fired A's and C's cameras: %s" % reply)
        check(sorted(reply.get("CameraKeys", [])) == b_keys, "the reply names B's cameras %s: %s" % (b_keys, reply))
        check(eventually(lambda: len(a.own_hashes()) == 2 and len(c.own_hashes()) == 2, 60),
              "A's and C's cameras fired: %d, %d" % (len(a.own_hashes()), len(c.own_hashes())))
        check(b.own_hashes() == [], "B's cameras did not fire")
        if how == "cut":
            rig.net.heal("b")
    return case


def case_own_shoot_while_cut(rig):
    """B, cut off, shoots its own cameras: true, and answered before B gives up on its peers."""
    timeout = 20
    rig.add("a", master=True, options={"nodeTimeout": timeout})
    b = rig.add("b", options={"nodeTimeout": timeout})
    rig.add("c", options={"nodeTimeout": timeout})
    if not rig.start():
        return
    keys = b.camera_keys()
    rig.net.cut("b")
    time.sleep(1)
    started = time.monotonic()
    reply = b.shoot(keys)
    took = time.monotonic() - started
    note("own Shoot while cut: %s after %.1f s (node timeout %d s)" % (reply, took, timeout))
    check(reply.get("msg_result") is True and "CameraKeys" not in reply, "B's own shot: %s" % reply)
    # Waiting for no peer: the reply comes while B still counts its peers as there.
    check(not b.lines_with("disconnecting unresponsive node"),
          "answered before the node timeout: %s" % b.lines_with("disconnecting unresponsive node"))
    check(eventually(lambda: len(b.own_hashes()) == 2, 60), "B's cameras fired")
    rig.net.heal("b")


def case_slow_lossy_link(rig):
    """150 ms each way and 3 % loss between B and the rest: every photo of B reaches A once."""
    # Photos of several chunks at the chunk size a studio leaves as it is; a
    # chunk takes about the node timeout over this link. The rate against one
    # TCP stream on the same link is printed, never asserted.
    short = {"nodeTimeout": 5}
    a = rig.add("a", cameras=1, master=True, options=short)
    b = rig.add("b", cameras=3, sample_kib=12 << 10, delay_ms=150, options=short)
    c = rig.add("c", cameras=1, options=short)
    rig.net.lose("b", 30)
    if not rig.start():
        return
    started = time.monotonic()
    reply = a.shoot()
    check(reply.get("msg_result") is True and "CameraKeys" not in reply, "Shoot All: %s" % reply)
    check(eventually(lambda: len(b.own_hashes()) == 3, 60), "B's cameras fired")
    arrived = eventually(lambda: everything_arrived(a, [b, c], 5), 300, 1)
    took = time.monotonic() - started
    check(arrived, "every photo reaches A once: %s" % arrival_report(a, [b, c]))
    note("chunks A waited for in vain: %d" % len(a.lines_with("no photo transfer chunk")))
    if arrived:
        mib = sum(os.path.getsize(os.path.join(b.photos, n)) for n in os.listdir(b.photos)
                  if not n.startswith(".")) / float(1 << 20)
        note("B's %.0f MiB reached A in %.0f s: %.2f MiB/s over the lossy slow link" % (mib, took, mib / took))
        stream = tcp_stream_rate(rig, b, a)
        note("one TCP stream on the same link: %.2f MiB/s; the pull made %.0f %% of it" %
             (stream, 100 * mib / took / stream if stream else 0))


def tcp_stream_rate(rig, sender, receiver, mib=8):
    """One plain TCP stream from `sender` to `receiver` over the rig's link, MiB/s (printed, never asserted)."""
    server = subprocess.Popen(["ip", "netns", "exec", receiver.ns, sys.executable, "-c", r"""
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 54999)); s.listen(1); s.settimeout(200)
c, _ = s.accept(); c.settimeout(200); n = 0; t = None
while True:
    d = c.recv(1 << 16)
    if t is None: t = time.monotonic()
    if not d: break
    n += len(d)
print(n / (time.monotonic() - t) / (1 << 20))
""", receiver.address], stdout=subprocess.PIPE, preexec_fn=_die_with_driver)
    time.sleep(0.5)
    subprocess.run(["ip", "netns", "exec", sender.ns, sys.executable, "-c", r"""
import socket, sys
s = socket.create_connection((sys.argv[1], 54999), timeout=200)
s.sendall(b"x" * (int(sys.argv[2]) << 20)); s.close()
""", receiver.address, str(mib)], timeout=250)
    try:
        out, _ = server.communicate(timeout=250)
        return float(out.decode().strip() or 0)
    except (subprocess.TimeoutExpired, ValueError):
        server.kill()
        server.wait()
        return 0.0


def delete_case(when):
    """On B, cut off, a Delete of C's photo: false, and the photo stays listed on B and on C's disk. `when`: "early",
    1 s into the cut, B still counting C as there; "late", once B has given C up. Back on the network, the same
    Delete goes through."""
    def case(rig):
        rig.add("a", master=True)
        b = rig.add("b")
        c = rig.add("c", cameras=1)
        if not rig.start():
            return
        reply = c.shoot(c.camera_keys())
        check(reply.get("msg_result") is True, "C's shot: %s" % reply)

        def c_photos_on_b():
            return sorted(p["PhotoKey"] for p in b.sync().get("PhotoInfo", [])
                          if p.get("CameraKey", "").endswith("@" + c.address))
        keys = eventually(c_photos_on_b, 60, 0.5)
        if not check(keys, "B lists C's photo: %s" % b.sync().get("PhotoInfo")):
            return
        check(eventually(lambda: len(c.own_hashes()) == 1, 60), "C's photo is on C's disk")

        def delete():
            return b.ask({"msg_type": "Request", "msg_id": "Delete", "PhotoSelection": "Single", "PhotoKey": keys[0]})
        rig.net.cut("b")
        if when == "early":
            time.sleep(1)
        else:
            check(b.wait_line("disconnecting unresponsive node: tcp://%s" % c.address), "B gives C up")
        reply = delete()
        note("Delete, %s in the cut: %s" % (when, reply))
        check(reply.get("msg_result") is False, "the Delete says it did not reach C: %s" % reply)
        check(c_photos_on_b() == keys, "B still lists the photo after the Delete: %s" % c_photos_on_b())
        synced = len(b.lines_with("synchronising node: " + c.address))
        rig.net.heal("b")
        check(b.wait_line("synchronising node: " + c.address, synced + 1), "B takes C in again")
        rig.wait_joined(on=b)
        check(c_photos_on_b() == keys, "B lists the photo once back: %s" % c_photos_on_b())
        check(len(c.own_hashes()) == 1, "the photo is still on C's disk")
        reply = delete()
        check(reply.get("msg_result") is True, "the Delete once back: %s" % reply)
        check(eventually(lambda: len(c.own_hashes()) == 0, 60), "the photo goes from C's disk: %s" % c.files())
        check(c_photos_on_b() == [], "B lists it no more: %s" % c_photos_on_b())
    return case


def case_simultaneous_first_shots(rig):
    """B and C shoot their own cameras at the same instant, their first shots after a start: both true. First
    with the grid joined, then twice after a new start of both, as soon as each has begun to take the other in
    (its cameras not yet known there)."""
    rig.add("a", master=True)
    b = rig.add("b")
    c = rig.add("c")
    for round in (1, 2, 3):
        if round > 1:
            for x in (b, c):
                x.signal(signal.SIGTERM)
            for x in (b, c):
                if not check(x.start(), "%s starts again" % x.letter):
                    return
            for x, y in ((b, c), (c, b)):
                check(x.wait_line("synchronising node: " + y.address), "%s takes %s in" % (x.letter, y.letter))
        elif not rig.start():
            return
        keys = {x.letter: x.camera_keys() for x in (b, c)}
        check(all(len(k) == 2 for k in keys.values()), "round %d: the cameras of B and C: %s" % (round, keys))
        socks = {x.letter: x.new_req() for x in (b, c)}
        replies = {}
        gate = threading.Barrier(2)
        def shoot(x):
            gate.wait()
            replies[x.letter] = x.shoot(keys[x.letter], socks[x.letter], seq=round)
        threads = [threading.Thread(target=shoot, args=(x,)) for x in (b, c)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for x in (b, c):
            socks[x.letter].close(0)
            r = replies.get(x.letter, {})
            check(r.get("msg_result") is True and "CameraKeys" not in r,
                  "round %d: %s's first shot after its start: %s" % (round, x.letter, r))
            check(eventually(lambda: len(x.own_hashes()) == 2 * round, 60),
                  "round %d: %s's cameras fired" % (round, x.letter))


def case_same_names(rig):
    """Four computers number their photos alike; A pulls them all: each once, named apart, bytes right."""
    a = rig.add("a", master=True)
    others = [rig.add(x) for x in "bcde"]
    if not rig.start():
        return
    for shot in (1, 2):
        reply = a.shoot(seq=shot)
        check(reply.get("msg_result") is True and "CameraKeys" not in reply, "Shoot All %d: %s" % (shot, reply))
        check(eventually(lambda: all(len(x.own_hashes()) == 2 * shot for x in [a] + others), 60),
              "shot %d: every camera fired" % shot)
    for x in others:
        names = sorted(x.files())
        check(names == sorted(others[0].files()), "%s numbers its photos as B does: %s" % (x.letter, names))
    check(eventually(lambda: everything_arrived(a, others, 20), WAIT, 0.5),
          "every photo reaches A once: %s" % arrival_report(a, others))
    check(len(set(a.files())) == 2 * 2 * 5, "A holds 20 files: %s" % sorted(a.files()))


CASES = {
    "owner_sigkill": owner_restart_case(signal.SIGKILL),
    "owner_sigterm": owner_restart_case(signal.SIGTERM),
    "shoot_all_into_cut": shoot_all_case("cut"),
    "shoot_all_after_kill": shoot_all_case("killed"),
    "own_shoot_while_cut": case_own_shoot_while_cut,
    "slow_lossy_link": case_slow_lossy_link,
    "delete_into_cut": delete_case("early"),
    "delete_while_cut": delete_case("late"),
    "simultaneous_first_shots": case_simultaneous_first_shots,
    "same_names": case_same_names,
}

if __name__ == "__main__":
    sys.exit(main())
