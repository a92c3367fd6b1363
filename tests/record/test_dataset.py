"""The store's reader of data sets and hour files against the generator
(tools/dvrsim/dataset_disk.py), which writes each set's manifest from its
own tables: the reader's dump (record_store_tool ds_dump) must equal it,
and the frames it reads must decode as the source stream."""

import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from test_store import Tool, framemd5

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', '..', 'tools', 'dvrsim', 'dataset_disk.py')
_STREAMS = {}


def stream(frames):
    """An ffmpeg libx264 stream without B frames, 10 frames a second."""
    if frames not in _STREAMS:
        d = tempfile.mkdtemp(prefix='vxds_src')
        path = os.path.join(d, 'src%d.h264' % frames)
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=176x144:rate=10',
                        '-frames:v', str(frames), '-c:v', 'libx264', '-bf', '0', '-g', '10',
                        '-bsf:v', 'h264_mp4toannexb', '-f', 'h264', path], check=True)
        _STREAMS[frames] = path
    return _STREAMS[frames]


def generate(root, layout, frames=60):
    layout = dict({"class": 2, "day": "20240315", "channel": 0, "fps": 10, "start": "120000"}, **layout)
    layout["stream"] = stream(frames)
    spec = root + '.json'
    with open(spec, 'w') as f:
        json.dump(layout, f)
    out = subprocess.run([sys.executable, GEN, root, spec], check=True, capture_output=True, text=True).stdout
    opened = out.splitlines()[0]
    with open(os.path.join(root, 'manifest.json')) as f:
        return opened, json.load(f)


# Name, generator layout, frames of the source.
SETS = [
    ("format 1 with links", {"class": 1}, 60),
    ("format 1 owner", {"class": 1, "owner": True, "channel": 2}, 40),
    ("format 2 stride 56", {}, 60),
    ("format 2 stride 336 after entry 0", {"stride_at": 0}, 60),
    ("format 2 stride 336 after entry 3", {"stride_at": 3}, 60),
    ("format 2 entries 497", {"codec3": True}, 40),
    ("format 2 empty seconds", {"empty_seconds": ["120002", "120003"]}, 60),
    ("format 2 minutes 31 32 59 and an empty hour",
     {"start": "083058", "jumps": [["083102", "083159"], ["083202", "085958"], ["090001", "110000"]]}, 120),
    ("format 1 minutes 31 32 59 and an empty hour",
     {"class": 1, "start": "083058", "jumps": [["083102", "083159"], ["083202", "085958"], ["090001", "110000"]]}, 120),
    ("format 2 hd six-digit files", {"hd": True, "number": 37, "six": True}, 30),
    ("format 2 upper case", {"upper": True, "channel": 4}, 30),
    ("hour file format 2", {"store": True, "start": "101500"}, 40),
    ("hour file format 1", {"store": True, "class": 1, "start": "101500"}, 40),
]


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vxds')
        self.tool = Tool()

    def tearDown(self):
        self.tool.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def dump(self, path, out='-'):
        folder, name = os.path.split(path)
        words = ['ds_dump', folder + '/', name] + ([out] if out != '-' else [])
        answer = self.tool(*words)
        self.assertFalse(answer.startswith('refused'), answer)
        return json.loads(answer)


class Manifest(Case):
    def test_the_dump_equals_the_manifest(self):
        for n, (title, layout, frames) in enumerate(SETS):
            with self.subTest(title):
                opened, manifest = generate(os.path.join(self.dir, 's%d' % n), layout, frames)
                got = self.dump(opened)
                self.assertEqual(got["refused"], [])
                for key in ("format", "first", "last", "minutes", "seconds"):
                    self.assertEqual(got[key], manifest[key], key)

    def test_minutes_31_32_and_59_and_the_empty_hour(self):
        for cls in (1, 2):
            with self.subTest(cls=cls):
                opened, _ = generate(os.path.join(self.dir, 'm%d' % cls),
                                     {"class": cls, "start": "083058",
                                      "jumps": [["083102", "083159"], ["083202", "085958"], ["090001", "110000"]]}, 120)
                got = self.dump(opened)
                present = {(h, m) for h, m, _ in got["minutes"]}
                self.assertTrue({(8, 30), (8, 31), (8, 32), (8, 59), (9, 0), (11, 0)} <= present)
                self.assertFalse(any(h == 10 for h, _ in present))


