"""Renders the settings text report of a packed parameter image, apart from the tool.

report_render.py IMAGE MODEL VIDEO LANGID LANGFILE REPORT NARROW

IMAGE is the 8192-byte packed image, MODEL the model code (12..21), VIDEO 0
(NTSC) or 1 (PAL), LANGID the interface language and LANGFILE its language
file ("number=text" lines). REPORT receives the report as the tool writes
it (UTF-16 little-endian with a byte-order mark, CR LF after every line,
full-width forms in Japanese, Korean and Russian); NARROW the same lines
before the full-width mapping, UTF-8, one a line. Everything here comes from
the report's tables: the image layout, the item lists, the option captions
and the widths; the labels are the language file's texts by number, the
English design captions where a label has no number or the file lacks it.
"""
import sys
import unicodedata

image_path, model, video, langid, lang_path, report_path, narrow_path = sys.argv[1:8]
model, video, langid = int(model), int(video), int(langid)
data = open(image_path, 'rb').read()
assert len(data) == 8192

CHANNELS = {12: 4, 13: 4, 14: 8, 15: 16, 16: 4, 17: 8, 18: 16, 19: 4, 20: 8, 21: 16}
C = CHANNELS.get(model, 16)
n = C - 1
# The tool's model names (its own configuration texts).
MODEL_NAMES = {12: 'VX-H404', 13: 'VX-H414', 14: 'VX-H418', 15: 'VX-H416', 16: 'VX-H504 Compact',
               17: 'VX-H508 Compact', 18: 'VX-H516 Compact', 19: 'VX-H604', 20: 'VX-H608', 21: 'VX-H616'}
LANGUAGES = [('ENGLISH', 1033, 'E'), ('KOREAN', 1042, 'K'), ('JAPANESE', 1041, 'J'), ('SPANISH', 1034, 'S'),
             ('GERMAN', 1031, 'G'), ('FRENCH', 1036, 'F'), ('POLISH', 1045, 'P'), ('RUSSIAN', 1049, 'R'),
             ('ITALIAN', 1040, 'I'), ('SLOVAK', 1051, 'L'), ('TURKISH', 1055, 'T'), ('CZECH', 1029, 'C'),
             ('DANISH', 1030, 'D'), ('ESTONIAN', 1061, 'A'), ('NORWEGIAN', 1044, 'N'), ('DUTCH', 1043, 'M'),
             ('CHINESE_CN', 2052, 'B'), ('HUNGARIAN', 1038, 'H')]
row = next((r for r in LANGUAGES if r[1] == langid), None)
wide_lang = row is not None and row[0] in ('JAPANESE', 'KOREAN', 'RUSSIAN')
CH, VAL, WIDE, LAB = (7, 12, 17, 22) if wide_lang else (10, 15, 20, 25)
REV = 4 * CH

texts = {}
for line in open(lang_path, encoding='utf-8'):
    line = line.rstrip('\n')
    key, eq, value = line.partition('=')
    if eq and key.isdigit():
        texts[int(key)] = value


def cap(number, english):
    return texts.get(number, english) if number else english


# ---- item lists and captions -------------------------------------------
# The number goes in with a sign blank: two blanks after "CH" at every number.
def ch_item(c):
    return 'CH  %d' % (c + 1)


CHANNEL_ITEMS = [ch_item(c) for c in range(C)] + ['ALL']
SENSOR_ITEMS = ['Sensor  %d' % (s + 1) for s in range(C)] + ['ALL']
LINK_ITEMS = [ch_item(c) for c in range(C)] + ['NONE']
PTZ = ['NONE', 'PELCO-P', 'PELCO-D', 'SENSORMATIC', 'VICON', 'SUNGJIN', 'SAMSUNG', 'PANASONIC', 'HITRON',
       'SPECO CVC-927PTZ', 'DMP23-H2', 'ELMO', 'LG-MULTIX', 'LILIN', 'CANON VC-C50iR']
