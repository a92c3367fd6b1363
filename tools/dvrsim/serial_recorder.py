#!/usr/bin/env python3
"""The recorder's side of the setup tool's serial protocol on a pseudo-terminal.

Frames are "X", upper-case hex fields, a checksum (sum of the bytes from the
code to the last field, modulo 256) and "Y". The tool's request arrives as a
line feed, the frame and a NUL byte.

Usage: serial_recorder.py CONFIG

CONFIG is an INI file:

  [recorder]
  model = 12            model code 12..21 (4, 8 or 16 channels)
  password = 1234       the recorder's password (up to 8 characters)
  languages = EK        the language letters it lists (answer to X3030Y)
  layout = 3            layout number in its 0x02 and 0x12 replies
  go_ahead_blocks =     block count of its 0x12 (empty: its own count)
  refuse_read = 0       0x03 with this reason to every read (0: none)
  refuse_write = 0      0x13 with this reason to every 0x11 (0: none)
  image_in =            8192-byte image it holds (empty: a fixed pattern)
  image_out =           where it writes its image after each write
  log =                 one line per event ("in FRAME", "out FRAME", "raw HEX",
                        "clock LINE" for a "settimestr ..." line, unanswered)
  pty_file =            it writes its terminal's path here once ready
  http_port_file =      when set, it also serves the web side on 127.0.0.1
                        and writes its port (four digits at most) here
  clock_reply = OK      the body of its answer to the clock command (a GET
                        of /cgi-bin/webapp.cgi?MODE=5&OP=19&...&REQ=yyMMddhhmmss);
                        it logs "webclock REQ PW" with PW as JSON text
  clock_delay_ms = 0    pause before that answer

  [hostile]
  chunks = whole        whole | split (three parts) | y_alone (the "Y" alone)
  joined = 0            1: all replies to one request in one write
  noise =               text sent before every reply
  bad_checksum = 0      1: every reply's checksum is off by one
  bad_sum_codes =       with bad_checksum, only the replies of these codes
                        (hex, separated by blanks, e.g. "17")
  lowercase = 0         1: hex digits in lower case
  silent = 0            1: never answers
  gap_ms = 50           pause between the parts of a split reply
  delay_ms = 0          pause before every reply
  http = normal         the web side's replies: normal | empty (no body) |
                        no_start | no_end (a marker missing) | crlf (CR LF
                        line ends) | silent (the connection taken, never
                        answered) | hold_first (the first reply held until
                        the next request came)
  read = normal         its answer to a read: normal | dup_missing (one block
                        twice, another missing) | bad_block (one block's
                        checksum off) | long_length (a block whose length
                        runs past its data) | shuffle (blocks out of order) |
                        unknown_codes (unknown frames between the blocks) |
                        slow_unknown (after the header, three unknown
                        frames 2 s apart on the terminal) |
                        short (one block fewer than its header names) |
                        bad_end | bad_header (checksums off)

The web side takes POST /cgi-bin/webapp.cgi with the form MODE=5, OP=16,
LEN and REQ (the tool's frames put together) and answers "<start>", one
reply frame a line, and "<end>", over the same state as the terminal. It
logs "request METHOD PATH", "ctype VALUE", "form LEN LENGTH-OF-REQ" and an
"in" line for each frame of REQ.

SIGUSR1 writes the image to image_out at once.
"""
import configparser
import http.server
import json
import os
import random
import select
import signal
import sys
import termios
import time
import threading
import tty
import urllib.parse

OFFSETS = [0, 1024, 4608, 6400, 6528, 6656, 6912]
CHANNELS = {12: 4, 13: 4, 14: 8, 15: 16, 16: 4, 17: 8, 18: 16, 19: 4, 20: 8, 21: 16}


def section_sizes(channels):
    c = channels
    return [32 * c + 12, 177 * (c + 1) + 12, 57 * c + 647, 8, 7, 4 * (c + 1) + 183, 872]


def blocks_of(sizes):
    """(address, length) of every block, numbered straight across sections."""
    out = []
    for offset, size in zip(OFFSETS, sizes):
        at = 0
        while at < size:
            n = min(16, size - at)
            out.append((offset + at, n))
            at += n
    return out


def h(value, digits):
    return format(value, "0%dX" % digits)


