"""A record-file recorder's (device class 0) recordings of one day as its
search side serves them: each recording is a pair of files of one camera,
the frames back to back and an index of frame entries, block heads with key
entries and a head record whose length closes the file.

  part<P>/<day>/k10.bin              time list: one line per recording,
                                     "x<HHMMSS>" and then the recorded
                                     channels as hex digits after a blank
  part<P>/<day>/i<CC>_<HHMMSS>.bin   the recording's index (kind 13)
  part<P>/<day>/x<CC>_<HHMMSS>.bin   its frames (kind 14 by offset and size)
  part<P>/<day>/k12.bin, k11.bin     record map (every 3-minute slot that a
                                     recording touches), an event map
  part<P>/days.bin                   the day

Index layout (little-endian): per block its frame entries (u16 length in
2-byte units, u24 the same again, one byte duration in 1/59.94 s), then its
head (FF FF FF FF, 0, u32 bytes of the block's frames, u16 20 + 12 k, u16
frame count, 15, 0, u16 k, k key entries of u16 frame, u16 entry offset, 8
bytes 0); then the head record (FF FF FF FF, u16 year, month, day, hour,
minute, second, 0, u16 401, u16 240, u32 camera, 20 bytes name, u32 0, u32
frames twice, PAL 0, unit code 0, 0, 0, u32 0, u32 n blocks, n x (u32 start
in fields, 0, u32 base offset in the data file, u32 block head offset), u32
length of the head record).

With "separate": true a recording keeps its tables apart, as recorders
that answer them by batch reads do: the index file holds only a long-form
head record (segment table kind 1: u32 0, u32 0, u64 0, u64 0 at 64, then
n x (u32 start in fields, u32 0, u32 block size, u64 base, u64 block record
offset)), and part<P>/disk.bin holds per block its frames, its frame
entries, its 36-byte block record (the block head's first 22 bytes, then
zeros) and its key entries; the block size counts entries, record and keys.
The listing then names disk.bin and the frames' positions in it.

Frames come from a small-stream file of tools/smallenc ("VXSM": a 16-byte
head, then per frame u32 length, u8 kind (1 key), 3 bytes, u32 ms, the
bytes); an odd frame is padded with one zero byte, as whole 2-byte units.

Usage: record_day.py FOLDER LAYOUT.json with
  {"day": "20240315", "channel": 0, "stream": "cam.vxs", "fps": 30,
   "segments": [["080000", 20], ["080100", 20]], "block_frames": 12,
   "parts": 4, "segment_parts": {"080100": 1}}
and prints one line per frame in play order: "<part> <hhmmss> <index> <key
0/1> <offset> <length> <data file>" (offset and length in bytes of the
padded frame in its data file, hhmmss the frame's second).
"""

import json
import os
import struct
import sys

import daymaps


def small_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"VXSM":
        raise ValueError("%s is no small-stream file" % path)
    out, at = [], 16
    while at + 12 <= len(data):
        n, kind = struct.unpack_from("<IB", data, at)
        out.append((data[at + 12:at + 12 + n], kind == 1))
        at += 12 + n
    return out


def seconds_of(t):
    return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + int(t[4:6])


