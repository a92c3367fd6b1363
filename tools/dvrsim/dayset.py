"""Recorded days of a device-class-2 recorder in the layout search.py serves:
day list, record and audio maps and the channels' 512-byte index heads with
their 16-byte records, on part 0 (the other parts hold nothing).

    python3 dayset.py make <folder> [<date>:<set> ...]
        writes the sets (default: 20240301:late 20240315:early)
    python3 dayset.py make <folder> <date>:copy
        a day whose channels 0-3 hold frames: an H.264 stream made by
        ffmpeg (5 frames a second, a key frame every 7, one picture per
        key-frame group) kept as <folder>/source.h264, its frames in entry
        blocks of part 0's disk.bin (see search.py); the audio channel 4
        holds one 8,212-byte audio frame a second (a 16-byte head, 16 blocks
        of 512 bytes of 8-bit tones from ffmpeg, 4 zero bytes; odd seconds' frames
        are stored word-swapped and begin 06 01 00 00, the others 00 00 01 06)
    python3 dayset.py size <folder> <date> <channel> <HHMM> <HHMM>
        what a backup of the span takes for the channel, as the client's
        size text prints it ("-" when the channel has nothing there)

A set names, per channel (0-3 cameras, 4 the audio channel), the recorded
seconds of the day and the minutes marked in the second minute mask. Each
recorded second's record points at a data offset that grows by a size of
its own, so a span's size is the last minute's offset minus the first's.
"""

import os
import struct
import subprocess
import sys

PART = 0


def _seconds(h, m0, s0, h1, m1, s1):
    return list(range(h * 3600 + m0 * 60 + s0, h1 * 3600 + m1 * 60 + s1 + 1))


def _late():
    gap = set(range(10 * 3600 + 30 * 60, 10 * 3600 + 30 * 60 + 10))   # 10:30:00-10:30:09 empty
    return {
        0: ([s for s in _seconds(10, 20, 5, 10, 37, 59) if s not in gap], {22, 23, 24}),
        1: (_seconds(10, 25, 0, 10, 33, 59) + [10 * 3600 + 37 * 60 + 5], set()),   # 10:37 holds 10:37:05 only
        2: (_seconds(10, 28, 0, 10, 31, 59) + [10 * 3600 + 37 * 60], set()),        # 10:37 holds 10:37:00 only
        3: (_seconds(10, 35, 0, 10, 36, 59), {35}),
        4: (_seconds(10, 20, 0, 10, 37, 59), set()),
    }


def _early():
    return {
        0: (_seconds(9, 50, 0, 10, 3, 59), set()),
        1: (_seconds(10, 0, 0, 10, 2, 59), set()),
        4: (_seconds(10, 0, 0, 10, 3, 59), set()),
    }


COPY_FIRST = 10 * 3600 + 30 * 60     # 10:30:00
COPY_LAST = 10 * 3600 + 33 * 60 + 59  # 10:33:59
FPS = 5
GOP = 7


def _copy():
    return {
        0: (_seconds(10, 30, 0, 10, 33, 59), set()),
        1: (_seconds(10, 30, 0, 10, 33, 59), set()),
        # ends on 10:32:00 alone: the seconds after it are empty
        2: (_seconds(10, 30, 0, 10, 31, 59) + [10 * 3600 + 32 * 60], set()),
        # one minute only
        3: (_seconds(10, 33, 0, 10, 33, 59), set()),
        4: (_seconds(10, 30, 0, 10, 33, 59), set()),
    }


SETS = {"late": _late, "early": _early, "copy": _copy}


def _source(folder):
    """The stream's frames (Annex B bytes, key flag) in order."""
    path = os.path.join(folder, "source.h264")
    frames = (COPY_LAST - COPY_FIRST + 1) * FPS
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           "testsrc=size=176x144:rate=%d/%d,fps=%d" % (FPS, GOP, FPS), "-frames:v", str(frames),
           "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", str(GOP), "-keyint_min", str(GOP),
           "-sc_threshold", "0", "-qp", "24", "-pix_fmt", "yuv420p", "-f", "h264", path]
    subprocess.run(cmd, check=True)
    data = open(path, "rb").read()
    starts = []
    at = 0
    while True:
        at = data.find(b"\x00\x00\x01", at)
        if at < 0:
            break
        starts.append(at - 1 if at > 0 and data[at - 1] == 0 else at)
        at += 3
    out, current, key = [], b"", False
    for k, begin in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(data)
        nal = data[begin:end]
        kind = nal[nal.index(b"\x00\x00\x01") + 3] & 0x1F
        current += nal
        key = key or kind == 5
        if kind in (1, 5):
            out.append((current, key))
            current, key = b"", False
    return out


