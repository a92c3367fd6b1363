#!/usr/bin/env python3
"""Writes an event setup file of 64 random entries (argv[1], seed argv[2])
and prints the tables that configparser reads back from it, one line each:
  entry<TAB>n<TAB>name<TAB>camera<TAB>kind<TAB>dwell<TAB>sound
  hold<TAB>flag
  sound<TAB>k<TAB>name"""
import configparser
import random
import sys

path, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
count = rnd.randint(6, 99)
lines = ["[Event]"]
for n in range(64):
    name = rnd.choice(["None", "Lobby", "Gate %d" % rnd.randint(1, 9), "Yard-%02d" % n])
    lines += [
        "DVR%d=%s" % (n, name),
        "Camera%d=%d" % (n, rnd.randint(0, 15)),
        "Event%d=%d" % (n, rnd.randint(0, 3)),
        "Dwell%d=%d" % (n, rnd.randint(0, 6)),
        "Sound%d=%d" % (n, rnd.randint(0, count - 1)),
    ]
lines.append("Hold=%d" % rnd.randint(0, 1))
lines += ["[Sound]", "Count=%d" % count]
for k in range(count):
    lines.append("index%d=alarm_%02d_%d.wav" % (k, k, rnd.randint(0, 999)))
with open(path, "w", newline="") as f:
    f.write("\r\n".join(lines) + "\r\n")

parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
parser.read(path)
ev, snd = parser["Event"], parser["Sound"]
for n in range(64):
    print("entry\t%d\t%s\t%d\t%d\t%d\t%d" % (
        n, ev["DVR%d" % n], int(ev["Camera%d" % n]), int(ev["Event%d" % n]),
        int(ev["Dwell%d" % n]), int(ev["Sound%d" % n])))
print("hold\t%d" % (0 if ev.get("Hold", "0") == "0" else 1))
for k in range(int(snd["Count"])):
    print("sound\t%d\t%s" % (k, snd["index%d" % k]))
