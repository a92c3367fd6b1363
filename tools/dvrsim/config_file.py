"""Whole recorder configuration files, as a recorder serves them
(conf/setup.ini) or as the client ships its default setup (Default.ini).

    python3 config_file.py recorder <out> [--channels N] [--no-maxchan]
        [--quality a,b,c,d] [--video-format N] [--cputype T]
        the recorder's own file: CRLF line ends, comments, a section no
        client knows, keys of the channels beyond maxChan (up to 16) and
        UTF-8 camera names
    python3 config_file.py default <out> <program folder> <recorder name>
        [same options]
        the same file with the keys the client adds to a download (SYSINFO
        productdate, maxAudio, macAddress, Model, CPUTYPE, CAMARAGRID
        cameraType<n>, CAMERA_IMG ImagePath<n> = "<folder>BACKUP\\Config\\
        <name>\\cam<n>.bmp"), and those pictures: cam<n>.bmp of 352 x 240,
        32 bits a pixel, made by ffmpeg (testsrc, -pix_fmt bgra)

Later areas add their sections here.
"""

import argparse
import os
import subprocess
import sys

CHANNELS = 16
CAMERA_NAMES = ["Entrance", "Caf\u00e9", "\u5009\u5eab", "Yard"]


def _sections(args):
    """(name, [(key, value) or comment]) in file order."""
    n = args.channels
    sysinfo = [("version", "3.12.0406"), ("hostId", "DVR-0001")]
    if not args.no_maxchan:
        sysinfo.insert(0, ("maxChan", str(n)))
    if args.cputype is not None:
        sysinfo.append(("CPUTYPE", args.cputype))
    general = [("videoFormat", str(args.video_format)), ("overWriteMode", "1"), ("language", "0")]
    quality = [("qualityTable%d" % i, q) for i, q in enumerate(args.quality.split(","))]
    camera = []
    for c in range(CHANNELS):   # every slot: those past maxChan as well
        name = CAMERA_NAMES[c] if c < len(CAMERA_NAMES) else "CAM%d" % (c + 1)
        camera += [("cameraTitle%d" % c, name), ("cameraResol%d" % c, str(c % 3)),
                   ("cameraInstall%d" % c, "1" if c < n else "0")]
    audio = [("record%d" % c, str(c % 2)) for c in range(CHANNELS)]
    out = [
        (None, ["; recorder configuration", "; written by the recorder, edited by the client"]),
        ("SYSINFO", sysinfo),
        ("GENERAL", general),
        ("QUALITY_TABLE", quality),
        ("CAMERASETUP", ["; one block per channel"] + camera),
        ("AUDIORECORD", audio),
        ("VENDOR_EXTRA", [("build", "0x1F"), ("note", "kept as it is")]),
    ]
    return out


def _client_keys(args, folder, name):
    sysinfo = [("productdate", "2024-03-05"), ("maxAudio", "2"), ("macAddress", "00:1A:FF:05:0B:C0"),
               ("Model", "7"), ("CPUTYPE", args.cputype if args.cputype is not None else "1")]
    grid = [("cameraType%d" % c, str(c % 4)) for c in range(CHANNELS)]
    images = [("ImagePath%d" % c, "%sBACKUP\\Config\\%s\\cam%d.bmp" % (folder, name, c)) for c in range(CHANNELS)]
    return sysinfo, grid, images


def render(sections):
    lines = []
    for name, entries in sections:
        if name is not None:
            lines.append("[%s]" % name)
        for e in entries:
            lines.append(e if isinstance(e, str) else "%s=%s" % e)
        lines.append("")
    return "\r\n".join(lines).encode("utf-8")


def pictures(folder, name, channels):
    where = os.path.join(folder, "BACKUP", "Config", name)
    os.makedirs(where, exist_ok=True)
    for c in range(channels):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=352x240:rate=1", "-frames:v", "1", "-pix_fmt", "bgra",
                        os.path.join(where, "cam%d.bmp" % c)], check=True)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["recorder", "default"])
    parser.add_argument("out")
    parser.add_argument("folder", nargs="?")
    parser.add_argument("name", nargs="?")
    parser.add_argument("--channels", type=int, default=4)
    parser.add_argument("--no-maxchan", action="store_true")
    parser.add_argument("--quality", default="0,2,4,6")
    parser.add_argument("--video-format", type=int, default=0)
    parser.add_argument("--cputype")
    args = parser.parse_args(argv)
    sections = _sections(args)
    if args.kind == "default":
        if not args.folder or not args.name:
            parser.error("default needs the program folder and the recorder name")
        sysinfo, grid, images = _client_keys(args, args.folder, args.name)
        sections[1] = ("SYSINFO", [e for e in sections[1][1] if e[0] != "CPUTYPE"] + sysinfo)
        sections += [("CAMARAGRID", grid), ("CAMERA_IMG", images)]
        pictures(args.folder, args.name, min(args.channels, CHANNELS))
    with open(args.out, "wb") as f:
        f.write(render(sections))


if __name__ == "__main__":
    main(sys.argv[1:])
