#!/usr/bin/env python3
"""Web-CGI recorder simulator: the HTTP side of a recorder of the web-CGI
family, written from the recorder's side. Python standard library; media
from ffmpeg (libx264, G.726 at 24 kbit/s).

Every request is a form POST to /cgi-bin/webapp.cgi (read with
urllib.parse.parse_qs). MODE 0 (live), 2 (playback), 10 (control) and 3
(audio) answer 200 and a body of framed packets that ends only when the
client goes (or, for a playback with ENDTIME, at its end); MODE 5 (commands)
and MODE 7 (day list) answer at once.

Frame: FB FB FB FC, CID, type, big-endian length L, L payload bytes,
FB FB FB FD. Types: 1 reply (one byte 10 = OK), 2 live audio, 3 playback
audio, 10 live video, 11 playback video, 20 channel information. Video and
audio payloads open with an 80-byte header (big-endian fields): +8 data
reference A, +12 flags (resolution code in bits 1-2 and 6), +14 covert mask,
+17 data length (bits 0-19) and frame kind (bits 22-23: 0 key, 1 other),
+37 time (seconds since 1970), +53 channel, +57 data reference B; the data
follows at 80 + A - B. Key frames are libx264's own (its parameter sets
ahead of the slice); the client puts its table's parameter sets in front.

Config file, section [web]: id, password, channels, cid (client id given to
each stream, default 7), names (comma list), covert (mask), size
("704x480", "352x288", ... one per channel: "704x480,352x288"), stream
(Annex B files of that size, channel n plays file n modulo their number;
default: made by ffmpeg), fps
(default 10), audio (1: G.726 audio packets every 0.4 s on every stream),
daylist (path of a file whose bytes are the day-list reply; default none:
empty reply), playback_speed (recorded time sent per second of a playback,
default 1: a backup's span of minutes in seconds), and the hostile switches:
  status      an HTTP status other than 200 for stream requests (404 ...)
  silent      1: streams answer 200 and then send nothing
  hangup      1: streams answer 200 and end the body at once
  once        1: only the first stream of each MODE sends; later ones of
              that MODE answer 200 and stay silent
  stall_after stream packets sent before the stream goes silent
  garbage     1: a few bytes of noise between frames
  chunk       bytes per write (odd chunking), 0 = one write per frame
  check_login 1 (default): a stream with a wrong ID or password gets a
              reply packet of 0 (not OK)

Log lines (one per line, flushed): "request <method> <path> <version>",
"agent <User-Agent>", "type <Content-Type>", "body <raw body>",
"form <json of parse_qs>", "event stream <mode> open", "event stream <mode>
end <packets>", "event connection <n> <monotonic seconds>" (stream requests
counted).

Usage: webcgi.py --config FILE [--port N] [--port-file FILE] [--log FILE]
"""

import argparse
import calendar
import configparser
import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

START = b"\xfb\xfb\xfb\xfc"
END = b"\xfb\xfb\xfb\xfd"
SIZE_CODES = {(704, 240): 0, (352, 240): 1, (704, 480): 2, (704, 288): 4, (352, 288): 5, (704, 576): 6}


def frame(cid, kind, payload):
    return START + bytes([cid & 0xFF, kind]) + struct.pack(">I", len(payload)) + payload + END


def media_header(code, kind, data_len, stamp, channel, gap=8, covert=0, status=0):
    """80-byte header of a video or audio payload; gap = A - B filler bytes."""
    h = bytearray(80)
    b = 1000
    struct.pack_into(">I", h, 8, b + gap)
    h[12] = ((code & 3) << 1) | ((code >> 2 & 1) << 6) | (status & 0x38)
    struct.pack_into(">H", h, 14, covert)
    h[16] = 1
    struct.pack_into(">I", h, 17, (data_len & 0xFFFFF) | ((kind & 3) << 22))
    struct.pack_into(">I", h, 37, stamp & 0xFFFFFFFF)
    struct.pack_into(">I", h, 53, channel & 0xFF)
    struct.pack_into(">I", h, 57, b)
    return bytes(h) + bytes(gap)


def nal_units(es):
    starts, i, n = [], 0, len(es)
    while i + 3 <= n:
        if es[i] == 0 and es[i + 1] == 0 and es[i + 2] == 1:
            starts.append((i - 1 if i > 0 and es[i - 1] == 0 else i, i + 3))
            i += 3
        else:
            i += 1
    return [(b, h, starts[k + 1][0] if k + 1 < len(starts) else n) for k, (b, h) in enumerate(starts)]


def access_units(es):
    """[(bytes, key)]: SPS, PPS and the slice of a key frame stay together;
    SEI and access unit delimiters are left out."""
    units, cur, key = [], bytearray(), False
    for begin, head, end in nal_units(es):
        t = es[head] & 0x1F
        if t in (6, 9):
            continue
        cur += es[begin:end]
        if t in (1, 5):
            key |= t == 5
            units.append((bytes(cur), key))
            cur, key = bytearray(), False
    return units


