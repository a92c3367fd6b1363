#!/usr/bin/env python3
"""Measures a tone in a sound file and prints one JSON line.

  tone_check.py wav FILE        a WAV file, read with the wave module
  tone_check.py ulaw FILE       raw G.711 mu-law (expanded with audioop)
  tone_check.py g726 FILE       raw G.726 16 kbit/s, little-endian codes
                                (decoded by ffmpeg)

Output: rate, channels, width (bytes), frames, and for the part between the
first and the last sample above the silence level: start, end (frames),
freq (Hz, from zero crossings), snr (dB against the best-fitting sine of
that frequency).
"""

import json
import math
import struct
import subprocess
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # noqa: E402


def samples_of(kind, path):
    if kind == "wav":
        import wave
        with wave.open(path, "rb") as w:
            info = {"rate": w.getframerate(), "channels": w.getnchannels(), "width": w.getsampwidth()}
            data = w.readframes(w.getnframes())
        if info["width"] != 2 or info["channels"] != 1:
            return info, []
        return info, list(struct.unpack("<%dh" % (len(data) // 2), data))
    raw = open(path, "rb").read()
    if kind == "ulaw":
        pcm = audioop.ulaw2lin(raw, 2)
    else:
        pcm = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "g726le",
                              "-code_size", "2", "-sample_rate", "8000", "-i", path,
                              "-f", "s16le", "-ac", "1", "pipe:1"],
                             stdout=subprocess.PIPE, check=True).stdout
    return {"rate": 8000, "channels": 1, "width": 2}, list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))


def measure(x, rate):
    level = 300
    loud = [i for i, v in enumerate(x) if abs(v) > level]
    if not loud:
        return {"start": -1, "end": -1, "freq": 0.0, "snr": 0.0}
    start, end = loud[0], loud[-1] + 1
    seg = x[start:end]
    # Skip the edges where codecs settle.
    edge = min(len(seg) // 10, 400)
    body = seg[edge:len(seg) - edge] if len(seg) > 2 * edge + 100 else seg
    mean = sum(body) / len(body)
    body = [v - mean for v in body]
    crossings = [i for i in range(1, len(body)) if body[i - 1] < 0 <= body[i]]
    freq = 0.0
    if len(crossings) >= 2:
        freq = (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
    # Least-squares sine at freq: residual against signal.
    w = 2 * math.pi * freq / rate
    c = [math.cos(w * i) for i in range(len(body))]
    s = [math.sin(w * i) for i in range(len(body))]
    cc = sum(v * v for v in c)
    ss = sum(v * v for v in s)
    cs = sum(a * b for a, b in zip(c, s))
    yc = sum(a * b for a, b in zip(body, c))
    ys = sum(a * b for a, b in zip(body, s))
    det = cc * ss - cs * cs
    snr = 0.0
    if det > 0:
        a = (yc * ss - ys * cs) / det
        b = (ys * cc - yc * cs) / det
        err = sum((v - a * ci - b * si) ** 2 for v, ci, si in zip(body, c, s))
        sig = sum((a * ci + b * si) ** 2 for ci, si in zip(c, s))
        snr = 10 * math.log10(sig / err) if err > 0 else 200.0
    return {"start": start, "end": end, "freq": freq, "snr": snr}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    info, x = samples_of(kind, path)
    out = dict(info)
    out["frames"] = len(x)
    out.update(measure(x, info["rate"]) if x else {"start": -1, "end": -1, "freq": 0.0, "snr": 0.0})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