def hhmmss(s):
    return "%02d%02d%02d" % (s // 3600, s // 60 % 60, s % 60)


FIELD_RATE = 59.94


def block_frames_into(block, base, entries, data, start, fields, duration, listed):
    """A block's frames padded to whole units onto data (a bytearray at
    base), their entries onto entries, each listed; (keys, bytes)."""
    keys = []
    offset = 0
    total = 0
    for n, (payload, key) in enumerate(block):
        unit = (len(payload) + 1) // 2
        padded = payload + b"\0" * (2 * unit - len(payload))
        if key or n == 0:
            keys.append((n, len(entries)))
        entries += struct.pack("<H", unit) + unit.to_bytes(3, "little") + bytes([duration])
        listed.append((base + 2 * offset, len(padded), key or n == 0,
                       start + int((fields + n * duration) / FIELD_RATE)))
        data += padded
        offset += unit
        total += len(padded)
    return keys, total


def head_start(day, start, camera):
    """The head's marker, start date and time, kind, size and camera with its name."""
    y, mo, d = int(day[0:4]), int(day[4:6]), int(day[6:8])
    h, mi, s = start // 3600, start // 60 % 60, start % 60
    name = ("CAM%d" % (camera + 1)).encode().ljust(20, b"\0")
    return struct.pack("<IHBBBBBBHHI", 0xFFFFFFFF, y, mo, d, h, mi, s, 0, 401, 240, camera) + name


def recording(frames, fps, start, day, camera, block_frames):
    """(index bytes, data bytes, [(offset, length, key, second)])."""
    duration = max(1, (1000 // fps * 60 + 500) // 1000)
    index = bytearray()
    data = bytearray()
    listed = []
    segments = []
    fields = 0
    for b0 in range(0, len(frames), block_frames):
        block = frames[b0:b0 + block_frames]
        base = len(data)
        keys, total = block_frames_into(block, base, index, data, start, fields, duration, listed)
        head_at = len(index)
        index += struct.pack("<IIIHHBBH", 0xFFFFFFFF, 0, total, 20 + 12 * len(keys), len(block), 15, 0,
                             len(keys))
        for n, at in keys:
            index += struct.pack("<HHII", n, at, 0, 0)
        segments.append((fields, base, head_at))
        fields += len(block) * duration
    head = head_start(day, start, camera)
    head += struct.pack("<III", 0, len(frames), len(frames)) + bytes([0, 0, 0, 0]) + struct.pack("<II", 0,
                                                                                                len(segments))
    for fields_at, base, head_at in segments:
        head += struct.pack("<IIII", fields_at, 0, base, head_at)
    head += struct.pack("<I", len(head) + 4)
    return bytes(index + head), bytes(data), listed


def separate_recording(frames, fps, start, day, camera, block_frames, disk):
    """(long-form head record, [(offset, length, key, second)]); the
    tables and frames are appended to disk."""
    duration = max(1, (1000 // fps * 60 + 500) // 1000)
    listed, records = [], []
    fields = 0
    for b0 in range(0, len(frames), block_frames):
        block = frames[b0:b0 + block_frames]
        base = len(disk)
        entries = bytearray()
        keys, total = block_frames_into(block, base, entries, disk, start, fields, duration, listed)
        disk += entries
        record_at = len(disk)
        record = struct.pack("<IIIHHBBHH", 0xFFFFFFFF, 0, total, 36 + 12 * len(keys), len(block), 15, 0,
                             len(keys), 0)
        disk += record.ljust(36, b"\0")
        for n, at in keys:
            disk += struct.pack("<HHII", n, at, 0, 0)
        records.append((fields, len(entries) + 36 + 12 * len(keys), base, record_at))
        fields += len(block) * duration
    head = head_start(day, start, camera)
    head += struct.pack("<III", 0, len(frames), len(frames)) + bytes([0, 0, 1, 0])
    head += struct.pack("<II", 0, len(records)) + struct.pack("<IIQQ", 0, 0, 0, 0)
    for fields_at, size, base, record_at in records:
        head += struct.pack("<IIIQQ", fields_at, 0, size, base, record_at)
    head += struct.pack("<I", len(head) + 4)
    return bytes(head), listed


def write(folder, layout):
    day, ch = layout["day"], int(layout.get("channel", 0))
    fps = int(layout.get("fps", 30))
    parts = int(layout.get("parts", 4))
    block_frames = max(1, int(layout.get("block_frames", 3000)))
    seg_parts = layout.get("segment_parts", {})
    frames = small_frames(layout["stream"])
    lists = {p: [] for p in range(parts)}
    marks = {p: [] for p in range(parts)}
    separate = bool(layout.get("separate", False))
    disks = {p: bytearray() for p in range(parts)}
    rows = []
    k = 0
    for start_text, count in layout["segments"]:
        p = int(seg_parts.get(start_text, 0))
        start = seconds_of(start_text)
        d = os.path.join(folder, "part%d" % p, day)
        os.makedirs(d, exist_ok=True)
        if separate:
            index, listed = separate_recording(frames[k:k + count], fps, start, day, ch, block_frames, disks[p])
            data_path = os.path.join(folder, "part%d" % p, "disk.bin")
        else:
            index, data, listed = recording(frames[k:k + count], fps, start, day, ch, block_frames)
            data_path = os.path.join(d, "x%02d_%s.bin" % (ch, start_text))
            with open(data_path, "wb") as f:
                f.write(data)
        k += count
        with open(os.path.join(d, "i%02d_%s.bin" % (ch, start_text)), "wb") as f:
            f.write(index)
        lists[p].append("x%s %X" % (start_text, ch))
        for n, (off, length, key, sec) in enumerate(listed):
            rows.append((p, hhmmss(sec), n, 1 if key else 0, off, length, data_path))
            marks[p].append((sec // 180, 1 << ch))
    for p in range(parts):
        d = os.path.join(folder, "part%d" % p, day)
        os.makedirs(d, exist_ok=True)
        if separate:
            with open(os.path.join(folder, "part%d" % p, "disk.bin"), "wb") as f:
                f.write(disks[p])
        with open(os.path.join(folder, "part%d" % p, "days.bin"), "w") as f:
            f.write(day + "\n")
        with open(os.path.join(d, "k10.bin"), "w") as f:
            f.write("".join(line + "\r\n" for line in lists[p]))
        with open(os.path.join(d, "k12.bin"), "wb") as f:
            f.write(daymaps.record_map(sorted(set(marks[p]))))
        with open(os.path.join(d, "k11.bin"), "wb") as f:
            f.write(daymaps.event_map([], False))
    return rows


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        for row in write(sys.argv[1], json.load(f)):
            print(*row)
