"""The login sequence of the simulated recorder and the replies that follow it.

After the login reply the client asks for the clock (42 -> 43), the system
information (28 -> 29), the channel map (115 -> 116, or 115 for the identity
map), the channel types (153 -> 153, firmware 3.12 and later) and the camera
names (46 -> 47), then the channel status (34 -> 35). Per camera it asks for
the PTZ protocol (6 -> 7); PTZ commands (9) are logged, action 61 is answered
(10). A device-class-2 recorder is asked for its quality table (71 -> 82).
Request batches of the second form (102) are checked and logged.

Keys of the [recorder] section used here: clock ("YYYY-MM-DD HH:MM:SS", the
recorder's date and time in reply 43; the PC's when absent), channels, model (model id byte of
the system information; without it device_class picks one: 0 -> 0x23, 1 ->
0x15, 2 -> 0x27), firmware, rights. The [login] section:
  camera_count   signed camera count byte [14] (default: channels; the
                 [hostile] section's camera_count comes first)
  model73        byte 73 (default: the model id)
  codec_version  24-bit codec version [32-34] (default 41200)
  relays         relay output count [43] (default 4)
  flags44        byte 44 (bit 7: frame numbers), flags46 byte 46 (bit 0: byte order)
  ip_inputs      byte 70 (default 0)
  audio_count    byte 98 (default 1), audio_mode byte 99 (default 0)
  product_date   product-date text [16-31] (default empty)
  mac            six hexadecimal bytes of the MAC address [35-40], blank-separated
  names          comma-separated camera names, UTF-8 (default CAM1, CAM2, ...)
  ptz            PTZ protocol name of every camera (default NONE)
  channel_map    "identity" (reply 115) or comma-separated bytes for reply 116
  channel_types  comma-separated type bytes (default 4 for every channel)
  profile        stream-profile byte [42] of the channel status (default 0)
  relay_states   alarm outputs 0-7 switched on at start, as bits (default 0);
                 an alarm-output command (39) switches one, and every channel
                 status reports them in [22-23]
  hidden         hidden-camera word [30-31] of the channel status (default 0)
  quality        comma-separated quality values of reply 82 (default 5 x 100)
  malformed      comma-separated reply codes sent in a hostile form: short
                 packets, counts beyond the tables, texts without their end

Log lines: "event names <param> <ms>", "event alarm out <output> <state>", "event ptz <channel> <action> <value>
<speed> <ms>", "event batch <records> <ms>", "event error batch <why>" (ms: the
simulator's monotonic clock).
"""

import datetime
import struct
import time

HANDLERS = {}

DEFAULT_MODELS = {0: 0x23, 1: 0x15, 2: 0x27}


def _handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


def _now_ms():
    return int(time.monotonic() * 1000)


def _ints(text):
    return [int(v, 0) for v in text.split(",") if v.strip()]


class LoginConfig:
    def __init__(self, config):
        raw = config.raw
        r = raw["recorder"] if raw.has_section("recorder") else {}
        s = raw["login"] if raw.has_section("login") else {}
        if "model" in r:
            self.model = config.model
        else:
            self.model = DEFAULT_MODELS.get(int(r.get("device_class", "0")), 0x23)
        self.channels = config.channels
        self.firmware = config.firmware
        h = raw["hostile"] if raw.has_section("hostile") else {}
        self.camera_count = int(h.get("camera_count", s.get("camera_count", str(self.channels))), 0)
        self.model73 = int(s.get("model73", str(self.model)), 0) & 0xFF
        self.codec_version = int(s.get("codec_version", "41200"), 0) & 0xFFFFFF
        self.relays = int(s.get("relays", "4"), 0) & 0xFF
        self.flags44 = int(s.get("flags44", "0"), 0) & 0xFF
        self.flags46 = int(s.get("flags46", "0"), 0) & 0xFF
        self.ip_inputs = int(s.get("ip_inputs", "0"), 0) & 0xFF
        self.audio_count = int(s.get("audio_count", "1"), 0) & 0xFF
        self.audio_mode = int(s.get("audio_mode", "0"), 0) & 0xFF
        self.product_date = s.get("product_date", "").encode("latin-1")[:15]
        self.mac = bytes(int(b, 16) & 0xFF for b in s.get("mac", "0 0 0 0 0 0").split())[:6].ljust(6, b"\0")
        names = s.get("names", "")
        self.names = [n.strip() for n in names.split(",")] if names else \
            ["CAM%d" % (i + 1) for i in range(self.channels)]
        self.ptz = s.get("ptz", "NONE").strip()
        self.channel_map = s.get("channel_map", "identity").strip().lower()
        types = s.get("channel_types", "")
        self.channel_types = _ints(types) if types else [4] * self.channels
        self.profile = int(s.get("profile", "0"), 0) & 0xFF
        quality = s.get("quality", "")
        self.quality = _ints(quality) if quality else [100] * 5
        self.malformed = set(_ints(s.get("malformed", "")))
        self.relay_states = int(s.get("relay_states", "0"), 0) & 0xFF
        self.hidden = int(s.get("hidden", "0"), 0) & 0xFFFF


