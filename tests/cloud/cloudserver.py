"""A stand-in for the cloud service, for the client's tests.

    cloudserver.py SCENARIO_FILE REQUEST_LOG

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it listens. For every request it
appends one JSON line to REQUEST_LOG (method, path, Authorization and Content-Type headers,
body) and answers as SCENARIO_FILE says, read afresh for each request: a JSON object mapping a
path to an answer, {"status": 200, "json": <document>} or {"status": 200, "raw": "<text>"},
optionally with "delay" (seconds before answering), "drop" (close the connection without an
answer), "bytes" (a body of that many bytes; with "chunked": true sent in chunks without a
Content-Length; with "hold" that many seconds passing before the body ends), "authenticate" (a
WWW-Authenticate challenge).
Unknown paths get 404. The server stops itself after LIFETIME seconds (default 120) in case the
test that started it cannot.
"""

import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCENARIO, REQUEST_LOG = sys.argv[1], sys.argv[2]
LIFETIME = float(os.environ.get("CLOUDSERVER_LIFETIME", "120"))
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        with log_lock, open(REQUEST_LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({
                "method": self.command,
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "contentType": self.headers.get("Content-Type"),
                "body": body,
            }) + "\n")
        try:
            with open(SCENARIO, encoding="utf-8") as f:
                scenario = json.load(f)
        except (OSError, ValueError):
            scenario = {}
        answer = scenario.get(self.path)
        if answer is None:
            self.send_bytes(404, b'{"error": "no such endpoint"}')
            return
        time.sleep(min(float(answer.get("delay", 0)), 30))
        if answer.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        status = int(answer.get("status", 200))
        if "bytes" in answer:
            self.send_big(status, int(answer["bytes"]), bool(answer.get("chunked")),
                          min(float(answer.get("hold", 0)), 30))
            return
        if "json" in answer:
            payload = json.dumps(answer["json"]).encode("utf-8")
        else:
            payload = answer.get("raw", "").encode("utf-8")
        extra = {"WWW-Authenticate": 'Basic realm="stage"'} if answer.get("authenticate") else {}
        self.send_bytes(status, payload, extra)

    def send_bytes(self, status, payload, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting

    def send_big(self, status, size, chunked=False, hold=0):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"[" + b'"x",' * 16383 + b'"x"'
        try:
            sent = 0
            while sent < size:
                piece = chunk[: size - sent]
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            self.wfile.flush()
            time.sleep(hold)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up, as it should


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    stop = threading.Timer(LIFETIME, server.shutdown)
    stop.daemon = True
    stop.start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