class Frames(Case):
    def test_the_frames_read_decode_as_the_source(self):
        for n, (title, layout, frames) in enumerate(SETS):
            with self.subTest(title):
                opened, manifest = generate(os.path.join(self.dir, 'f%d' % n), layout, frames)
                out = os.path.join(self.dir, 'f%d.264' % n)
                self.dump(opened, out)
                with open(out, 'rb') as f, open(os.path.join(self.dir, 'f%d' % n, 'manifest.264'), 'rb') as g:
                    self.assertEqual(f.read(), g.read())
                self.assertEqual(framemd5(out), framemd5(stream(frames)))


class Names(Case):
    def test_format_by_word_0_and_names(self):
        # An ih file whose word 0 is 1 reads as format 1; intra_idx. with 0x23000003 as format 2.
        opened, _ = generate(os.path.join(self.dir, 'h1'), {"store": True, "class": 1}, 20)
        self.assertTrue(os.path.basename(opened).startswith('h'))
        self.assertEqual(self.dump(opened)["format"], 1)
        ih = os.path.join(os.path.dirname(opened), 'i' + os.path.basename(opened))
        self.assertEqual(self.dump(ih)["format"], 1, "the i of an index is dropped")
        opened, _ = generate(os.path.join(self.dir, 'd2'), {"word0": 0x23000003}, 20)
        self.assertEqual(self.dump(opened)["format"], 2)

    def test_stream_names_go_through_day_lst(self):
        root = os.path.join(self.dir, 'r')
        generate(root, {"hd": True, "channel": 2, "day": "20240102"}, 20)
        got = self.tool('ds_name', root + '/stream/', 'stream_000.003_hd').split()
        self.assertEqual(got[0], 'hd')
        self.assertEqual(os.path.normpath(got[1]), os.path.join(root, '20240102', 'hd_idx.003'))
        self.assertEqual(self.dump(os.path.join(root, 'stream', 'stream_000.003_hd'))["format"], 2)
        root2 = os.path.join(self.dir, 'r2')
        generate(root2, {"channel": 2, "day": "20240102"}, 20)
        got = self.tool('ds_name', root2 + '/stream/', 'stream_000.003').split()
        self.assertEqual((got[0], os.path.normpath(got[1])),
                         ('intra', os.path.join(root2, '20240102', 'intra_idx.003')))

    def test_owner_puts_every_channel_in_stream_001(self):
        root = os.path.join(self.dir, 'o')
        generate(root, {"class": 1, "owner": True, "channel": 5}, 20)
        for ccc in ('001', '006', '016'):
            got = self.tool('ds_name', root + '/20240315/', 'intra_idx.' + ccc).split()
            self.assertEqual(os.path.normpath(got[2]), os.path.join(root, 'stream', 'stream_000.001'), ccc)

    def test_upper_case_names_are_found(self):
        root = os.path.join(self.dir, 'u')
        opened, manifest = generate(root, {"upper": True}, 20)
        self.assertEqual(os.path.basename(opened), 'INTRA_IDX.001')
        self.assertTrue(os.path.isdir(os.path.join(root, 'STREAM')))
        self.assertEqual(self.dump(opened)["seconds"], manifest["seconds"])

    def test_dvr_info(self):
        root = os.path.join(self.dir, 'i')
        generate(root, {"dvrinfo": {"NAME": "Front Gate", "IP": "10.0.0.7", "CAM15": "Yard", "CAM00": "@@@"}}, 20)
        day = root + '/20240315/'
        unhex = lambda h: '' if h == '-' else bytes.fromhex(h).decode()
        name, ip, cam = map(unhex, self.tool('ds_info', day, '15').split())
        self.assertEqual((name, ip, cam), ("Front Gate", "10.0.0.7", "Yard"))
        self.assertEqual(unhex(self.tool('ds_info', day, '0').split()[2]), "CAM-01", '"@@@" is empty')
        self.assertEqual(unhex(self.tool('ds_info', day, '3').split()[2]), "CAM-04")
        self.assertEqual(self.tool('ds_info', self.dir + '/none/', '0'), '- - ' + 'CAM-01'.encode().hex())