AUDIO_CHANNEL = 4
AUDIO_FRAME = 8212


def _tones(seconds):
    """16 blocks of 512 bytes a second: unsigned 8-bit samples of a tone
    whose pitch rises with the block and with the second."""
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
           "aevalsrc=sin(2*PI*(300+100*floor(mod(n\\,8192)/512)+13*floor(n/8192))*t):s=8192:d=%d" % seconds,
           "-ac", "1", "-f", "u8", "-"]
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout


def _audio_frame(tones, second):
    blocks = tones[second * 8192:(second + 1) * 8192]
    blocks += bytes(8192 - len(blocks))
    frame = bytearray(b"\x00\x00\x01\x06" + bytes(12) + blocks + bytes(4))
    if second % 2:
        for i in range(0, len(frame) - 3, 4):
            frame[i:i + 4] = frame[i:i + 4][::-1]
    assert len(frame) == AUDIO_FRAME
    return bytes(frame)


def _entry(channel, second, length, offset, key_offset, key_length, key, kind=None):
    w = [0] * 14
    w[0] = 511
    w[1] = (length << 9) | channel
    w[4] = ((kind or (1 if key else 2)) << 1) | ((FPS & 0x1F) << 3)
    w[3] = 1709289000 + second   # seconds since 1970, as a recorder fills them
    w[5], w[6] = offset & 0xFFFFFFFF, offset >> 32
    w[7], w[8] = key_offset & 0xFFFFFFFF, key_offset >> 32
    w[9] = key_length & 0xFFFFFF
    w[11] = (1 << 27) | (second << 10)    # the 1st of the month
    w[12] = 3 | (2024 << 4)
    return struct.pack("<14I", *w)


def copy_disk(folder, day, channels):
    """Entry blocks and frames of every second of the channels into part 0's
    disk.bin; index records pointing at the blocks of the recorded seconds."""
    frames = _source(folder)
    disk = bytearray(4096)
    records = {ch: {} for ch in channels}
    tones = _tones(COPY_LAST - COPY_FIRST + 1)
    for ch in channels:
        key_offset, key_length = 0, 0
        for s in range(COPY_FIRST, COPY_LAST + 1):
            if ch == AUDIO_CHANNEL:
                # One audio frame, which is its own key.
                block = len(disk)
                if s in channels[ch][0]:
                    records[ch][s] = block
                at = block + 40 * 56 + 56
                frame = _audio_frame(tones, s - COPY_FIRST)
                entry = _entry(ch, s, len(frame), at, at, len(frame), False, kind=3)
                disk += entry + bytes(40 * 56 + 56 - len(entry)) + frame
                continue
            group = frames[(s - COPY_FIRST) * FPS:(s - COPY_FIRST + 1) * FPS]
            block = len(disk)
            if s in channels[ch][0]:
                records[ch][s] = block
            entries = b""
            at = block + 40 * 56 + 56
            placed = []
            for data, key in group:
                if key:
                    key_offset, key_length = at, len(data)
                entries += _entry(ch, s, len(data), at, key_offset, key_length, key)
                placed.append(data)
                at += len(data)
            disk += entries + bytes(40 * 56 + 56 - len(entries))
            for data in placed:
                disk += data
    disk += bytes(13440)
    with open(os.path.join(folder, "part%d" % PART, "disk.bin"), "wb") as f:
        f.write(disk)
    for ch in channels:
        with open(os.path.join(day, "idx%02d.bin" % ch), "r+b") as f:
            for s, block in records[ch].items():
                f.seek(512 + 16 * s)
                f.write(struct.pack("<QII", block, block, 0x80000000))


def _size_of(channel, second):
    return 1500 + 37 * (second % 53) + 700 * channel