def frame(fields):
    """fields: list of (value, digits). Checksum over each field's bytes."""
    body = "".join(h(v, d) for v, d in fields)
    total = 0
    for v, d in fields:
        for i in range(d // 2):
            total += (v >> (8 * (d // 2 - 1 - i))) & 0xFF
    return "X" + body + h(total % 256, 2) + "Y"


def field_bytes(text):
    return bytes.fromhex(text)


class Recorder:
    def __init__(self, path):
        cfg = configparser.ConfigParser(strict=False)
        cfg.read(path)
        r = cfg["recorder"] if cfg.has_section("recorder") else {}
        x = cfg["hostile"] if cfg.has_section("hostile") else {}
        self.model = int(r.get("model", "12"))
        self.channels = CHANNELS.get(self.model, 4)
        self.password = r.get("password", "").encode("latin-1")[:8].ljust(8, b"\0")
        self.languages = r.get("languages", "E")
        self.layout = int(r.get("layout", "3"))
        self.sizes = section_sizes(self.channels)
        self.blocks = blocks_of(self.sizes)
        gab = r.get("go_ahead_blocks", "").strip()
        self.go_ahead = int(gab) if gab else len(self.blocks)
        self.refuse_read = int(r.get("refuse_read", "0"))
        self.refuse_write = int(r.get("refuse_write", "0"))
        self.image_out = r.get("image_out", "").strip()
        self.log_path = r.get("log", "").strip()
        self.pty_file = r.get("pty_file", "").strip()
        image_in = r.get("image_in", "").strip()
        if image_in:
            with open(image_in, "rb") as f:
                self.image = bytearray(f.read()[:8192].ljust(8192, b"\0"))
        else:
            self.image = bytearray((i * 7 + 3) % 256 for i in range(8192))
        self.chunks = x.get("chunks", "whole")
        self.joined = x.get("joined", "0") == "1"
        self.noise = x.get("noise", "").encode("latin-1")
        self.bad_checksum = x.get("bad_checksum", "0") == "1"
        self.bad_sum_codes = x.get("bad_sum_codes", "").upper().split()
        self.lowercase = x.get("lowercase", "0") == "1"
        self.silent = x.get("silent", "0") == "1"
        self.gap = int(x.get("gap_ms", "50")) / 1000.0
        self.delay = int(x.get("delay_ms", "0")) / 1000.0
        self.http_mode = x.get("http", "normal").strip()
        self.read_fault = x.get("read", "normal").strip()
        self.clock_reply = r.get("clock_reply", "OK")
        self.clock_delay = int(r.get("clock_delay_ms", "0")) / 1000.0
        self.http_port_file = r.get("http_port_file", "").strip()
        self.received = {}
        self.lock = threading.RLock()
        self.posts = 0
        self.next_post = threading.Event()
        self.log_file = open(self.log_path, "a", buffering=1) if self.log_path else None

    def log(self, line):
        with self.lock:
            self.write_log(line)

    def write_log(self, line):
        if self.log_file:
            self.log_file.write("%.3f %s\n" % (time.monotonic(), line))

    def save_image(self):
        if not self.image_out:
            return
        tmp = self.image_out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(bytes(self.image))
        os.replace(tmp, self.image_out)

    # --- what goes out -------------------------------------------------
    def shape(self, text):
        if self.bad_checksum and (not self.bad_sum_codes or text[1:3].upper() in self.bad_sum_codes):
            ck = (int(text[-3:-1], 16) + 1) % 256
            text = text[:-3] + h(ck, 2) + "Y"
        if self.lowercase:
            text = "X" + text[1:-1].lower() + "Y"
        return text

    def send(self, fd, replies):
        if self.silent or not replies:
            return
        if self.delay:
            time.sleep(self.delay)
        shaped = [t if t.startswith("#") else self.shape(t) for t in replies]
        for t in shaped:
            if not t.startswith("#"):
                self.log("out " + t)
        groups = ["".join(t for t in shaped if not t.startswith("#"))] if self.joined else shaped
        for g in groups:
            if g.startswith("#sleep"):
                time.sleep(float(g.split()[1]))
                continue
            data = self.noise + g.encode("ascii")
            if self.chunks == "split" and len(data) >= 3:
                a, b = len(data) // 3, 2 * len(data) // 3
                parts = [data[:a], data[a:b], data[b:]]
            elif self.chunks == "y_alone":
                parts = [data[:-1], data[-1:]]
            else:
                parts = [data]
            for i, p in enumerate(parts):
                if i:
                    time.sleep(self.gap)
                os.write(fd, p)

    # --- what comes in -------------------------------------------------
    def request_ok(self, text):
        """A 0x01/0x11/0x14 request: its checksum and password hold."""
        try:
            raw = field_bytes(text[1:-1])
        except ValueError:
            return False, False
        if len(raw) != 15:
            return False, False
        good_sum = sum(raw[:-1]) % 256 == raw[-1]
        return good_sum, raw[6:14] == self.password

    def answer(self, text):
        code = text[1:3].upper()
        if code == "01":
            good, pw = self.request_ok(text)
            if not good:
                return []
            if self.refuse_read or not pw:
                return [frame([(3, 2), (self.refuse_read or 1, 2)])]
            return self.read_answer()
        if code in ("11", "14"):
            good, pw = self.request_ok(text)
            if not good:
                return []
            self.received = {}
            if code == "11" and (self.refuse_write or not pw):
                return [frame([(0x13, 2), (self.refuse_write or 1, 2)])]
            return [frame([(0x12, 2), (self.layout, 2), (0, 2), (self.go_ahead, 4)])]
        if code == "15":
            try:
                raw = field_bytes(text[1:-1])
            except ValueError:
                return []
            if len(raw) >= 7 and len(raw) == 7 + raw[5] and sum(raw[:-1]) % 256 == raw[-1]:
                self.received[(raw[1] << 8) | raw[2]] = ((raw[3] << 8) | raw[4], raw[6:-1])
            return []
        if code == "16":
            if not self.received:
                return [frame([(0x18, 2)])]
            for addr, data in self.received.values():
                self.image[addr:addr + len(data)] = data[:max(0, 8192 - addr)]
            self.received = {}
            self.save_image()
            return [frame([(0x17, 2)])]
        if code == "30":
            letters = self.languages.encode("latin-1")
            return [frame([(0x31, 2), (len(letters), 2)] + [(b, 2) for b in letters])]
        return []

    def clock_lines(self, pending):
        """Takes the whole "settimestr ..." lines out of pending and logs them."""
        while True:
            at = pending.find(b"settimestr")
            end = pending.find(b"\n", at)
            if at < 0 or end < 0:
                return pending
            self.log("clock " + pending[at:end].decode("latin-1"))
            pending = pending[:at] + pending[end + 1:]

    def read_answer(self):
        fault = self.read_fault
        head = frame([(2, 2), (self.layout, 2), (0, 2), (len(self.blocks), 4)])
        if fault == "bad_header":
            head = head[:-3] + h((int(head[-3:-1], 16) + 1) % 256, 2) + "Y"
        blocks = []
        for n, (addr, length) in enumerate(self.blocks):
            fields = [(0x15, 2), (n, 4), (addr, 4), (length, 2)]
            fields += [(b, 2) for b in self.image[addr:addr + length]]
            blocks.append(frame(fields))
        middle = len(blocks) // 2
        if fault == "dup_missing":
            blocks[middle + 1] = blocks[middle]
        elif fault == "bad_block":
            t = blocks[middle]
            blocks[middle] = t[:-3] + h((int(t[-3:-1], 16) + 1) % 256, 2) + "Y"
        elif fault == "long_length":
            t = blocks[middle]
            blocks[middle] = t[:11] + "FF" + t[13:]
        elif fault == "shuffle":
            random.Random(7).shuffle(blocks)
        elif fault == "unknown_codes":
            blocks = [b for pair in zip(blocks, ["X4242Y"] * len(blocks)) for b in pair]
        elif fault == "short":
            del blocks[middle]
        elif fault == "slow_unknown":
            blocks = ["#sleep 2", "X4242Y"] * 3 + blocks
        end = frame([(5, 2), (0, 4)])
        if fault == "bad_end":
            end = end[:-3] + h((int(end[-3:-1], 16) + 1) % 256, 2) + "Y"
        return [head] + blocks + [end]

    # --- the web side --------------------------------------------------
    def web_reply(self, handler):
        """Answers one request of the web side; runs on a server thread."""
        length = int(handler.headers.get("Content-Length", "0") or "0")
        body = handler.rfile.read(length).decode("latin-1") if length > 0 else ""
        with self.lock:
            self.write_log("request %s %s" % (handler.command, handler.path))
            self.write_log("ctype " + handler.headers.get("Content-Type", ""))
            form = urllib.parse.parse_qs(body, keep_blank_values=True)
            req = form.get("REQ", [""])[0]
            self.write_log("form %s %d" % (form.get("LEN", [""])[0], len(req)))
            self.posts += 1
            first = self.posts == 1
            replies = []
            if (handler.path == "/cgi-bin/webapp.cgi" and form.get("MODE") == ["5"]
                    and form.get("OP") == ["16"]):
                at = 0
                while True:
                    x = req.find("X", at)
                    if x < 0:
                        break
                    y = req.find("Y", x)
                    if y < 0:
                        break
                    text = req[x:y + 1]
                    at = y + 1
                    self.write_log("in " + text)
                    replies += self.answer(text)
            shaped = [self.shape(t) for t in replies if not t.startswith("#")]
            for t in shaped:
                self.write_log("out " + t)
        if not first:
            self.next_post.set()
        mode = self.http_mode
        if mode == "silent":
            time.sleep(120)
            return None
        if mode == "hold_first" and first:
            self.next_post.wait(60)
            time.sleep(0.2)
        if self.delay:
            time.sleep(self.delay)
        if mode == "empty":
            return ""
        sep = "\r\n" if mode == "crlf" else "\n"
        text = "".join(t + sep for t in shaped)
        start = "" if mode == "no_start" else "<start>" + sep
        end = "" if mode == "no_end" else "<end>" + sep
        return start + sep + text + end

    def web_clock(self, handler):
        """The clock command, a GET of MODE=5, OP=19 with the time in REQ."""
        path, _, query = handler.path.partition("?")
        form = urllib.parse.parse_qs(query, keep_blank_values=True)
        with self.lock:
            self.write_log("request %s %s" % (handler.command, handler.path))
            if path != "/cgi-bin/webapp.cgi" or form.get("MODE") != ["5"] or form.get("OP") != ["19"]:
                return ""
            self.write_log("webclock %s %s" % (form.get("REQ", [""])[0], json.dumps(form.get("PW", [""])[0])))
        time.sleep(self.clock_delay)
        return self.clock_reply

    def serve_web(self):
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.answer_with(recorder.web_reply(self))

            def do_GET(self):
                self.answer_with(recorder.web_clock(self))

            def answer_with(self, reply):
                if reply is None:
                    return
                data = reply.encode("latin-1")
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except OSError:
                    pass  # the tool gave up on this request

            def log_message(self, *args):
                pass

        server = None
        rng = random.Random()
        for _ in range(200):
            try:
                server = http.server.ThreadingHTTPServer(("127.0.0.1", rng.randint(2000, 9999)), Handler)
                break
            except OSError:
                continue
        if server is None:
            sys.exit("no free port of four digits")
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        tmp = self.http_port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(tmp, self.http_port_file)

    def run(self):
        if self.http_port_file:
            self.serve_web()
        master, slave = os.openpty()
        tty.setraw(master)
        # Start from another line setting, so that the tool's own shows.
        attrs = termios.tcgetattr(slave)
        attrs[2] = (attrs[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CSTOPB
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        signal.signal(signal.SIGUSR1, lambda *_: self.save_image())
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        name = os.ttyname(slave)
        if self.pty_file:
            tmp = self.pty_file + ".tmp"
            with open(tmp, "w") as f:
                f.write(name + "\n")
            os.replace(tmp, self.pty_file)
        self.log("ready " + name)
        pending = b""
        while True:
            try:
                ready, _, _ = select.select([master], [], [], 1.0)
            except InterruptedError:
                continue
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                time.sleep(0.05)
                continue
            if not data:
                continue
            self.log("raw " + data.hex().upper())
            pending += data
            pending = self.clock_lines(pending)
            while True:
                x = pending.find(b"X")
                if x < 0:
                    # Keep a clock line whose line feed is still to come.
                    at = pending.find(b"settimestr")
                    pending = pending[at:] if at >= 0 else b""
                    break
                y = pending.find(b"Y", x)
                if y < 0:
                    pending = pending[x:]
                    break
                text = pending[x:y + 1].decode("latin-1")
                pending = pending[y + 1:]
                self.log("in " + text)
                with self.lock:
                    replies = self.answer(text)
                self.send(master, replies)


if __name__ == "__main__":
    Recorder(sys.argv[1]).run()
