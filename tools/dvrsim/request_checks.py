"""Layout checks of the client's requests, as the recorder expects them.

Every packet from the client is checked before it is answered: bytes 4-5 are
00 A1, the status byte [7] is 0, the total length [9-11] equals the packet's
length, and the command's own rules hold (its length, the parameter byte
[8], the fixed bytes and the counts). What does not hold is logged as
"event error request <command> <why>"; nothing else changes.
"""

import struct


def _u16(p, off):
    return struct.unpack_from("<H", p, off)[0]


def _u32(p, off):
    return struct.unpack_from("<I", p, off)[0]


def _fixed(total, param=(0,), rule=None):
    """A request of one length; param: the allowed values of [8] (None: any)."""
    def check(p):
        if len(p) != total:
            return "length %d, expected %d" % (len(p), total)
        if param is not None and p[8] not in param:
            return "parameter %d" % p[8]
        return rule(p) if rule else None
    return check


def _ptz(p):
    if not p[15] == p[16] == p[17]:
        return "speed bytes differ"
    return None


def _file_request(p):
    if len(p) < 22:
        return "short"
    k = p[20]
    if len(p) != 22 + k:
        return "length %d for a name of %d" % (len(p), k)
    if p[21 + k] != 0 or 0 in p[21:21 + k]:
        return "name not terminated"
    return None


def _chunk_data(p):
    if len(p) < 20 or len(p) - 20 > 32768:
        return "data length %d" % (len(p) - 20)
    if _u32(p, 12) != 81:
        return "file code %d" % _u32(p, 12)
    return None


def _system_command(p):
    if p[13] not in (0, 1) or (p[13] == 0 and p[14] != 0):
        return "value bytes %d %d" % (p[13], p[14])
    return None


def _batch(size, most):
    def check(p):
        body = len(p) - 12
        if body % size:
            return "length %d is no whole number of records" % len(p)
        count = body // size
        if count > most:
            return "%d records" % count
        if size == 24:
            for i in range(count):
                r = 12 + 24 * i
                length = p[r + 5] | p[r + 6] << 8 | p[r + 7] << 16
                if length > 32768:
                    return "piece %d of %d bytes" % (i, length)
        return None
    return check


def _picture(p):
    if len(p) < 24:
        return "short"
    n = _u32(p, 20)
    if n > 5124 or len(p) != 24 + n:
        return "data length %d in a packet of %d" % (n, len(p))
    if p[15] != 1:
        return "byte 15 is %d" % p[15]
    return None


def _camera_name(p):
    if p[13] > 50 or p[14] != 1:
        return "name length %d, byte 14 %d" % (p[13], p[14])
    if any(p[16 + p[13]:66]):
        return "bytes after the name"
    return None


def _stream_mask(p):
    mask = _u16(p, 12)
    if mask & (mask - 1):
        return "mask %#x has more than one channel" % mask
    return None


# command: check of the whole packet (None: nothing beyond the header).
RULES = {
    1: None,  # login: the recorder's own handler checks it
    3: _fixed(16, rule=_stream_mask),
    4: _fixed(16),
    6: _fixed(13),
    9: _fixed(18, rule=_ptz),
    15: lambda p: None if p[8] == 0 else "parameter %d" % p[8],
    16: _fixed(17, rule=lambda p: None if p[16] == 1 else "byte 16 is %d" % p[16]),
    17: _fixed(22, rule=lambda p: None if _u32(p, 12) == 81 else "file code %d" % _u32(p, 12)),
    18: _fixed(24, param=None),
    19: _chunk_data,
    26: _fixed(16, rule=_system_command),
    28: _fixed(16, rule=lambda p: None if (p[14], p[15]) == (3, 35) else "bytes 14-15"),
    32: _fixed(36, param=None),
    34: _fixed(12, param=(1,)),
    39: _fixed(14),
    40: _fixed(13),
    42: _fixed(12),
    46: _fixed(12, param=(0, 1)),
    60: _fixed(16),
    61: _fixed(16),
    62: _fixed(14),
    63: _fixed(12),
    64: _fixed(12),
    66: _batch(16, 49),
    71: _fixed(14, param=(0, 1), rule=lambda p: None if (p[12], p[13]) == (1, 0) else "bytes 12-13"),
    80: _fixed(13, rule=lambda p: None if 1 <= p[12] <= 5 else "list %d" % p[12]),
    102: _batch(24, 98),
    115: _fixed(12),
    135: _fixed(20, rule=_stream_mask),
    141: _fixed(20),
    149: _fixed(32),
    153: _fixed(12),
    155: _picture,
    156: _fixed(66, rule=_camera_name),
}


def check(log, packet):
    """Logs what is wrong with one request; returns True when nothing is."""
    p = packet
    command = p[6] if len(p) > 6 else -1
    if len(p) < 12:
        why = "short packet"
    elif p[4] != 0 or p[5] != 0xA1:
        why = "type bytes %02x %02x" % (p[4], p[5])
    elif p[7] != 0:
        why = "status %d" % p[7]
    elif int.from_bytes(p[9:12], "little") != len(p):
        why = "total length %d in a packet of %d" % (int.from_bytes(p[9:12], "little"), len(p))
    else:
        rule = RULES.get(command)
        why = rule(p) if rule else None
    if why:
        log.write("event error request %d %s" % (command, why))
        return False
    return True
