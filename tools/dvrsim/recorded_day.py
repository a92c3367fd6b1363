"""A recorder's recordings of one day as its search side serves them:
H.264 access units (Annex B, from ffmpeg with libx264 and no B frames)
shaped into the recorder's own layout below a [search] data folder.

Device class 2 (512-byte index head, 16-byte records, 56-byte entries):
  part<P>/<day>/idx<CC>.bin   the channel's index: a 512-byte head (+8 the
                              offset of the first present second's record,
                              minute masks at 24 + 8h), then one 16-byte
                              record per second of the day from 512 + 16 s
                              (+0 uint64 non-zero when the second holds
                              frames, +8 uint32 offset of its entry block,
                              +12 uint32 file word 0)
  part<P>/disk.bin            per recorded second a 13,440-byte block of
                              56-byte entries at stride 56 (w0 511; the block
                              ends at the first w0 of 0), then the second's
                              frames back to back
Device class 1 (224-byte index head, 36-byte records, 104-byte heads):
  part<P>/<day>/idx<CC>.bin   a 224-byte head (+0 1, +8 the first present
                              second's record, minute masks at 16 + 8h),
                              then 36 bytes per second from 224 + 36 s
                              (+0 bit 0 set when the second has a frame, +20
                              uint64 offset of its first frame's head)
  part<P>/disk.bin            frames as a 104-byte head and the payload; the
                              heads link the channel's frames (+52 previous,
                              +60 next key frame, +76 next, -1 none)
With "offset0": true the part's disk (or the hour file) begins with its first
frame, as the PC's own writer lays an hour file out.
Both classes: part<P>/days.bin lists the day, and part<P>/<day>/k12.bin
(record map, tools/dvrsim/daymaps.py) marks the channel in every 3-minute
slot that holds a recorded second of that part; k11.bin is an event map
without events.
Minutes that a layout gives to another part go to that part's files.
Device class 1 with "frame_audio": {"every": 2, "phase": 0, "shift": 0}
puts four 512-byte audio blocks (audio channels 3, 2, 1, 0 in that order)
behind the payload of every "every"-th frame from "phase" on, marked by
bit 20 of the head's word at +20; "shift" moves the frames' stamps within
their second by that many 1/4096 s.
Device class 2 with "audio": {"length": 8212, "per_second": 16, "index": 8}
adds an audio index idx<index>.bin (the channel byte the playback
window's shared view asks with) whose seconds hold "per_second" entries
of audio frames of that length, each with one block per audio channel:
8,212 bytes: 512 at 16 + 512 c; 16,416: 1,024 at 28 + 1,024 c; any other
length: 320 at 4 + 324 c (c below length / 324). The frames' bytes are
made up; audio_<c>.raw beside the parts gets each channel's blocks in
time order.

Device class 2 with "stride_at": n sets bit 24 of w2 in entry n of every
second, so the entries after it lie 336 bytes apart (entry k at 336 k);
"codec3": true marks every entry 497 in place of 511. "jumps": [["083203",
"085958"], ...] moves the recording on: on reaching the first time it
continues at the second, so whole minutes and hours stay empty.

Usage: recorded_day.py FOLDER LAYOUT.json with
  {"class": 2, "day": "20240315", "channel": 0, "stream": "file.h264",
   "fps": 10, "start": "080000", "parts": 4, "minute_parts": {"0801": 1},
   "empty_seconds": ["080005"]}
and prints one line per frame: "<part> <hhmmss> <index> <key 0/1> <offset>
<length>", the frames as a reader finds them in order.
"""

import json
import os
import struct
import sys

import daymaps

BLOCK = 13440


