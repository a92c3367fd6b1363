#!/usr/bin/env python3
"""Writes settings files of the three older layouts (0, 1, 2) with random
bytes, and for each the bytes that a current-layout file must hold after it
has been opened and saved again.

usage: make_old_qm4.py OUT_DIR CHANNELS SEED

OUT_DIR/layoutL.qm4     the older file (model code 13, video type 1)
OUT_DIR/layoutL.expect  one line per byte of the current-layout body:
                        a number, or "k" where the byte keeps what it held
                        before the file was opened
"""
import random
import struct
import sys


def current_layouts(c):
    """Current sections as ordered (field, size) lists."""
    camera = [("SequenceTime", 1), ("CameraHeaderReserved", 1), ("Spot", 1)]
    camera += [("Cam%d" % k, 16) for k in range(c)]
    camera += [("Ptz%d" % k, 8) for k in range(c)]
    camera += [("Pic%d" % k, 8) for k in range(c)]
    camera += [("CameraTail", 9)]

    record = [("RecordAll", 177 * (c + 1) + 12)]

    event = [
        ("MotionSensitivity", c), ("MotionZone", 50 * c), ("MotionTrace", 1),
        ("MotionEventPopup", 2), ("MotionEventPopdown", 1), ("MatrixEventPopup", 1),
        ("EventReserved1", 31), ("SelectedSensor", 1), ("SensorInputType", c),
        ("EventReserved2", 1), ("SensorChannelLink", c), ("SensorEventPopup", 2),
        ("SensorEventPopdown", 1), ("EventReserved3", 31), ("SelectedAlarmSensor", 1),
        ("SensorAlarmOutput", c + 1), ("SelectedAlarmMotion", 1),
        ("MotionAlarmOutput", c + 1), ("RelayTime", 1), ("RecordFailAlarm", 1),
        ("RecordWarningAlarm", 1), ("EventReserved4", 31), ("PostAlarmRecord", 1),
        ("EventReserved5", 3), ("Ftp", 102), ("FtpTriggerChannel", 1),
        ("FtpTriggerSensor", c + 1), ("FtpTriggerMotion", c + 1),
        ("EventReserved6", 31), ("Mail", 251), ("EventReserved7", 4),
        ("FtpServerAddress", 32), ("SmtpServerAddress", 32), ("SmtpPort", 4),
        ("EventTail", 74),
    ]

    playback = [("PlaybackAll", 8)]
    display = [("DisplayAll", 7)]
    network = [("NetworkAll", 4 * (c + 1) + 183)]

    system = [("DvrName", 13), ("SystemReserved1", 11)]
    system += [("User%d" % u, 38) for u in range(20)]
    system += [
        ("UserCount", 1), ("AutoKeyLock", 1), ("TimeDate", 44), ("Buzzers", 6),
        ("Languages", 2), ("SystemReserved2", 2), ("Disk", 8), ("Aux", 16),
        ("DvrId", 1), ("SystemReserved3", 1), ("MatrixStart", 1), ("SystemTail", 5),
    ]
    return [camera, record, event, playback, display, network, system]


def old_camera(c):
    """(size, field or None, offset in field) and fixed values (field, offset, value)."""
    parts = [(1, "SequenceTime", 0), (1, None, 0), (1, "Spot", 0)]
    parts += [(16, "Cam%d" % k, 0) for k in range(c)]
    parts += [(8, "Ptz%d" % k, 0) for k in range(c)]
    parts += [(4, "Pic%d" % k, 0) for k in range(c)]
    parts += [(9, None, 0)]
    fixed = [("Pic%d" % k, 4, 1) for k in range(c)] + [("Pic%d" % k, 5, 9) for k in range(c)]
    return parts, fixed


def old_event(c):
    parts = [
        (c, "MotionSensitivity", 0), (50 * c, "MotionZone", 0), (1, "MotionTrace", 0),
        (2, "MotionEventPopup", 0), (1, "MotionEventPopdown", 0), (1, "MatrixEventPopup", 0),
        (1, None, 0), (1, "SelectedSensor", 0), (c, "SensorInputType", 0), (1, None, 0),
        (c, "SensorChannelLink", 0), (2, "SensorEventPopup", 0), (1, "SensorEventPopdown", 0),
        (1, None, 0), (1, "SelectedAlarmSensor", 0), (c + 1, "SensorAlarmOutput", 0),
        (1, "SelectedAlarmMotion", 0), (c + 1, "MotionAlarmOutput", 0), (1, "RelayTime", 0),
        (1, "RecordFailAlarm", 0), (1, "RecordWarningAlarm", 0), (1, None, 0),
        (1, "PostAlarmRecord", 0), (3, None, 0),
        (72, "Ftp", 0),
        (1, "FtpTriggerChannel", 0), (c + 1, "FtpTriggerSensor", 0), (c + 1, "FtpTriggerMotion", 0),
        (1, None, 0),
        # the first 216 bytes of the mail part, without its reserved bytes 135 and 181..183
        (135, "Mail", 0), (1, None, 0), (45, "Mail", 136), (3, None, 0), (32, "Mail", 184),
        (1, "EventReserved7", 0), (3, None, 0),
        (32, "FtpServerAddress", 0), (32, "SmtpServerAddress", 0), (4, "SmtpPort", 0),
        (4, None, 0),
    ]
    fixed = [("Mail", 216 + i, 1) for i in range(5)]
    return parts, fixed


def old_system():
    parts = [(13, "DvrName", 0), (11, None, 0)]
    fixed = []
    for u in range(20):
        user = "User%d" % u
        parts += [(10, user, 0), (7, user, 10), (1, None, 0), (4, user, 20), (6, user, 24), (8, None, 0)]
        fixed += [(user, 17, 0), (user, 18, 0)]
    parts += [
        (1, "UserCount", 0), (1, "AutoKeyLock", 0), (44, "TimeDate", 0), (6, "Buzzers", 0),
        (2, "Languages", 0), (2, None, 0), (8, "Disk", 0), (16, "Aux", 0), (1, "DvrId", 0),
        (1, "SystemReserved3", 0), (1, "MatrixStart", 0), (5, None, 0),
    ]
    return parts, fixed


def same_as_current(fields):
    return [(size, name, 0) for name, size in fields], []


def main():
    out_dir, channels, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    current = current_layouts(channels)
    for layout in (0, 1, 2):
        old = [same_as_current(f) for f in current]
        old[0] = old_camera(channels)
        if layout <= 1:
            old[2] = old_event(channels)
        if layout == 0:
            old[6] = old_system()

        body = bytearray()
        expect = []
        for fields, (parts, fixed) in zip(current, old):
            offsets, at = {}, 0
            for name, size in fields:
                offsets[name] = at
                at += size
            section = ["k"] * at
            for size, name, sub in parts:
                data = bytes(rng.randrange(256) for _ in range(size))
                body += data
                if name is not None:
                    for i, b in enumerate(data):
                        section[offsets[name] + sub + i] = b
            for name, sub, value in fixed:
                section[offsets[name] + sub] = value
            expect += section

        with open("%s/layout%d.qm4" % (out_dir, layout), "wb") as f:
            f.write(struct.pack("<hh", 13, 1) + bytes(body))
        with open("%s/layout%d.expect" % (out_dir, layout), "w") as f:
            f.write("\n".join(str(v) for v in expect) + "\n")


if __name__ == "__main__":
    main()
