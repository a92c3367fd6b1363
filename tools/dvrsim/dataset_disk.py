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
the 512-byte layout (1 is the 224-byte one; bits 28-29 set: model 3).

Audio companion of an hour file ("audio": "ah", "ah000", "a0", "a1" or
"a2", "audio_seconds": n): n seconds of made-up bytes in the companion's
layout, and beside it <companion>.expect: each second's bytes as a reader
hands them to the decoder (re-biased by -128 and, where the layout says so,
the bytes of each 4-byte group reversed), second after second.

Audio channel of a 512-byte data set ("audio0": {"layout": 8212, 16416
or another frame length, "entries": per second, "swap": frames that begin
06 01 00 00 / 00 00 01 06}): <day>/intra_idx.000 over stream/stream_000.000
for the seconds of the video, and beside the index intra_idx.000.expect:
the video channel's blocks of each second as a reader hands them out.

Audio in the frames of a 224-byte data set ("class": 1, "frame_audio" as
recorded_day.py takes it, with "also": [{"channel": 4, "phase": 1,
"shift": 200}] for more channel files of the same stream whose frames
carry audio): <day>/frame_audio.expect holds the blocks of the video
channel's audio channel, second by second, in the order of their stamps.

"dvrinfo": {"NAME": ..., "IP": ..., "CAM00": ...}: <day>/DvrInfo.ini with
those keys of [DVR_INFO], values as given.

Every run writes ROOT/manifest.json: what a reader of the index must find,
from the tables above and not from a reader: {"format", "first", "last"
(seconds of the day), "minutes": [[h, m, offset of the minute's first
record], ...], "seconds": [{"second", "time", "date", "count", "frames":
[[offset, length], ...], "keys": [entry numbers]}, ...]} with the offsets
and lengths of the frames as read (format 1: the 104-byte head and its
payload), and "stream": the payloads of every second in order, one file
an H.264 decoder takes (ROOT/manifest.264).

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


