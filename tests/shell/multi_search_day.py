"""A recorded day of an 8-camera recorder of device class 2 as the multi
search reads it, below a [search] data folder of tools/dvrsim/search.py.

    python3 multi_search_day.py FOLDER FIRMWARE [CHANNELS]

CHANNELS, a comma list, keeps only those of the recorded channels.

Every part lists days (parts 0 and 1 repeat 20240315); part 0 holds the
15th: its record map (k21.bin of 2,880 words from firmware 319 on, else
k12.bin of 960 three-minute words) and the index heads of the recorded
channels (tools/dvrsim/dayset.py's layout). Prints one line per recorded
minute of hour 10: "<channel> <minute> <1 recorded | 2 marked>".
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "dvrsim"))
import dayset  # noqa: E402

PARTS = 8
DAY = "20240315"


def _span(h0, m0, h1, m1):
    return list(range(h0 * 3600 + m0 * 60, h1 * 3600 + m1 * 60 + 60))


# channel: (recorded seconds, minutes of hour 10 in the second mask)
CHANNELS = {
    0: (_span(10, 20, 10, 37), {22, 23, 24}),
    1: (_span(10, 25, 10, 33), set()),
    2: (_span(10, 30, 10, 30), {30}),
    5: (_span(10, 35, 10, 36), set()),
    3: (_span(12, 0, 12, 1), set()),
    4: (_span(12, 10, 12, 10), set()),
    6: (_span(12, 20, 12, 20), set()),
    7: (_span(11, 0, 11, 1), set()),
}


def main(folder, firmware, keep=None):
    channels = {c: v for c, v in CHANNELS.items() if keep is None or c in keep}
    days = {0: "20240314\r\n20240315\r\n", 1: "20240315\n20240210\n"}
    for part in range(PARTS):
        base = os.path.join(folder, "part%d" % part)
        os.makedirs(base, exist_ok=True)
        with open(os.path.join(base, "days.bin"), "w") as f:
            f.write(days.get(part, "20240315\n"))
    day = os.path.join(folder, "part0", DAY)
    os.makedirs(day, exist_ok=True)
    minutes = [0] * 2880
    for ch, (seconds, _) in channels.items():
        for s in seconds:
            minutes[s // 60] |= 1 << ch
    if firmware >= 319:
        with open(os.path.join(day, "k21.bin"), "wb") as f:
            f.write(struct.pack("<2880H", *minutes))
    else:
        words = [minutes[3 * w] | minutes[3 * w + 1] | minutes[3 * w + 2] for w in range(960)]
        with open(os.path.join(day, "k12.bin"), "wb") as f:
            f.write(struct.pack("<960H", *words))
    for ch, (seconds, marked) in channels.items():
        with open(os.path.join(day, "idx%02d.bin" % ch), "wb") as f:
            f.write(dayset.index_file(seconds, marked, ch))
    for ch, (seconds, marked) in sorted(channels.items()):
        shown = set()
        for s in seconds:
            if s // 3600 == 10:
                shown.add(s // 60 % 60)
        if firmware < 319:
            shown = {m for s in shown for m in range(s - s % 3, s - s % 3 + 3)}
        for m in sorted(shown):
            print(ch, m, 2 if m in marked else 1)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]),
         {int(c) for c in sys.argv[3].split(",")} if len(sys.argv) > 3 else None)
