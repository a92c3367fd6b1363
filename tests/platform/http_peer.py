#!/usr/bin/env python3
"""HTTP peer of the platform HTTP suite (http.server on 127.0.0.1).

Paths: /echo answers the request's method, headers and body as JSON;
/status/<n> answers status n with a short body; /big/<n> answers n bytes;
/drip/<n> sends n pieces of "x" 50 ms apart; /silent takes the request and
never answers; /hold/<ms> answers "late" after ms milliseconds.
Every request is logged as one JSON line (method, path, version, headers,
body) into --log.
"""

import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _record(self, body):
        entry = {"method": self.command, "path": self.path, "version": self.request_version,
                 "headers": {k: v for k, v in self.headers.items()}, "body": body.decode("latin-1")}
        with self.server.lock:
            with open(self.server.log, "a") as f:
                f.write(json.dumps(entry) + "\n")
        return entry

    def _answer(self, status, body, close=False):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def _serve(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n) if n else b""
        entry = self._record(body)
        p = self.path
        if p == "/echo":
            self._answer(200, json.dumps(entry).encode())
        elif p.startswith("/status/"):
            self._answer(int(p.split("/")[2]), b"status")
        elif p.startswith("/big/"):
            self._answer(200, b"b" * int(p.split("/")[2]))
        elif p.startswith("/drip/"):
            count = int(p.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            for _ in range(count):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.05)
        elif p == "/silent":
            time.sleep(3600)
        elif p.startswith("/hold/"):
            time.sleep(int(p.split("/")[2]) / 1000.0)
            self._answer(200, b"late")
        else:
            self._answer(404, b"none")

    do_GET = _serve
    do_POST = _serve


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log = a.log
    server.lock = threading.Lock()
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
