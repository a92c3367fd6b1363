"""Writes the frames of one recording of the PC store back to back, as the
recorder sent them (frame-header layout: without the 104-byte heads), so
that a decoder can read them.

    extract_frames.py <data file> <index file> <output>

Prints the number of frames and of key frames."""

import struct
import sys

import store_reader as sr


def main(data_path, index_path, out_path):
    frames = []
    keys = 0
    if sr.index_format(index_path) == 1:
        data, heads = sr.walk_frame_headers(data_path)
        for h in heads:
            n = struct.unpack_from('<i', h.raw, 20)[0] & 0xFFFFF
            frames.append(data[h.at + sr.FRAME_HEAD:h.at + sr.FRAME_HEAD + n])
            keys += h.at == h.prev_key or h.prev_key < 0
    else:
        _, data, seconds = sr.walk_entry_block(data_path, index_path)
        for _, entries in seconds:
            for e in entries:
                frames.append(sr.frame_bytes(data, e))
                keys += e.is_key
    with open(out_path, 'wb') as f:
        for b in frames:
            f.write(b)
    print(len(frames), keys)


if __name__ == '__main__':
    main(*sys.argv[1:4])
