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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'dvrsim'))
import h264_layout  # noqa: E402
import recorded_day  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', '..', 'tools', 'dvrsim', 'dataset_disk.py')
_STREAMS = {}


def stream(frames, gop=10, params=None):
    """An ffmpeg libx264 stream without B frames, 10 frames a second."""
    key = (frames, gop, params)
    if key not in _STREAMS:
        d = tempfile.mkdtemp(prefix='vxds_src')
        path = os.path.join(d, 'src.h264')
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=176x144:rate=10',
                        '-frames:v', str(frames), '-c:v', 'libx264', '-bf', '0', '-g', str(gop)] +
                       (['-x264-params', params] if params else []) +
                       ['-bsf:v', 'h264_mp4toannexb', '-f', 'h264', path], check=True)
        _STREAMS[key] = path
    return _STREAMS[key]


def pictures(path):
    """Size and sum of every decoded picture, and what the decoder logged."""
    run = subprocess.run(['ffmpeg', '-v', 'error', '-f', 'h264', '-i', path, '-f', 'framemd5', '-'],
                         capture_output=True, text=True, check=True)
    sums = [l.split(',')[-2:] for l in run.stdout.splitlines() if l and not l.startswith('#')]
    return [(a.strip(), b.strip()) for a, b in sums], run.stderr.strip()


def renumber(frame, counter, continuing=True):
    """What the player's decoder does to a recorder frame before decoding:
    form A unswapped, the word behind the slice's start code renumbered."""
    b = bytearray(frame)
    if struct.unpack_from('<I', b, 0)[0] == 0x106:
        for i in range(0, len(b) - 3, 4):
            b[i:i + 4] = b[i:i + 4][::-1]
    for k in range(5, 14):
        word = struct.unpack_from('<I', b, 4 * k)[0]
        if word in (0x65010000, 0x41010000):
            w = struct.unpack_from('<I', b, 4 * k + 4)[0]
            if word == 0x65010000:
                w &= 0xFF1F84FF if w >> 10 & 1 else 0xFF0787FF
                counter[0] = 0
            else:
                counter[0] = 0 if not continuing else (counter[0] + 1) % 16
                c = counter[0]
                w = (w & 0xFFFF00FE) | c << 9 | (c & 7) << 13 | c >> 3
            struct.pack_into('<I', b, 4 * k + 4, w)
            return bytes(b)
    raise AssertionError('no slice start code in words 5-13')


def strip(frame):
    """The frame's Annex B stream, its 12-byte SEI prefix and padding off."""
    if struct.unpack_from('<I', frame, 0)[0] == 0x106:
        b = bytearray(frame)
        for i in range(0, len(b) - 3, 4):
            b[i:i + 4] = b[i:i + 4][::-1]
        frame = bytes(b)
    assert frame[:4] == b'\x00\x00\x01\x06', frame[:12].hex()
    at = 24 if frame[20] else 20
    return frame[at:] if frame[at:at + 4] == b'\x00\x00\x00\x01' else b'\x00' + frame[at:]


def treated(b):
    """Re-biased by 128 and the bytes of each 4-byte group reversed."""
    b = bytes((x - 128) & 0xFF for x in b)
    return b''.join(b[i:i + 4][::-1] for i in range(0, len(b), 4))


def generate(root, layout, frames=60, gop=10, params=None):
    layout = dict({"class": 2, "day": "20240315", "channel": 0, "fps": 10, "start": "120000"}, **layout)
    layout["stream"] = stream(frames, gop, params)
    layout_file = root + '.json'
    with open(layout_file, 'w') as f:
        json.dump(layout, f)
    out = subprocess.run([sys.executable, GEN, root, layout_file], check=True, capture_output=True, text=True).stdout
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


