"""Live stream requests of the simulated recorder.

Command 3 (stream start: [12-13] channel mask with one bit, [14] frame rate,
[15] 0 main stream / 1 second stream) and command 4 (stream stop: [12-13]
channel mask, [14] 1 for the IP-camera inputs) are checked and logged; the
session remembers which channels were asked for at which rate. No pictures
are sent.

Log lines: "event stream start <channel> rate <r> second <s>",
"event stream stop <mask> inputs <b>", "event error stream <why>".
"""

import struct

HANDLERS = {}


def _handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


def _streams(session):
    if not hasattr(session, "streams"):
        session.streams = {}
    return session.streams


@_handles(3)
def stream_start(recorder, session, p):
    total = int.from_bytes(p[9:12], "little")
    if len(p) != 16 or total != 16:
        session.log.write("event error stream start length %d" % len(p))
        return
    mask = struct.unpack_from("<H", p, 12)[0]
    if mask == 0 or mask & (mask - 1):
        session.log.write("event error stream start mask %d" % mask)
        return
    channel = mask.bit_length() - 1
    rate, second = p[14], p[15]
    _streams(session)[channel] = (rate, second)
    session.log.write("event stream start %d rate %d second %d" % (channel, rate, second))


@_handles(4)
def stream_stop(recorder, session, p):
    total = int.from_bytes(p[9:12], "little")
    if len(p) != 16 or total != 16:
        session.log.write("event error stream stop length %d" % len(p))
        return
    mask = struct.unpack_from("<H", p, 12)[0]
    inputs = p[14]
    if not inputs:
        streams = _streams(session)
        for channel in [c for c in streams if mask >> c & 1]:
            del streams[channel]
    session.log.write("event stream stop %d inputs %d" % (mask, inputs))