_made = {}
_made_lock = threading.Lock()


def stream_for(size, frames=30, gop=10):
    with _made_lock:
        if size in _made:
            return _made[size]
        folder = tempfile.mkdtemp(prefix="webcgi-")
        path = os.path.join(folder, "v.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%dx%d:rate=10" % size, "-frames:v", str(frames), "-c:v", "libx264",
                        "-preset", "ultrafast", "-profile:v", "baseline", "-bf", "0", "-g", str(gop),
                        "-pix_fmt", "yuv420p", "-f", "h264", path], check=True)
        with open(path, "rb") as f:
            _made[size] = access_units(f.read())
        return _made[size]


_files = {}


def units_of(cfg, channel):
    if not cfg.streams:
        return stream_for(cfg.size(channel))
    path = cfg.streams[channel % len(cfg.streams)]
    with _made_lock:
        if path not in _files:
            with open(path, "rb") as f:
                _files[path] = access_units(f.read())
        return _files[path]


_audio = None


def g726_24k():
    """One second blocks of a 400 Hz tone as 24 kbit/s G.726, 1200 bytes per 0.4 s."""
    global _audio
    with _made_lock:
        if _audio is None:
            import math
            pcm = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 400 * i / 8000)))
                           for i in range(8000 * 2))
            _audio = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", "8000",
                                     "-ac", "1", "-i", "pipe:0", "-c:a", "g726le", "-code_size", "3",
                                     "-f", "g726le", "pipe:1"], input=pcm, stdout=subprocess.PIPE,
                                    check=True).stdout
        return _audio


class Config:
    def __init__(self, path):
        p = configparser.ConfigParser(interpolation=None)
        p.read(path)
        w = p["web"] if p.has_section("web") else {}
        self.id = w.get("id", "admin")
        self.password = w.get("password", "1111")
        self.channels = int(w.get("channels", "4"))
        self.cid = int(w.get("cid", "7"))
        self.names = [n.strip() for n in w.get("names", "").split(",") if n.strip()]
        self.covert = int(w.get("covert", "0"), 0)
        sizes = [s.strip() for s in w.get("size", "704x480").split(",") if s.strip()]
        self.sizes = [tuple(int(v) for v in s.split("x")) for s in sizes]
        self.fps = float(w.get("fps", "10"))
        self.playback_speed = max(0.01, float(w.get("playback_speed", "1")))
        self.streams = [x.strip() for x in w.get("stream", "").split(",") if x.strip()]
        self.audio = w.get("audio", "0") == "1"
        self.daylist = w.get("daylist", "")
        self.status = int(w.get("status", "200"))
        self.silent = w.get("silent", "0") == "1"
        self.hangup = w.get("hangup", "0") == "1"
        self.once = w.get("once", "0") == "1"
        self.stall_after = int(w.get("stall_after", "-1"))
        self.garbage = w.get("garbage", "0") == "1"
        self.chunk = int(w.get("chunk", "0"))
        self.check_login = w.get("check_login", "1") == "1"

    def size(self, channel):
        return self.sizes[channel % len(self.sizes)]


class Log:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1) if path else sys.stdout
        self.lock = threading.Lock()

    def write(self, line):
        with self.lock:
            self.f.write(line + "\n")
            self.f.flush()


