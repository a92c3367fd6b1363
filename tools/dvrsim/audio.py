"""Live audio and talk of the simulated recorder.

Command 61 (live audio on) starts a tone on the requested channel, sent as
live-data packets (command 41) in real time; command 62 (live audio off)
stops it. Command 63 / 64 (talk on / off) are logged, and the audio of every
talk packet (command 41 from the client) is checked and appended to a file.

The [audio] section of the config file:
  live      "g726": G.726 16 kbit/s frames of device classes 0 and 1 (a
            32-byte header, 1,020-byte frames: 20 bytes of frame head, then
            1,000 code bytes = 0.5 s); "mulaw": G.711 mu-law blocks of device
            class 2 (a 40-byte header, the 24-byte block head with the tag
            "walu", then 1,000 bytes = 0.125 s). Default: "mulaw" for device
            class 2, else "g726".
  tone      frequency in Hz (default 1000); level: peak of full scale (0.25)
  seconds   how long the tone lasts once switched on (default 2.0)
  class     device class whose talk packets are expected (default: the
            [recorder] device_class, else 0): 2 means a 40-byte header,
            other classes 32 bytes; it also reads the live-audio-on channel
            as a number (class 2) or a bit
  talk_mode the audio mode of talk for class 2 (default: the [login]
            audio_mode, else 4; 4 means 12 pad bytes)
  talk_file where the talk audio goes (raw bytes; default: not kept)

Both codings come from ffmpeg. Log lines: "event live audio on <channel>",
"event live audio off <mask>", "event live audio end", "event talk on",
"event talk off", "event talk audio <bytes>", "event error talk <why>".
"""

import datetime
import math
import struct
import subprocess
import threading

HANDLERS = {}


def _handles(code):
    def register(fn):
        HANDLERS[code] = fn
        return fn
    return register


class AudioConfig:
    def __init__(self, raw):
        a = raw["audio"] if raw.has_section("audio") else {}
        r = raw["recorder"] if raw.has_section("recorder") else {}
        s = raw["login"] if raw.has_section("login") else {}
        self.device_class = int(a.get("class", r.get("device_class", "0")), 0)
        self.live = a.get("live", "mulaw" if self.device_class == 2 else "g726").strip().lower()
        self.tone = float(a.get("tone", "1000"))
        self.level = float(a.get("level", "0.25"))
        self.seconds = float(a.get("seconds", "2.0"))
        self.talk_mode = int(a.get("talk_mode", s.get("audio_mode", "4")), 0)
        self.talk_file = a.get("talk_file", "")


def _config(recorder):
    cfg = getattr(recorder, "audio_config", None)
    if cfg is None:
        cfg = AudioConfig(recorder.config.raw)
        recorder.audio_config = cfg
    return cfg


def _tone_pcm(cfg):
    count = int(8000 * cfg.seconds)
    peak = max(0.0, min(1.0, cfg.level)) * 32767
    return b"".join(struct.pack("<h", int(round(peak * math.sin(2 * math.pi * cfg.tone * i / 8000))))
                    for i in range(count))


def _ffmpeg(pcm, args):
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", "8000", "-ac", "1",
           "-i", "pipe:0"] + args + ["pipe:1"]
    return subprocess.run(cmd, input=pcm, stdout=subprocess.PIPE, check=True).stdout


def _coded(cfg):
    pcm = _tone_pcm(cfg)
    if cfg.live == "mulaw":
        return _ffmpeg(pcm, ["-c:a", "pcm_mulaw", "-f", "mulaw"])
    return _ffmpeg(pcm, ["-c:a", "g726le", "-code_size", "2", "-f", "g726le"])


def _live_packet(header_size, flags, channel, frame):
    """One command-41 packet of the recorder carrying a whole audio frame."""
    now = datetime.datetime.now()
    total = header_size + len(frame)
    p = bytearray(header_size)
    struct.pack_into(">IBB", p, 0, total - 4, 0, 0xA1)
    p[6] = 41
    p[9:12] = total.to_bytes(3, "little")
    p[12] = flags
    p[14] = channel & 0xFF
    struct.pack_into("<iiii", p, 16, len(frame), 0, now.hour * 10000 + now.minute * 100 + now.second,
                     now.year * 10000 + now.month * 100 + now.day)
    return bytes(p) + frame


def _frames(cfg, coded, channel):
    """The packets of the tone, with the time each one is due (s)."""
    out = []
    if cfg.live == "mulaw":
        step = 1000
        for k in range(0, len(coded), step):
            block = coded[k:k + step]
            head = struct.pack("<I", 0xA00100) + b"walu" + bytes(16)
            out.append((k / 8000.0, _live_packet(40, 0x50, channel, head + block)))
    else:
        step = 1000
        for k in range(0, len(coded) - step + 1, step):
            head = bytearray(20)
            head[2] = 0  # codec 0: G.726 16 kbit/s
            out.append((k / 2000.0, _live_packet(32, 0x11, channel, bytes(head) + coded[k:k + step])))
    return out


def _stop_live(session):
    stop = getattr(session, "live_audio_stop", None)
    if stop is not None:
        stop.set()
    session.live_audio_stop = None


def _send_live(session, cfg, channel, stop):
    try:
        packets = _frames(cfg, _coded(cfg), channel)
    except (OSError, subprocess.CalledProcessError) as e:
        session.log.write("event error live audio %s" % e)
        return
    start = datetime.datetime.now()
    for due, packet in packets:
        wait = due - (datetime.datetime.now() - start).total_seconds()
        if stop.wait(max(0.0, wait)):
            return
        try:
            session.send(packet)
        except OSError:
            return
    session.log.write("event live audio end")


@_handles(61)
def live_audio_on(recorder, session, p):
    cfg = _config(recorder)
    if len(p) < 16:
        session.log.write("event error short live audio on")
        return
    if cfg.device_class == 2:
        channel = p[12]
    else:
        bits = p[12]
        channel = (bits & -bits).bit_length() - 1 if bits else -1
    session.log.write("event live audio on %d" % channel)
    _stop_live(session)
    if channel < 0:
        return
    stop = threading.Event()
    session.live_audio_stop = stop
    threading.Thread(target=_send_live, args=(session, cfg, channel, stop), daemon=True).start()


@_handles(62)
def live_audio_off(recorder, session, p):
    mask = struct.unpack_from("<H", p, 12)[0] if len(p) >= 14 else 0
    session.log.write("event live audio off %d" % mask)
    _stop_live(session)


@_handles(63)
def talk_on(recorder, session, p):
    session.log.write("event talk on")


@_handles(64)
def talk_off(recorder, session, p):
    session.log.write("event talk off")


@_handles(41)
def talk_audio(recorder, session, p):
    cfg = _config(recorder)
    total = int.from_bytes(p[9:12], "little")
    if total != len(p):
        session.log.write("event error talk length %d != %d" % (total, len(p)))
        return
    if cfg.device_class == 2:
        head = 40 + (12 if cfg.talk_mode == 4 else 0)
        if p[12] != 0x50 or len(p) < head or struct.unpack_from("<I", p, 16)[0] != len(p) - 40:
            session.log.write("event error talk header")
            return
        if any(p[40:head]) or any(p[20:40]):
            session.log.write("event error talk padding")
            return
    else:
        head = 32
        if p[12] != 0x12 or len(p) < head or struct.unpack_from("<I", p, 16)[0] != len(p):
            session.log.write("event error talk header")
            return
    audio = p[head:]
    session.log.write("event talk audio %d" % len(audio))
    if cfg.talk_file:
        with recorder.lock:
            with open(cfg.talk_file, "ab") as f:
                f.write(audio)