BAUD = ['2400', '4800', '9600', '19200', '38400', '57600', '115200']
SEQUENCE = ['2', '4', '5', '8', '10', '15', '30']
if model in (19, 21):
    tail = ['SEQ', 'MUX(1~4)', 'MUX(5~8)', 'MUX(9~12)', 'MUX(13~16)', 'MUX(1~8)', 'MUX(8~16)', 'MUX(1~16)']
elif model == 20:
    tail = ['SEQ', 'MUX(1~4)', 'MUX(5~8)', 'MUX(1~8)']
else:
    tail = ['SEQ']
SPOT = [ch_item(c) for c in range(C)] + tail
QUALITY = ['NORMAL', 'ENHANCED', 'FINE', 'SUPER FINE']
MODES = ['MANUAL', 'CONTINUOUS', 'MOTION', 'SENSOR', 'MOTION+SENSOR', 'CONT.+EVENT', 'SCHEDULE']
POPDOWN = ['CONT.', '5 Secs', '10 Secs', '30 Secs']
RELAY = [str(5 * p) for p in range(13)]
POST_ALARM = ['10', '20', '30', '40', '50', '60']
START_POINT = [' 5 Min ago', '30 Min ago', ' 1 Hour ago', ' 6 Hour ago', '12 Hour ago', '24 Hour ago', 'First']
VGA = ['640 x 480', '800 x 600', '1024 x 768', '1280 x 1024']
NETWORK_TYPES = ['STATIC', 'DHCP', 'PPPoE']
BANDWIDTH = ['Off', '100 Kbps', '200 Kbps', '300 Kbps', '500 Kbps', '1 Mbps', '2 Mbps', '3 Mbps', '5 Mbps', '10 Mbps']
DATE_FORMATS = ['YYYY/MM/DD', 'MM/DD/YYYY', 'DD/MM/YYYY']
TIMEZONES = ('GMT America/Anchorage America/Chicago America/Dawson America/Denver America/Los_Angeles '
             'America/Mexico_City America/New_York America/Sao_Paulo America/Toronto America/Winnipeg Asia/Dubai '
             'Asia/Istanbul Asia/Seoul Asia/Tehran Asia/Tokyo Australia/Darwin Australia/Perth Australia/Sydney '
             'Europe/Amsterdam Europe/Athens Europe/Berlin Europe/Brussels Europe/Copenhagen Europe/Dublin '
             'Europe/Helsinki Europe/London Europe/Madrid Europe/Moscow Europe/Oslo Europe/Paris Europe/Prague '
             'Europe/Rome Europe/Stockholm Europe/Tallinn Europe/Vienna Europe/Warsaw Europe/Zurich '
             'Pacific/Auckland Pacific/Chatham').split() + ['Etc/GMT+%d' % k for k in range(14, 0, -1)] + \
            ['Etc/GMT-%d' % k for k in range(1, 13)] + \
            ('Europe/Kaliningrad Europe/Samara Asia/Yekaterinburg Asia/Omsk Asia/Krasnoyarsk Asia/Irkutsk '
             'Asia/Yakutsk Asia/Vladivostok Asia/Magadan Asia/Kamchatka').split()
assert len(TIMEZONES) == 76
AUX_ACTIVE = ['HIGH', 'LOW']
AUX_FUNCTION = ['UNUSED', 'NET CTRL', 'REC FAIL', 'REC WARNING', 'DISK FULL', 'RECORD STATUS', 'VLOSS CH-ALL'] + \
               ['VLOSS CH-%02d' % (c + 1) for c in range(C)] + ['ALARM CH-ALL'] + \
               ['ALARM CH-%02d' % (c + 1) for c in range(C)]
