#!/usr/bin/env python3
"""Independent references for the web-CGI link's suites (standard library
and ffmpeg only).

  cgi_ref.py sps HEX       the fields of the SPS and PPS in an Annex B text
  cgi_ref.py audio FOLDER  payload.g726 (24 kbit/s G.726 of a tone, from
                           ffmpeg) and bytes.bin: ffmpeg's decode of it with
                           the 8-bit rule applied (high byte, plus 1 when
                           the low byte is above 128 and the high byte is
                           not 0xFF, at most 0x7F), 3,200 bytes per packet
  cgi_ref.py rule IN OUT   the 8-bit rule over the s16le samples of IN
  cgi_ref.py days FOLDER   reply.bin: day-list records made with struct and
                           calendar.timegm; text.txt: the "%08d\\n" list;
                           minutes.txt: "<day> <minute> <mask>" per word set
"""

import calendar
import math
import os
import struct
import subprocess
import sys


class Bits:
    def __init__(self, data):
        # Emulation prevention bytes out.
        out, zeros = bytearray(), 0
        for b in data:
            if zeros >= 2 and b == 3:
                zeros = 0
                continue
            out.append(b)
            zeros = zeros + 1 if b == 0 else 0
        self.data, self.pos = bytes(out), 0

    def u(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | (self.data[self.pos >> 3] >> (7 - (self.pos & 7)) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)


def nal_units(data):
    parts = data.split(b"\x00\x00\x00\x01")
    return [p for p in parts if p]


def sps_fields(nal):
    b = Bits(nal[1:])
    f = {"profile": b.u(8)}
    b.u(8)
    f["level"] = b.u(8)
    f["sps_id"] = b.ue()
    f["log2_max_frame_num"] = b.ue() + 4
    f["poc_type"] = b.ue()
    if f["poc_type"] == 0:
        f["log2_max_poc_lsb"] = b.ue() + 4
    f["num_ref_frames"] = b.ue()
    f["gaps"] = b.u(1)
    w_mbs = b.ue() + 1
    h_units = b.ue() + 1
    f["frame_mbs_only"] = b.u(1)
    if not f["frame_mbs_only"]:
        b.u(1)
    b.u(1)  # direct_8x8_inference
    f["cropping"] = b.u(1)
    crop = [0, 0, 0, 0]
    if f["cropping"]:
        crop = [b.ue() for _ in range(4)]
    f["vui"] = b.u(1)
    f["width"] = w_mbs * 16 - 2 * (crop[0] + crop[1])
    f["height"] = h_units * 16 * (2 - f["frame_mbs_only"]) - 2 * (crop[2] + crop[3])
    return f


def pps_fields(nal):
    b = Bits(nal[1:])
    f = {"pps_id": b.ue(), "sps_id": b.ue(), "cabac": b.u(1), "bottom_field_pic_order": b.u(1)}
    f["slice_groups"] = b.ue() + 1
    f["num_ref_idx_l0"] = b.ue() + 1
    f["num_ref_idx_l1"] = b.ue() + 1
    f["weighted_pred"] = b.u(1)
    f["weighted_bipred"] = b.u(2)
    f["qp"] = 26 + b.se()
    f["qs"] = 26 + b.se()
    f["chroma_qp_offset"] = b.se()
    f["deblocking_control"] = b.u(1)
    f["constrained_intra_pred"] = b.u(1)
    f["redundant_pic_cnt"] = b.u(1)
    return f


def cmd_sps(hex_text):
    data = bytes.fromhex(hex_text)
    out = []
    for nal in nal_units(data):
        t = nal[0] & 0x1F
        fields = sps_fields(nal) if t == 7 else pps_fields(nal) if t == 8 else {}
        out.append(" ".join("%s=%d" % kv for kv in sorted(fields.items())))
    print("\n".join(out))


def ffmpeg(args, data):
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error"] + args, input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def rule(sample):
    hi = sample >> 8
    lo = sample & 0xFF
    if lo > 128 and hi != -1 and hi < 0x7F:
        hi += 1
    return hi & 0xFF


def cmd_audio(folder):
    # Loud, below clipping.
    pcm = b"".join(struct.pack("<h", max(-32768, min(32767, int(30000 * math.sin(2 * math.pi * 300 * i / 8000)))))
                   for i in range(8000 * 2))
    coded = ffmpeg(["-f", "s16le", "-ar", "8000", "-ac", "1", "-i", "pipe:0", "-c:a", "g726le", "-code_size", "3",
                    "-f", "g726le", "pipe:1"], pcm)
    coded = coded[:len(coded) // 1200 * 1200]
    decoded = ffmpeg(["-f", "g726le", "-code_size", "3", "-ar", "8000", "-ac", "1", "-i", "pipe:0",
                      "-f", "s16le", "pipe:1"], coded)
    samples = struct.unpack("<%dh" % (len(decoded) // 2), decoded)
    out = bytearray()
    for k in range(len(coded) // 1200):
        block = samples[k * 3200:(k + 1) * 3200]
        out += bytes(rule(s) for s in block) + bytes(3200 - len(block))
    with open(os.path.join(folder, "payload.g726"), "wb") as f:
        f.write(coded)
    with open(os.path.join(folder, "bytes.bin"), "wb") as f:
        f.write(out)


def cmd_days(folder):
    def t(y, mo, d, h, mi):
        return calendar.timegm((y, mo, d, h, mi, 0))

    NONE = 0xFFFFFFFF
    records = [
        (t(2024, 3, 15, 10, 30), NONE, 0x0003),
        (t(2024, 3, 15, 0, 0), t(2024, 3, 14, 23, 59), 0x0001),   # T2 decides
        (t(2024, 3, 15, 10, 30), NONE, 0x0004),                   # overwrites, not or-ed
        (t(2024, 1, 1, 0, 5), NONE, 0x8000),
        (t(2024, 3, 15, 23, 59), NONE, 0x0010),
        (t(2024, 12, 31, 12, 0), t(2025, 1, 1, 0, 0), 0x00FF),    # the last record
    ]
    days, minutes = [], {}
    reply = bytearray()
    for t1, t2, mask in records:
        reply += struct.pack(">IIII", 0, t1, t2, mask) + bytes(16)
        tm = __import__("time").gmtime(t1 if t2 == NONE else t2)
        day = tm.tm_year * 10000 + tm.tm_mon * 100 + tm.tm_mday
        if day not in days:
            days.append(day)
        minutes[(day, tm.tm_hour * 60 + tm.tm_min)] = mask
    with open(os.path.join(folder, "reply.bin"), "wb") as f:
        f.write(reply)
    with open(os.path.join(folder, "text.txt"), "w") as f:
        f.write("".join("%08d\n" % d for d in days))
    with open(os.path.join(folder, "minutes.txt"), "w") as f:
        for (day, minute), mask in sorted(minutes.items()):
            f.write("%d %d %d\n" % (day, minute, mask))


def cmd_rule(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    with open(dst, "wb") as f:
        f.write(bytes(rule(s) for s in samples))


if __name__ == "__main__":
    {"sps": cmd_sps, "audio": cmd_audio, "days": cmd_days, "rule": cmd_rule}[sys.argv[1]](*sys.argv[2:])
