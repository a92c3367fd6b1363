"""What a test asks of the simulated recorder while it runs, and the events
it reports by itself.

Commands come as lines appended to the file named by "file" in the [control]
section (read every 20 ms):
  drop                      closes every client's connection, as a recorder
                            that restarts or loses its network does
  refuse <n> [excessive]    the next n logins are refused as from a recorder
                            that serves too many clients (a disconnect notice)
  refuse <n> password       the next n logins are refused as a wrong password

The [events] section sends channel status (35) unsolicited to every client
once its login is accepted:
  schedule   comma-separated "<ms>:<motion>:<sensor>" entries: ms after the
             login, the motion bits [14-15] and the sensor bits [16-17]
             (numbers as Python reads them: 0x4 is camera 2)

Log lines (ms: the simulator's monotonic clock, CLOCK_MONOTONIC):
  "event ctl connect <ms>", "event ctl login accepted <ms>",
  "event ctl login refused <kind> <ms>", "event ctl drop <sessions> <ms>",
  "event ctl status <motion> <sensor> <ms>".
"""

import os
import socket
import struct
import threading
import time

import login_seq


def _now_ms():
    return int(time.monotonic() * 1000)


class _State:
    def __init__(self, recorder, log):
        raw = recorder.config.raw
        ctl = raw["control"] if raw.has_section("control") else {}
        ev = raw["events"] if raw.has_section("events") else {}
        self.recorder = recorder
        self.log = log
        self.lock = threading.Lock()
        self.sessions = []
        self.refusals = []          # kinds of the next refused logins, in order
        self.path = ctl.get("file", "").strip()
        self.schedule = []
        for item in ev.get("schedule", "").split(","):
            if not item.strip():
                continue
            ms, motion, sensor = (int(v, 0) for v in item.strip().split(":"))
            self.schedule.append((ms, motion & 0xFFFF, sensor & 0xFFFF))

    def run_commands(self):
        offset = 0
        pending = ""
        while True:
            time.sleep(0.02)
            try:
                with open(self.path, "r", encoding="ascii") as f:
                    f.seek(offset)
                    text = f.read()
                    offset = f.tell()
            except OSError:
                continue
            pending += text
            while "\n" in pending:
                line, pending = pending.split("\n", 1)
                self.command(line.split())

    def command(self, words):
        if not words:
            return
        if words[0] == "drop":
            with self.lock:
                sessions = list(self.sessions)
            for s in sessions:
                try:
                    s.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.log.write("event ctl drop %d %d" % (len(sessions), _now_ms()))
        elif words[0] == "refuse" and len(words) >= 2:
            kind = words[2] if len(words) > 2 else "excessive"
            with self.lock:
                self.refusals += [kind] * max(0, int(words[1]))
        else:
            self.log.write("event ctl unknown %s" % " ".join(words))


def _state(recorder):
    return getattr(recorder, "session_ctl", None)


def start(recorder, log):
    st = _State(recorder, log)
    recorder.session_ctl = st
    if st.path:
        threading.Thread(target=st.run_commands, daemon=True).start()


def track(recorder, session):
    st = _state(recorder)
    if st is None:
        return
    with st.lock:
        st.sessions.append(session)
    st.log.write("event ctl connect %d" % _now_ms())


def untrack(recorder, session):
    st = _state(recorder)
    if st is None:
        return
    with st.lock:
        if session in st.sessions:
            st.sessions.remove(session)


def refusal(recorder):
    """None, or how this login is refused ("excessive" or "password")."""
    st = _state(recorder)
    if st is None:
        return None
    with st.lock:
        kind = st.refusals.pop(0) if st.refusals else None
    if kind:
        st.log.write("event ctl login refused %s %d" % (kind, _now_ms()))
    return kind


def _status(recorder, motion, sensor):
    cfg = login_seq._config(recorder)
    mask = (1 << cfg.channels) - 1
    body = bytearray(31)  # bytes 12-42
    struct.pack_into("<H", body, 2, motion)    # [14] motion
    struct.pack_into("<H", body, 4, sensor)    # [16] sensor
    struct.pack_into("<H", body, 10, login_seq._relays(recorder))   # [22]
    struct.pack_into("<H", body, 12, mask)     # [24] cameras on
    struct.pack_into("<H", body, 14, mask)     # [26] video
    struct.pack_into("<H", body, 18, cfg.hidden)
    struct.pack_into("<H", body, 20, mask)     # [32] audio
    body[30] = cfg.profile
    return login_seq._packet(35, bytes(body), param=1)


def logged_in(recorder, session):
    st = _state(recorder)
    if st is None:
        return
    st.log.write("event ctl login accepted %d" % _now_ms())
    if not st.schedule:
        return

    def send_events():
        start_ms = _now_ms()
        for ms, motion, sensor in st.schedule:
            wait = start_ms + ms - _now_ms()
            if wait > 0:
                time.sleep(wait / 1000.0)
            if session.closing or session.conn.fileno() < 0:
                return
            try:
                session.send(_status(recorder, motion, sensor))
            except OSError:
                return
            st.log.write("event ctl status %d %d %d" % (motion, sensor, _now_ms()))

    threading.Thread(target=send_events, daemon=True).start()
