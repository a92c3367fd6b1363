"""H.264 access units (libx264, no B frames) shaped into the recorders' own
frame layout for entry-block data sets.

A recorder frame:
  bytes 0-11   SEI prefix 00 00 01 06, byte 4 the kind (0x01), byte 7 the
               flags (0x02: one frame), bytes 9-11 the length in 4-byte
               words ((b9 & 0x7F) << 16 | b10 << 8 | b11); form B as
               written, form A with the bytes of every 32-bit word of the
               whole frame reversed (its first word read little-endian is
               0x106)
  bytes 12-19  zero
  bytes 20-    the access unit with 3-byte start codes: SPS and PPS before a
               key frame, zero bytes so that the slice's start code
               00 00 01 65 (key) / 00 00 01 41 lies on a 32-bit word between
               bytes 20 and 52, then the slice; zero bytes to a whole word

A decoder of these frames renumbers the 32-bit word W that follows the
slice's start code (read little-endian) so that it sees an unbroken
numbering whatever frames it skips:
  IDR slice     W &= 0xFF1F84FF when bit 10 is set, else W &= 0xFF0787FF
  other slice   W = (W & 0xFFFF00FE) | c << 9 | (c & 7) << 13 | c >> 3,
                c counting the frames since the key frame, modulo 16
Read as bits of the slice header, that needs: slice_type 5 (P) or 7 (I),
pic_parameter_set_id 0, a 4-bit frame_num right behind it (stream bit 7 of
a P slice, bit 9 of an IDR slice), idr_pic_id 0 or 1, picture order type 0
with a 4-bit pic_order_cnt_lsb right behind, and then a zero bit
(num_ref_idx_active_override_flag of a P slice, no_output_of_prior_pics_flag
of an IDR slice). libx264 writes picture order type 2 and a frame_num as
long as its key interval needs, so the SPS gets log2_max_frame_num 4,
picture order type 0 with log2_max_pic_order_cnt_lsb 4 and no VUI (it would
push the slice past byte 52), and every slice header gets frame_num =
pic_order_cnt_lsb = the frames since the key frame modulo 16, idr_pic_id =
the key frames so far modulo 2; the rest of the header and the slice data
are kept bit for bit (after CABAC's alignment, byte for byte). Streams with
several reference frames (a slice overriding num_ref_idx_active) are refused:
libx264 with ref=1 writes none.
"""

import struct

PREFIX = 20


def _starts(data):
    out, i = [], 0
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            return out
        out.append(j + 3)
        i = j + 3


def nal_units(au):
    """The NAL units of an Annex B access unit, without start codes."""
    starts = _starts(au)
    units = []
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(au)
        units.append(au[s:end].rstrip(b"\x00") if k + 1 < len(starts) else au[s:end])
    return units


def unescape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x == 3:
            zeros = 0
            continue
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)


def escape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x <= 3:
            out.append(3)
            zeros = 0
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)


class Bits:
    def __init__(self, data):
        self.s = "".join("{:08b}".format(x) for x in data)
        self.p = 0

    def u(self, n):
        v = int(self.s[self.p:self.p + n], 2) if n else 0
        self.p += n
        return v

    def ue(self):
        z = 0
        while self.s[self.p] == "0":
            z += 1
            self.p += 1
        self.p += 1
        return (1 << z) - 1 + self.u(z)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def content_end(self):
        return self.s.rstrip("0").rfind("1") if "1" in self.s else 0


def ue(v):
    x = v + 1
    return "0" * (x.bit_length() - 1) + format(x, "b")


def u(v, n):
    return format(v, "0%db" % n) if n else ""


def to_rbsp(bits):
    """The bits with the stop bit and zero alignment, as bytes."""
    bits += "1"
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


HIGH_PROFILES = (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135)


