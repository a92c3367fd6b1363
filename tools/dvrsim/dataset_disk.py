"""A recorder's data set as it lies on removable media copied to disk, or
an hour file of the PC store, from an H.264 stream (recorded_day.py lays
the frames out; this writes them under the names a reader looks for).

Data set (root R):
  R/day.lst                       the day as YYYYMMDD
  R/.owner                        with "owner": every channel's frames in
                                  stream_000.001
  R/<day>/intra_idx.CCC           the channel's index (hd_idx.CCC with "hd")
  R/stream/stream_NNN.CCC         its frames (stream_NNN.CCC_hd with "hd");
                                  NNN the record's data file number ("number",
                                  written in the record word at +12), six
                                  digits with "six"; stream_000.001 in place
                                  of stream_000.CCC with "fallback"
Store hour file ("store": true, folder F):
  F/hHHMMSS.CCC and F/ihHHMMSS.CCC

"upper": every name in upper case. "word0": the index's first uint32 for
the 512-byte layout (1 is the 224-byte one).

Usage: dataset_disk.py ROOT LAYOUT.json, LAYOUT as recorded_day.py's plus
the keys above; prints the path it made to open, then one line per frame
"<hhmmss> <index> <key 0/1> <offset> <length>" in the order a reader shows
them.
"""

import json
import os
import struct
import sys

import recorded_day


def _name(text, upper):
    return text.upper() if upper else text


def write(root, layout):
    cls, parts, order = recorded_day.build(layout)
    part = parts[0]
    day = layout["day"]
    ch = int(layout.get("channel", 0))
    ccc = "%03d" % (ch + 1)
    upper = bool(layout.get("upper", False))
    number = int(layout.get("number", 0))
    size = 16 if cls == 2 else 36
    base = 512 if cls == 2 else 224
    head = bytearray(part.head)
    struct.pack_into("<I", head, 0, 1 if cls == 1 else int(layout.get("word0", 0)))
    struct.pack_into("<I", head, 8, base + size * part.first)
    last = max(part.records)
    idx = bytearray(head) + bytearray(size * (last + 1))
    word = ((number >> 5) << 8) | ((number & 31) << 24)
    for s, r in part.records.items():
        if cls == 2:
            r = r[:12] + struct.pack("<I", word)
        idx[base + size * s:base + size * (s + 1)] = r
    if layout.get("store"):
        os.makedirs(root, exist_ok=True)
        t = layout.get("start", "080000")
        data = _name("h%s.%s" % (t, ccc), upper)
        index = _name("ih%s.%s" % (t, ccc), upper)
        with open(os.path.join(root, data), "wb") as f:
            f.write(part.disk)
        with open(os.path.join(root, index), "wb") as f:
            f.write(idx)
        opened = os.path.join(root, data)
    else:
        hd = bool(layout.get("hd", False))
        dayd = os.path.join(root, _name(day, upper))
        stream = os.path.join(root, _name("stream", upper))
        os.makedirs(dayd, exist_ok=True)
        os.makedirs(stream, exist_ok=True)
        with open(os.path.join(root, _name("day.lst", upper)), "w") as f:
            f.write(day)
        owner = bool(layout.get("owner", False))
        if owner:
            open(os.path.join(root, _name(".owner", upper)), "wb").close()
        own = "001" if owner or layout.get("fallback") else ccc
        digits = "%06d" if layout.get("six") else "%03d"
        sname = ("stream_" + digits + ".%s%s") % (number, own, "_hd" if hd else "")
        with open(os.path.join(stream, _name(sname, upper)), "wb") as f:
            f.write(part.disk)
        iname = _name(("hd_idx.%s" if hd else "intra_idx.%s") % ccc, upper)
        with open(os.path.join(dayd, iname), "wb") as f:
            f.write(idx)
        opened = os.path.join(dayd, iname)
    return opened, order


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        opened, order = write(sys.argv[1], json.load(f))
    print(opened)
    for p, t, n, key, off, length in order:
        print(t, n, key, off, length)