def _bytes(n, seed):
    return bytes((i * 7 + (i // 97) * 13 + seed) & 0xFF for i in range(n))


def _rebias(b):
    return bytes((x - 128) & 0xFF for x in b)


def _reverse(b):
    out = bytearray()
    for i in range(0, len(b) - len(b) % 4, 4):
        out += b[i:i + 4][::-1]
    return bytes(out) + b[len(b) - len(b) % 4:]


def write_audio(folder, kind, t, ccc, channel, seconds, model3):
    """The companion and what a reader hands out of it, per second."""
    expect = bytearray()
    if kind == "ah":
        data = _bytes(4000 + 8000 * seconds + 4000, 1)
        for s in range(seconds):
            b = data[4000 + 8000 * s:12000 + 8000 * s]
            expect += b if model3 else _reverse(_rebias(b))
        name = "ah%s.%s" % (t, ccc)
    elif kind == "ah000":
        packet, slice_, count = (16384, 1024, 8) if model3 else (8192, 512, 16)
        first = (lambda s: 1000 * s // 128 if s else 0) if model3 else (lambda s: 1000 * s // 64)
        at = (lambda c: 1024 * c) if model3 else (lambda c: 56 + 512 * c)
        data = _bytes(packet * (first(seconds - 1) + count), 2)
        for s in range(seconds):
            b = bytearray()
            for k in range(count):
                p = (first(s) + k) * packet
                b += data[p + at(channel):p + at(channel) + slice_]
            b = _rebias(bytes(b[:8000]))
            expect += b if model3 else _reverse(b)
        name = "ah%s.000" % t
    else:
        data = _bytes(8000 * seconds, 3)
        expect += data
        name = "%s%s.%s" % (kind, t, ccc)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".expect"), "wb") as f:
        f.write(expect)


def write_channel0(dayd, stream, seconds, channel, audio):
    layout = int(audio.get("layout", 8212))
    entries = int(audio.get("entries", 16))
    swap = bool(audio.get("swap", False))
    if layout == 16416:
        at, size, head = 28 + 1024 * channel, 1024, b"\x00\x00\x01\x06"
    elif layout == 8212:
        at, size, head = 16 + 512 * channel, 512, b"\x06\x01\x00\x00"
    else:
        at, size, head = 4 + 324 * channel, 320, b"\x00\x00\x00\x00"
    disk = bytearray(4096)
    last = max(seconds)
    idx = bytearray(512) + bytearray(16 * (last + 1))
    struct.pack_into("<I", idx, 8, 512 + 16 * min(seconds))
    expect = bytearray()
    for n, sec in enumerate(sorted(seconds)):
        block_at = len(disk)
        block = bytearray(13440)
        frames = bytearray()
        got = bytearray()
        for k in range(entries):
            off = block_at + 13440 + len(frames)
            frame = bytearray(_bytes(layout, 4 + 31 * n + k))
            frame[0:4] = head if swap else b"\x01\x02\x03\x04"
            w = [511, layout << 9, 0, 0, 2 << 1, off & 0xFFFFFFFF, off >> 32, off & 0xFFFFFFFF, off >> 32,
                 layout | (1 << 25), 0, sec << 10, 0, 0]
            struct.pack_into("<14I", block, 56 * k, *w)
            frames += frame
            got += frame[at:at + size]
        disk += block + frames
        struct.pack_into("<QII", idx, 512 + 16 * sec, 1, block_at, 0)
        if layout == 8212:
            got = bytearray(_rebias(bytes(got)))
        expect += _reverse(bytes(got)) if swap else got
    with open(os.path.join(dayd, "intra_idx.000"), "wb") as f:
        f.write(idx)
    with open(os.path.join(dayd, "intra_idx.000.expect"), "wb") as f:
        f.write(expect)
    with open(os.path.join(stream, "stream_000.000"), "wb") as f:
        f.write(disk)


def _index(cls, part, layout):
    """The channel's index file over its part."""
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
    return idx


def write_frame_audio(dayd, stream, layout, part, upper):
    """The other channels whose frames carry audio ("frame_audio": {"also":
    [{"channel": c, "phase": p, "shift": t}]}, the same stream), and beside
    the index frame_audio.expect: the view's audio channel's blocks of each
    second, from every channel file in the order of their stamps."""
    ch = int(layout.get("channel", 0))
    audio = layout["frame_audio"]
    files = [(ch, part)]
    for other in audio.get("also", []):
        c = int(other["channel"])
        one = dict(layout, channel=c, frame_audio=dict(audio, phase=int(other.get("phase", 0)),
                                                        shift=int(other.get("shift", 0))))
        _, parts, _, _ = recorded_day.build({k: v for k, v in one.items() if k != "audio"})
        with open(os.path.join(stream, _name("stream_000.%03d" % (c + 1), upper)), "wb") as f:
            f.write(parts[0].disk)
        with open(os.path.join(dayd, _name("intra_idx.%03d" % (c + 1), upper)), "wb") as f:
            f.write(_index(1, parts[0], one))
        files.append((c, parts[0]))
    files.sort(key=lambda f: f[0])
    at = 1536 - 512 * ch
    expect = bytearray()
    for sec in sorted(part.records):
        blocks = [(frac, b[at:at + 512]) for _, p in files for s, frac, b in p.frame_audio if s == sec]
        for _, b in sorted(blocks, key=lambda x: x[0]):
            expect += b
    with open(os.path.join(dayd, "frame_audio.expect"), "wb") as f:
        f.write(expect)


def write_manifest(root, cls, part, order, layout):
    base, size = (512, 16) if cls == 2 else (224, 36)
    first = part.first
    last = max(part.records)
    h8 = base + size * first
    minutes = []
    for h in range(24):
        mask = struct.unpack_from("<Q", part.head, (24 if cls == 2 else 16) + 8 * h)[0]
        for m in range(60):
            walked = base + size * 60 * (60 * h + m)
            if cls == 2 and mask >> m & 1:
                minutes.append([h, m, max(walked, h8)])
            elif cls == 1 and ((mask >> m & 1 and walked >= h8) or (h * 3600 + m * 60) // 60 == first // 60):
                minutes.append([h, m, h8 if (h * 3600 + m * 60) // 60 == first // 60 else walked])
    seconds = {}
    payloads = bytearray()
    for _, t, n, key, off, length in order:
        sec = recorded_day.seconds_of(t)
        e = seconds.setdefault(sec, {"second": sec, "time": t, "date": int(layout["day"]), "count": 0,
                                     "frames": [], "keys": []})
        e["count"] += 1
        e["frames"].append([off, length])
        if key:
            e["keys"].append(n)
        at = off + (104 if cls == 1 else 0)
        payloads += part.disk[at:off + length]
    manifest = {"format": cls, "first": first, "last": last, "minutes": minutes,
                "seconds": [seconds[k] for k in sorted(seconds)]}
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f)
    with open(os.path.join(root, "manifest.264"), "wb") as f:
        f.write(payloads)


def write_dvrinfo(folder, values):
    with open(os.path.join(folder, "DvrInfo.ini"), "w") as f:
        f.write("[DVR_INFO]\n")
        for k, v in values.items():
            f.write("%s=%s\n" % (k, v))


def write(root, layout):
    # "audio" here names an hour file's companion, not the recorder's audio index.
    cls, parts, order, _ = recorded_day.build({k: v for k, v in layout.items() if k != "audio"})
    part = parts[0]
    day = layout["day"]
    ch = int(layout.get("channel", 0))
    ccc = "%03d" % (ch + 1)
    upper = bool(layout.get("upper", False))
    number = int(layout.get("number", 0))
    idx = _index(cls, part, layout)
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
        if layout.get("audio"):
            model3 = (int(layout.get("word0", 0)) >> 28 & 3) == 3
            write_audio(root, layout["audio"], t, ccc, ch, int(layout.get("audio_seconds", 3)), model3)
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
        if layout.get("decoy") and own != ccc:
            # The channel's own stream file, of zeros: a reader that takes it
            # finds no frames.
            with open(os.path.join(stream, _name("stream_000.%s" % ccc, upper)), "wb") as f:
                f.write(bytes(len(part.disk)))
        iname = _name(("hd_idx.%s" if hd else "intra_idx.%s") % ccc, upper)
        with open(os.path.join(dayd, iname), "wb") as f:
            f.write(idx)
        opened = os.path.join(dayd, iname)
        if layout.get("audio0"):
            write_channel0(dayd, stream, sorted(part.records), ch, layout["audio0"])
        if layout.get("frame_audio") and cls == 1:
            write_frame_audio(dayd, stream, layout, part, upper)
        if layout.get("dvrinfo"):
            write_dvrinfo(dayd, layout["dvrinfo"])
    write_manifest(root, cls, part, order, layout)
    return opened, order


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        opened, order = write(sys.argv[1], json.load(f))
    print(opened)
    for p, t, n, key, off, length in order:
        print(t, n, key, off, length)