class RecorderLayout(Case):
    def test_frames_in_the_recorders_layout_decode_as_the_source(self):
        # A key interval beyond 16 frames wraps the numbering; CABAC and CAVLC.
        for n, params in enumerate(['ref=1', 'ref=1:cabac=0']):
            with self.subTest(params):
                root = os.path.join(self.dir, 'h%d' % n)
                opened, manifest = generate(root, {"recorder_h264": "AB", "stride_at": 2}, 60, 40, params)
                source, _ = pictures(stream(60, 40, params))
                out = os.path.join(self.dir, 'h%d.frames' % n)
                got = self.dump(opened, out)
                for key in ("first", "last", "minutes", "seconds"):
                    self.assertEqual(got[key], manifest[key], key)
                with open(out, 'rb') as f:
                    data = f.read()
                frames, at = [], 0
                for sec in got["seconds"]:
                    for _, length in sec["frames"]:
                        frames.append(data[at:at + length])
                        at += length
                self.assertEqual(len(frames), 60)
                for k, f in enumerate(frames):
                    form_a = struct.unpack_from('<I', f, 0)[0] == 0x106
                    self.assertEqual(form_a, k % 2 == 0, k)   # "AB": A first
                    self.assertEqual(len(f) % 4, 0)
                # The frames with the prefix taken off, as the reader gives them.
                plain = os.path.join(self.dir, 'h%d.264' % n)
                with open(plain, 'wb') as f:
                    f.write(b''.join(strip(x) for x in frames))
                sums, log = pictures(plain)
                self.assertEqual(sums, source)
                self.assertEqual(log, '')
                # And renumbered as the player's decoder renumbers them.
                counter = [0]
                renumbered = os.path.join(self.dir, 'h%d.renumbered.264' % n)
                with open(renumbered, 'wb') as f:
                    f.write(b''.join(strip(renumber(x, counter)) for x in frames))
                sums, log = pictures(renumbered)
                self.assertEqual(sums, source)
                self.assertEqual(log, '')

    def test_stock_libx264_breaks_under_the_renumbering(self):
        # Why the generator rewrites: the same masks over libx264's own
        # slice headers do not give the source's pictures.
        src = stream(60, 40, 'ref=1')
        with open(src, 'rb') as f:
            units = recorded_day.access_units(f.read())
        counter = [0]
        out = bytearray()
        for au, _ in units:
            plain = b''.join(b'\x00\x00\x01' + n for n in h264_layout.nal_units(au) if n and n[0] & 0x1F in (1, 5, 7, 8))
            frame = bytearray(20) + plain
            # The slice start code on a word between bytes 20 and 52, when it is.
            try:
                out += strip(renumber(bytes(b'\x00\x00\x01\x06' + frame[4:]), counter))
            except AssertionError:
                out += plain
        path = os.path.join(self.dir, 'stock.264')
        with open(path, 'wb') as f:
            f.write(out)
        run = subprocess.run(['ffmpeg', '-v', 'error', '-f', 'h264', '-i', path, '-f', 'framemd5', '-'],
                             capture_output=True, text=True)
        sums = [tuple(x.strip() for x in l.split(',')[-2:]) for l in run.stdout.splitlines()
                if l and not l.startswith('#')]
        self.assertNotEqual(sums, pictures(src)[0])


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


class RecordAudio(Case):
    def test_companions_of_every_kind(self):
        cases = [("kind 1", {"kind": 1, "channel": 3}, 1),
                 ("kind 2 of four", {"kind": 2, "channel": 2}, 2),
                 ("kind 4 three channels", {"kind": 4, "mask": 0b1011, "channel": 3, "start": 100}, 4),
                 ("kind 4 one channel", {"kind": 4, "mask": 0b0100, "channel": 2}, 4),
                 ("no head", {"kind": 0, "channel": 1}, 0)]
        for n, (title, audio, kind) in enumerate(cases):
            with self.subTest(title):
                root = os.path.join(self.dir, 'ra%d' % n)
                generate(root, {"store": True, "record_audio": dict(audio, seconds=3)}, 10)
                path = os.path.join(root, 'ax120000.a')
                with open(path + '.expect', 'rb') as f:
                    expect = f.read()
                got_kind, _, data = self.tool('ra_seconds', path, audio["channel"], 3).split()
                self.assertEqual(int(got_kind), kind)
                self.assertEqual(bytes.fromhex(data), expect)