def yymmdd_hhmmss(text):
    """Seconds since 1970 of a twelve-digit YYMMDDhhmmss."""
    y, mo, d, h, mi, s = (int(text[k:k + 2]) for k in range(0, 12, 2))
    return calendar.timegm((2000 + y, mo, d, h, mi, s))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "webcgi"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.server.log.write("request GET %s %s" % (self.path, self.request_version))
        self.send_error(405)

    def do_POST(self):
        log, cfg = self.server.log, self.server.cfg
        log.write("request POST %s %s" % (self.path, self.request_version))
        log.write("agent %s" % self.headers.get("User-Agent", ""))
        log.write("type %s" % self.headers.get("Content-Type", ""))
        n = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(n) if n > 0 else b""
        text = raw.decode("latin-1")
        log.write("body %s" % text)
        form = urllib.parse.parse_qs(text, keep_blank_values=True)
        log.write("form %s" % json.dumps(form, sort_keys=True))
        if not self.path.startswith("/cgi-bin/webapp.cgi"):
            self.send_error(404)
            return
        mode = form.get("MODE", ["-1"])[0]
        if mode in ("0", "2", "3", "10"):
            self.stream(mode, form)
            return
        try:
            self.answer(mode, cfg)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a client that does not read the answer

    def answer(self, mode, cfg):
        if mode == "7":
            body = b""
            if cfg.daylist:
                with open(cfg.daylist, "rb") as f:
                    body = f.read()
            self.send_response(200)
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"OK")

    def stream(self, mode, form):
        log, cfg = self.server.log, self.server.cfg
        with self.server.count_lock:
            self.server.connections += 1
            log.write("event connection %d %.3f" % (self.server.connections, time.monotonic()))
        if cfg.status != 200:
            self.send_error(cfg.status)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.flush()
        log.write("event stream %s open" % mode)
        if cfg.hangup:
            return
        with self.server.count_lock:
            again = mode in self.server.modes_seen
            self.server.modes_seen.add(mode)
        if cfg.silent or (cfg.once and again):
            self.hold()
            return
        sent = [0]
        try:
            self.run_stream(mode, form, sent)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        log.write("event stream %s end %d" % (mode, sent[0]))

    def hold(self):
        """Keeps the connection open and silent until the client goes."""
        import select
        while not self.server.stopping:
            try:
                ready, _, _ = select.select([self.connection], [], [], 0.1)
                if ready and self.connection.recv(1) == b"":
                    return
            except OSError:
                return

    def send(self, data, sent):
        cfg = self.server.cfg
        if 0 <= cfg.stall_after <= sent[0]:
            self.hold()
            raise BrokenPipeError()
        if cfg.garbage:
            self.wfile.write(b"\x00\xfb\xfb\x17garbage\xfb")
        if cfg.chunk > 0:
            for k in range(0, len(data), cfg.chunk):
                self.wfile.write(data[k:k + cfg.chunk])
                self.wfile.flush()
        else:
            self.wfile.write(data)
            self.wfile.flush()
        sent[0] += 1

    def run_stream(self, mode, form, sent):
        cfg = self.server.cfg
        cid = cfg.cid
        ok = form.get("ID", [""])[0] == cfg.id and form.get("PW", [""])[0] == cfg.password
        if cfg.check_login and not ok:
            self.send(frame(cid, 1, b"\x00"), sent)
            return
        mask = int(form.get("CH", ["FFFF"])[0] or "0", 16)
        channels = [c for c in range(cfg.channels) if mask >> c & 1]
        if mode == "0":
            names = b"".join((cfg.names[c] if c < len(cfg.names) else "CAM%d" % (c + 1)).encode()[:12]
                             .ljust(13, b"\0") for c in range(cfg.channels))
            info = bytes([cfg.channels, 0]) + struct.pack(">H", cfg.covert) + bytes(2) + names
            self.send(frame(cid, 20, info), sent)
        self.send(frame(cid, 1, b"\x0a"), sent)
        video_type = {"0": 10, "2": 11}.get(mode)
        audio_type = 2 if mode in ("0", "10") else 3
        start = int(time.time())
        end = None
        if mode == "2":
            st = form.get("STARTTIME", [""])[0]
            if len(st) == 12 and st.isdigit():
                start = yymmdd_hhmmss(st)
            et = form.get("ENDTIME", [""])[0]
            if len(et) == 12 and et.isdigit():
                end = yymmdd_hhmmss(et)
        coded = g726_24k() if cfg.audio else b""
        index, audio_pos, t0 = 0, 0, time.monotonic()
        next_audio = 0.0
        while not self.server.stopping:
            elapsed = index / cfg.fps
            stamp = start + int(elapsed)
            if end is not None and stamp > end:
                return
            if video_type is not None:
                for c in channels:
                    units = units_of(cfg, c)
                    data, key = units[index % len(units)]
                    code = SIZE_CODES.get(cfg.size(c), 3)
                    payload = media_header(code, 0 if key else 1, len(data), stamp, c, covert=cfg.covert) + data
                    self.send(frame(cid, video_type, payload), sent)
            if coded and elapsed >= next_audio:
                block = coded[audio_pos:audio_pos + 1200]
                if len(block) < 1200:
                    audio_pos, block = 0, coded[:1200]
                audio_pos += 1200
                for c in (channels if mode != "3" else range(cfg.channels)):
                    payload = media_header(0, 0, len(block), stamp, c, gap=0) + block
                    self.send(frame(cid, audio_type, payload), sent)
                next_audio += 0.4
            index += 1
            pace = cfg.playback_speed if mode == "2" else 1.0
            delay = t0 + index / cfg.fps / pace - time.monotonic()
            if delay > 0:
                time.sleep(delay)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--log")
    a = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    server.daemon_threads = True
    server.cfg = Config(a.config)
    server.log = Log(a.log)
    server.connections = 0
    server.modes_seen = set()
    server.count_lock = threading.Lock()
    server.stopping = False
    for s in set(server.cfg.sizes):
        stream_for(s)
    if server.cfg.audio:
        g726_24k()
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(server.server_address[1]))
        os.replace(tmp, a.port_file)
    import signal
    signal.signal(signal.SIGTERM, lambda *_: (setattr(server, "stopping", True), os._exit(0)))
    server.serve_forever()


if __name__ == "__main__":
    main()
