"""An independent reader of the PC recording store: hour data files with
their index in the entry-block layout (512-byte head, 16-byte records,
56-byte frame entries) and the frame-header layout (224-byte head, 36-byte
records, 104-byte frame headers), as a player reads them. Standard library
only; shares nothing with the C++ writers."""

import os
import struct

EB_HEAD = 512
EB_REC = 16
ENTRY = 56
BLOCK_READ = 13440
FH_HEAD = 224
FH_REC = 36
FRAME_HEAD = 104


def u32(b, off):
    return struct.unpack_from('<I', b, off)[0]


def u64(b, off):
    return struct.unpack_from('<Q', b, off)[0]


def i64(b, off):
    return struct.unpack_from('<q', b, off)[0]


def minute_present(mask64, minute):
    return bool(mask64 >> minute & 1)


def index_format(path):
    """1: frame-header index; 2: entry-block index (by the first word)."""
    with open(path, 'rb') as f:
        head = f.read(4)
    return 1 if len(head) == 4 and u32(head, 0) == 1 else 2


# ---- entry-block layout ---------------------------------------------------

class Entry:
    def __init__(self, raw):
        self.raw = raw
        self.w = struct.unpack('<14I', raw)
        w = self.w
        self.mark = w[0]
        self.camera = w[1] & 0x1F
        self.bits5_8 = w[1] >> 5 & 0xF
        self.length = w[1] >> 9
        self.second_part = w[2] & 0x7FFFFF
        self.stride_flag = w[2] >> 24 & 1
        self.unix_time = w[3]
        self.frame_type = w[4] >> 1 & 3
        self.is_key = (w[4] & 6) == 2 or bool(w[9] >> 25 & 1)
        self.fps = w[4] >> 3 & 0x1F
        self.offset = w[5] | w[6] << 32
        self.key_offset = w[7] | w[8] << 32
        self.key_length = w[9] & 0xFFFFFF
        self.key_flag = w[9] >> 25 & 1
        self.second = w[11] >> 10 & 0x1FFFF
        self.day = w[11] >> 27
        self.month = w[12] & 0xF
        self.year = w[12] >> 4 & 0xFFF

    @property
    def date(self):
        return self.year * 10000 + self.month * 100 + self.day


class EntryBlockIndex:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.raw = f.read()
        b = self.raw
        if len(b) < EB_HEAD:
            raise ValueError('index shorter than its head: %d' % len(b))
        self.word0 = u32(b, 0)
        self.word1 = u32(b, 4)
        self.head8 = u32(b, 8)
        self.hour_mask = u32(b, 16)
        self.word5 = u32(b, 20)
        self.minute_masks = [u64(b, 24 + 8 * h) for h in range(24)]
        self.second_masks = [u64(b, 224 + 8 * h) for h in range(24)]
        self.first_second = (self.head8 - EB_HEAD) // EB_REC
        self.last_second = (len(b) - 528) // EB_REC
        self.slots = (len(b) - EB_HEAD) // EB_REC

    def record(self, slot):
        at = EB_HEAD + EB_REC * slot
        r = self.raw[at:at + EB_REC]
        return {'u64': u64(r, 0), 'offset': u32(r, 8), 'word12': u32(r, 12)}

    def present_minutes(self):
        """(hour, minute) pairs whose mask bit is set."""
        return [(h, m) for h in range(24) for m in range(60) if minute_present(self.minute_masks[h], m)]


def read_block(data, offset):
    """Entries of one second's block: at most 40, stride 56 until an entry
    with w2 bit 24 has been read, 336 from then on; the list ends at the
    first entry whose mark is neither 511 nor 497."""
    raw = data[offset:offset + BLOCK_READ]
    entries = []
    stride = ENTRY
    for n in range(40):
        at = n * stride
        if at + ENTRY > len(raw):
            break
        e = Entry(raw[at:at + ENTRY])
        if e.mark not in (511, 497):
            break
        entries.append(e)
        if e.stride_flag:
            stride = 336
    return entries


def walk_entry_block(data_path, index_path):
    """[(second, [entries])] for every non-zero record, in slot order."""
    idx = EntryBlockIndex(index_path)
    with open(data_path, 'rb') as f:
        data = f.read()
    out = []
    for s in range(idx.slots):
        rec = idx.record(s)
        if rec['u64'] == 0:
            continue
        out.append((s, read_block(data, rec['offset'])))
    return idx, data, out


def frame_bytes(data, e):
    return data[e.offset:e.offset + e.length + e.second_part]


# ---- frame-header layout ----------------------------------------------------

class FrameHeader:
    def __init__(self, data, at):
        h = data[at:at + FRAME_HEAD]
        if len(h) < FRAME_HEAD:
            raise ValueError('frame header at %d cut off' % at)
        self.at = at
        self.raw = h
        self.word8 = u32(h, 8)
        self.word12 = u32(h, 12)
        self.prev = i64(h, 36)
        self.next = i64(h, 44)
        self.prev_key = i64(h, 52)
        self.next_key = i64(h, 60)
        self.prev2 = i64(h, 68)
        self.next2 = i64(h, 76)
        self.time4096 = u32(h, 92)
        self.second = self.time4096 >> 12
        self.date = u32(h, 96)


class FrameHeaderIndex:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.raw = f.read()
        b = self.raw
        if len(b) < FH_HEAD:
            raise ValueError('index shorter than its head')
        self.word0 = u32(b, 0)
        self.word1 = u32(b, 4)
        self.head8 = u32(b, 8)
        self.hour_mask = u32(b, 12)
        self.minute_masks = [u64(b, 16 + 8 * h) for h in range(24)]
        self.count = (len(b) - FH_HEAD) // FH_REC

    def record(self, s):
        at = FH_HEAD + FH_REC * s
        r = self.raw[at:at + FH_REC]
        return {'bit0': r[0] & 1, 'bits1_6': r[0] >> 1 & 0x3F, 'word4': u32(r, 4),
                'zeros': r[8:20], 'offset': i64(r, 20), 'raw': r}


def walk_frame_headers(data_path):
    """Headers reached by following +44 from offset 0."""
    with open(data_path, 'rb') as f:
        data = f.read()
    out = []
    at = 0
    while 0 <= at < len(data):
        h = FrameHeader(data, at)
        out.append(h)
        if h.next <= 0 or h.next <= at:
            break
        at = h.next
    return data, out


def read_dvr_info_keys(path):
    import configparser
    cp = configparser.ConfigParser(interpolation=None, strict=True)
    cp.optionxform = str
    with open(path, 'r', encoding='latin-1') as f:
        cp.read_file(f)
    return cp


def folder_exists_inside(root, path):
    root = os.path.realpath(root)
    path = os.path.realpath(path)
    return os.path.commonpath([root, path]) == root
