#!/usr/bin/env python3
"""Rebuilds a parameter image from the block frames of a write.

Usage: frame_oracle.py FRAMES OUT

FRAMES holds one frame per line, "X15...Y" block frames and the closing
"X16...Y". Each frame's checksum (the sum of its bytes before the checksum,
modulo 256) is checked, the block numbers must run 0, 1, 2, ..., and the
end frame must name their count. The data of every block is written from
its address into an 8192-byte image of zeros, which goes to OUT.
"""
import binascii
import sys


def main(frames_path, out_path):
    image = bytearray(8192)
    expected = 0
    ended = False
    with open(frames_path) as f:
        lines = [l.strip() for l in f if l.strip()]
    for line in lines:
        assert line[0] == "X" and line[-1] == "Y", line
        raw = binascii.unhexlify(line[1:-1])
        assert sum(raw[:-1]) % 256 == raw[-1], "checksum " + line
        if raw[0] == 0x15:
            number = (raw[1] << 8) | raw[2]
            address = (raw[3] << 8) | raw[4]
            length = raw[5]
            data = raw[6:-1]
            assert number == expected, "block %d out of order" % number
            assert len(data) == length, "length " + line
            image[address:address + length] = data
            expected += 1
        elif raw[0] == 0x16:
            assert ((raw[1] << 8) | raw[2]) == expected, "end frame count"
            ended = True
        else:
            raise AssertionError("unexpected frame " + line)
    assert ended, "no end frame"
    with open(out_path, "wb") as f:
        f.write(bytes(image))
    print(expected)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