class Layout:
    """The parameter sets of one stream, and the counters of the rewrite."""

    def __init__(self):
        self.sps = None
        self.pps = None
        self.frames_since_key = 0
        self.keys = 0

    def _sps(self, rbsp):
        b = Bits(rbsp)
        profile = b.u(8)
        b.u(16)
        b.ue()
        info = {"chroma": 1}
        if profile in HIGH_PROFILES:
            info["chroma"] = b.ue()
            if info["chroma"] == 3:
                b.u(1)
            b.ue()
            b.ue()
            b.u(1)
            if b.u(1):
                raise ValueError("SPS with scaling matrices")
        at_frame_num = b.p
        info["log2_frame_num"] = b.ue() + 4
        info["poc_type"] = b.ue()
        if info["poc_type"] == 0:
            info["log2_poc"] = b.ue() + 4
        elif info["poc_type"] == 1:
            raise ValueError("picture order type 1")
        after_poc = b.p
        b.ue()              # max_num_ref_frames
        b.u(1)
        b.ue()
        b.ue()
        if not b.u(1):
            raise ValueError("interlaced SPS")
        b.u(1)              # direct_8x8_inference_flag
        if b.u(1):
            for _ in range(4):
                b.ue()
        vui_at = b.p
        self.sps = info
        # frame_num and picture order of 4 bits, no VUI.
        bits = b.s[:at_frame_num] + ue(0) + ue(0) + ue(0) + b.s[after_poc:vui_at] + "0"
        return to_rbsp(bits)

    def _pps(self, rbsp):
        b = Bits(rbsp)
        info = {"id": b.ue()}
        b.ue()
        info["cabac"] = b.u(1)
        info["bottom_poc"] = b.u(1)
        if b.ue():
            raise ValueError("slice groups")
        info["refs"] = b.ue() + 1
        b.ue()
        info["weighted"] = b.u(1)
        b.u(2)
        b.se()
        b.se()
        b.se()
        info["deblock"] = b.u(1)
        b.u(1)
        info["redundant"] = b.u(1)
        if info["id"] != 0 or info["bottom_poc"] or info["redundant"]:
            raise ValueError("PPS the renumbering cannot take")
        self.pps = info
        return rbsp

    def _slice(self, header, rbsp):
        sps, pps = self.sps, self.pps
        idr = (header & 0x1F) == 5
        ref_idc = header >> 5 & 3
        if not ref_idc:
            raise ValueError("a slice no frame refers to")
        b = Bits(rbsp)
        first_mb = b.ue()
        slice_type = b.ue()
        pps_id = b.ue()
        if first_mb != 0 or slice_type not in (5, 7) or pps_id != 0:
            raise ValueError("slice the renumbering cannot take")
        b.u(sps["log2_frame_num"])
        if idr:
            b.ue()
        if sps["poc_type"] == 0:
            b.u(sps["log2_poc"])
        mark = b.p
        p_slice = slice_type % 5 == 0
        if p_slice:
            if b.u(1):
                raise ValueError("slice with its own reference count (use ref=1)")
            if b.u(1):
                while True:
                    idc = b.ue()
                    if idc == 3:
                        break
                    b.ue()
        if pps["weighted"] and p_slice:
            b.ue()
            if sps["chroma"]:
                b.ue()
            for _ in range(pps["refs"]):
                if b.u(1):
                    b.se()
                    b.se()
                if sps["chroma"] and b.u(1):
                    for _ in range(4):
                        b.se()
        if ref_idc:
            if idr:
                if b.u(1):
                    raise ValueError("no_output_of_prior_pics_flag set")
                b.u(1)
            elif b.u(1):
                while True:
                    op = b.ue()
                    if op == 0:
                        break
                    if op in (1, 3):
                        b.ue()
                    if op == 2:
                        b.ue()
                    if op in (3, 6):
                        b.ue()
                    if op == 4:
                        b.ue()
        if pps["cabac"] and not slice_type % 5 == 2:
            b.ue()
        b.se()
        if pps["deblock"]:
            if b.ue() != 1:
                b.se()
                b.se()
        end = b.p
        if idr:
            c = 0
            idr_id = self.keys % 2
            self.keys += 1
        else:
            self.frames_since_key = (self.frames_since_key + 1) % 16
            c = self.frames_since_key
        if idr:
            self.frames_since_key = 0
        bits = ue(first_mb) + ue(slice_type) + ue(pps_id) + u(c, 4) + (ue(idr_id) if idr else "") + u(c, 4)
        bits += b.s[mark:end]
        if pps["cabac"]:
            bits += "1" * (-len(bits) % 8)
            data_at = (end + 7) // 8
            tail = rbsp[data_at:]
            return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)) + tail
        return to_rbsp(bits + b.s[end:b.content_end()])

    def rewrite(self, au):
        """The access unit's SPS, PPS and slice, rewritten, as (nal header,
        rbsp) pairs; delimiters and SEI are left out."""
        out = []
        for nal in nal_units(au):
            if not nal:
                continue
            t = nal[0] & 0x1F
            rbsp = unescape(nal[1:])
            if t == 7:
                out.append((0x67, self._sps(rbsp)))
            elif t == 8:
                out.append((0x68, self._pps(rbsp)))
            elif t in (1, 5):
                if self.sps is None or self.pps is None:
                    raise ValueError("slice before its parameter sets")
                new = self._slice(nal[0], rbsp)
                out.append((0x65 if t == 5 else 0x41, new))
        return out

    def frame(self, au, form="B"):
        """One recorder frame of the access unit, in form A or B."""
        body = bytearray()
        units = self.rewrite(au)
        for n, (head, rbsp) in enumerate(units):
            if head in (0x65, 0x41):
                # The slice's start code on a whole word.
                body += bytes(-(PREFIX + len(body)) % 4)
            body += b"\x00\x00\x01" + bytes([head]) + escape(rbsp)
        slice_at = PREFIX + max(body.find(b"\x00\x00\x01\x65"), body.find(b"\x00\x00\x01\x41"))
        if slice_at > 52 or slice_at % 4:
            raise ValueError("slice start code at byte %d" % slice_at)
        frame = bytearray(PREFIX) + body
        frame += bytes(-len(frame) % 4)
        words = len(frame) // 4
        frame[0:12] = bytes([0, 0, 1, 6, 0x01, 0, 0, 0x02, 0, (words >> 16) & 0x7F, (words >> 8) & 0xFF, words & 0xFF])
        if form == "A":
            frame = swap_words(frame)
        return bytes(frame)


def swap_words(b):
    b = bytearray(b)
    for i in range(0, len(b) - 3, 4):
        b[i:i + 4] = b[i:i + 4][::-1]
    return bytes(b)


def payload(frame):
    """The Annex B stream of a recorder frame, its prefix taken off."""
    if struct.unpack_from("<I", frame, 0)[0] == 0x106:
        frame = swap_words(frame)
    at = 24 if frame[20] else PREFIX
    if frame[at:at + 4] != b"\x00\x00\x00\x01":
        return b"\x00" + frame[at:]
    return frame[at:]