def access_units(data):
    """Annex B access units: each begins at an SPS or a slice with
    first_mb_in_slice 0 after the previous unit's slices."""
    starts = []
    i = 0
    n = len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j - 1 if j > 0 and data[j - 1] == 0 else j)
        i = j + 3
    units, cur, seen_slice = [], None, False
    for k, s in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else n
        nal = data[s:end]
        h = nal.find(b"\x00\x00\x01") + 3
        t = nal[h] & 0x1F
        first_mb_zero = t in (1, 5) and (nal[h + 1] & 0x80)
        if cur is None or (t in (7, 9) and seen_slice) or (t in (1, 5) and first_mb_zero and seen_slice):
            if cur is not None:
                units.append(cur)
            cur, seen_slice = [bytearray(), False], False
        cur[0] += nal
        if t == 5:
            cur[1] = True
        if t in (1, 5):
            seen_slice = True
    if cur is not None:
        units.append(cur)
    return [(bytes(u), k) for u, k in units]


def seconds_of(hhmmss):
    return int(hhmmss[0:2]) * 3600 + int(hhmmss[2:4]) * 60 + int(hhmmss[4:6])


def hhmmss(s):
    return "%02d%02d%02d" % (s // 3600, s // 60 % 60, s % 60)


class Part:
    def __init__(self, cls, lead=4096):
        # A recorder's disk begins with 4096 bytes before the first frame; the
        # PC's own writer puts its first frame at offset 0 ("offset0").
        self.disk = bytearray(lead)
        self.head = bytearray(512 if cls == 2 else 224)
        self.records = {}
        self.first = None
        self.audio_head = bytearray(512)
        self.audio_records = {}
        self.frame_audio = []   # (second, fraction of 1/4096 s, the record's 2,048 audio bytes)


def audio_slot(length, c):
    """(offset, size) of audio channel c's block in a frame of that length."""
    if length == 16416:
        return 28 + 1024 * c, 1024
    if length == 8212:
        return 16 + 512 * c, 512
    return 4 + 324 * c, 320


def audio_second(part, audio, sec, day_ymd, blocks):
    """One second of audio frames on the part's disk, its record kept."""
    length = int(audio.get("length", 8212))
    count = max(1, min(40, int(audio.get("per_second", 16))))
    y, mo, d = day_ymd
    block_at = len(part.disk)
    entries = bytearray(BLOCK)
    at = block_at + BLOCK
    frames = bytearray()
    for n in range(count):
        frame = bytearray((sec * 131 + n * 17 + k * 7) & 0xFF for k in range(length))
        for c in range(16):
            o, size = audio_slot(length, c)
            if o + size > length:
                break
            blocks.setdefault(c, bytearray()).extend(frame[o:o + size])
        off = at + len(frames)
        w = [511, length << 9, 0, 0, 3 << 1, off & 0xFFFFFFFF, off >> 32, off & 0xFFFFFFFF, off >> 32,
             0, 0, (sec << 10) | (d << 27), mo | (y << 4), 0]
        struct.pack_into("<14I", entries, 56 * n, *w)
        frames += frame
    part.disk += entries + frames
    part.audio_records[sec] = struct.pack("<QII", 1, block_at, 0)
    h, m = sec // 3600, sec // 60 % 60
    mask = struct.unpack_from("<Q", part.audio_head, 24 + 8 * h)[0] | (1 << m)
    struct.pack_into("<Q", part.audio_head, 24 + 8 * h, mask)
    if "audio_first" not in part.__dict__:
        part.audio_first = sec


def build(layout, disks=None):
    cls = int(layout.get("class", 2))
    fps = int(layout.get("fps", 10))
    start = seconds_of(layout.get("start", "080000"))
    day = layout["day"]
    y, mo, d = int(day[0:4]), int(day[4:6]), int(day[6:8])
    minute_parts = layout.get("minute_parts", {})
    empty = {seconds_of(t) for t in layout.get("empty_seconds", [])}
    jumps = {seconds_of(a): seconds_of(b) for a, b in layout.get("jumps", [])}
    stride_at = layout.get("stride_at")
    mark = 497 if layout.get("codec3") else 511
    camera = int(layout.get("channel", 0))
    with open(layout["stream"], "rb") as f:
        units = access_units(f.read())
    parts = {}
    order = []
    sec = start
    k = 0
    last_key = {}
    prev_head = {}
    audio = layout.get("audio") if cls == 2 else None
    audio_blocks = {}
    frame_audio = layout.get("frame_audio") if cls == 1 else None
    every = max(1, int((frame_audio or {}).get("every", 1)))
    phase = int((frame_audio or {}).get("phase", 0)) % every
    # Within one frame's share of the second, so the stamps keep their order.
    shift = max(0, min(int((frame_audio or {}).get("shift", 0)), 4096 // max(1, fps) - 1))
    while k < len(units):
        while sec in empty or sec in jumps:
            sec = jumps.get(sec, sec + 1) if sec in jumps else sec + 1
        p = int(minute_parts.get("%02d%02d" % (sec // 3600, sec // 60 % 60), 0))
        if p not in parts:
            parts[p] = Part(cls, 0 if layout.get("offset0") else 4096)
            if disks is not None and p in disks:
                parts[p].disk = disks[p]   # channels after the first share the part's disk
        part = parts[p]
        frames = units[k:k + fps]
        k += fps
        if part.first is None:
            part.first = sec
        h, m = sec // 3600, sec // 60 % 60
        if cls == 2:
            block_at = len(part.disk)
            entries = bytearray(BLOCK)
            at = block_at + BLOCK
            payload = bytearray()
            stride = 56
            for n, (au, key) in enumerate(frames):
                off = at + len(payload)
                if key:
                    last_key[p] = (off, len(au))
                ko, kl = last_key.get(p, (off, len(au)))
                w2 = (1 << 24) if stride_at is not None and n == int(stride_at) else 0
                w = [mark, (len(au) << 9) | camera, w2, 0, ((1 if key else 2) << 1) | ((fps & 31) << 3),
                     off & 0xFFFFFFFF, off >> 32, ko & 0xFFFFFFFF, ko >> 32,
                     (kl & 0xFFFFFF) | ((1 << 25) if key else 0), 0,
                     (sec << 10) | (d << 27), mo | (y << 4), 0]
                struct.pack_into("<14I", entries, stride * n, *w)
                if w2:
                    stride = 336
                payload += au
                order.append((p, hhmmss(sec), n, 1 if key else 0, off, len(au)))
            part.disk += entries + payload
            part.records[sec] = struct.pack("<QII", 1, block_at, 0)
            if audio:
                audio_second(part, audio, sec, (y, mo, d), audio_blocks)
        else:
            for n, (au, key) in enumerate(frames):
                off = len(part.disk)
                head = bytearray(104)
                stamp = ((sec << 12) | (n * 4096 // max(1, fps) + shift))
                blocks = b""
                if frame_audio and n % every == phase:
                    # Four 512-byte blocks behind the payload, audio channel 3's first.
                    blocks = bytes((sec * 29 + n * 11 + camera * 5 + k * 3 + k // 512 * 71) & 0xFF
                                   for k in range(2048))
                    part.frame_audio.append((sec, stamp & 0xFFF, blocks))
                struct.pack_into("<I", head, 20, len(au) | ((1 << 20) if blocks else 0))
                struct.pack_into("<I", head, 28, (1 if key else 2) | ((fps & 31) << 2))
                struct.pack_into("<qqqqqq", head, 36, -1, 0, -1, -1, -1, -1)
                struct.pack_into("<II", head, 92, stamp, int(day))
                if p in prev_head:
                    q = prev_head[p]
                    struct.pack_into("<q", part.disk, q + 76, off)
                    struct.pack_into("<q", part.disk, q + 44, off)
                    struct.pack_into("<q", head, 52, q)
                    struct.pack_into("<q", head, 36, q)
                    struct.pack_into("<q", head, 68, q)
                if key:
                    # Every frame since the previous key frame points at this one.
                    q = last_key.get(p)
                    while q is not None and q != off:
                        struct.pack_into("<q", part.disk, q + 60, off)
                        nxt = struct.unpack_from("<q", part.disk, q + 76)[0]
                        q = nxt if nxt > 0 else None
                    last_key[p] = off
                part.disk += head + au + blocks
                prev_head[p] = off
                if n == 0:
                    part.records[sec] = struct.pack("<B19xQ8x", 1, off)
                order.append((p, hhmmss(sec), n, 1 if key else 0, off, 104 + len(au)))
        mask_at = (24 if cls == 2 else 16) + 8 * h
        mask = struct.unpack_from("<Q", part.head, mask_at)[0] | (1 << m)
        struct.pack_into("<Q", part.head, mask_at, mask)
        sec += 1
    return cls, parts, order, audio_blocks


def write(folder, layout):
    """One channel, or with "channels": [{"channel": c, "stream": f}, ...]
    several recorded over the same seconds into the parts' shared disks
    (the rows of every channel in turn); the audio goes with the first."""
    cameras = layout.get("channels") or [{"channel": layout.get("channel", 0), "stream": layout["stream"]}]
    day = layout["day"]
    disks, order, built, audio_blocks = {}, [], [], {}
    cls = int(layout.get("class", 2))
    for n, camera in enumerate(cameras):
        one = dict(layout, channel=int(camera["channel"]), stream=camera["stream"])
        if n:
            one.pop("audio", None)
        cls, parts, rows, blocks = build(one, disks)
        audio_blocks.update(blocks)
        for p, part in parts.items():
            disks[p] = part.disk
        built.append((int(camera["channel"]), parts))
        order += rows
    os.makedirs(folder, exist_ok=True)
    for c, data in audio_blocks.items():
        with open(os.path.join(folder, "audio_%d.raw" % c), "wb") as f:
            f.write(data)
    size = 16 if cls == 2 else 36
    base = 512 if cls == 2 else 224
    for p in range(int(layout.get("parts", 4))):
        os.makedirs(os.path.join(folder, "part%d" % p, day), exist_ok=True)
        days = os.path.join(folder, "part%d" % p, "days.bin")
        with open(days, "w") as f:
            f.write(day + "\n")
    for p in range(int(layout.get("parts", 4))):
        marks = []
        for ch, parts in built:
            if p in parts:
                marks += [(s // 180, 1 << ch) for s in parts[p].records]
        d = os.path.join(folder, "part%d" % p, day)
        with open(os.path.join(d, "k12.bin"), "wb") as f:
            f.write(daymaps.record_map(marks))
        with open(os.path.join(d, "k11.bin"), "wb") as f:
            f.write(daymaps.event_map([], False))
    for ch, parts in built:
        for p, part in parts.items():
            if cls == 1:
                struct.pack_into("<I", part.head, 0, 1)
            struct.pack_into("<I", part.head, 8, base + size * part.first)
            last = max(part.records)
            idx = bytearray(part.head) + bytearray(size * (last + 1))
            for s, r in part.records.items():
                idx[base + size * s:base + size * (s + 1)] = r
            with open(os.path.join(folder, "part%d" % p, day, "idx%02d.bin" % ch), "wb") as f:
                f.write(idx)
            if part.audio_records:
                struct.pack_into("<I", part.audio_head, 8, 512 + 16 * part.audio_first)
                alast = max(part.audio_records)
                aidx = bytearray(part.audio_head) + bytearray(16 * (alast + 1))
                for s_, r in part.audio_records.items():
                    aidx[512 + 16 * s_:512 + 16 * (s_ + 1)] = r
                index = int(layout["audio"].get("index", 8))
                with open(os.path.join(folder, "part%d" % p, day, "idx%02d.bin" % index), "wb") as f:
                    f.write(aidx)
    for p, disk in disks.items():
        with open(os.path.join(folder, "part%d" % p, "disk.bin"), "wb") as f:
            f.write(disk)
    return order

if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        for row in write(sys.argv[1], json.load(f)):
            print(*row)