def _config(recorder):
    cfg = getattr(recorder, "login_config", None)
    if cfg is None:
        cfg = LoginConfig(recorder.config)
        recorder.login_config = cfg
    return cfg


def _relays(recorder, output=None, state=None):
    """The alarm outputs as bits, after switching output to state when given.

    The outputs belong to the recorder, not to one session: every client
    sees what another one switched."""
    with recorder.lock:
        bits = getattr(recorder, "relay_states", None)
        if bits is None:
            bits = _config(recorder).relay_states
        if output is not None:
            bits = bits | (1 << output) if state else bits & ~(1 << output)
        recorder.relay_states = bits
        return bits


def _packet(command, payload=b"", status=0, param=0):
    total = 12 + len(payload)
    head = struct.pack(">IBB", total - 4, 0, 0xA1)
    head += bytes([command & 0xFF, status & 0xFF, param & 0xFF])
    return head + total.to_bytes(3, "little") + bytes(payload)


@_handles(42)
def clock(recorder, session, p):
    if 43 in _config(recorder).malformed:
        session.send(_packet(43, b"\x01\x02"))
        return
    # The recorder's own clock when its config sets one ([recorder] clock).
    now = getattr(recorder.config, "clock", None) or datetime.datetime.now()
    body = struct.pack("<ii", now.year * 10000 + now.month * 100 + now.day,
                       now.hour * 10000 + now.minute * 100 + now.second)
    session.send(_packet(43, body))


@_handles(28)
def system_info(recorder, session, p):
    cfg = _config(recorder)
    if 29 in cfg.malformed:
        # Model id and a camera count beyond every table, nothing else.
        session.send(_packet(29, bytes([cfg.model, 0, 0x7F])))
        return
    body = bytearray(92)  # bytes 12-103
    body[0] = cfg.model                         # [12] model id
    body[2] = cfg.camera_count & 0xFF           # [14] camera count
    body[20:23] = cfg.codec_version.to_bytes(3, "little")   # [32-34]
    body[29], body[30] = cfg.firmware           # [41], [42]
    body[31] = cfg.relays                       # [43]
    body[32] = cfg.flags44                      # [44]
    body[34] = cfg.flags46                      # [46]
    body[58] = cfg.ip_inputs                    # [70]
    body[61] = cfg.model73                      # [73]
    body[86] = cfg.audio_count                  # [98]
    body[87] = cfg.audio_mode                   # [99]
    body[4:4 + len(cfg.product_date)] = cfg.product_date   # [16-31]
    body[23:29] = cfg.mac                       # [35-40]
    session.send(_packet(29, bytes(body)))


@_handles(115)
def channel_map(recorder, session, p):
    cfg = _config(recorder)
    if 116 in cfg.malformed:
        session.send(_packet(116, bytes(range(200, 240))))
        return
    if cfg.channel_map == "identity":
        session.send(_packet(115))
        return
    session.send(_packet(116, bytes(v & 0xFF for v in _ints(cfg.channel_map))))