class BadInput(Case):
    def refusal(self, path):
        folder, name = os.path.split(path)
        return self.tool('ds_dump', folder + '/', name)

    def test_clear_refusals(self):
        opened, _ = generate(os.path.join(self.dir, 'b'), {}, 20)
        with open(opened, 'rb') as f:
            index = f.read()
        cases = [
            ("truncated to 300 bytes", index[:300], "truncated"),
            ("truncated to 520 bytes", index[:520], "outside"),
            ("header[8] below 512", index[:8] + struct.pack('<I', 100) + index[12:], "outside"),
            ("header[8] past the end", index[:8] + struct.pack('<I', len(index) + 16) + index[12:], "outside"),
        ]
        f1, _ = generate(os.path.join(self.dir, 'b1'), {"class": 1}, 20)
        with open(f1, 'rb') as f:
            index1 = f.read()
        cases += [("format 1 header[8] below 224", index1[:8] + struct.pack('<I', 100) + index1[12:], "outside"),
                  ("format 1 truncated", index1[:200], "truncated")]
        for title, data, why in cases:
            with self.subTest(title):
                path = os.path.join(self.dir, 'bad', 'intra_idx.001')
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'wb') as f:
                    f.write(data)
                got = self.refusal(path)
                self.assertTrue(got.startswith('refused'), got)
                self.assertIn(why, got)

    def test_day_lst_of_letters_opens_nothing(self):
        root = os.path.join(self.dir, 'l')
        generate(root, {"hd": True}, 20)
        for text in (b'ABCDEFGH', b'2024', b'../../etc'):
            with open(os.path.join(root, 'day.lst'), 'wb') as f:
                f.write(text)
            got = self.tool('ds_name', root + '/stream/', 'stream_000.001_hd')
            self.assertTrue(got.startswith('refused'), got)

    def test_entries_of_16_mb_are_frame_state_2(self):
        opened, manifest = generate(os.path.join(self.dir, 'e'), {}, 20)
        stream_file = os.path.join(self.dir, 'e', 'stream', 'stream_000.001')
        with open(stream_file, 'r+b') as f:
            data = bytearray(f.read())
            # The first second's block: entry 1 claims 16 MB through w1 and w2, entry 2 a far offset.
            block = manifest["seconds"][0]["frames"][0][0] - 13440
            struct.pack_into('<I', data, block + 56 + 4, (0x7FFFFF << 9))
            struct.pack_into('<I', data, block + 56 + 8, 0x7FFFFF)
            struct.pack_into('<II', data, block + 112 + 20, 0xFFFFFFF0, 0x7FFFFFFF)
            f.seek(0)
            f.write(data)
        got = self.dump(opened)
        self.assertEqual(got["refused"][:2], [[manifest["first"], 1], [manifest["first"], 2]])

    def test_random_index_and_entry_bytes(self):
        # The reader runs under AddressSanitizer in the sanitizer build; here
        # every answer must be a refusal or a dump, never a crash.
        rnd = random.Random(80)
        opened, manifest = generate(os.path.join(self.dir, 'z'), {}, 20)
        stream_file = os.path.join(self.dir, 'z', 'stream', 'stream_000.001')
        with open(opened, 'rb') as f:
            index = bytearray(f.read())
        with open(stream_file, 'rb') as f:
            disk = bytearray(f.read())
        for n in range(40):
            i, d = bytearray(index), bytearray(disk)
            for _ in range(8):
                at = rnd.randrange(len(i))
                i[at] = rnd.randrange(256)
            struct.pack_into('<I', i, 8, rnd.choice([0, 1, 511, 512, 528, rnd.randrange(1 << 32)]))
            for _ in range(64):
                at = 4096 + rnd.randrange(min(len(d) - 4096, 13440))
                d[at] = rnd.randrange(256)
            with open(opened, 'wb') as f:
                f.write(i[:rnd.choice([len(i), len(i) - 7, 600, 512])])
            with open(stream_file, 'wb') as f:
                f.write(d)
            got = self.refusal(opened)
            self.assertTrue(got.startswith('refused') or got.startswith('{'), got)


if __name__ == '__main__':
    unittest.main()