def index_file(seconds, marked, channel):
    """The 512-byte head and the records up to the last recorded second."""
    head = bytearray(512)
    struct.pack_into("<I", head, 0, (2 << 28) | 0x03000003)
    first = min(seconds)
    struct.pack_into("<I", head, 8, 512 + 16 * first)
    masks = [0] * 24
    hours = 0
    for s in seconds:
        h, m = s // 3600, s // 60 % 60
        masks[h] |= 1 << m
        hours |= 1 << h
    struct.pack_into("<I", head, 16, hours)
    for h in range(24):
        struct.pack_into("<Q", head, 24 + 8 * h, masks[h])
    second_masks = [0] * 24
    for minute in marked:
        second_masks[10] |= 1 << minute
    for h in range(24):
        struct.pack_into("<Q", head, 224 + 8 * h, second_masks[h])
    records = bytearray(16 * (max(seconds) + 1))
    offset = 4096 + channel * (1 << 24)
    for s in sorted(seconds):
        struct.pack_into("<QII", records, 16 * s, offset, offset & 0xFFFFFFFF, 0x80000000)
        offset += _size_of(channel, s)
    return bytes(head) + bytes(records)


def maps(channels):
    record = [0] * 960
    audio = [0] * 960
    for ch, (seconds, _) in channels.items():
        for s in seconds:
            cell = s // 180
            if ch == 4:
                audio[cell] = 1
            else:
                record[cell] |= 1 << ch
    return struct.pack("<960H", *record), struct.pack("<960H", *audio)


def make(folder, sets):
    base = os.path.join(folder, "part%d" % PART)
    os.makedirs(base, exist_ok=True)
    days = ""
    for date, name in sets:
        channels = SETS[name]()
        day = os.path.join(base, date)
        os.makedirs(day, exist_ok=True)
        k12, k16 = maps(channels)
        with open(os.path.join(day, "k12.bin"), "wb") as f:
            f.write(k12)
        with open(os.path.join(day, "k16.bin"), "wb") as f:
            f.write(k16)
        for ch, (seconds, marked) in channels.items():
            with open(os.path.join(day, "idx%02d.bin" % ch), "wb") as f:
                f.write(index_file(seconds, marked, ch))
        if name == "copy":
            copy_disk(folder, day, channels)
        days += date + "\r\n"
    with open(os.path.join(base, "days.bin"), "w") as f:
        f.write(days)


def format_disk_size(n):
    kib = n // 1024
    if kib > 1048576:
        return "%.2f GB" % ((n // 1048576) / 1024.0)
    return "%.2f MB" % (kib / 1024.0)


def span_size(folder, date, channel, start, end):
    """From the index alone: the data offset of the first non-empty minute
    start record at or after start, and of the last at or before end."""
    path = os.path.join(folder, "part%d" % PART, date, "idx%02d.bin" % channel)
    try:
        data = open(path, "rb").read()
    except OSError:
        return "-"
    first_slot = struct.unpack_from("<I", data, 8)[0]
    masks = struct.unpack_from("<24Q", data, 24)

    def recorded(minute):
        return 0 <= minute < 1440 and masks[minute // 60] >> (minute % 60) & 1

    def offset(minute):
        at = max(512 + 960 * minute, first_slot)
        if at + 16 > len(data):
            return 0
        return struct.unpack_from("<Q", data, at)[0]

    minutes = [m for m in range(start, end + 1) if recorded(m)]
    if not minutes:
        return "-"
    lo, hi = minutes[0], minutes[-1]
    while hi >= lo and not (recorded(hi) and offset(hi)):
        hi -= 1
    while lo <= hi and not (recorded(lo) and offset(lo)):
        lo += 1
    if lo > hi:
        return "-"
    return format_disk_size(offset(hi) - offset(lo))


def _minute(text):
    return int(text[:2]) * 60 + int(text[2:4])


def main(argv):
    if len(argv) >= 2 and argv[0] == "make":
        sets = [a.split(":") for a in argv[2:]] or [("20240301", "late"), ("20240315", "early")]
        make(argv[1], sets)
        return 0
    if len(argv) == 6 and argv[0] == "size":
        print(span_size(argv[1], argv[2], int(argv[3]), _minute(argv[4]), _minute(argv[5])))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