AUTO_KEY_LOCK = ['OFF', '30 SEC', '1 MIN', '3 MIN', '5 MIN', '10 MIN']
NETWORK_ACCESS = ['Continuous', '1 Minute', '5 Minute', '15 Minute', '30 Minute', '1 Hour']
FTP_IMAGE = ['5', '6', '7', '8', '9', '10']
EMAIL_SEND = ['NO', '30 MIN', '1 HOUR', '2 HOUR', '5 HOUR', '12 HOUR', '24 HOUR', '2 min after event']
FRAME_RATES = [[0, 1, 2, 3, 4, 5, 6, 8, 10, 15, 30], [0, 1, 2, 3, 4, 5, 7, 9, 13, 20, 25]][1 if video == 1 else 0]
OFF_ON = ['OFF', 'ON']
OFF_ON_LOWER = ['Off', 'On']
NO_YES = ['NO', 'YES']
NO_YES_LOWER = ['No', 'Yes']
RESOLUTIONS = ['720 x 288', '360 x 288', '720 x 576'] if video == 1 else ['720 x 240', '360 x 240', '720 x 480']


class Fault(Exception):
    pass


def item(items, v):
    if v >= len(items):
        raise Fault('no item %d of %d' % (v, len(items)))
    return items[v]


option = item


def pad(t, w):
    return t + ' ' * (w - len(t)) if len(t) < w else t


def text(b):
    return b.replace(b'\0', b'').decode('latin-1')


def be(b):
    return int.from_bytes(b, 'big')


def address(b):
    return '.'.join(str(x) for x in b)


MASK = '********'

# ---- the lines --------------------------------------------------------
out = []


def title(x):
    out.append('<< ' + x + ' >>')


def group(x):
    out.append('\t< ' + x + ' >')


def setting(label, value):
    out.append('\t' + pad(label, LAB) + value)


def table(*fields):
    out.append('\t' + ''.join(pad(t, w) for t, w in fields))


def blank():
    out.append('')


