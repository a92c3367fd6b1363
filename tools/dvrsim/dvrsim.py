#!/usr/bin/env python3
"""Recorder simulator: plays a networked video recorder of the native protocol
on a local address, for the client's tests and for trying the client out.

It is written from the recorder's side and shares nothing with the client.
Every TCP message is a 4-byte big-endian length of the rest and a 2-byte
big-endian type; type 0xA1 carries a recorder packet (12-byte header: command
at byte 6, status at 7, parameter at 8, 24-bit little-endian total length at
9-11; payload fields little-endian), type 17 is a disconnect notice.

Each command the recorder understands has one handler method on Recorder,
registered with @handles(code). Unknown commands are logged and ignored.

The [recorder] section of the config file: name, address, port, channels,
id, password, rights, model (model id byte of the system information),
firmware ("3.20"), max_clients (0: no limit; a login beyond it is refused
with a disconnect notice, as a recorder with too many clients does) and
answer: "yes" (default), "silent" (takes connections and packets, never
answers) or "never" (never completes a TCP handshake).
The [control] and [events] sections (drops and refusals on request,
unsolicited channel status): tools/dvrsim/session_ctl.py.

The [hostile] section makes the recorder misbehave on purpose, for the
client's robustness tests (all off by default):
  ptz_flood     after an accepted login, this many PTZ protocol replies
                (command 7, channel 0, "PELCO-D") as fast as they go
  status_flood  after an accepted login, this many channel-status replies
                (command 35, [8] = 1) as fast as they go
  names_flood   after an accepted login, this many camera-name replies
                (command 47, [8] = 0, the names "N0" and "N1" in turn) as
                fast as they go
  camera_count  the camera count byte of the system information, as given
                (-1, 127 ...), in place of the channel count (login_seq.py)
  slow_send     ms of pause between the bytes of every message sent
  reset_after   the connection is reset (RST) after this many messages sent
  live_flood    "<after> <seconds>": from <after> seconds after a live
                channel's start, for <seconds>, its frames go out as fast
                as they can, not logged packet by packet (live.py)
  live_flood_file  a path: <after> counts from when this file exists
Log lines: "event hostile <what> <count>"; "event hostile live begin
<channel>" and, at its end, "event hostile live <channel> <frames> <ms>" for
a live flood.

Usage: dvrsim.py --config FILE [--port N] [--port-file FILE] [--log FILE]
The packet log has one line per packet: "in <command> <hex>" for what the
client sent, "out <command> <hex>" for what the recorder answered, and
"event <text>" lines for connections.
"""

import argparse
import configparser
import datetime
import os
import signal
import socket
import struct
import sys
import threading
import time

import request_checks  # tools/dvrsim/request_checks.py, beside this file

TYPE_DATA = 0xA1
TYPE_DISCONNECT = 17
IGNORED_TYPES = (1, 2, 18, 23)
MAX_LENGTH = 65532
HEADER = 12


def build_packet(command, payload=b"", status=0, param=0):
    """A whole engine message carrying one recorder packet."""
    total = HEADER + len(payload)
    head = struct.pack(">IBB", total - 4, 0, TYPE_DATA)
    head += bytes([command & 0xFF, status & 0xFF, param & 0xFF])
    head += total.to_bytes(3, "little")
    return head + bytes(payload)


def disconnect_notice(value):
    return struct.pack(">IHH", 4, TYPE_DISCONNECT, value)


class Config:
    def __init__(self, path):
        cp = configparser.ConfigParser(interpolation=None)
        with open(path, encoding="utf-8") as f:
            cp.read_file(f)
        r = cp["recorder"] if cp.has_section("recorder") else {}
        self.name = r.get("name", "DVR")
        self.address = r.get("address", "127.0.0.1")
        self.port = int(r.get("port", "9010"))
        self.user_id = r.get("id", "admin").encode("latin-1")
        self.password = r.get("password", "").encode("latin-1")
        self.channels = max(0, min(16, int(r.get("channels", "4"))))
        self.rights = int(r.get("rights", "7"), 0) & 0xFF
        self.model = int(r.get("model", "0"), 0) & 0xFF
        major, _, minor = r.get("firmware", "3.20").partition(".")
        self.firmware = (int(major) & 0xFF, int(minor or "0") & 0xFF)
        self.max_clients = max(0, int(r.get("max_clients", "0")))
        self.answer = r.get("answer", "yes").strip().lower()
        # The recorder's own date and time ("YYYY-MM-DD HH:MM:SS"); the PC's when absent.
        clock = r.get("clock", "").strip()
        self.clock = datetime.datetime.strptime(clock, "%Y-%m-%d %H:%M:%S") if clock else None
        h = cp["hostile"] if cp.has_section("hostile") else {}
        self.ptz_flood = max(0, int(h.get("ptz_flood", "0")))
        self.status_flood = max(0, int(h.get("status_flood", "0")))
        self.names_flood = max(0, int(h.get("names_flood", "0")))
        self.slow_send = max(0.0, float(h.get("slow_send", "0")) / 1000.0)
        self.reset_after = max(0, int(h.get("reset_after", "0")))
        if self.answer not in ("yes", "silent", "never"):
            raise ValueError("answer must be yes, silent or never")
        self.raw = cp


class PacketLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="ascii") if path else None

    def write(self, line):
        if not self.file:
            return
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()

    def packet(self, direction, message):
        command = message[6] if len(message) > 6 else -1
        self.write("%s %d %s" % (direction, command, message.hex()))


HANDLERS = {}


def handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


class Recorder:
    """The recorder's answers, one method per command."""

    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.sessions = 0

    def session_started(self):
        with self.lock:
            self.sessions += 1

    def session_ended(self):
        with self.lock:
            self.sessions -= 1

    def too_many(self):
        with self.lock:
            return self.config.max_clients and self.sessions > self.config.max_clients

    def dispatch(self, session, packet):
        request_checks.check(session.log, packet)  # layout of the request: request_checks.py
        fn = HANDLERS.get(packet[6])
        if fn is None:
            session.log.write("event ignored command %d" % packet[6])
            return
        fn(self, session, packet)

    @handles(1)
    def login(self, session, p):
        # [8] = 1; [12] = 0; [13] ID length; [14] password length; texts from 15.
        if len(p) < 15:
            session.log.write("event error short login")
            session.send(build_packet(2, bytes(18), status=1))
            return
        n, m = p[13], p[14]
        total = int.from_bytes(p[9:12], "little")
        if 15 + n + m != len(p) or total != len(p) or p[8] != 1 or p[12] != 0:
            session.log.write("event error malformed login")
            session.send(build_packet(2, bytes(18), status=1))
            return
        user, password = p[15:15 + n], p[15 + n:15 + n + m]
        refused = session_ctl.refusal(self)
        if refused == "excessive" or self.too_many():
            # Excessive connected: the recorder refuses the peer.
            session.log.write("event refused excessive")
            session.send(disconnect_notice(1), packet=False)
            session.closing = True
            return
        ok = user == self.config.user_id and password == self.config.password and refused is None
        session.logged_in = ok
        session.log.write("event login %s" % ("accepted" if ok else "refused"))
        mask = (1 << self.config.channels) - 1
        body = bytearray(18)  # bytes 12-29
        body[8] = self.config.rights if ok else 0          # [20] rights
        struct.pack_into("<HHHH", body, 10, mask, mask, mask, mask)  # [22-29]
        session.send(build_packet(2, bytes(body), status=0 if ok else 1))
        if ok:
            session_ctl.logged_in(self, session)
        if ok and (self.config.ptz_flood or self.config.status_flood or self.config.names_flood):
            threading.Thread(target=self.flood, args=(session,), daemon=True).start()

    def flood(self, session):
        """The hostile floods after a login: replies nobody asked for."""
        cfg = self.config
        ptz = build_packet(7, bytes([0, 7]) + b"PELCO-D")
        status = bytearray(31)
        struct.pack_into("<HH", status, 12, 1, 1)
        status_packet = build_packet(35, bytes(status), param=1)
        names = [build_packet(47, b"".join(("N%d" % k).encode("ascii").ljust(16, b"\0")
                                           for _ in range(cfg.channels)), param=0) for k in (0, 1)]
        try:
            for what, packet, count in (("ptz", ptz, cfg.ptz_flood), ("status", status_packet, cfg.status_flood),
                                        ("names", names, cfg.names_flood)):
                for n in range(count):
                    if session.closing:
                        return
                    session.send(packet[n % 2] if isinstance(packet, list) else packet, packet=False)
                if count:
                    session.log.write("event hostile %s %d" % (what, count))
        except OSError:
            return

    @handles(42)
    def clock(self, session, p):
        now = datetime.datetime.now()
        body = struct.pack("<ii", now.year * 10000 + now.month * 100 + now.day,
                           now.hour * 10000 + now.minute * 100 + now.second)
        session.send(build_packet(43, body))

    @handles(28)
    def system_info(self, session, p):
        body = bytearray(92)  # bytes 12-103
        body[0] = self.config.model                    # [12] model id
        body[2] = self.config.channels                 # [14] camera count
        body[29], body[30] = self.config.firmware      # [41], [42]
        body[31] = 4                                   # [43] relay outputs
        body[61] = self.config.model                   # [73]
        session.send(build_packet(29, bytes(body)))

    @handles(46)
    def camera_names(self, session, p):
        body = b"".join(("CAM%d" % (i + 1)).encode("ascii").ljust(16, b"\0")
                        for i in range(self.config.channels))
        session.send(build_packet(47, body, param=p[8]))

    @handles(153)
    def channel_types(self, session, p):
        body = bytes([self.config.channels, 0, 0, 0]) + bytes([4] * self.config.channels)
        session.send(build_packet(153, body))

    @handles(34)
    def channel_status(self, session, p):
        mask = (1 << self.config.channels) - 1
        body = bytearray(31)  # bytes 12-42
        struct.pack_into("<H", body, 12, mask)   # [24] cameras on
        struct.pack_into("<H", body, 14, mask)   # [26] video
        session.send(build_packet(35, bytes(body), param=1))

    @handles(60)
    def disconnect(self, session, p):
        # The client closes the link itself: read on until its notice.
        session.log.write("event client disconnect")


