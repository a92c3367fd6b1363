"""The backup audio files a copy of a recorder's audio channel should leave,
computed from what the simulator serves (part 0's index and disk.bin).

    backup_audio_ref.py DATA DATE CHANNEL FIRST LAST MAP OUT

FIRST and LAST are HHMMSS: every audio frame of the seconds FIRST..LAST is
split. MAP lists the 0-based camera of each audio block ("1,0,3,2"); blocks
beyond it or whose camera is outside 0-15 are left out. The 8,212-byte
frames are swapped per 32-bit word when they begin 06 01 00 00, then bytes
16 and on are lowered by 128; block k (1-16) is the 512 bytes at
16 + 512 (k - 1) and goes to OUT/a0HHMM00.CCC (HHMM of FIRST, CCC = camera
+ 1). Prints the names written.
"""

import os
import struct
import sys


def seconds(t):
    return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + int(t[4:6])


def main(data, date, channel, first, last, cameras, out):
    part = os.path.join(data, "part0")
    idx = open(os.path.join(part, date, "idx%02d.bin" % int(channel)), "rb").read()
    disk = open(os.path.join(part, "disk.bin"), "rb").read()
    cams = [int(v) for v in cameras.split(",") if v.strip()]
    files = {}
    for s in range(seconds(first), seconds(last) + 1):
        at = 512 + 16 * s
        if at + 16 > len(idx):
            break
        present, block, _ = struct.unpack_from("<QII", idx, at)
        if not present:
            continue
        for n in range(40):
            w = struct.unpack_from("<14I", disk, block + 56 * n)
            if w[0] != 511:
                break
            if w[4] & 6 != 6:
                continue
            length = w[1] >> 9
            offset = w[5] | w[6] << 32
            frame = bytearray(disk[offset:offset + length])
            if length != 8212:
                continue
            if frame[:4] == b"\x06\x01\x00\x00":
                for i in range(0, len(frame) - 3, 4):
                    frame[i:i + 4] = frame[i:i + 4][::-1]
            for i in range(16, len(frame)):
                frame[i] = (frame[i] - 128) & 0xFF
            for k in range(1, 17):
                if k - 1 >= len(cams) or not 0 <= cams[k - 1] <= 15:
                    continue
                name = "a0%s00.%03d" % (first[0:4], cams[k - 1] + 1)
                files.setdefault(name, bytearray()).extend(frame[16 + 512 * (k - 1):16 + 512 * k])
    os.makedirs(out, exist_ok=True)
    for name, b in sorted(files.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(b)
        print(name)


if __name__ == "__main__":
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    main(*sys.argv[1:])