def render():
    out.append('<< Model : ' + MODEL_NAMES.get(model, '') + ' >>')
    out.append('<< Video Type : NTSC >>' if video == 0 else '<< Video Type : PAL >>')
    blank()

    # Camera (offset 0).
    cam = data[0:1024]
    title(cap(101, 'Camera Setup'))
    blank()
    table((cap(110, 'Channel'), CH), (cap(111, 'Camera Name'), VAL), (cap(297, 'Covert'), VAL))
    for c in range(C):
        e = cam[3 + 16 * c:3 + 16 * c + 16]
        table(('CH %d' % (c + 1), CH), (text(e[0:13]), VAL), (option(OFF_ON, e[15]), VAL))
    blank()
    group(cap(112, 'PTZ Setup'))
    table((cap(110, 'Channel'), CH), (cap(120, 'Model No.'), VAL), (cap(121, 'PTZ ID'), VAL),
          (cap(122, 'Reverse Control'), REV), (cap(127, 'RS-485 Setting'), VAL))
    table((' ', CH), (' ', VAL), (' ', VAL), (cap(123, 'Pan'), CH), (cap(124, 'Tilt'), CH), (cap(125, 'Zoom'), CH),
          (cap(126, 'Focus'), CH), (cap(128, 'Baud Rate'), VAL))
    for c in range(C):
        p = cam[3 + 16 * C + 8 * c:3 + 16 * C + 8 * c + 8]
        table(('CH %d' % (c + 1), CH), (item(PTZ, p[0]), VAL), (str(p[1]), VAL),
              *[(option(NO_YES, p[k]), CH) for k in (2, 3, 4, 5)], (item(BAUD, p[6]), VAL))
    blank()
    group(cap(113, 'Picture Setting'))
    table((' ', CH), (cap(114, 'Contrast'), VAL), (cap(115, 'Brightness'), VAL), (cap(116, 'Hue'), VAL),
          (cap(117, 'Sharpness'), VAL), (cap(345, 'Vertical Aperture'), VAL), (cap(346, 'Color Gain'), VAL))
    for c in range(C):
        p = cam[3 + 24 * C + 8 * c:3 + 24 * C + 8 * c + 6]
        table(('CH %d' % (c + 1), CH), *[(str(x), VAL) for x in p])
    blank()
    setting('SPOT', item(SPOT, cam[2]))
    setting(cap(119, 'Sequence Time(sec)'), item(SEQUENCE, cam[0]) + ' SEC')
    blank()
    blank()

    # Record (offset 1024).
    rec = data[1024:4608]
    resolution = rec[0]
    title(cap(102, 'Record Setup'))
    blank()
    setting(cap(130, 'Resolution'), option(RESOLUTIONS, resolution))
    setting(cap(329, 'Time Overlay'), option(OFF_ON_LOWER, rec[3]))
    setting(cap(135, 'Audio Record'), option(OFF_ON_LOWER, rec[1]))
    blank()

    def entry(e):
        return rec[4 + 177 * e:4 + 177 * e + 177]

    def rate(v):
        return str(item(FRAME_RATES, v))

    head = [(cap(110, 'Channel'), CH), (cap(131, 'Quality'), VAL), (cap(133, 'Frame Rate(FPS)'), VAL),
            (cap(134, 'Record Mode'), VAL)]
    if resolution > 2:
        raise Fault('resolution')
    if entry(C)[8] == 5:
        table(*head, head[1], head[2])
        for c in range(C):
            e = entry(c)
            table(('CH %d' % (c + 1), CH), (item(QUALITY, e[0]), VAL), (rate(e[1 + resolution]), VAL),
                  (item(MODES, e[8]), VAL), (item(QUALITY, e[4]), VAL), (rate(e[5 + resolution]), VAL))
    else:
        table(*head)
        for c in range(C):
            e = entry(c)
            table(('CH %d' % (c + 1), CH), (item(QUALITY, e[0]), VAL), (rate(e[1 + resolution]), VAL),
                  (item(MODES, e[8]), VAL))
            if e[8] != 6:
                continue
            out.append('\t\t' + '-' * 62 + 'CH - %d' % (c + 1) + '-' * 62)
            out.append('\t\t' + pad(' ', VAL) + ''.join(pad(d, VAL) for d in
                                                         ('SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT')))
            for k in range(24):
                out.append('\t\t' + pad('%02d ~ %02d | ' % (k, k + 1), VAL) +
                           ''.join(pad(item(MODES, e[9 + 24 * d + k]), VAL) for d in range(7)))
            if c < n:
                blank()
                table(*head)
    blank()

    # Event (offset 4608).
    ev = data[4608:6400]
    title(cap(103, 'Event Setup'))
    blank()
    group(cap(145, 'Motion Detection Setting'))
    motion_popup = be(ev[51 * C + 1:51 * C + 3])
    for c in range(C):
        table((cap(110, 'Channel'), CH), (cap(153, 'Sensitivity'), VAL), (cap(300, 'Event Popup'), VAL))
        table(('CH %d' % (c + 1), CH), (str(ev[c]), VAL), (OFF_ON[motion_popup >> c & 1], VAL))
        blank()
        out.append('\t\t------' + cap(154, 'Detection Zone') + '------')
        bits = int.from_bytes(ev[C + 50 * c:C + 50 * c + 50], 'little')
        for r in range(18 if video == 1 else 15):
            out.append('\t\t' + ''.join('o' if bits >> (22 * r + col) & 1 else 'x' for col in range(22)))
        blank()
    setting(cap(299, 'Event Popdown'), item(POPDOWN, ev[51 * C + 3]))
    if n in (7, 15):
        setting(cap(315, 'Matrix Event Popup'), option(OFF_ON, ev[51 * C + 4]))
    blank()
    group(cap(146, 'Sensor Setting'))
    table((cap(170, 'Sensor'), VAL), (cap(155, 'Sensor Type'), VAL), (cap(160, 'Channel Link'), VAL),
          (cap(300, 'Event Popup'), VAL))
    sensor_popup = be(ev[53 * C + 38:53 * C + 40])
    for s in range(C):
        table((SENSOR_ITEMS[s], VAL), (option(['N.O.', 'N.C.'], ev[51 * C + 37 + s]), VAL),
              (item(LINK_ITEMS, ev[52 * C + 38 + s]), VAL), (OFF_ON[sensor_popup >> s & 1], VAL))
    blank()
    setting(cap(299, 'Event Popdown'), item(POPDOWN, ev[53 * C + 40]))
    blank()
    group('Alarm In/Output')
    setting(cap(170, 'Sensor'), cap(147, 'Alarm Output'))
    chosen = ev[53 * C + 72]
    setting(item(SENSOR_ITEMS, chosen), option(OFF_ON, item(ev[53 * C + 73:54 * C + 74], chosen)))
    blank()
    setting(cap(171, 'Motion'), cap(147, 'Alarm Output'))
    chosen = ev[54 * C + 74]
    setting(item(CHANNEL_ITEMS, chosen), option(OFF_ON, item(ev[54 * C + 75:55 * C + 76], chosen)))
    blank()
    setting(cap(305, 'Record Fail'), option(OFF_ON, ev[55 * C + 77]))
    setting(cap(306, 'Record Warning'), option(OFF_ON, ev[55 * C + 78]))
    setting(cap(165, 'Relay Time(sec)'), item(RELAY, ev[55 * C + 76]) + ' SEC')
    setting(cap(148, 'Post Alarm Record(sec)'), item(POST_ALARM, ev[55 * C + 110]) + ' SEC')
    blank()
    ftp = ev[55 * C + 114:55 * C + 216]
    group(cap(149, 'FTP Setting'))
    setting(cap(166, 'FTP Server Address'), text(ev[57 * C + 505:57 * C + 537]))
    setting(cap(167, 'ID'), text(ftp[0:32]))
    setting(cap(168, 'Password'), MASK)
    setting(cap(169, 'Target Path'), text(ftp[48:69]))
    setting(cap(292, 'FTP Length of Image'), item(FTP_IMAGE, ftp[69]))
    setting(cap(327, 'Data Type'), option(['JPEG', 'MPEG'], ftp[70]))
    blank()
    group(cap(150, 'FTP Trigger Setting'))
    chosen = ev[55 * C + 216]
    setting(cap(110, 'Channel'), item(CHANNEL_ITEMS, chosen))
    setting(cap(170, 'Sensor'), option(OFF_ON, item(ev[55 * C + 217:56 * C + 218], chosen)))
    setting(cap(171, 'Motion'), option(OFF_ON, item(ev[56 * C + 218:57 * C + 219], chosen)))
    blank()
    mail = ev[57 * C + 250:57 * C + 501]
    group(cap(291, 'E-Mail Address Setting'))
    out.append('\t' + cap(173, 'Receiver Address'))
    for k in range(4):
        out.append('\t\t%d >> \t' % (k + 1) + text(mail[4 + 32 * k:36 + 32 * k]))
    out.append('\t' + cap(228, 'Sender Address'))
    out.append('\t\t' + text(mail[136:168]))
    blank()
    group(cap(151, 'E-Mail Setting'))
    setting(cap(172, 'Send(Period)'), item(EMAIL_SEND, mail[0]))
    setting(cap(293, 'Prohibition Setting'), option(NO_YES_LOWER, mail[1]))
    out.append('\t\t' + pad(cap(294, 'Start Hour'), LAB) + str(mail[2]))
    out.append('\t\t' + pad(cap(295, 'End Hour'), LAB) + str(mail[3]))
    for k, (number, english) in enumerate([(171, 'Motion'), (170, 'Sensor'), (216, 'Video Loss'),
                                           (343, 'Record Status'), (344, 'System Access')]):
        setting(cap(number, english), option(NO_YES_LOWER, mail[216 + k]))
    setting(cap(174, 'SMTP Server Address'), text(ev[57 * C + 537:57 * C + 569]))
    setting(cap(191, 'Port'), str(be(ev[57 * C + 569:57 * C + 573])))
    setting(cap(229, 'Authentication'), option(NO_YES_LOWER, mail[132]))
    out.append('\t\t' + pad(cap(167, 'ID'), LAB) + text(mail[184:216]))
    out.append('\t\t' + pad(cap(168, 'Password'), LAB) + MASK)
    setting(cap(339, 'SSL'), option(OFF_ON_LOWER, mail[133]))
    setting(cap(340, 'MIME'), option(OFF_ON_LOWER, mail[134]))
    blank()
    blank()

    # Playback (6400) and display (6528).
    pb = data[6400:6408]
    title(cap(104, 'Playback Setup'))
    blank()
    setting(cap(110, 'Channel'), item(CHANNEL_ITEMS, pb[0]))
    setting(cap(175, 'Starting Point'), item(START_POINT, pb[1]))
    if pb[0] != C:
        setting(cap(132, 'Audio'), option(OFF_ON, pb[2]))
    blank()
    dp = data[6528:6535]
    title(cap(105, 'Display Setup'))
    blank()
    setting(cap(111, 'Camera Name'), option(OFF_ON, dp[0]))
    setting(cap(176, 'Time/Date'), option(OFF_ON, dp[1]))
    setting(cap(177, 'HDD Status'), option(OFF_ON, dp[2]))
    setting(cap(178, 'Borders'), option(OFF_ON, dp[3]))
    setting(cap(226, 'VGA Setting'), item(VGA, dp[4]))
    setting(cap(308, 'REC Icon'), option([cap(309, 'RED Only'), cap(310, 'R / G / Y')], dp[5]))
    setting(cap(330, 'Motion Icon'), option(OFF_ON, dp[6]))
    blank()
    blank()

    # Network (6656).
    net = data[6656:6912]
    title(cap(106, 'Network Setup'))
    blank()
    group(cap(230, 'DDNS Setup'))
    setting(cap(188, 'DDNS Server Address1'), text(net[4 * C + 115:4 * C + 147]))
    setting(cap(191, 'Port'), str(be(net[20:24])))
    blank()
    setting(cap(180, 'Network Type'), item(NETWORK_TYPES, net[0]))
    if net[0] == 0:
        setting(cap(231, 'DDNS Link'), str(net[28]))
        setting(cap(191, 'Port'), str(be(net[32:36])))
        setting(cap(182, 'IP Address'), address(net[36:40]))
        setting(cap(183, 'Subnet Mask'), address(net[40:44]))
        setting(cap(184, 'Gateway'), address(net[44:48]))
    elif net[0] == 1:
        setting(cap(191, 'Port'), str(be(net[48:52])))
    else:
        setting(cap(191, 'Port'), str(be(net[52:56])))
        setting(cap(167, 'ID'), text(net[56:88]))
        setting(cap(168, 'Password'), MASK)
    if net[0] != 1:
        setting(cap(189, 'DNS IP'), address(net[4 * C + 111:4 * C + 115]))
    setting(cap(311, 'Jpeg Frame rate'), item(CHANNEL_ITEMS, net[2]))
    out.append('\t\t' + pad(cap(312, 'Frame rate(FPS)'), LAB) + str(item(FRAME_RATES, net[3 + net[2]])))
    blank()
    setting(cap(341, 'Bandwidth Limitation'), item(BANDWIDTH, net[4 * C + 179]))
    blank()

    # System (6912).
    sy = data[6912:6912 + 872]
    title(cap(107, 'System Setup'))
    blank()
    setting(cap(192, 'DVR Name'), text(sy[0:13]))
    setting(cap(313, 'DVR ID'), str(sy[864]))
    setting(cap(314, 'Matrix start'), str(sy[866]) if sy[866] else 'Def.')
    blank()
    group(cap(202, 'User Account'))
    table(('ID', VAL), (cap(201, 'Password'), VAL), (cap(110, 'Channel'), 16), (cap(203, 'PTZ Control'), VAL),
          (cap(204, 'Playback'), VAL), (cap(220, 'Backup'), VAL), (cap(205, 'Network'), VAL),
          (cap(102, 'Record Setup'), VAL), ('Network Access', WIDE))
    for i in range(20):
        u = sy[24 + 38 * i:24 + 38 * i + 38]
        if u[0:10] == b'\0' * 10:
            continue
        mask = be(u[20:24])
        table((text(u[0:10]), VAL), (MASK, VAL), (''.join('o' if mask >> c & 1 else 'x' for c in range(n, -1, -1)), 17),
              (option(OFF_ON, u[24]), VAL), (option(OFF_ON, u[25]), VAL), (option(OFF_ON, u[27]), VAL),
              (option(OFF_ON, u[26]), VAL), (option(OFF_ON, u[28]), VAL), (item(NETWORK_ACCESS, u[29]), WIDE))
    blank()
    setting(cap(206, 'Auto Key Lock'), item(AUTO_KEY_LOCK, sy[785]))
    blank()
    group(cap(195, 'Buzzer'))
    for k, (number, english) in enumerate([(170, 'Sensor'), (171, 'Motion'), (216, 'Video Loss'),
                                           (305, 'Record Fail'), (306, 'Record Warning')]):
        setting(cap(number, english), option(OFF_ON, sy[830 + k]))
    blank()
    language = next((r[0] for r in LANGUAGES if ord(r[2]) == sy[836]), None)
    if language:
        setting(cap(196, 'Language'), language)
    blank()
    group(cap(198, 'Hdd Setup'))
    setting(cap(218, 'Write Mode'), option([cap(337, 'Once'), cap(338, 'Overwrite')], sy[844]))
    out.append('\t' + pad(cap(298, 'Forced deletion (days ago)'), 30) + (str(sy[847]) if sy[847] else 'OFF'))
    blank()
    group(cap(199, 'Aux port && RS485'))
    table((cap(191, 'Port'), CH), (cap(223, 'I/O'), CH), (cap(224, 'Active'), VAL), (cap(225, 'Function'), VAL))
    for p in range(3 if model in (13, 14, 15) else 4):
        table((str(p + 1), CH), ('OUT', CH), (item(AUX_ACTIVE, sy[848 + 2 * p]), VAL),
              (item(AUX_FUNCTION, sy[849 + 2 * p]), VAL))
    blank()
    out.append('\t' + pad(cap(500, 'RS485 Termination'), 15) + '\t' + option(OFF_ON, sy[856]))
    blank()
    td = sy[786:830]
    group(cap(194, 'Time/Date'))
    setting(cap(210, 'Time Format'), option(['24', '12'], td[0]))
    setting(cap(211, 'Date Format'), item(DATE_FORMATS, td[1]))
    setting(cap(304, 'Timezone'), item(TIMEZONES, td[9]))
    setting(cap(302, 'Using NTP'), option(OFF_ON, td[8]))
    if td[8] == 1:
        setting(cap(303, 'NTP server address'), text(td[12:44]))