# Live audio and talk: tools/dvrsim/audio.py.
import audio  # noqa: E402
HANDLERS.update(audio.HANDLERS)
# Stream start and stop: tools/dvrsim/streams.py.
import streams  # noqa: E402
HANDLERS.update(streams.HANDLERS)
# The login sequence and the replies after it: tools/dvrsim/login_seq.py.
import login_seq  # noqa: E402
HANDLERS.update(login_seq.HANDLERS)
# Live video on stream starts: tools/dvrsim/live.py.
import live  # noqa: E402
HANDLERS.update(live.HANDLERS)
# Search requests and batch reads: tools/dvrsim/search.py.
import search  # noqa: E402
HANDLERS.update(search.HANDLERS)
# Configuration and log file transfers: tools/dvrsim/transfer.py.
import transfer  # noqa: E402
HANDLERS.update(transfer.HANDLERS)
# Drops, refusals and unsolicited events on request: tools/dvrsim/session_ctl.py.
import session_ctl  # noqa: E402


class Session(threading.Thread):
    def __init__(self, conn, addr, recorder, log):
        super().__init__(daemon=True)
        self.conn = conn
        self.addr = addr
        self.recorder = recorder
        self.log = log
        self.send_lock = threading.Lock()
        self.logged_in = False
        self.closing = False

    def send(self, message, packet=True):
        if packet:
            self.log.packet("out", message)
        cfg = self.recorder.config
        with self.send_lock:
            if cfg.slow_send:
                for i in range(len(message)):
                    self.conn.sendall(message[i:i + 1])
                    time.sleep(cfg.slow_send)
            else:
                self.conn.sendall(message)
            self.sent = getattr(self, "sent", 0) + 1
            if cfg.reset_after and self.sent >= cfg.reset_after:
                self.log.write("event hostile reset %d" % self.sent)
                self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.closing = True
                self.conn.close()
                raise OSError("reset")

    def read_exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.conn.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return bytes(data)

    def run(self):
        self.log.write("event connect %s:%d" % self.addr)
        self.recorder.session_started()
        session_ctl.track(self.recorder, self)
        reason = "closed"
        try:
            while not self.closing:
                head = self.read_exact(4)
                if head is None:
                    break
                length = struct.unpack(">I", head)[0]
                if length < 2 or length > MAX_LENGTH:
                    reason = "bad length %d" % length
                    break
                rest = self.read_exact(length)
                if rest is None:
                    break
                message = head + rest
                kind = struct.unpack(">H", rest[:2])[0]
                if kind == TYPE_DATA:
                    self.log.packet("in", message)
                    if len(message) < HEADER:
                        self.log.write("event error short packet")
                        continue
                    if self.recorder.config.answer == "yes":
                        self.recorder.dispatch(self, message)
                elif kind == TYPE_DISCONNECT:
                    value = struct.unpack(">H", rest[2:4])[0] if length >= 4 else 0
                    reason = "disconnect notice %d" % value
                    break
                elif kind in IGNORED_TYPES:
                    continue
                else:
                    reason = "bad type %d" % kind
                    break
        except OSError as e:
            reason = "error %s" % e
        finally:
            self.recorder.session_ended()
            session_ctl.untrack(self.recorder, self)
            self.log.write("event close %s" % reason)
            try:
                self.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.conn.close()


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Recorder simulator")
    ap.add_argument("--config", required=True)
    ap.add_argument("--port", type=int, default=None, help="0 picks a free port")
    ap.add_argument("--port-file", default=None)
    ap.add_argument("--log", default=None)
    args = ap.parse_args(argv)

    config = Config(args.config)
    port = config.port if args.port is None else args.port
    log = PacketLog(args.log)
    recorder = Recorder(config)
    session_ctl.start(recorder, log)
    live.prepare(recorder)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((config.address, port))
    port = server.getsockname()[1]
    fillers = []
    if config.answer == "never":
        # A full accept queue drops every further handshake.
        server.listen(0)
        for _ in range(3):
            c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            c.setblocking(False)
            try:
                c.connect((config.address, port))
            except BlockingIOError:
                pass
            fillers.append(c)
    else:
        server.listen(128)
    print("dvrsim: %s listening on %s:%d" % (config.name, config.address, port), flush=True)
    if args.port_file:
        write_port_file(args.port_file, port)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        if config.answer == "never":
            while True:
                signal.pause()
        while True:
            conn, addr = server.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            Session(conn, addr, recorder, log).start()
    except KeyboardInterrupt:
        pass
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
