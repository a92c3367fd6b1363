"""The recorder's search side: command 32 (search requests), the batch reads
of commands 66 and 102, answered from recordings on disk.

Command 32, 36 bytes: [8] requester, [12-15] argument, [16] kind, [17] part,
[18] time flag, [19] channel, [20-23] date YYYYMMDD, [24-27] time HHMMSS,
[28-31] offset, [32-35] size. The reply goes out as command 32 (33 for
kinds 18 and 19 with reply33 = yes) in fragments: a 28-byte head ([8] the
requester, [12-15] the part, [16] kind, [17] channel, [20-23] the reply's
total, [24-27] this fragment's offset) and the fragment's bytes. What is not
on disk gets a status reply without payload (missing_status, 13 by default
for kinds 10 and 13, else 1).

Batch reads (66: 16-byte records; 102: 24-byte pieces) are answered per
record with command 103: a 36-byte head ([8] 0, [12-15] the request number,
[28-31] the offset within the region, [32-35] the region's length) and the
bytes of the part's disk file at the record's position; byte 8 of the batch
packet comes back at 8. With batch67 = yes a region that fits one packet
goes out as one command 67 instead: a 28-byte head ([8] as above, [12-15]
the request number, [16-19] the region's length in bits 8-31 and the part
in bits 0-7, [20-23] the offset within the region) and the bytes.

Recordings on disk, below [search] data (one folder per part):
  part<P>/days.bin                         kind 9
  part<P>/<date>/k<kind>.bin               kinds 10, 11, 12, 16, 21
  part<P>/<date>/idx<CC>.bin               kinds 18, 19 (offset, size)
  part<P>/<date>/i<CC>_<HHMMSS>.bin        kind 13
  part<P>/<date>/x<CC>_<HHMMSS>.bin        kind 14 (offset, size)
  part<P>/disk.bin                         batch reads by position
CC is the channel byte as two digits.

The [search] section: data (folder), fragment (payload bytes a packet, 8000),
reply33 (yes: kinds 18 and 19 come back as command 33), slow_channel and
slow_ms (replies for that channel wait so long first, and nothing else
is read meanwhile), lag_channel and lag_ms (replies for that channel go out
so much later while the other requests are answered), malformed: a comma
list of "total" (totals of 0xFFFFFFFF), "past" (a fragment past the end),
"order" (fragments in reverse order), "twice" (every fragment twice),
"short" (packets whose own total claims more than is sent), and those of
search_faults.py.

Log lines: "event search <kind> part <p> channel <c> date <d> time <flag>
<t> offset <o> size <s> requester <r> argument <a>", "event batch read
<command> <request> part <p> length <n> at <pos>", "event error search <why>".
"""

import os
import struct
import threading
import time

import login_seq  # the batch checks and log of tools/dvrsim/login_seq.py
import search_faults
import copy_faults

HANDLERS = {}
MAX_REPLY = 1572864 * 2


def _handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


def _message(command, body, status=0, param=0, claimed=None):
    total = 12 + len(body)
    head = struct.pack(">IBB", total - 4, 0, 0xA1)
    head += bytes([command & 0xFF, status & 0xFF, param & 0xFF])
    head += (claimed if claimed is not None else total).to_bytes(3, "little")
    return head + bytes(body)


class SearchConfig:
    def __init__(self, raw):
        s = raw["search"] if raw.has_section("search") else {}
        self.data = s.get("data", "")
        self.fragment = max(1, min(65000, int(s.get("fragment", "8000"))))
        self.reply33 = s.get("reply33", "yes").strip().lower() == "yes"
        self.slow_channel = int(s.get("slow_channel", "-1"))
        self.slow_ms = max(0, int(s.get("slow_ms", "0")))
        self.lag_channel = int(s.get("lag_channel", "-1"))
        self.lag_ms = max(0, int(s.get("lag_ms", "0")))
        self.malformed = {m.strip() for m in s.get("malformed", "").split(",") if m.strip()}
        self.missing_status = int(s.get("missing_status", "0"))
        self.batch67 = s.get("batch67", "no").strip().lower() == "yes"


def _config(recorder):
    if not hasattr(recorder, "search_config"):
        recorder.search_config = SearchConfig(recorder.config.raw)
    return recorder.search_config


def _read(path, offset=0, size=None):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return f.read(MAX_REPLY if size is None else min(size, MAX_REPLY))
    except OSError:
        return None


def _payload(cfg, kind, part, channel, date, hhmmss, offset, size):
    base = os.path.join(cfg.data, "part%d" % part)
    day = os.path.join(base, "%08d" % date)
    if kind == 9:
        return _read(os.path.join(base, "days.bin"))
    if kind in (10, 11, 12, 16, 21):
        return _read(os.path.join(day, "k%d.bin" % kind))
    if kind in (18, 19):
        return _read(os.path.join(day, "idx%02d.bin" % channel), offset, size)
    if kind == 13:
        return _read(os.path.join(day, "i%02d_%06d.bin" % (channel, hhmmss)))
    if kind == 14:
        return _read(os.path.join(day, "x%02d_%06d.bin" % (channel, hhmmss)), offset, size)
    return None


