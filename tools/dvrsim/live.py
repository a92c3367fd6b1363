"""Live video of the simulated recorder.

When the config file has a [live] section, a stream start (command 3 for
device classes 0 and 1; command 135 without its announce byte [17] for
device class 2) makes the recorder send the
channel's frames as live-data packets (command 41), each frame cut into
fragments by offset as the recorder sends them; a stream stop (command 4)
ends them. The frames of one channel never interleave with another's
fragments: the recorder sends one whole frame at a time.

Packet layout (after the 12-byte packet header): [12] flags, [13] key id,
[14] channel, [15] frame type (0 inter, 1 key), [16-19] frame length, [20-23]
offset of the fragment, [24-27] time HHMMSS, [28-31] date YYYYMMDD, then the
time stamp: device class 2 sends the 40-byte header with flags 0x40 and an
i32 stamp in ms at 32; classes 0 and 1 a u16 stamp at 32 (1/60 s for class
0, ms for class 1) with a 32-byte header, or a 40-byte one (flags 0x80) when
header = 40. [38] frame number within the key-frame group, [39] 0.
Device class 1 puts a 104-byte head before each picture whose i32 at 20
holds the picture's length.

The [live] section of the config file:
  stream    comma-separated H.264 files (Annex B, no B-frames), or
            small-stream files of tools/smallenc ending in ".vxs", channel n
            takes file n modulo their number; default: one made with ffmpeg
            (testsrc2 704x576, 25 fps, 50 frames, key frame every 25)
  fps       frames per second (default 25): the camera's own rate
  rate      "fps" (default): every stream runs at fps; "asked": a stream
            runs at the rate its start asked for (command 3 [14], command
            135 [14-15]; a later command 135 of a running stream changes
            it), at most fps, as a recorder's encoder follows the request;
            the time stamps follow the rate
  start     "stream" (default): a stream start sends the stream from its
            first frame; "key": it first sends the channel's last key
            frame at once, as a recorder hands a new viewer the picture it
            holds, then the stream, whose first frame starts a new group
  loop      "yes" (default) repeats the stream, "no" sends it once
  fragment  largest fragment (default 32000 for class 2, else 8000)
  header    32 or 40 for classes 0 and 1 (default 32)
  stall     "<channel> <frame> <ms>": before its frame number <frame>
            (counted from the stream start) the channel sends nothing for
            <ms> milliseconds, then sends the frames that fell due
            meanwhile at once, as a stalled link delivers them
  nonref    every n-th inter frame is sent as a non-reference slice (its
            first NAL header byte becomes 01); 0 (default) none
  send      what a stream start sends, in order (default "stream"):
              stream    the frames of the stream
              big       a 70,000-byte key frame (00 00 00 01 67 ...) in
                        fragments at 0, 30,000 and 60,000
              overlap   the same frame with one more 30,000-byte fragment
                        at 20,000 after the first
              overlong  a 70,000-byte frame whose fragments add up to 90,000
              edge      a frame of 1,572,000 bytes whose fragments run
                        60,000 bytes past it
            Byte 5 of every made-up frame is its place in the list.
  device_class  default: the [recorder] device_class, else 0

The [hostile] key live_flood (see dvrsim.py) sends the frames unpaced for a
while.

A key-frame request (command 40, [12] channel) is logged; the stream goes on
as it is.

Log lines: "event live start <channel>", "event live rate <channel> <fps>", "event live stall <channel> <ms>",
"event live nonref <channel>
<frame>", "event live end <channel> <frames>", "event live stop <channel>",
"event live key frame <channel>", "event error live <why>".
"""

import datetime
import os
import struct
import subprocess
import tempfile
import threading
import time

import streams  # the stream-request checks and logs of tools/dvrsim/streams.py

HANDLERS = {}


def _handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


class LiveConfig:
    def __init__(self, raw):
        self.on = raw.has_section("live")
        v = raw["live"] if self.on else {}
        r = raw["recorder"] if raw.has_section("recorder") else {}
        self.device_class = int(v.get("device_class", r.get("device_class", "0")), 0)
        self.streams = [s.strip() for s in v.get("stream", "").split(",") if s.strip()]
        self.fps = max(1, int(v.get("fps", "25")))
        self.loop = v.get("loop", "yes").strip().lower() != "no"
        default_fragment = 32000 if self.device_class == 2 else 8000
        self.fragment = max(1, min(65000, int(v.get("fragment", str(default_fragment)))))
        self.header = 40 if self.device_class == 2 else (40 if v.get("header", "32").strip() == "40" else 32)
        self.nonref = max(0, int(v.get("nonref", "0")))
        # "channel frame ms": the channel holds its frames back for ms
        # before its frame number `frame`, then sends what fell due at once.
        stall = v.get("stall", "").split()
        self.stall = tuple(int(x) for x in stall) if len(stall) == 3 else None
        self.send = [s.strip().lower() for s in v.get("send", "stream").split(",") if s.strip()]
        self.asked_rate = v.get("rate", "fps").strip().lower() == "asked"
        self.start_key = v.get("start", "stream").strip().lower() == "key"
        # [hostile] live_flood "after seconds": unpaced frames for a while.
        h = raw["hostile"] if raw.has_section("hostile") else {}
        flood = h.get("live_flood", "").split()
        self.flood = (float(flood[0]), float(flood[1])) if len(flood) == 2 else None
        self.flood_file = h.get("live_flood_file", "").strip()


