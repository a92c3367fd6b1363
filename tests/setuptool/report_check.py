"""Checks a settings text report from outside the tool.

report_check.py REPORT EXPECTED IMAGE CHANNELS ROWS NARROW
EXPECTED holds the report's lines before the full-width mapping (UTF-8, one
a line). The report must be UTF-16 with a byte-order mark, CR LF after every
line, no empty line at the end, each non-empty line's NFKC form equal to the
expected line's (the expected line itself where it holds no half-width kana)
and empty lines empty. The zone lines must equal the bits of
the image's motion zones (bit k = row * 22 + column, least significant first).
The lines that need no item list (camera and picture rows, the static
network lines, the DVR name, ID and matrix start, the account rows' name,
mask and channel string, forced deletion, the NTP lines) are rendered here
from the image alone, at the narrow widths (7/12/22) when NARROW is 1, and
must stand in the report. Prints "ok" or what differs.
"""
import sys
import unicodedata

report, expected_path, image_path, channels, rows, narrow = sys.argv[1:7]
channels, rows = int(channels), int(rows)
raw = open(report, 'rb').read()
problems = []
if raw[:2] != b'\xff\xfe':
    problems.append('no byte-order mark')
if raw[-4:] != b'\r\x00\n\x00':
    problems.append('the last line has no CR LF')
with open(report, encoding='utf-16', newline='') as f:
    body = f.read()
lines = body.split('\r\n')
if lines[-1] != '':
    problems.append('text after the last CR LF')
lines = lines[:-1]
if lines and lines[-1] == '':
    problems.append('an empty line at the end')
if any('\n' in l or '\r' in l for l in lines):
    problems.append('a bare CR or LF')
expected = open(expected_path, encoding='utf-8').read().split('\n')[:-1]
if len(lines) != len(expected):
    problems.append('%d lines, expected %d' % (len(lines), len(expected)))
for i, (got, want) in enumerate(zip(lines, expected)):
    if want == '' and got != '':
        problems.append('line %d is not empty' % (i + 1))
    elif unicodedata.normalize('NFKC', got) != unicodedata.normalize('NFKC', want):
        problems.append('line %d: %r != %r' % (i + 1, got, want))
        break

data = open(image_path, 'rb').read()
oracle = []
for c in range(channels):
    start = 4608 + channels + 50 * c
    v = int.from_bytes(data[start:start + 50], 'little')
    for r in range(rows):
        oracle.append('\t\t' + ''.join('o' if v >> (r * 22 + col) & 1 else 'x' for col in range(22)))
zone = [unicodedata.normalize('NFKC', l) for l in lines]
zone = [l for l in zone if len(l) == 24 and l.startswith('\t\t') and set(l[2:]) <= set('ox')]
if zone != oracle:
    problems.append('zone lines differ from the image: %d against %d' % (len(zone), len(oracle)))

ch, val, lab = (7, 12, 22) if narrow == '1' else (10, 15, 25)
C = channels


def pad(t, w):
    return t + ' ' * (w - len(t)) if len(t) < w else t


def text(b):
    return b.replace(b'\0', b'').decode('latin-1')


def be(b):
    return int.from_bytes(b, 'big')


def ip(b):
    return '.'.join(str(x) for x in b)


def setting(label, value):
    return '\t' + pad(label, lab) + value


mine = []
for c in range(C):
    e = data[3 + 16 * c:3 + 16 * c + 16]
    mine.append('\t' + pad('CH %d' % (c + 1), ch) + pad(text(e[0:13]), val) + pad(['OFF', 'ON'][e[15]], val))
    p = data[3 + 24 * C + 8 * c:3 + 24 * C + 8 * c + 6]
    mine.append('\t' + pad('CH %d' % (c + 1), ch) + ''.join(pad(str(x), val) for x in p))
net = data[6656:6656 + 4 * C + 200]
if net[0] == 0:
    mine += [setting('DDNS Link', str(net[28])), setting('IP Address', ip(net[36:40])),
             setting('Subnet Mask', ip(net[40:44])), setting('Gateway', ip(net[44:48]))]
if net[0] != 1:
    mine.append(setting('DNS IP', ip(net[4 * C + 111:4 * C + 115])))
mine.append(setting('DDNS Server Address1', text(net[4 * C + 115:4 * C + 147])))
mine.append(setting('Port', str(be(net[20:24]))))
sys_ = data[6912:6912 + 872]
mine += [setting('DVR Name', text(sys_[0:13])), setting('DVR ID', str(sys_[864])),
         setting('Matrix start', str(sys_[866]) if sys_[866] else 'Def.')]
for i in range(20):
    u = sys_[24 + 38 * i:24 + 38 * i + 38]
    if u[0:10] == b'\0' * 10:
        continue
    mask = be(u[20:24])
    chans = ''.join('o' if mask >> k & 1 else 'x' for k in range(C - 1, -1, -1))
    mine.append('\t' + pad(text(u[0:10]), val) + pad('********', val) + pad(chans, 17))
mine.append('\t' + pad('Forced deletion (days ago)', 30) + (str(sys_[847]) if sys_[847] else 'OFF'))
mine.append(setting('Using NTP', ['OFF', 'ON'][sys_[786 + 8]]))
if sys_[786 + 8] == 1:
    mine.append(setting('NTP server address', text(sys_[786 + 12:786 + 44])))
narrow_lines = [unicodedata.normalize('NFKC', l) for l in lines]
for m in mine:
    if not any(l.startswith(m) for l in narrow_lines):
        problems.append('no line %r' % m)
        break
print('\n'.join(problems) if problems else 'ok')