# ---- the full-width mapping -----------------------------------------------
VOICED = {0xFF9E: '\u309B', 0xFF9F: '\u309C'}


def full_width(line):
    result = []
    i = 0
    while i < len(line):
        ch = line[i]
        o = ord(ch)
        if 0x21 <= o <= 0x7E:
            result.append(chr(o + 0xFEE0))
        elif o == 0x20:
            result.append('\u3000')
        elif 0xFF61 <= o <= 0xFF9F:
            # A half-width kana with its voicing mark becomes one full-width kana.
            if i + 1 < len(line) and ord(line[i + 1]) in VOICED and o not in VOICED:
                joined = unicodedata.normalize('NFKC', line[i:i + 2])
                if len(joined) == 1:
                    result.append(joined)
                    i += 2
                    continue
            result.append(VOICED.get(o) or unicodedata.normalize('NFKC', ch))
        else:
            result.append(ch)
        i += 1
    return ''.join(result)


try:
    render()
except Fault as e:
    print('fault: %s' % e)
    sys.exit(1)
with open(narrow_path, 'w', encoding='utf-8') as f:
    f.write(''.join(l + '\n' for l in out))
with open(report_path, 'wb') as f:
    f.write(b'\xff\xfe')
    for l in out:
        f.write(((full_width(l) if wide_lang and l else l) + '\r\n').encode('utf-16-le'))
print('ok')