def _config(recorder):
    cfg = getattr(recorder, "live_config", None)
    if cfg is None:
        cfg = LiveConfig(recorder.config.raw)
        recorder.live_config = cfg
    return cfg


# ---- H.264 access units ---------------------------------------------------------------

def _nal_units(es):
    """(start of the start code, start of the NAL header, end) of each NAL unit."""
    starts = []
    i, n = 0, len(es)
    while i + 3 <= n:
        if es[i] == 0 and es[i + 1] == 0 and es[i + 2] == 1:
            begin = i - 1 if i > 0 and es[i - 1] == 0 else i
            starts.append((begin, i + 3))
            i += 3
        else:
            i += 1
    out = []
    for k, (begin, head) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else n
        if head < end:
            out.append((begin, head, end))
    return out


def access_units(es):
    """[(frame bytes, key)] of an Annex B stream."""
    units, cur, have_slice, key = [], bytearray(), False, False
    for begin, head, end in _nal_units(es):
        kind = es[head] & 0x1F
        vcl = kind in (1, 5)
        first_slice = vcl and head + 1 < end and (es[head + 1] & 0x80)
        opens = kind == 9 or (kind in (6, 7, 8) and have_slice) or (first_slice and have_slice)
        if opens and cur:
            units.append((bytes(cur), key))
            cur, have_slice, key = bytearray(), False, False
        cur += es[begin:end]
        have_slice |= vcl
        key |= kind == 5
    if cur:
        units.append((bytes(cur), key))
    return units


_made_lock = threading.Lock()
_made = {}


def _default_stream():
    with _made_lock:
        path = _made.get("default")
        if path:
            return path
        folder = tempfile.mkdtemp(prefix="dvrsim-live-")
        path = os.path.join(folder, "live.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=704x576:rate=25", "-frames:v", "50", "-c:v", "libx264",
                        "-preset", "ultrafast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p",
                        "-f", "h264", path], check=True)
        _made["default"] = path
        return path


_units_lock = threading.Lock()
_units = {}


def small_frames(data):
    """[(frame bytes, key)] of a small-stream file of tools/smallenc: a 16-byte
    head, then per frame a u32 length, the key byte at +4 and the frame's
    bytes from +12."""
    frames, at = [], 16
    while at + 12 <= len(data):
        n = struct.unpack_from("<I", data, at)[0]
        if at + 12 + n > len(data):
            break
        frames.append((bytes(data[at + 12:at + 12 + n]), data[at + 4] == 1))
        at += 12 + n
    return frames


def _stream_units(cfg, channel):
    path = cfg.streams[channel % len(cfg.streams)] if cfg.streams else _default_stream()
    with _units_lock:
        if path not in _units:
            with open(path, "rb") as f:
                data = f.read()
            _units[path] = small_frames(data) if path.endswith(".vxs") else access_units(data)
        return _units[path]


def prepare(recorder):
    """Makes and reads the streams before the recorder answers, as a recorder's
    encoders run before anyone asks for a picture; a failure shows at the
    first stream start."""
    cfg = _config(recorder)
    if not cfg.on or "stream" not in cfg.send:
        return
    try:
        for channel in range(max(1, len(cfg.streams))):
            _stream_units(cfg, channel)
    except (OSError, subprocess.CalledProcessError):
        pass


# ---- packets ----------------------------------------------------------------------------

def _packet(cfg, channel, frame_type, key_id, frame_length, offset, stamp, number, fragment):
    now = datetime.datetime.now()
    size = cfg.header
    total = size + len(fragment)
    p = bytearray(size)
    struct.pack_into(">IBB", p, 0, total - 4, 0, 0xA1)
    p[6] = 41
    p[9:12] = total.to_bytes(3, "little")
    if cfg.device_class == 2:
        p[12] = 0x40
    else:
        p[12] = 0x80 if size == 40 else 0
    p[13] = key_id & 0xFF
    p[14] = channel & 0xFF
    p[15] = frame_type
    struct.pack_into("<iiii", p, 16, frame_length, offset, now.hour * 10000 + now.minute * 100 + now.second,
                     now.year * 10000 + now.month * 100 + now.day)
    if size == 40:
        if cfg.device_class == 2:
            struct.pack_into("<I", p, 32, stamp & 0xFFFFFFFF)
        else:
            struct.pack_into("<H", p, 32, stamp & 0xFFFF)
        p[38] = number & 0xFF
    return bytes(p) + fragment


