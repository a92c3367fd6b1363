#!/usr/bin/env python3
"""Reads a recorder simulator's packet log and checks, as the recorder would,
every camera-title packet the client sent: the picture of one character
(command 155) and the camera name (command 156).

Prints one line per packet, in order:
  155 <character> <width>x<height>
  156 <camera> <name>
or "bad <command> <reason>" for a packet the recorder could not take.

Usage: title_packets.py LOGFILE
"""

import struct
import sys

PIXELS = (b"\xff\x00\xff", b"\x00\x00\x00", b"\xff\xff\xff")


def framing(m):
    """The engine prefix and the 24-bit total length of the packet."""
    if len(m) < 12:
        return "short"
    if struct.unpack(">I", m[:4])[0] != len(m) - 4 or m[4] != 0 or m[5] != 0xA1:
        return "engine prefix"
    if int.from_bytes(m[9:12], "little") != len(m):
        return "total length"
    return None


def picture(m):
    bad = framing(m)
    if bad:
        return "bad 155 " + bad
    if len(m) < 24:
        return "bad 155 short"
    w, h = m[13], m[14]
    if m[15] != 1:
        return "bad 155 flag"
    n = struct.unpack_from("<i", m, 20)[0]
    if n != w * h * 3 or len(m) != 24 + n:
        return "bad 155 data length"
    if not (1 <= w <= 38 and 1 <= h <= 30):
        return "bad 155 size %dx%d" % (w, h)
    text = m[16:20]
    end = text.find(b"\0")
    if end < 1 or any(text[end:]):
        return "bad 155 character field"
    data = m[24:]
    seen = set()
    for i in range(0, n, 3):
        px = data[i:i + 3]
        if px not in PIXELS:
            return "bad 155 pixel %s at %d" % (px.hex(), i // 3)
        seen.add(px)
    if PIXELS[1] not in seen or PIXELS[2] not in seen:
        return "bad 155 no glyph"
    return "155 %s %dx%d" % (text[:end].decode("utf-8", "replace"), w, h)


def name(m):
    bad = framing(m)
    if bad:
        return "bad 156 " + bad
    if len(m) != 66:
        return "bad 156 length %d" % len(m)
    n = m[13]
    if m[14] != 1 or n > 50 or any(m[16 + n:]):
        return "bad 156 fields"
    return "156 %d %s" % (m[12], m[16:16 + n].decode("utf-8", "replace"))


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3 or parts[0] != "in":
                continue
            command, message = int(parts[1]), bytes.fromhex(parts[2])
            if command == 155:
                print(picture(message))
            elif command == 156:
                print(name(message))
    return 0


if __name__ == "__main__":
    sys.exit(main())
