"""A recorder's day list and day maps as its search side serves them
(kinds 9, 11 and 12), written below a [search] data folder.

  part<P>/days.bin             the days, eight digits each, one a line
  part<P>/<day>/k12.bin        record map: 960 uint16 LE, one per 3-minute
                               slot (480 of bank 0, then 480 of bank 1); low
                               byte bit i channel i, high byte channel i + 8
  part<P>/<day>/k11.bin        event map: a 96-byte head and 10-byte records
                               (hour, minute, 0, bank, masks at 4, 6, 8), or
                               with long = true a 104-byte head whose uint32
                               at 96 is A5 A5 55 AA and 20-byte records
                               (hour, minute, 0, bank, masks at 12, 14, 16, 18)

Usage: daymaps.py FOLDER SPEC.json, the spec being
  {"parts": 4, "days": {"20240315": {"record": [[part, slot, mask], ...],
                                     "events": [[part, hour, minute, bank,
                                                 [mask, ...]], ...],
                                     "long": false}}}
A day without maps is listed only. Masks beyond a record's count are an error.
"""

import json
import os
import struct
import sys


def record_map(marks):
    words = [0] * 960
    for slot, mask in marks:
        words[slot] |= mask
    return struct.pack("<960H", *words)


def event_map(events, long_form):
    if long_form:
        head = bytes(96) + b"\xA5\xA5\x55\xAA" + bytes(4)
    else:
        head = bytes(96)
    out = bytearray(head)
    for hour, minute, bank, masks in events:
        count = 4 if long_form else 3
        if len(masks) > count:
            raise ValueError("%d masks in a record of %d" % (len(masks), count))
        masks = list(masks) + [0] * (count - len(masks))
        if long_form:
            out += struct.pack("<BBBB8x4H", hour, minute, 0, bank, *masks)
        else:
            out += struct.pack("<BBBB3H", hour, minute, 0, bank, *masks)
    return bytes(out)


def write(folder, spec):
    parts = int(spec.get("parts", 4))
    days = spec.get("days", {})
    for part in range(parts):
        base = os.path.join(folder, "part%d" % part)
        os.makedirs(base, exist_ok=True)
        with open(os.path.join(base, "days.bin"), "wb") as f:
            f.write("".join("%s\n" % d for d in sorted(days)).encode())
        for day, maps in days.items():
            if not maps:
                continue
            d = os.path.join(base, day)
            os.makedirs(d, exist_ok=True)
            marks = [(s, m) for p, s, m in maps.get("record", []) if p == part]
            with open(os.path.join(d, "k12.bin"), "wb") as f:
                f.write(record_map(marks))
            events = [(h, mi, b, ms) for p, h, mi, b, ms in maps.get("events", []) if p == part]
            with open(os.path.join(d, "k11.bin"), "wb") as f:
                f.write(event_map(events, bool(maps.get("long", False))))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        write(sys.argv[1], json.load(f))