def _pieces(cfg, frame):
    """(offset, length) of the fragments of a frame."""
    return [(o, min(cfg.fragment, len(frame) - o)) for o in range(0, len(frame), cfg.fragment)]


def _made_up(kind, place):
    """(frame length, frame bytes long enough for every fragment, [(offset, length)])."""
    if kind == "edge":
        length = 1572000
        pieces = [(o, 60000) for o in range(0, length, 60000)]
        body_length = pieces[-1][0] + 60000
    else:
        length = 70000
        body_length = 90000
        pieces = {"big": [(0, 30000), (30000, 30000), (60000, 10000)],
                  "overlap": [(0, 30000), (20000, 30000), (30000, 30000), (60000, 10000)],
                  "overlong": [(0, 30000), (30000, 30000), (60000, 30000)]}[kind]
    head = b"\x00\x00\x00\x01\x67" + bytes([place & 0xFF])
    body = head + bytes((i * 7) & 0xFF for i in range(body_length - len(head)))
    return length, body, pieces


class _Sender(threading.Thread):
    def __init__(self, recorder, session, channel, rate=0):
        super().__init__(daemon=True)
        self.recorder = recorder
        self.session = session
        self.channel = channel
        self.asked = rate   # frames per second asked for; 0: none
        self.stamp_fps = 0   # time stamps: units before the last rate change, frames since
        self.stamp_base = 0
        self.stamp_count = 0
        self.stop = threading.Event()
        self.key_id = 0
        self.sent = 0
        self.flood_frames = 0
        self.flood_began = 0.0
        self.flood_logged = False
        self.flood_seen = None

    def _send_frame(self, frame_length, frame_type, body, pieces, stamp, number, logged=True):
        cfg = _config(self.recorder)
        # One frame's fragments go out together.
        with _frame_lock(self.session):
            for offset, n in pieces:
                self.session.send(_packet(cfg, self.channel, frame_type, self.key_id, frame_length, offset,
                                          stamp, number, body[offset:offset + n]), packet=logged)
        self.sent += 1

    def _flooding(self, cfg, started):
        """True while the hostile live flood runs; logs its end once."""
        if not cfg.flood:
            return False
        now = time.monotonic()
        begin = started + cfg.flood[0]
        if cfg.flood_file:
            # The flood waits for its file, then runs from then on.
            if self.flood_seen is None:
                if not os.path.exists(cfg.flood_file):
                    return False
                self.flood_seen = now
            begin = self.flood_seen + cfg.flood[0]
        end = begin + cfg.flood[1]
        if begin <= now < end:
            if not self.flood_frames:
                self.flood_began = now
                self.session.log.write("event hostile live begin %d" % self.channel)
            self.flood_frames += 1
            return True
        if self.flood_frames and not self.flood_logged:
            self.flood_logged = True
            self.session.log.write("event hostile live %d %d %d" % (
                self.channel, self.flood_frames, int((now - self.flood_began) * 1000)))
        return False

    def _fps(self, cfg):
        """The rate the stream runs at now."""
        if cfg.asked_rate and self.asked > 0:
            return min(cfg.fps, self.asked)
        return cfg.fps

    def _take(self, cfg):
        """The time stamp of the frame taken now and the seconds to the next."""
        unit = 60 if cfg.device_class == 0 else 1000
        fps = self._fps(cfg)
        if fps != self.stamp_fps:
            if self.stamp_fps:
                self.stamp_base += self.stamp_count * unit // self.stamp_fps
            self.stamp_fps = fps
            self.stamp_count = 0
        stamp = self.stamp_base + self.stamp_count * unit // fps
        self.stamp_count += 1
        return stamp, 1.0 / fps

    def run(self):
        cfg = _config(self.recorder)
        log = self.session.log
        log.write("event live start %d" % self.channel)
        try:
            units = _stream_units(cfg, self.channel) if "stream" in cfg.send else []
        except (OSError, subprocess.CalledProcessError) as e:
            log.write("event error live %s" % e)
            return
        started = due = time.monotonic()
        index = 0
        inter = 0
        number = 0
        try:
            if cfg.start_key and units and units[0][1]:
                # The picture the recorder holds, before the new group.
                self.key_id = (self.key_id + 1) & 0xFF
                frame = units[0][0]
                stamp, period = self._take(cfg)
                self._send_frame(len(frame), 1, frame, _pieces(cfg, frame), stamp, 0)
                due += period
            while not self.stop.is_set():
                for place, item in enumerate(cfg.send):
                    if item == "stream":
                        for frame, key in units:
                            flooding = self._flooding(cfg, started)
                            if flooding:
                                if self.stop.is_set():
                                    return
                                due = time.monotonic()
                            elif self.stop.wait(max(0.0, due - time.monotonic())):
                                return
                            if cfg.stall and cfg.stall[0] == self.channel and cfg.stall[1] == index:
                                log.write("event live stall %d %d" % (self.channel, cfg.stall[2]))
                                if self.stop.wait(cfg.stall[2] / 1000.0):
                                    return
                            if key:
                                self.key_id = (self.key_id + 1) & 0xFF
                                number = 0
                            else:
                                inter += 1
                                number += 1
                                if cfg.nonref and inter % cfg.nonref == 0 and len(frame) > 4 and \
                                        frame[:4] == b"\x00\x00\x00\x01":
                                    frame = frame[:4] + b"\x01" + frame[5:]
                                    log.write("event live nonref %d %d" % (self.channel, index))
                            if cfg.device_class == 1:
                                head = bytearray(104)
                                struct.pack_into("<I", head, 20, len(frame) & 0xFFFFF)
                                frame = bytes(head) + frame
                            stamp, period = self._take(cfg)
                            self._send_frame(len(frame), 1 if key else 0, frame, _pieces(cfg, frame),
                                             stamp, number, logged=not flooding)
                            index += 1
                            due += period
                    elif item in ("big", "overlap", "overlong", "edge"):
                        if self.stop.wait(max(0.0, due - time.monotonic())):
                            return
                        self.key_id = (self.key_id + 1) & 0xFF
                        length, body, pieces = _made_up(item, place)
                        stamp, period = self._take(cfg)
                        self._send_frame(length, 1, body, pieces, stamp, 0)
                        index += 1
                        due += period
                    else:
                        log.write("event error live unknown item %s" % item)
                if not cfg.loop:
                    break
            log.write("event live end %d %d" % (self.channel, self.sent))
        except OSError:
            return


