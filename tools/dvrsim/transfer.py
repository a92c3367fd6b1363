"""The recorder's side of the configuration and log file transfers.

A download: 71 with [8] other than 1 is answered with the disk status
(reply 82, 208 bytes from its header on); 80 with the list number asks for a
choice list (reply 81: [12] list number, [13] entry count, then entries of a
length byte and the text), or 80 when the recorder has no lists; 15 names a
file ([12-15] code, [16-19] value, [20] name length, name from [21]): reply
17 ([12-15] code, [16-19] size) when the recorder has it, else 16 ([12-15]
code); 18 asks for a chunk ([12-15] code, [16-19] offset, [20-23] length):
reply 19 ([12-15] code, [16-19] offset, data from [20]); 16 from the client
closes the file. The restart and apply commands (26) are only logged.

A recorder whose config has neither a [setup] nor a [files] section leaves
these commands to the login sequence (71) or ignores them, as before.

Config, section [setup]:
  disk_count     byte 21 of the disk status (default 0)
  disk_length    bytes of the disk-status packet (default 208; shorter is hostile)
  list1..list5   comma-separated entries of the choice lists; with none of
                 them the recorder answers 80 (no lists)
Section [files]: recorder file name = path of the file served under it
("conf/setup.ini", "zemalog", "zemalog.1", ...).

Log lines: "event file request <code> <name>", "event chunk <code> <offset>
<length>", "event file done <code>", "event system command <code> <flag>
<value>".
"""

import struct

import login_seq

HANDLERS = {}
DISK_STATUS = 208
MAX_CHUNK = 32768


def _handles(code):
    def register(fn):
        def serve(recorder, session, p):
            if _config(recorder).active:
                fn(recorder, session, p)
            elif code in login_seq.HANDLERS:
                login_seq.HANDLERS[code](recorder, session, p)
            else:
                session.log.write("event ignored command %d" % code)
        HANDLERS[code] = serve
        return fn
    return register


def _packet(command, payload=b"", status=0, param=0):
    total = 12 + len(payload)
    head = struct.pack(">IBB", total - 4, 0, 0xA1)
    head += bytes([command & 0xFF, status & 0xFF, param & 0xFF])
    return head + total.to_bytes(3, "little") + bytes(payload)


class SetupConfig:
    def __init__(self, raw):
        s = raw["setup"] if raw.has_section("setup") else {}
        self.disk_count = int(s.get("disk_count", "0")) & 0xFF
        self.disk_length = max(12, min(DISK_STATUS, int(s.get("disk_length", str(DISK_STATUS)))))
        self.lists = {}
        for k in range(1, 6):
            text = s.get("list%d" % k)
            if text is not None:
                self.lists[k] = [e.strip() for e in text.split(",") if e.strip()]
        f = raw["files"] if raw.has_section("files") else {}
        self.files = {name: path for name, path in f.items()}
        self.active = raw.has_section("setup") or raw.has_section("files")


def _config(recorder):
    cfg = getattr(recorder, "setup_config", None)
    if cfg is None:
        cfg = SetupConfig(recorder.config.raw)
        recorder.setup_config = cfg
    return cfg


def _file(recorder, name):
    path = _config(recorder).files.get(name.lower())
    if not path:
        return None
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


@_handles(71)
def setup_state(recorder, session, p):
    if len(p) > 8 and p[8] == 1:
        login_seq.HANDLERS[71](recorder, session, p)
        return
    cfg = _config(recorder)
    body = bytearray(cfg.disk_length - 12)
    if len(body) > 9:
        body[9] = cfg.disk_count                  # [21]
    session.send(_packet(82, bytes(body), param=0))


@_handles(80)
def choice_list(recorder, session, p):
    cfg = _config(recorder)
    if not cfg.lists:
        session.send(_packet(80))
        return
    k = p[12] if len(p) > 12 else 0
    entries = cfg.lists.get(k, [])
    body = bytearray([k & 0xFF, len(entries) & 0xFF])
    for e in entries:
        b = e.encode("utf-8")[:255]
        body += bytes([len(b)]) + b
    session.send(_packet(81, bytes(body)))


@_handles(15)
def file_request(recorder, session, p):
    if len(p) < 21:
        session.log.write("event error short file request")
        return
    code = struct.unpack_from("<I", p, 12)[0]
    n = p[20]
    name = bytes(p[21:21 + n]).split(b"\0")[0].decode("latin-1")
    session.log.write("event file request %d %s" % (code, name))
    data = _file(recorder, name)
    if data is None:
        session.send(_packet(16, struct.pack("<I", code)))
        return
    session.files = getattr(session, "files", {})
    session.files[code] = data
    session.send(_packet(17, struct.pack("<II", code, len(data))))


@_handles(18)
def chunk_request(recorder, session, p):
    if len(p) < 24:
        session.log.write("event error short chunk request")
        return
    code, offset, length = struct.unpack_from("<III", p, 12)
    session.log.write("event chunk %d %d %d" % (code, offset, length))
    data = getattr(session, "files", {}).get(code)
    if data is None:
        return
    piece = data[offset:offset + min(length, MAX_CHUNK)]
    session.send(_packet(19, struct.pack("<II", code, offset) + piece))


@_handles(16)
def file_done(recorder, session, p):
    code = struct.unpack_from("<I", p, 12)[0] if len(p) >= 16 else -1
    session.log.write("event file done %d" % code)
    getattr(session, "files", {}).pop(code, None)


@_handles(26)
def system_command(recorder, session, p):
    if len(p) < 15:
        session.log.write("event error short system command")
        return
    session.log.write("event system command %d %d %d" % (p[12], p[13], p[14]))
