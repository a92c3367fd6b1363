"""The recording store's writers, driven through record_store_tool and read
back with store_reader (this folder), ffmpeg and configparser."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import store_reader as sr

TOOL = os.environ.get('STORE_TOOL', 'record_store_tool')
DATE = 20240617


def sod(t):
    return t // 10000 * 3600 + t // 100 % 100 * 60 + t % 100


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def hexs(s):
    b = s.encode('utf-8') if isinstance(s, str) else s
    return b.hex() if b else '-'


class Tool:
    def __init__(self):
        self.p = subprocess.Popen([TOOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)

    def __call__(self, *words):
        self.p.stdin.write(' '.join(str(w) for w in words) + '\n')
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)
        err = self.p.stderr.read()
        self.p.stderr.close()
        self.p.stdout.close()
        return err


class StoreCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vxstore.')
        self.tool = Tool()
        self.data = os.path.join(self.dir, 'h100005.002')
        self.index = os.path.join(self.dir, 'ih100005.002')
        self.blobs = 0

    def tearDown(self):
        self.log = self.tool.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def blob(self, b):
        self.blobs += 1
        path = os.path.join(self.dir, 'blob%d' % self.blobs)
        with open(path, 'wb') as f:
            f.write(b)
        return path

    def eb_frame(self, path, off, length, time, ftype=2, fps=15, keyflag=0, codec3=0, camera=1, date=DATE):
        return self.tool('eb_frame', date, time, ftype, fps, keyflag, codec3, camera, path, off, length)

    def size(self, path):
        return os.path.getsize(path)


class StartTimes(StoreCase):
    def test_start_at_midnight_writes_no_padding(self):
        b = self.blob(b'\x11' * 100)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 0), 'ok')
        self.assertEqual(self.eb_frame(b, 0, 100, 0, ftype=1), 'written')
        self.assertEqual(self.size(self.index), 512)
        self.assertEqual(self.eb_frame(b, 0, 50, 1), 'written')
        idx = sr.EntryBlockIndex(self.index)
        self.assertEqual(idx.head8, 512)
        self.assertEqual(self.size(self.index), 528)
        rec = idx.record(0)
        self.assertEqual(rec['u64'], 100)          # the block behind the first frame
        self.assertEqual(rec['word12'], 0x80000000)
        with open(self.data, 'rb') as f:
            entries = sr.read_block(f.read(), rec['offset'])
        self.assertEqual([(e.offset, e.length, e.second) for e in entries], [(0, 100, 0)])

    def test_start_at_one_second_writes_an_empty_record_at_slot_0(self):
        b = self.blob(b'\x22' * 80)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 1), 'ok')
        self.assertEqual(self.size(self.index), 512)
        self.assertEqual(self.eb_frame(b, 0, 80, 1, ftype=1), 'written')
        idx = sr.EntryBlockIndex(self.index)
        self.assertEqual(idx.head8, 512 + 16)
        self.assertEqual(idx.slots, 1)
        self.assertEqual(idx.record(0), {'u64': 0, 'offset': 0, 'word12': 0x80000000})

    def test_a_gap_of_seconds_gets_zero_records(self):
        b = self.blob(bytes(range(256)) * 4)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 100005), 'ok')
        s = sod(100005)
        self.assertEqual(self.size(self.index), 512 + 16 * (s - 1))
        self.assertEqual(self.eb_frame(b, 0, 300, 100005, ftype=1), 'written')
        self.assertEqual(self.eb_frame(b, 300, 200, 100005), 'written')
        self.assertEqual(self.eb_frame(b, 500, 100, 100009, ftype=1), 'written')
        idx = sr.EntryBlockIndex(self.index)
        self.assertEqual(idx.slots, 36009)   # ends behind the record of 36,008
        first = idx.record(36005)
        self.assertEqual(first['u64'], 500)  # behind the two frames of 10:00:05
        self.assertEqual(first['offset'], 500)
        for slot in (36006, 36007, 36008):
            self.assertEqual(idx.record(slot), {'u64': 0, 'offset': 0, 'word12': 0})
        for slot in range(36004):
            self.assertEqual(idx.record(slot)['u64'], 0)
        self.assertEqual(idx.record(36004), {'u64': 0, 'offset': 0, 'word12': 0x80000000})
        self.assertEqual(self.eb_frame(b, 600, 100, 100010), 'written')
        idx = sr.EntryBlockIndex(self.index)
        self.assertEqual(idx.slots, 36010)
        rec = idx.record(36009)
        self.assertEqual(rec['u64'], 500 + 2 * 56 + 100)
        with open(self.data, 'rb') as f:
            data = f.read()
        entries = sr.read_block(data, rec['offset'])
        self.assertEqual([(e.second, e.offset, e.length) for e in entries], [(36009, 612, 100)])
        self.assertEqual(idx.first_second, 36005)


class Headers(StoreCase):
    def test_word0_by_model_code(self):
        for model, word in ((17, 0x33000003), (19, 0x43000003), (0, 0x23000003), (5, 0x23000003),
                            (21, 0x23000003)):
            with self.subTest(model=model):
                self.assertEqual(self.tool('eb_create', self.data, self.index, model, DATE, 120000), 'ok')
                idx = sr.EntryBlockIndex(self.index)
                self.assertEqual(idx.word0, word)
                both = word >> 28 & 3 == 3
                self.assertEqual(both, model == 17)
                self.assertEqual(idx.head8, 512 + 16 * sod(120000))
                self.assertEqual((idx.word1, idx.hour_mask, idx.word5), (0, 0, 0))
                self.assertEqual(idx.minute_masks, [0] * 24)
                self.assertEqual(idx.second_masks, [0] * 24)
                self.tool('eb_finish')

    def test_minute_masks_and_every_field(self):
        b = self.blob(bytes((i * 7) & 0xFF for i in range(5000)))
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 103100), 'ok')
        self.assertEqual(self.eb_frame(b, 0, 1000, 103100, ftype=1, fps=30, keyflag=1, camera=5), 'written')
        self.assertEqual(self.eb_frame(b, 1000, 400, 103100, ftype=2, fps=30, keyflag=0, camera=5), 'written')
        self.assertEqual(self.eb_frame(b, 1400, 600, 104500, ftype=2, fps=7, codec3=1, camera=31), 'written')
        self.assertEqual(self.tool('eb_finish'), 'ok')
        idx, data, seconds = sr.walk_entry_block(self.data, self.index)
        mask = idx.minute_masks[10]
        self.assertEqual(mask & 0xFFFFFFFF, 1 << 31)
        self.assertEqual(mask >> 32, 1 << 13)
        self.assertEqual(idx.hour_mask, 1 << 10)
        self.assertEqual(idx.present_minutes(), [(10, 31), (10, 45)])
        self.assertEqual([s for s, _ in seconds], [sod(103100), sod(104500)])
        key, other = seconds[0][1]
        third, = seconds[1][1]
        for e, mark, cam, length, ftype, fps, off, koff, klen, kflag, sec in (
                (key, 511, 5, 1000, 1, 30, 0, 0, 1000, 1, sod(103100)),
                (other, 511, 5, 400, 2, 30, 1000, 0, 1000, 0, sod(103100)),
                (third, 497, 31, 600, 2, 7, 1000 + 400 + 2 * 56, 0, 1000, 0, sod(104500))):
            with self.subTest(offset=off):
                self.assertEqual(e.mark, mark)
                self.assertEqual(e.camera, cam)
                self.assertEqual(e.bits5_8, 0)
                self.assertEqual(e.length, length)
                self.assertEqual(e.w[2], 0)
                self.assertEqual(e.w[3], 0)
                self.assertEqual(e.frame_type, ftype)
                self.assertEqual(e.w[4] & ~0xFE, 0)
                self.assertEqual(e.fps, fps)
                self.assertEqual(e.offset, off)
                self.assertEqual(e.key_offset, koff)
                self.assertEqual(e.key_length, klen)
                self.assertEqual(e.key_flag, kflag)
                self.assertEqual(e.w[9] & ~(0xFFFFFF | 1 << 25), 0)
                self.assertEqual(e.w[10], 0)
                self.assertEqual(e.w[11] & 0x3FF, 0)
                self.assertEqual(e.second, sec)
                self.assertEqual(e.date, DATE)
                self.assertEqual(e.w[12] >> 16, 0)
                self.assertEqual(e.w[13], 0)
                src = read(b)
                self.assertEqual(sr.frame_bytes(data, e), src[{0: 0, 1000: 1000}.get(off, 1400):][:length])
        for s, _ in seconds:
            rec = idx.record(s)
            self.assertEqual(rec['u64'], rec['offset'])
            self.assertEqual(rec['word12'], 0x80000000)


def split_access_units(stream):
    """Access units of an Annex B stream made with aud=1: each begins with
    an access unit delimiter (NAL type 9)."""
    starts = []
    i = 0
    while True:
        i = stream.find(b'\x00\x00\x01', i)
        if i < 0:
            break
        nal = stream[i + 3] & 0x1F
        if nal == 9:
            s = i - 1 if i > 0 and stream[i - 1] == 0 else i
            starts.append(s)
        i += 3
    starts.append(len(stream))
    return [stream[a:b] for a, b in zip(starts, starts[1:])]


def is_idr(au):
    i = 0
    while True:
        i = au.find(b'\x00\x00\x01', i)
        if i < 0:
            return False
        if au[i + 3] & 0x1F == 5:
            return True
        i += 3


def framemd5(path):
    out = subprocess.run(['ffmpeg', '-v', 'error', '-f', 'h264', '-i', path, '-f', 'framemd5', '-'],
                         check=True, capture_output=True, text=True).stdout
    return [l for l in out.splitlines() if l and not l.startswith('#')]


def make_h264(folder, frames=60, gop=30, size='704x480'):
    path = os.path.join(folder, 'src.h264')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=%s:rate=15' % size,
                    '-frames:v', str(frames), '-c:v', 'libx264', '-bf', '0', '-g', str(gop),
                    '-x264-params', 'aud=1', '-bsf:v', 'h264_mp4toannexb', '-f', 'h264', path],
                   check=True)
    with open(path, 'rb') as f:
        return path, f.read()


class VideoRoundTrip(StoreCase):
    def test_h264_through_the_entry_blocks_decodes_as_the_source(self):
        src, stream = make_h264(self.dir)
        aus = split_access_units(stream)
        self.assertEqual(len(aus), 60)
        blob = self.blob(stream)
        start = 235956   # the last four seconds of the day
        self.assertEqual(self.tool('eb_create', self.data, self.index, 19, DATE, start), 'ok')
        off = 0
        for n, au in enumerate(aus):
            t = sod(start) + n // 15
            hhmmss = t // 3600 * 10000 + t // 60 % 60 * 100 + t % 60
            key = is_idr(au)
            self.assertEqual(self.eb_frame(blob, off, len(au), hhmmss, ftype=1 if key else 2, keyflag=int(key),
                                           camera=0), 'written')
            off += len(au)
        self.assertEqual(self.tool('eb_finish'), 'ok')

        idx, data, seconds = sr.walk_entry_block(self.data, self.index)
        self.assertEqual([s for s, _ in seconds], [sod(start) + k for k in range(4)])
        self.assertTrue(all(len(es) == 15 for _, es in seconds))
        out = b''
        last_key = None
        for _, entries in seconds:
            for e in entries:
                payload = sr.frame_bytes(data, e)
                if e.is_key:
                    last_key = (e.offset, e.length)
                self.assertEqual((e.key_offset, e.key_length), last_key)
                out += payload
        self.assertEqual(out, stream)
        extracted = os.path.join(self.dir, 'x.h264')
        with open(extracted, 'wb') as f:
            f.write(out)
        self.assertEqual(framemd5(extracted), framemd5(src))
        self.assertEqual(len(framemd5(extracted)), 60)


def frame_record(camera, word12, payload):
    h = bytearray(104)
    for i in range(104):
        h[i] = (i * 13 + 5) & 0xFF
    struct.pack_into('<I', h, 8, 0x30 | camera)
    struct.pack_into('<I', h, 12, word12)
    struct.pack_into('<I', h, 20, len(payload))
    return bytes(h) + payload


class FrameHeaderChain(StoreCase):
    def test_links_records_and_masks(self):
        src, stream = make_h264(self.dir, frames=40, gop=1000)
        aus = split_access_units(stream)
        # seconds 10:59:58 .. 11:00:01, key frames by flag: a second without
        # one, and a second with two.
        keys = {0, 4, 12, 13, 30}
        start = 105958
        recs = []
        for n, au in enumerate(aus):
            t = sod(start) + n // 10
            recs.append((t, n in keys, frame_record(2, 1700000000 + n, au)))
        blob = self.blob(b''.join(r for _, _, r in recs))
        self.assertEqual(self.tool('fh_create', self.data, self.index, DATE), 'ok')
        short = self.blob(b'\x01' * 103)
        self.assertEqual(self.tool('fh_frame', DATE, start, 1, short, 0, 103), 'refused')
        off = 0
        for t, key, r in recs:
            hhmmss = t // 3600 * 10000 + t // 60 % 60 * 100 + t % 60
            self.assertEqual(self.tool('fh_frame', DATE, hhmmss, int(key), blob, off, len(r)), 'written')
            off += len(r)
        self.assertEqual(self.tool('fh_finish'), 'ok')

        data, chain = sr.walk_frame_headers(self.data)
        self.assertEqual(len(chain), len(recs))
        offsets = [h.at for h in chain]
        key_offsets = [offsets[n] for n in sorted(keys)]
        for n, h in enumerate(chain):
            with self.subTest(frame=n):
                t, key, r = recs[n]
                self.assertEqual(h.raw[:36], r[:36])
                self.assertEqual(h.raw[84:92], r[84:92])
                self.assertEqual(data[h.at + 104:h.at + len(r)], r[104:])
                self.assertEqual(h.prev, offsets[n - 1] if n else -1)
                self.assertEqual(h.prev2, h.prev)
                self.assertEqual(h.next2, h.next)
                if n + 1 < len(chain):
                    self.assertEqual(h.next, offsets[n + 1])
                else:
                    self.assertEqual(h.next, -1)
                later = [k for k in key_offsets if k > h.at]
                self.assertEqual(h.next_key, later[0] if later else -1)
                earlier = [k for k in key_offsets if k < h.at]
                self.assertEqual(h.prev_key, earlier[-1] if earlier else -1)
                self.assertEqual(h.time4096, t * 4096)
                self.assertEqual(h.second, t)
                self.assertEqual(h.date, DATE)
        # the payloads decode as the source
        out = os.path.join(self.dir, 'fh.h264')
        with open(out, 'wb') as f:
            f.write(b''.join(data[h.at + 104:h.at + len(recs[n][2])] for n, h in enumerate(chain)))
        self.assertEqual(framemd5(out), framemd5(src))

        idx = sr.FrameHeaderIndex(self.index)
        key_seconds = {}
        for n in sorted(keys):
            key_seconds.setdefault(recs[n][0], n)
        self.assertEqual(idx.word0, 1)
        self.assertEqual(idx.word1, 1700000000)
        self.assertEqual(idx.head8, 224 + 36 * sod(start))
        self.assertEqual(idx.count, max(key_seconds) + 1)
        self.assertEqual(idx.hour_mask, 1 << 10 | 1 << 11)
        self.assertEqual(idx.minute_masks[10], 1 << 59)
        self.assertEqual(idx.minute_masks[11], 1 << 0)
        self.assertTrue(all(m == 0 for h, m in enumerate(idx.minute_masks) if h not in (10, 11)))
        for s in range(idx.count):
            rec = idx.record(s)
            if s in key_seconds:
                n = key_seconds[s]
                self.assertEqual(rec['bit0'], 1, s)
                self.assertEqual(rec['bits1_6'], 0)
                self.assertEqual(rec['word4'], 1700000000 + n)
                self.assertEqual(rec['zeros'], bytes(12))
                self.assertEqual(rec['offset'], offsets[n])
            else:
                self.assertEqual(rec['raw'], bytes(36), s)

    def test_first_key_frame_at_second_0_sets_head8_to_0(self):
        r = self.blob(frame_record(0, 7, b'\x00\x00\x01\x65' + b'\x88' * 20))
        self.assertEqual(self.tool('fh_create', self.data, self.index, DATE), 'ok')
        self.assertEqual(self.tool('fh_frame', DATE, 0, 1, r, 0, 128), 'written')
        idx = sr.FrameHeaderIndex(self.index)
        self.assertEqual((idx.head8, idx.count, idx.hour_mask, idx.minute_masks[0]), (0, 1, 1, 1))
        self.assertEqual(idx.record(0)['offset'], 0)


def expected_blocks(frame, model, flag, cams):
    """(file kind, camera number, bytes) per block, computed here from the
    layout of the recorder's backup audio frames."""
    b = bytearray(frame)
    n = len(b)
    if model == 19:
        kind, first, step, size = 2, 4, 324, 320
        ks = [k for k in range(1, 17) if k < n // 324]
    elif n == 8212:
        if b[:4] == b'\x06\x01\x00\x00':
            for i in range(0, n - n % 4, 4):
                b[i:i + 4] = b[i:i + 4][::-1]
        for i in range(16, n):
            b[i] = (b[i] - 128) % 256
        kind, first, step, size = 0, 16, 512, 512
        ks = range(1, 17)
    else:
        if b[:4] == b'\x00\x00\x01\x06':
            for i in range(0, n - n % 4, 4):
                b[i:i + 4] = b[i:i + 4][::-1]
        kind, first, step, size = (0 if flag == 1 else 1), 28, 1024, 1024
        ks = range(1, 17)
    out = []
    for k in ks:
        at = first + step * (k - 1)
        if at + size > n:
            break
        ccc = cams[k - 1] + 1
        if 1 <= ccc <= 16:
            out.append((kind, ccc, bytes(b[at:at + size])))
    return out


class BackupAudio(StoreCase):
    def test_blocks_land_in_their_files(self):
        ident = list(range(16)) + [0]
        odd = [0, -1, 16, 3, 15, 20, 2, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12]

        def frame(n, head):
            return head + bytes((i * 31 + 7) & 0xFF for i in range(4, n + 4))[:n - len(head)]

        cases = [
            ('8212 swapped', frame(8212, b'\x06\x01\x00\x00'), 0, 0, ident),
            ('8212 plain', frame(8212, b'\x07\x01\x00\x00'), 0, 0, ident),
            ('1024 blocks', frame(16416, b'\x01\x02\x03\x04'), 0, 0, ident),
            ('1024 blocks swapped', frame(16416, b'\x00\x00\x01\x06'), 0, 0, ident),
            ('1024 blocks under a0', frame(16416, b'\x00\x00\x01\x06'), 7, 1, ident),
            ('model 19', frame(324 * 17, b'\x06\x01\x00\x00'), 19, 0, ident),
            ('model 19 short', frame(324 * 5 + 10, b'\x00\x00\x01\x06'), 19, 0, ident),
            ('cameras outside 1-16', frame(8212, b'\x06\x01\x00\x00'), 0, 0, odd),
            ('short frame', frame(28 + 1024 * 3 + 5, b'\x00'), 0, 0, ident),
        ]
        for name, fr, model, flag, cams in cases:
            with self.subTest(name):
                folder = os.path.join(self.dir, name.replace(' ', '_')) + os.sep
                os.mkdir(folder)
                b = self.blob(fr)
                for _ in range(2):   # appended per frame
                    self.assertEqual(self.tool('audio', folder, 9, 7, model, flag, ','.join(map(str, cams)),
                                               b, 0, len(fr)), 'ok')
                want = {}
                for kind, ccc, data in expected_blocks(fr, model, flag, cams):
                    want.setdefault('a%d%02d%02d00.%03d' % (kind, 9, 7, ccc), b'')
                    want['a%d%02d%02d00.%03d' % (kind, 9, 7, ccc)] += data
                want = {k: v * 2 for k, v in want.items()}
                got = {}
                for f in os.listdir(folder):
                    with open(os.path.join(folder, f), 'rb') as fh:
                        got[f] = fh.read()
                self.assertEqual(sorted(got), sorted(want))
                self.assertEqual(got, want)
                if name == '8212 swapped':
                    # the first block, by hand: swapped words, then -128
                    first = bytearray(fr[16:16 + 512])
                    for i in range(0, 512, 4):
                        first[i:i + 4] = first[i:i + 4][::-1]
                    self.assertEqual(got['a00907' + '00.001'][:512], bytes((x - 128) % 256 for x in first))


class LiveAudio(StoreCase):
    def test_class_3_file_begins_with_a_zero_second_per_second_late(self):
        path = os.path.join(self.dir, 'a3100005.001')
        b = self.blob(b'\x55' * 640)
        self.assertEqual(self.tool('live_audio', path, 5, b, 0, 640), 'ok')
        self.assertEqual(self.tool('live_audio', path, 9, b, 0, 320), 'ok')
        with open(path, 'rb') as f:
            got = f.read()
        self.assertEqual(got, bytes(80000) + b'\x55' * 960)


class DvrInfo(StoreCase):
    def test_reads_back_with_configparser(self):
        folder = self.dir + os.sep
        names = ['Gate', 'Front\nDoor', 'x\r\n[EVIL]\r\nNAME=bad', '', 'Kamera \u00fc']
        self.assertEqual(self.tool('dvrinfo', folder, hexs('Site A'), hexs('10.0.0.7'),
                                   *[hexs(n) for n in names]), 'ok')
        cp = sr.read_dvr_info_keys(os.path.join(self.dir, 'DvrInfo.ini'))
        self.assertEqual(cp.sections(), ['DVR_INFO'])
        sec = cp['DVR_INFO']
        self.assertEqual(list(sec.keys()), ['NAME', 'IP', 'CAM00', 'CAM01', 'CAM02', 'CAM03', 'CAM04'])
        self.assertEqual(sec['NAME'], 'Site A')
        self.assertEqual(sec['IP'], '10.0.0.7')
        self.assertEqual(sec['CAM00'], 'Gate')
        self.assertEqual(sec['CAM01'], 'FrontDoor')
        self.assertEqual(sec['CAM02'], 'x[EVIL]NAME=bad')
        self.assertEqual(sec['CAM03'], '')
        self.assertEqual(sec['CAM04'].encode('latin-1').decode('utf-8'), 'Kamera \u00fc')
        # a second run rewrites the values in place
        self.assertEqual(self.tool('dvrinfo', folder, hexs('Site B'), hexs('10.0.0.8'), hexs('Yard')), 'ok')
        cp = sr.read_dvr_info_keys(os.path.join(self.dir, 'DvrInfo.ini'))
        self.assertEqual((cp['DVR_INFO']['NAME'], cp['DVR_INFO']['CAM00']), ('Site B', 'Yard'))


class Mends(StoreCase):
    def test_45_frames_in_one_second_keep_40_and_the_next_second_is_found(self):
        b = self.blob(bytes(range(256)) * 8)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 120000), 'ok')
        answers = [self.eb_frame(b, n, 10, 120000, ftype=1 if n == 0 else 2) for n in range(45)]
        self.assertEqual(answers, ['written'] * 40 + ['dropped'] * 5)
        self.assertEqual(self.eb_frame(b, 100, 33, 120001), 'written')
        self.assertEqual(self.tool('eb_finish'), 'ok')
        idx, data, seconds = sr.walk_entry_block(self.data, self.index)
        self.assertEqual([(s, len(es)) for s, es in seconds], [(sod(120000), 40), (sod(120001), 1)])
        self.assertEqual([e.offset for e in seconds[0][1]], [10 * n for n in range(40)])
        self.assertEqual(sr.frame_bytes(data, seconds[1][1][0]), read(b)[100:133])
        self.assertEqual(self.size(self.data), 400 + 40 * 56 + 33 + 56)
        log = self.tool.close()
        self.tool = Tool()
        self.assertEqual(log.count('more than 40 frames in second %d' % sod(120000)), 1, log)

    def test_recorder_names_stay_inside_the_store(self):
        backup = os.path.join(self.dir, 'store') + os.sep
        for name in ('../x', 'a\\b', '..', 'c:d', '.', ''):
            with self.subTest(name=name):
                for tree in ('live', 'direct'):
                    day = self.tool('folder', backup, tree, hexs(name), DATE)
                    self.assertNotEqual(day, 'fail')
                    native = day.replace('\\', '/')
                    self.assertTrue(os.path.isdir(native), native)
                    self.assertTrue(sr.folder_exists_inside(os.path.join(backup, tree.capitalize()), native))
                    rel = os.path.relpath(native, os.path.join(backup, tree.capitalize()))
                    self.assertEqual(len(rel.split(os.sep)), 2, rel)
        self.assertEqual(sorted(os.listdir(os.path.join(backup, 'Live'))), sorted(['_', '.._x', 'a_b', 'c_d']))
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'x')))

    def test_an_index_that_cannot_be_created_fails_the_write(self):
        os.mkdir(self.index)
        b = self.blob(b'\x00' * 10)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 120000), 'fail')
        self.assertEqual(self.eb_frame(b, 0, 10, 120000, ftype=1), 'failed')
        self.assertTrue(os.path.isdir(self.index))
        os.rmdir(self.index)
        if os.path.exists(self.data):
            os.remove(self.data)
        os.mkdir(self.data)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 120000), 'fail')
        self.assertEqual(self.tool('fh_create', self.data, self.index, DATE), 'fail')

    def test_new_day_and_2_gb_ask_for_new_files(self):
        b = self.blob(b'\x00' * 4000)
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 235959), 'ok')
        self.assertEqual(self.eb_frame(b, 0, 10, 235959, ftype=1), 'written')
        self.assertEqual(self.eb_frame(b, 0, 10, 0, date=DATE + 1), 'restart')
        self.assertEqual(self.tool('eb_finish'), 'ok')
        # A long recording (its data file grown, sparse): a frame that would
        # take the data file past 2^31 - 1 with its blocks asks for new files.
        self.assertEqual(self.tool('eb_create', self.data, self.index, 0, DATE, 120000), 'ok')
        self.assertEqual(self.eb_frame(b, 0, 10, 120000, ftype=1), 'written')
        self.assertEqual(self.tool('eb_grow', 2 ** 31 - 10000), 'ok')
        self.assertEqual(self.eb_frame(b, 0, 4000, 120001, ftype=1), 'written')
        self.assertEqual(self.eb_frame(b, 0, 2000, 120002), 'restart')
        self.assertEqual(self.eb_frame(b, 0, 100, 120002), 'written')
        self.assertEqual(self.tool('eb_finish'), 'ok')
        self.assertLess(self.size(self.data), 2 ** 31)
        idx = sr.EntryBlockIndex(self.index)
        offsets = []
        with open(self.data, 'rb') as f:
            for s in range(idx.slots):
                rec = idx.record(s)
                if rec['u64']:
                    self.assertLess(rec['u64'], 2 ** 31)
                    f.seek(rec['offset'])
                    for e in sr.read_block(f.read(sr.BLOCK_READ), 0):
                        offsets.append(e.offset)
                        self.assertLess(e.offset + e.length, 2 ** 31)
        self.assertEqual(offsets, [0, 2 ** 31 - 10000 + 56, 2 ** 31 - 10000 + 56 + 4000 + 56])


class Names(StoreCase):
    def test_file_names(self):
        got = self.tool('names', 'C:\\S\\Live\\N\\20240617\\', 93005, 3).split()
        self.assertEqual(got, ['C:\\S\\Live\\N\\20240617\\h093005.003', 'C:\\S\\Live\\N\\20240617\\ih093005.003',
                               'C:\\S\\Live\\N\\20240617\\\\a3093005.003', 'C:\\S\\Live\\N\\20240617\\\\ax093005.a',
                               'C:\\S\\Live\\N\\20240617\\a2093000.003'])


if __name__ == '__main__':
    unittest.main()