def _frame_lock(session):
    lock = getattr(session, "live_frame_lock", None)
    if lock is None:
        lock = session.live_frame_lock = threading.Lock()
    return lock


def _senders(session):
    if not hasattr(session, "live_senders"):
        session.live_senders = {}
    return session.live_senders


def _start(recorder, session, channel, rate=0):
    cfg = _config(recorder)
    if not cfg.on:
        return
    senders = _senders(session)
    old = senders.get(channel)
    if old is not None and old.is_alive():
        if cfg.asked_rate and rate > 0 and rate != old.asked:
            old.asked = rate
            session.log.write("event live rate %d %d" % (channel, old._fps(cfg)))
        return
    s = _Sender(recorder, session, channel, rate)
    senders[channel] = s
    if cfg.asked_rate and rate > 0:
        session.log.write("event live rate %d %d" % (channel, s._fps(cfg)))
    s.start()


def _stop(session, mask):
    senders = _senders(session)
    for channel in [c for c in senders if mask >> c & 1]:
        senders.pop(channel).stop.set()
        session.log.write("event live stop %d" % channel)


@_handles(3)
def stream_start(recorder, session, p):
    streams.HANDLERS[3](recorder, session, p)
    if len(p) != 16:
        return
    mask = struct.unpack_from("<H", p, 12)[0]
    if mask and not mask & (mask - 1):
        _start(recorder, session, mask.bit_length() - 1, p[14])


@_handles(135)
def stream_control(recorder, session, p):
    if len(p) != 20:
        session.log.write("event error live stream control length %d" % len(p))
        return
    mask = struct.unpack_from("<H", p, 12)[0]
    rate = struct.unpack_from("<H", p, 14)[0]
    announce, inputs = p[17], p[18]
    if announce or inputs:
        return
    for channel in range(16):
        if mask >> channel & 1:
            _start(recorder, session, channel, rate)


@_handles(4)
def stream_stop(recorder, session, p):
    streams.HANDLERS[4](recorder, session, p)
    if len(p) != 16:
        return
    mask = struct.unpack_from("<H", p, 12)[0]
    if not p[14]:
        _stop(session, mask)


@_handles(40)
def key_frame_request(recorder, session, p):
    if len(p) != 13:
        return  # request_checks.py logs the layout error
    session.log.write("event live key frame %d" % p[12])