@_handles(153)
def channel_types(recorder, session, p):
    cfg = _config(recorder)
    if 153 in cfg.malformed:
        session.send(_packet(153, bytes([255, 0, 0, 0, 4, 5, 6])))
        return
    types = cfg.channel_types
    session.send(_packet(153, bytes([len(types) & 0xFF, 0, 0, 0]) + bytes(t & 0xFF for t in types)))


@_handles(46)
def camera_names(recorder, session, p):
    cfg = _config(recorder)
    session.log.write("event names %d %d" % (p[8], _now_ms()))
    if 47 in cfg.malformed:
        # Full 16-byte entries without their zero, the last one cut short.
        body = b"".join(b"N" * 16 for _ in range(cfg.channels))[:-5]
        session.send(_packet(47, body, param=p[8]))
        return
    body = b""
    for i in range(cfg.channels):
        name = cfg.names[i] if i < len(cfg.names) else ""
        body += name.encode("utf-8")[:15].ljust(16, b"\0")
    session.send(_packet(47, body + struct.pack("<i", 0), param=p[8]))


@_handles(34)
def channel_status(recorder, session, p):
    cfg = _config(recorder)
    if 35 in cfg.malformed:
        session.send(_packet(35, b"\xff" * 8, param=1))
        return
    mask = (1 << cfg.channels) - 1
    body = bytearray(31)  # bytes 12-42
    struct.pack_into("<H", body, 10, _relays(recorder))   # [22] alarm outputs
    struct.pack_into("<H", body, 12, mask)   # [24] cameras on
    struct.pack_into("<H", body, 14, mask)   # [26] video
    struct.pack_into("<H", body, 18, cfg.hidden)   # [30] hidden cameras
    struct.pack_into("<H", body, 20, mask)   # [32] audio
    body[30] = cfg.profile                   # [42]
    session.send(_packet(35, bytes(body), param=1))


@_handles(39)
def alarm_out(recorder, session, p):
    # [12] output, [13] state; the request checks log a wrong length.
    if len(p) != 14:
        return
    output, state = p[12], p[13]
    session.log.write("event alarm out %d %d" % (output, state))
    if output < 8:
        _relays(recorder, output, state)


@_handles(6)
def ptz_info(recorder, session, p):
    cfg = _config(recorder)
    channel = p[12] if len(p) > 12 else 0
    if 7 in cfg.malformed:
        session.send(_packet(7, bytes([channel, 200]) + b"PELCO"))
        return
    name = cfg.ptz.encode("latin-1")[:127]
    session.send(_packet(7, bytes([channel, len(name)]) + name))


@_handles(9)
def ptz_control(recorder, session, p):
    if len(p) != 18:
        session.log.write("event error ptz length %d" % len(p))
        return
    channel, action, value, speed = p[12], p[13], p[14], p[15]
    if p[16] != speed or p[17] != speed:
        session.log.write("event error ptz speed bytes differ")
    # Action 26 with value 1 goes to the preset carried as the speed.
    session.log.write("event ptz %d %d %d %d %d" % (channel, action, value, speed, _now_ms()))
    if action == 61:
        session.send(_packet(10, bytes([channel, 61, 0])))


@_handles(71)
def setup_state(recorder, session, p):
    cfg = _config(recorder)
    if p[8] == 1:
        body = bytearray(186)  # bytes 12-197
        for n, q in enumerate(cfg.quality[:15]):
            struct.pack_into("<H", body, 16 + 12 * n, q & 0xFFFF)   # [28 + 12 n]
        session.send(_packet(82, bytes(body), param=1))
    else:
        session.send(_packet(82, bytes(196), param=0))


@_handles(102)
def batch(recorder, session, p):
    total = int.from_bytes(p[9:12], "little")
    if total != len(p) or (len(p) - 12) % 24 or len(p) < 36:
        session.log.write("event error batch length %d" % len(p))
        return
    records = (len(p) - 12) // 24
    if records > 98:
        session.log.write("event error batch records %d" % records)
        return
    session.log.write("event batch %d %d" % (records, _now_ms()))
