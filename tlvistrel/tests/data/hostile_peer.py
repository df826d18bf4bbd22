#!/usr/bin/python3
"""A hostile GRID peer on 127.0.0.9.

Sends the message files of a folder, in name order, to the computer at
127.0.0.2 from 127.0.0.9: files named "tcp_*" as ZeroMQ messages, "udp_*" as
datagrams to its discovery port. It first sends "tcp_000_hello" and learns the
computer's session from the ping it then sends back, and writes that session
as the destination session of every later message that is long enough to
carry a header, so that the messages get past the session check to what lies
behind it.

    hostile_peer.py <port> <folder>
"""
import os
import socket
import struct
import sys

import zmq

DST_SESSION = 52
SRC_SESSION = 40


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    ctx = zmq.Context()
    pull = ctx.socket(zmq.PULL)
    pull.setsockopt(zmq.LINGER, 0)
    pull.bind("tcp://127.0.0.9:%d" % port)
    push = ctx.socket(zmq.PUSH)
    push.setsockopt(zmq.LINGER, 2000)
    push.connect("tcp://127.0.0.9:0;127.0.0.2:%d" % port)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.9", 0))
    names = sorted(os.listdir(folder))
    session = 0
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = bytearray(f.read())
        if name.startswith("udp_"):
            udp.sendto(bytes(data), ("127.0.0.2", port))
            continue
        if session and len(data) >= 64:
            struct.pack_into("<I", data, DST_SESSION, session)
        push.send(bytes(data))
        if name == "tcp_000_hello":
            if not pull.poll(60000):
                print("no answer from the computer", file=sys.stderr)
                return 2
            ping = pull.recv()
            session = struct.unpack_from("<I", ping, SRC_SESSION)[0]
    push.close()
    pull.close()
    ctx.term()
    return 0


if __name__ == "__main__":
    sys.exit(main())
