"""An independent reader of record-file indexes ("ix<T>.CCC"): frame entries,
block heads with key entries and the head record whose length closes the
file, as the playback views read them. Standard library only; shares
nothing with the C++ reader. tables() gives the same words the store tool's
rf_parse prints, or None when the index cannot be read."""

import struct


def _u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def _u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def _u64(b, o):
    return struct.unpack_from('<Q', b, o)[0]


class Bad(Exception):
    pass


def _need(b, end):
    if end > len(b):
        raise Bad('cut off')


def _entries(b, start, end, count, alt_lengths):
    """Frame entries between start and end: [has_data, len, alt, offset, dur, time, run, flag]."""
    if count > end - start:
        raise Bad('too many frames')
    frames = []
    pos = start
    first_alt = False

    def duration():
        nonlocal pos
        if pos + 1 > end:
            raise Bad('cut off')
        d = b[pos]
        pos += 1
        if d in (127, 255):
            if pos + 2 > end:
                raise Bad('cut off')
            v = _u16(b, pos)
            pos += 2
            return v, d >> 7
        return d & 0x7F, d >> 7

    while len(frames) < count:
        if pos + 2 > end:
            raise Bad('cut off')
        v = _u16(b, pos)
        pos += 2
        if v <= 0x7FFF:
            if alt_lengths:
                if pos + 3 > end:
                    raise Bad('cut off')
                alt = b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16
                pos += 3
            else:
                alt = v
            if not frames:
                first_alt = alt != 0
                off, t = 0, 0
            else:
                p = frames[-1]
                off = p[3] + (p[2] if first_alt or v <= 0 else p[1])
                t = p[5] + p[4]
            d, flag = duration()
            frames.append([1, v, alt, off, d, t, 0, flag])
        else:
            for k in range(1, v - 0x8000 + 1):
                if len(frames) >= count:
                    raise Bad('run beyond the block')
                if frames:
                    p = frames[-1]
                    off = p[3] + (p[2] if alt_lengths else p[1])
                    t = p[5] + p[4]
                else:
                    off, t = 0, 0
                d, flag = duration()
                frames.append([0, 0, 0, off, d, t, k, flag])
    return frames


def _block(b, head_at, entries_at, limit, alt_lengths):
    if head_at + 20 > limit or entries_at > head_at or _u32(b, head_at) != 0xFFFFFFFF:
        raise Bad('no block head')
    total = _u32(b, head_at + 8)
    head_len = _u16(b, head_at + 12)
    count = _u16(b, head_at + 14)
    nkeys = _u16(b, head_at + 18)
    if head_at + 20 + 12 * nkeys > limit:
        raise Bad('keys cut off')
    keys = [(_u16(b, head_at + 20 + 12 * j), _u16(b, head_at + 22 + 12 * j)) for j in range(nkeys)]
    frames = _entries(b, entries_at, head_at, count, alt_lengths)
    prev = -1
    for f, _ in keys:
        if f <= prev or f >= len(frames):
            raise Bad('key outside the block')
        prev = f
    for i, fr in enumerate(frames):
        number = -1
        for j, (f, _) in enumerate(keys):
            if f <= i:
                number = j
        fr.insert(7, number)
    return total, head_len, count, nkeys, keys, frames


def tables(b):
    try:
        return _tables(b)
    except (Bad, struct.error):
        return None


def _tables(b):
    n = len(b)
    _need(b, 4)
    r = _u32(b, n - 4)
    if r < 68 or r > n:
        raise Bad('head length')
    h = n - r
    year, month, day = _u16(b, h + 4), b[h + 6], b[h + 7]
    if not year or not month or not day:
        raise Bad('no date')
    version = _u16(b, h + 12)
    name = b[h + 20:h + 40].split(b'\0')[0].decode('latin-1') or '-'
    kind = b[h + 54]
    blocks = _u32(b, h + 60)
    words = ['ok', year * 10000 + month * 100 + day, b[h + 8] * 10000 + b[h + 9] * 100 + b[h + 10], version,
             _u32(b, h + 16), name, _u32(b, h + 40), _u32(b, h + 44), b[h + 52], b[h + 53], kind, blocks]
    if kind == 1:
        if r < 88 or (r - 88) // 28 < blocks:
            raise Bad('long form cut off')
        words += ['L', _u32(b, h + 64), _u32(b, h + 68), _u64(b, h + 72), _u64(b, h + 80)]
        for i in range(blocks):
            a = h + 88 + 28 * i
            words += ['R', _u32(b, a), _u32(b, a + 4), _u32(b, a + 8), _u64(b, a + 12), _u64(b, a + 20)]
        return ' '.join(str(w) for w in words)
    if (r - 68) // 16 < blocks:
        raise Bad('segments cut off')
    entries_at = 0
    for i in range(blocks):
        s = h + 64 + 16 * i
        start, base, head_at = _u32(b, s), _u32(b, s + 8), _u32(b, s + 12)
        total, head_len, count, nkeys, keys, frames = _block(b, head_at, entries_at, h, version > 400)
        words += ['B', start, base, head_at, total, head_len, count, nkeys]
        for f, at in keys:
            words += ['K', f, at]
        for fr in frames:
            words += ['F'] + fr
        entries_at = head_at + 20 + 12 * nkeys
    return ' '.join(str(w) for w in words)