def _fragments(cfg, data):
    """(offset, bytes) of each fragment, with the malformed switches applied."""
    step = cfg.fragment
    out = [(o, data[o:o + step]) for o in range(0, len(data), step)] or [(0, b"")]
    if "past" in cfg.malformed:
        out.append((len(data) + step, b"\xEE" * step))
    if "order" in cfg.malformed:
        out.reverse()
    if "twice" in cfg.malformed:
        out = [f for f in out for _ in (0, 1)]
    return search_faults.add_fragments(cfg.malformed, out, step)


@_handles(32)
def search(recorder, session, p):
    cfg = _config(recorder)
    total = int.from_bytes(p[9:12], "little")
    if len(p) != 36 or total != 36:
        session.log.write("event error search length %d total %d" % (len(p), total))
        return
    requester = p[8]
    argument, kind, part, flag, channel = struct.unpack_from("<IBBBB", p, 12)
    date, hhmmss, offset, size = struct.unpack_from("<IIII", p, 20)
    session.log.write("event search %d part %d channel %d date %d time %d %d offset %d size %d "
                      "requester %d argument %d" % (kind, part, channel, date, flag, hhmmss, offset,
                                                    size, requester, argument))
    if flag not in (0, 1):
        session.log.write("event error search time flag %d" % flag)
    if kind not in (9, 10, 11, 12, 13, 14, 16, 18, 19, 21):
        session.log.write("event error search kind %d" % kind)
        return
    if channel == cfg.slow_channel and cfg.slow_ms:
        time.sleep(cfg.slow_ms / 1000.0)
    if channel == cfg.lag_channel and cfg.lag_ms:
        later = threading.Timer(cfg.lag_ms / 1000.0, _late_reply, (cfg, session, bytes(p)))
        later.daemon = True
        later.start()
        return
    _reply(cfg, session, p)


def _late_reply(cfg, session, p):
    try:
        _reply(cfg, session, p)
    except OSError:
        pass   # the client left meanwhile


def _reply(cfg, session, p):
    requester = p[8]
    kind, part, flag, channel = struct.unpack_from("<BBBB", p, 16)
    date, hhmmss, offset, size = struct.unpack_from("<IIII", p, 20)
    command = 33 if cfg.reply33 and kind in (18, 19) else 32
    data = _payload(cfg, kind, part, channel, date, hhmmss, offset, size) if cfg.data else None
    data = search_faults.shape(cfg.malformed, kind, size, data)

    def head(whole, at):
        return struct.pack("<IBBBBII", part, kind, channel, 0, 0, whole, at)

    if data is None:
        status = cfg.missing_status or (13 if kind in (10, 13) else 1)
        session.log.write("event search missing %d status %d" % (kind, status))
        session.send(_message(command, head(0, 0), status=status, param=requester))
        return
    whole = 0xFFFFFFFF if "total" in cfg.malformed else len(data)
    for packet in search_faults.leading(cfg.malformed, _message, command, head(whole, 0) + data[:cfg.fragment],
                                        requester):
        session.send(packet)
    for at, piece in _fragments(cfg, data):
        body = head(whole, at) + piece
        claimed = 28 + len(body) + 4096 if "short" in cfg.malformed else None
        session.send(_message(command, body, param=requester, claimed=claimed))


def _answer_read(recorder, session, command, request, part, length, position, region_at, region,
                 requester=0):
    cfg = _config(recorder)
    session.log.write("event batch read %d %d part %d length %d at %d" % (command, request, part,
                                                                          length, position))
    data = _read(os.path.join(cfg.data, "part%d" % part, "disk.bin"), position, length) \
        if cfg.data else None
    fault = copy_faults.action(recorder, session, request)
    if fault in ("stall", "drop"):
        return
    if fault == "status" or data is None or len(data) < length:
        session.send(_message(103, struct.pack("<IIIIII", request, 0, 0, 0, region_at, region),
                              status=1, param=requester))
        return
    if cfg.batch67:
        # The whole region in one packet for the view named at 8.
        body = struct.pack("<IIII", request, (region << 8) | part, region_at, 0) + data
        if 12 + len(body) <= 65536:
            session.send(_message(67, body, param=requester))
            return
    whole = 0xFFFFFFFF if "total" in cfg.malformed else region
    for at, piece in _fragments(cfg, data):
        body = struct.pack("<IIIIII", request, 0, 0, 0, region_at + at, whole) + piece
        claimed = 12 + len(body) + 4096 if "short" in cfg.malformed else None
        session.send(_message(103, body, param=requester, claimed=claimed))


@_handles(66)
def batch_first(recorder, session, p):
    n = (len(p) - 12) // 16
    if len(p) < 28 or (len(p) - 12) % 16:
        session.log.write("event error batch 66 length %d" % len(p))
        return
    if not _config(recorder).data:
        return
    for k in range(n):
        request, packed, position = struct.unpack_from("<IIQ", p, 12 + 16 * k)
        _answer_read(recorder, session, 66, request, packed & 0xFF, packed >> 8, position, 0,
                     packed >> 8, p[8])


@_handles(102)
def batch_second(recorder, session, p):
    login_seq.batch(recorder, session, p)
    if not _config(recorder).data or len(p) < 36 or (len(p) - 12) % 24:
        return
    for k in range((len(p) - 12) // 24):
        q = 12 + 24 * k
        request, part = struct.unpack_from("<IB", p, q)
        length = int.from_bytes(p[q + 5:q + 8], "little")
        position, region_at, region = struct.unpack_from("<QII", p, q + 8)
        _answer_read(recorder, session, 102, request, part, length, position, region_at, region, p[8])
