#!/usr/bin/env python3
"""Hand-made TCP peer for the socket engine's tests.

Listens on 127.0.0.1 (free port written to --port-file) and plays one
scenario. What it sees goes to --log, one line each:
  msg <total length> <type> <uniform|mixed> [<hex when 256 bytes or less>]
  eof | eof-before-rest | no-eof | sent <n> | accepted <n>
"uniform" means every byte after the 6-byte prefix is the same value.

Scenarios:
  record  accept one peer, log every framed message until EOF
  send    accept one peer, send --hex and --pad-count times the byte
          --pad (one byte at a time with --pieces 1;
          with --split N: the first N bytes, then wait for EOF before the
          rest), then record what comes back
  many    accept --count peers, then send each one data message whose
          4-byte payload is its accept number (big-endian), then wait
  silent  listen with a backlog of 0 and never accept
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.f = open(path, "a", encoding="ascii")

    def write(self, line):
        with self.lock:
            self.f.write(line + "\n")
            self.f.flush()


def read_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def record(conn, log):
    while True:
        head = read_exact(conn, 4)
        if head is None:
            break
        length = struct.unpack(">I", head)[0]
        rest = read_exact(conn, length)
        if rest is None:
            log.write("truncated %d" % length)
            break
        msg = head + rest
        kind = struct.unpack(">H", rest[:2])[0] if length >= 2 else -1
        body = msg[6:]
        uniform = "uniform" if len(set(body)) <= 1 else "mixed"
        line = "msg %d %d %s" % (len(msg), kind, uniform)
        if len(msg) <= 256:
            line += " " + msg.hex()
        log.write(line)
    log.write("eof")


def wait_eof(conn, seconds):
    conn.settimeout(seconds)
    try:
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                return True
    except socket.timeout:
        return False
    except OSError:
        return True  # reset counts as the end
    finally:
        conn.settimeout(None)


def listen(backlog):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(backlog)
    return s


def accept(server):
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return conn


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenario", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--hex", default="")
    ap.add_argument("--pad", default="", help="hex byte appended --pad-count times")
    ap.add_argument("--pad-count", type=int, default=0)
    ap.add_argument("--pieces", type=int, default=0)
    ap.add_argument("--split", type=int, default=0)
    ap.add_argument("--count", type=int, default=1)
    ap.add_argument("--read-delay", type=int, default=0, help="ms before reading")
    args = ap.parse_args()
    log = Log(args.log)

    server = listen(0 if args.scenario == "silent" else 256)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.replace(tmp, args.port_file)

    if args.scenario == "silent":
        while True:
            time.sleep(1)

    if args.scenario == "record":
        conn = accept(server)
        time.sleep(args.read_delay / 1000.0)
        record(conn, log)
        return 0

    if args.scenario == "send":
        conn = accept(server)
        data = bytes.fromhex(args.hex)
        if args.pad:
            data += bytes.fromhex(args.pad) * args.pad_count
        try:
            if args.split:
                conn.sendall(data[:args.split])
                log.write("eof-before-rest" if wait_eof(conn, 5) else "no-eof")
                conn.sendall(data[args.split:])
            elif args.pieces:
                for i in range(0, len(data), args.pieces):
                    conn.sendall(data[i:i + args.pieces])
                    time.sleep(0.003)
            else:
                conn.sendall(data)
        except OSError:
            pass
        try:
            record(conn, log)
        except OSError:
            log.write("eof")
        return 0

    if args.scenario == "many":
        conns = [accept(server) for _ in range(args.count)]
        log.write("accepted %d" % len(conns))
        for i, c in enumerate(conns):
            c.sendall(struct.pack(">IHI", 6, 0xA1, i))
        log.write("sent %d" % len(conns))
        for c in conns:
            wait_eof(c, 30)
        return 0

    print("unknown scenario", args.scenario, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
