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

An upload: 15 with code 81 and a size above 0 offers the recorder its
configuration; it asks for the chunks with 18 ([7] status, [12-15] code,
[16-19] offset, [20-23] length), one after each 19 that comes, in the order
of upload_requests; once the last has come it writes what it got, in the
order it came, to upload_path and sends 16 (code 81). The client's 17 then
carries size and checksum ([16-19], [20-21]), which it compares with its own
checksum (the table of polynomial 0x1021, start 0) of what it got. 26 with code 3 is the
apply: 27 with apply_result, or a dropped connection when [14] asks for a
reboot.

Section [setup], further keys:
  upload_requests  comma-separated offset:length pairs (length 0: the rest);
                   default: 32768-byte pieces from 0 to the offered size
  upload_path      file of the received upload
  apply_result     byte [12] of reply 27 (default 0)
  malformed        comma-separated hostile forms: past (a chunk one byte
                   past the announced size), order (the first chunk at offset
                   100), overlap (each later chunk 3 bytes early), size_neg
                   and size_huge (announced sizes -1 and 2^31 - 1), silence
                   (announces, then never answers), chunk_status (an upload
                   chunk request with status 1), list_count (choice list 1
                   with count 200), list_past (an entry of list 1 running past
                   the packet)

Log lines: "event file request <code> <name> <value>", "event chunk <code>
<offset> <length>", "event file done <code>", "event system command <code>
<flag> <value>", "event upload chunk <offset> <length>", "event upload
checksum <client's> <own> match|mismatch".
"""

import socket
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
        self.upload_requests = []
        for pair in s.get("upload_requests", "").split(","):
            if ":" in pair:
                off, length = pair.split(":", 1)
                self.upload_requests.append((int(off), int(length)))
        self.upload_path = s.get("upload_path")
        self.apply_result = int(s.get("apply_result", "0")) & 0xFF
        self.malformed = {m.strip() for m in s.get("malformed", "").split(",") if m.strip()}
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
    count = 200 if k == 1 and "list_count" in cfg.malformed else len(entries)
    body = bytearray([k & 0xFF, count & 0xFF])
    for i in range(count):
        b = entries[i % len(entries)].encode("utf-8")[:255] if entries else b"E%d" % i
        body += bytes([len(b)]) + b
    if k == 1 and "list_past" in cfg.malformed:
        body[1] = (body[1] + 1) & 0xFF
        body += bytes([40]) + b"short"             # claims 40 bytes, has 5
    session.send(_packet(81, bytes(body)))


@_handles(15)
def file_request(recorder, session, p):
    if len(p) < 21:
        session.log.write("event error short file request")
        return
    code, value = struct.unpack_from("<II", p, 12)
    n = p[20]
    name = bytes(p[21:21 + n]).split(b"\0")[0].decode("latin-1")
    session.log.write("event file request %d %s %d" % (code, name, value))
    cfg = _config(recorder)
    if code == 81 and value > 0:
        _start_upload(cfg, session, value)
        return
    data = _file(recorder, name)
    if data is None:
        session.send(_packet(16, struct.pack("<I", code)))
        return
    session.files = getattr(session, "files", {})
    session.files[code] = data
    size = len(data)
    if "size_neg" in cfg.malformed:
        size = 0xFFFFFFFF
    elif "size_huge" in cfg.malformed:
        size = 0x7FFFFFFF
    session.send(_packet(17, struct.pack("<II", code, size)))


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
    cfg = _config(recorder)
    if "silence" in cfg.malformed:
        return
    sent = offset
    if "order" in cfg.malformed and offset == 0:
        sent = 100
    elif "overlap" in cfg.malformed and offset > 0:
        sent = offset - 3
    piece = data[sent:sent + min(length, MAX_CHUNK)]
    if "past" in cfg.malformed:
        piece = data[sent:sent + min(length, MAX_CHUNK)] + b"!"
    session.send(_packet(19, struct.pack("<II", code, sent) + piece))


@_handles(16)
def file_done(recorder, session, p):
    code = struct.unpack_from("<I", p, 12)[0] if len(p) >= 16 else -1
    session.log.write("event file done %d" % code)
    getattr(session, "files", {}).pop(code, None)


def _table():
    out = []
    for i in range(256):
        v = i << 8
        for _ in range(8):
            v = ((v << 1) ^ 0x1021) if v & 0x8000 else v << 1
        out.append(v & 0xFFFF)
    return out


CRC_TABLE = _table()


def checksum(data, crc=0):
    """The upload checksum: each byte shifted in, the table of 0x1021 folded
    over the byte that leaves; nothing appended, no final XOR."""
    for b in data:
        crc = (((crc << 8) | b) ^ CRC_TABLE[crc >> 8]) & 0xFFFF
    return crc


def _start_upload(cfg, session, size):
    requests = list(cfg.upload_requests) or [(o, MAX_CHUNK) for o in range(0, size, MAX_CHUNK)]
    session.upload = {"size": size, "requests": requests, "got": bytearray()}
    _ask_upload(cfg, session)


def _ask_upload(cfg, session):
    up = session.upload
    if not up["requests"]:
        if cfg.upload_path:
            with open(cfg.upload_path, "wb") as f:
                f.write(bytes(up["got"]))
        session.send(_packet(16, struct.pack("<I", 81)))
        return
    offset, length = up["requests"].pop(0)
    status = 1 if "chunk_status" in cfg.malformed else 0
    session.send(_packet(18, struct.pack("<III", 81, offset, length), status=status))


@_handles(19)
def upload_chunk(recorder, session, p):
    up = getattr(session, "upload", None)
    if up is None or len(p) < 20:
        session.log.write("event error chunk without an upload")
        return
    code, offset = struct.unpack_from("<II", p, 12)
    data = bytes(p[20:])
    session.log.write("event upload chunk %d %d" % (offset, len(data)))
    up["got"] += data
    _ask_upload(_config(recorder), session)


@_handles(17)
def upload_announce(recorder, session, p):
    up = getattr(session, "upload", None)
    if len(p) < 22:
        session.log.write("event error short upload announce")
        return
    size, crc = struct.unpack_from("<IH", p, 16)
    own = checksum(bytes(up["got"])) if up else -1
    session.log.write("event upload checksum %d %d %s" % (crc, own, "match" if crc == own else "mismatch"))


@_handles(26)
def system_command(recorder, session, p):
    if len(p) < 15:
        session.log.write("event error short system command")
        return
    session.log.write("event system command %d %d %d" % (p[12], p[13], p[14]))
    if p[12] != 3 or getattr(session, "upload", None) is None:
        return
    if p[13] == 1 and p[14] == 1:
        # The recorder reboots: the link goes without a reply.
        session.log.write("event reboot")
        session.closing = True
        try:
            session.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return
    session.send(_packet(27, bytes([_config(recorder).apply_result])))
