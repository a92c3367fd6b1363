"""The record file: the C++ writer driven through the store tool, and the
C++ reader (the tool's rf_parse) against indexes this script lays out from
the format, both checked with the independent reader record_file_reader."""

import os
import shutil
import struct
import tempfile
import unittest

import record_file_reader as rfr
from test_store import Tool


def entry(length, dur, alt=None, flag=0):
    """A frame entry; alt given: the version-401 form."""
    b = struct.pack('<H', length)
    if alt is not None:
        b += struct.pack('<I', alt)[:3]
    if dur >= 127 or flag:
        b += bytes([255 if flag else 127]) + struct.pack('<H', dur)
    else:
        b += bytes([dur])
    return b


def index(blocks, version=401, year=2026, kind=0, pal=1, unit=2, name=b'cam'):
    """blocks: [(entry bytes, frame count, [(key frame, entry offset)])]."""
    b = b''
    heads = []
    for entries, count, keys in blocks:
        b += entries
        heads.append(len(b))
        b += struct.pack('<IIIHHBBH', 0xFFFFFFFF, 0, 1234, 20 + 12 * len(keys), count, 15, 0, len(keys))
        for f, at in keys:
            b += struct.pack('<HHII', f, at, 0, 0)
    head = struct.pack('<IHBBBBBBHHI', 0xFFFFFFFF, year, 12, 27, 10, 30, 5, 0, version, 240, 2)
    head += name.ljust(20, b'\0')[:20]
    head += struct.pack('<IIIBBBBII', 0, 9, 9, pal, unit, kind, 0, 0, len(blocks))
    if kind == 1:
        head += struct.pack('<IIQQ', 1, 2, 3, 4)
        for i in range(len(blocks)):
            head += struct.pack('<IIIQQ', 10 + i, 20, 30, 40, 50)
    else:
        for h in heads:
            head += struct.pack('<IIII', 0, 0, 0, h)
    head += struct.pack('<I', len(head) + 4)
    return b + head


class RecordFileCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vxrecord.')
        self.tool = Tool()
        self.n = 0

    def tearDown(self):
        self.tool.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def file(self, b, name=None):
        self.n += 1
        path = os.path.join(self.dir, name or 'f%d' % self.n)
        with open(path, 'wb') as f:
            f.write(b)
        return path

    def parse(self, b):
        return self.tool('rf_parse', self.file(b))


class Writer(RecordFileCase):
    def test_written_files_read_the_same_by_both_readers(self):
        folder = self.dir + '/'
        frames = [(1001, 0, 0, 1), (200, 1000, 0, 0), (7, 16, 0, 0), (300, 400, 0, 1), (33, 40, 0, 0)]
        blob = self.file(os.urandom(2000))
        for length, ms, unit, key in frames:
            self.assertEqual(self.tool('rf_frame', folder, '20261227103005x', b'Gate camera'.hex(), blob, 0, length,
                                       ms, unit, 0, 2, key), '0')
        data = os.path.join(self.dir, 'x103005.003')
        ix = os.path.join(self.dir, 'ix103005.003')
        self.assertEqual(os.path.getsize(data), 1002 + 200 + 8 + 300 + 34)
        with open(ix, 'rb') as f:
            raw = f.read()
        ours = self.tool('rf_parse', ix)
        theirs = rfr.tables(raw)
        self.assertEqual(ours, theirs)
        w = theirs.split()
        self.assertEqual(w[1:6], ['20261227', '103005', '401', '2', 'Gate'])
        durations = [int(w[i + 5]) for i, x in enumerate(w) if x == 'F']
        lengths = [int(w[i + 2]) for i, x in enumerate(w) if x == 'F']
        self.assertEqual(durations, [0, 60, 1, 24, 2])
        self.assertEqual(lengths, [501, 100, 4, 150, 17])

    def test_first_frame_index_bytes(self):
        folder = self.dir + '/'
        blob = self.file(b'\x55' * 1000)
        self.assertEqual(self.tool('rf_frame', folder, '20261227103005x', '-', blob, 0, 1000, 1000, 2, 0, 0, 0), '0')
        with open(os.path.join(self.dir, 'ix103005.001'), 'rb') as f:
            raw = f.read()
        self.assertEqual(len(raw), 122)
        self.assertEqual(raw[6:26], bytes.fromhex('ffffffff00000000e8030000200001000f000100'))
        self.assertEqual(raw[26:38], bytes(12))
        self.assertEqual(raw[-4:], bytes.fromhex('54000000'))
        self.assertEqual(raw[38:42], b'\xff' * 4)


class Reader(RecordFileCase):
    def check(self, b):
        ours = self.parse(b)
        self.assertNotEqual(ours, 'fail')
        self.assertEqual(ours, rfr.tables(b))
        return ours.split()

    def test_runs_and_escapes(self):
        e = entry(10, 5, alt=10) + b'\x03\x80' + bytes([1, 2, 127]) + struct.pack('<H', 300) + \
            entry(4, 500, alt=4, flag=1)
        w = self.check(index([(e, 5, [(0, 0), (4, 13)])]))
        frames = [w[i + 1:i + 10] for i, x in enumerate(w) if x == 'F']
        self.assertEqual([f[0] for f in frames], ['1', '0', '0', '0', '1'])
        self.assertEqual([f[6] for f in frames], ['0', '1', '2', '3', '0'])
        self.assertEqual(frames[3][4], '300')
        self.assertEqual(frames[4][4], '500')
        self.assertEqual(frames[4][8], '1')

    def test_versions_400_and_401(self):
        old = entry(6, 10) + entry(8, 10)
        w = self.check(index([(old, 2, [(0, 0)])], version=400))
        self.assertEqual([w[i + 4] for i, x in enumerate(w) if x == 'F'], ['0', '6'])
        new = entry(6, 10, alt=60) + entry(8, 10, alt=80)
        w = self.check(index([(new, 2, [(0, 0)])], version=401))
        self.assertEqual([w[i + 4] for i, x in enumerate(w) if x == 'F'], ['0', '60'])

    def test_two_blocks_and_the_long_form(self):
        w = self.check(index([(entry(6, 10), 1, [(0, 0)]), (entry(2, 3) + entry(5, 3), 2, [])], version=400))
        self.assertEqual(w.count('B'), 2)
        w = self.check(index([(entry(6, 10), 1, [(0, 0)])], kind=1))
        self.assertIn('L', w)
        self.assertNotIn('B', w)

    def test_refused_indexes(self):
        good = index([(entry(10, 5, alt=10) + entry(4, 6, alt=4), 2, [(0, 0)])])
        self.check(good)
        cases = {
            'year 0': index([(entry(10, 5, alt=10), 1, [(0, 0)])], year=0),
            'head length beyond the file': good[:-4] + struct.pack('<I', len(good) + 1),
            'head length 0': good[:-4] + b'\0\0\0\0',
            'more frames than bytes': index([(entry(10, 5, alt=10), 3000, [(0, 0)])]),
            'key beyond the block': index([(entry(10, 5, alt=10), 1, [(0, 0), (7, 0)])]),
            'block head beyond the head record': good[:-8] + struct.pack('<I', 60000) + good[-4:],
        }
        for why, b in cases.items():
            self.assertEqual(self.parse(b), 'fail', why)
            self.assertIsNone(rfr.tables(b), why)
        for n in range(len(good)):
            self.assertEqual(self.parse(good[:n]), 'fail', n)
            self.assertIsNone(rfr.tables(good[:n]), n)


if __name__ == '__main__':
    unittest.main()
