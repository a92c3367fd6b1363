#!/usr/bin/env python3
"""Makes a recorder's 8192-byte parameter image for a read from the
recorder simulator: the sections of a settings file, laid at their offsets,
with the DVR name "TESTDVR", other ports and random reserved bytes; the
bytes between the sections random too (they never travel).

usage: make_dvr_image.py QM4 CHANNELS OUT SEED

QM4 is a current-layout settings file (a 4-byte head, then the seven
sections in order).
"""
import random
import struct
import sys

OFFSETS = [0, 1024, 4608, 6400, 6528, 6656, 6912]


def sizes(c):
    return [32 * c + 12, 177 * (c + 1) + 12, 57 * c + 647, 8, 7, 4 * (c + 1) + 183, 872]


def main():
    qm4, channels, out, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    rng = random.Random(seed)
    body = open(qm4, "rb").read()[4:]
    image = bytearray(rng.randrange(256) for _ in range(8192))
    at = 0
    for offset, size in zip(OFFSETS, sizes(channels)):
        image[offset:offset + size] = body[at:at + size]
        at += size
    assert at == len(body), (at, len(body))

    def rand(offset, count):
        image[offset:offset + count] = bytes(rng.randrange(256) for _ in range(count))

    net, system, playback = OFFSETS[5], OFFSETS[6], OFFSETS[3]
    # System: DvrName (13 bytes, NUL after the text), SystemReserved1 (11).
    image[system:system + 13] = b"TESTDVR".ljust(13, b"\0")
    rand(system + 13, 11)
    rand(system + 865, 1)          # SystemReserved3
    # Network: DdnsPort, NetworkPort, DhcpPort, PppoePort (big-endian).
    image[net + 20:net + 24] = struct.pack(">I", 7100)
    image[net + 32:net + 36] = struct.pack(">I", 8123)
    image[net + 48:net + 52] = struct.pack(">I", 8124)
    image[net + 52:net + 56] = struct.pack(">I", 8125)
    rand(net + 29, 3)              # NetworkReserved
    rand(playback + 3, 5)          # PlaybackReserved
    with open(out, "wb") as f:
        f.write(bytes(image))


if __name__ == "__main__":
    main()