class AudioSeconds(Case):
    def second(self, kind, path, reader, s, channel=0, model3=0, codec3=0, index='-'):
        got = self.tool('as_second', kind, path, index, channel, model3, codec3, 0, reader, s).split()
        return None if got == ['none'] else (int(got[0]), got[1] == '1', bytes.fromhex(got[2]) if got[2] != '-' else b'')

    def test_companion_seconds_for_both_readers(self):
        kinds = {"ah": 7, "ah000": 8, "a0": 9, "a1": 16, "a2": 17}
        cases = [("ah", 0, 0x23000003), ("ah", 0, 0x33000003), ("ah000", 0, 0x23000003), ("ah000", 0, 0x33000003),
                 ("ah000", 15, 0x23000003), ("a0", 0, 0), ("a1", 2, 0), ("a2", 5, 0)]
        for n, (audio, channel, word0) in enumerate(cases):
            model3 = int((word0 >> 28 & 3) == 3)
            with self.subTest(audio=audio, channel=channel, model3=model3):
                root = os.path.join(self.dir, 'a%d' % n)
                generate(root, {"store": True, "start": "080000", "audio": audio, "audio_seconds": 3,
                                "channel": channel, "word0": word0}, 10)
                ccc = '%03d' % (channel + 1)
                name = {"ah000": "ah080000.000"}.get(audio, "%s080000.%s" % (audio, ccc))
                path = os.path.join(root, name)
                with open(path + '.expect', 'rb') as f:
                    expect = f.read()
                for reader in ('l', 'p'):
                    # The companions end with their last second, but ah with
                    # half a second more: the player takes no second that ends
                    # at the file's end.
                    end = 3 if reader == 'l' or audio == 'ah' else 2
                    for sec in range(end):
                        got = self.second(kinds[audio], path, reader, sec, channel, model3)
                        self.assertIsNotNone(got, (reader, sec))
                        want = expect[8000 * sec:8000 * (sec + 1)]
                        if audio == 'ah' and model3 and reader == 'p':
                            # The player treats a model-3 ah second as any other.
                            want = treated(want)
                        self.assertEqual(got[2], want, (reader, sec))
                    self.assertIsNone(self.second(kinds[audio], path, reader, end, channel, model3))

    def test_the_audio_channel_of_a_data_set(self):
        for n, audio0 in enumerate([{"layout": 8212, "swap": True}, {"layout": 16416}, {"layout": 5188}]):
            with self.subTest(**audio0):
                root = os.path.join(self.dir, 'c%d' % n)
                opened, manifest = generate(root, {"audio0": dict(audio0, entries=12), "channel": 1}, 30)
                day = os.path.dirname(opened)
                index, data = os.path.join(day, 'intra_idx.000'), os.path.join(root, 'stream', 'stream_000.000')
                with open(index + '.expect', 'rb') as f:
                    expect = f.read()
                per = len(expect) // len(manifest["seconds"])
                seconds = [e["second"] for e in manifest["seconds"]]
                for reader in ('l', 'p'):
                    # The player ends where the index holds no more than the second's record.
                    taken = seconds if reader == 'l' else seconds[:-1]
                    for k, sec in enumerate(taken):
                        codec, _, got = self.second(6, data, reader, sec, channel=1, index=index)
                        self.assertEqual(codec, {8212: 6, 16416: 4}.get(audio0["layout"], 9))
                        self.assertEqual(got, expect[per * k:per * (k + 1)], (reader, sec))
                    self.assertIsNone(self.second(6, data, reader, taken[-1] + 1, channel=1, index=index))

    def test_where_the_player_reads_otherwise(self):
        root = os.path.join(self.dir, 'p')
        generate(root, {"store": True, "start": "080000", "audio": "a1", "audio_seconds": 3}, 10)
        a1 = os.path.join(root, 'a1080000.001')
        # The last second ends exactly at the file's end: the live client plays
        # it, the player does not.
        self.assertEqual(os.path.getsize(a1), 24000)
        self.assertIsNotNone(self.second(16, a1, 'l', 2))
        self.assertIsNone(self.second(16, a1, 'p', 2))
        # A codec-3 source's ah second: the player hands its 16,000 bytes to
        # codec 8 as they are; the live client treats them for codec 6.
        generate(os.path.join(self.dir, 'q'), {"store": True, "start": "080000", "audio": "ah", "audio_seconds": 5}, 10)
        ah = os.path.join(self.dir, 'q', 'ah080000.001')
        with open(ah, 'rb') as f:
            data = f.read()
        codec, halves, got = self.second(7, ah, 'p', 1, codec3=1)
        self.assertEqual((codec, halves, got), (8, False, data[16000:32000]))
        codec, halves, got = self.second(7, ah, 'l', 1, codec3=1)
        self.assertEqual((codec, halves), (6, True))
        self.assertNotEqual(got, data[16000:32000])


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
