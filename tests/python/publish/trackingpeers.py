"""Loopback stand-ins for the two tracking sites, written from their public REST descriptions:
ShotGrid's REST API v1 (client-credentials token, bearer requests, ``_search`` with filters and
pages, entity creation) and ftrack's ``/api`` (a JSON list of operations, API user and key
headers, ``query`` with offset/limit, ``create``). Both keep what was made in memory and can be
told to misbehave once: answer 429 or 503, send something that is not JSON, be slow, or make the
entity and drop the connection without answering."""

import json
import re
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gave up on a slow answer


class _Server:
    def __init__(self):
        handler = self._handler_class()
        self.httpd = _QuietServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.lock = threading.Lock()
        self.faults = []      # [(predicate(method, path, body), action)]
        self.requests = []    # (method, path)
        self._thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self._thread.join(5)

    def fail_once(self, predicate, action):
        """``action``: 429, 500..599, "invalid json", "slow", "drop after" (do it, then no answer)."""
        with self.lock:
            self.faults.append((predicate, action))

    def _fault(self, method, path, body):
        with self.lock:
            for index, (predicate, action) in enumerate(self.faults):
                if predicate(method, path, body):
                    del self.faults[index]
                    return action
        return None

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _body(self):
                length = int(self.headers.get("Content-Length", "0") or 0)
                return self.rfile.read(length) if length else b""

            def do_GET(self):
                self._serve("GET")

            def do_POST(self):
                self._serve("POST")

            def _serve(self, method):
                raw = self._body()
                with server.lock:
                    server.requests.append((method, self.path))
                action = server._fault(method, self.path, raw)
                if isinstance(action, int):
                    self._send(action, {"errors": [{"status": action, "title": "try again"}]},
                               {"Retry-After": "0"} if action == 429 else None)
                    return
                if action == "invalid json":
                    self._send_raw(200, b"<html>proxy error</html>")
                    return
                if action == "slow":
                    time.sleep(1.5)
                status, answer = server.handle(method, self.path, self.headers, raw)
                if action == "drop after":
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                self._send(status, answer)

            def _send(self, status, document, headers=None):
                self._send_raw(status, json.dumps(document).encode("utf-8"), headers)

            def _send_raw(self, status, data, headers=None):
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                for key, value in (headers or {}).items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(data)

        return Handler


class ShotGridPeer(_Server):
    SCRIPT = "vesk_publish"
    KEY = "sg-key-0123456789"

    def __init__(self, projects=("Alpha",)):
        self.entities = {"Project": [], "Shot": [], "Version": [], "Note": []}
        self.tokens = set()
        self._next = 1
        for name in projects:
            self._make("Project", {"name": name})
        super().__init__()

    def _make(self, kind, attributes):
        record = {"type": kind, "id": self._next, "attributes": dict(attributes)}
        self._next += 1
        self.entities[kind].append(record)
        return record

    def expire_tokens(self):
        with self.lock:
            self.tokens.clear()

    _PLURAL = {"projects": "Project", "shots": "Shot", "versions": "Version", "notes": "Note"}

    def handle(self, method, path, headers, raw):
        parts = urllib.parse.urlsplit(path)
        query = dict(urllib.parse.parse_qsl(parts.query))
        if parts.path == "/api/v1/auth/access_token" and method == "POST":
            form = dict(urllib.parse.parse_qsl(raw.decode("utf-8")))
            if form.get("grant_type") != "client_credentials" or form.get("client_id") != self.SCRIPT \
                    or form.get("client_secret") != self.KEY:
                return 400, {"errors": [{"status": 400, "title": "Can't authenticate script"}]}
            token = f"token-{time.monotonic_ns()}"
            with self.lock:
                self.tokens.add(token)
            return 200, {"token_type": "Bearer", "access_token": token, "expires_in": 600}
        authorization = headers.get("Authorization", "")
        with self.lock:
            if not authorization.startswith("Bearer ") or authorization[7:] not in self.tokens:
                return 401, {"errors": [{"status": 401, "title": "Unauthorized"}]}
        match = re.fullmatch(r"/api/v1/entity/(\w+)(/_search)?", parts.path)
        if not match or match.group(1) not in self._PLURAL or method != "POST":
            return 404, {"errors": [{"status": 404, "title": "Not found"}]}
        kind = self._PLURAL[match.group(1)]
        body = json.loads(raw.decode("utf-8"))
        with self.lock:
            if match.group(2):
                if headers.get("Content-Type") != "application/vnd+shotgun.api3_array+json":
                    return 400, {"errors": [{"status": 400, "title": "wrong content type"}]}
                size = int(query.get("page[size]", "500"))
                number = int(query.get("page[number]", "1"))
                found = [r for r in self.entities[kind] if all(self._matches(r, f) for f in body["filters"])]
                page = found[(number - 1) * size:number * size]
                links = {"self": path}
                if number * size < len(found):
                    links["next"] = f"/api/v1/entity/{match.group(1)}/_search?page[size]={size}&page[number]={number + 1}"
                return 200, {"data": page, "links": links}
            record = self._make(kind, body)
            return 201, {"data": record}

    @staticmethod
    def _matches(record, condition):
        field, operator, value = condition
        have = record["attributes"].get(field)
        if operator == "is":
            return have == value
        if operator == "in":
            if isinstance(have, list):
                return any(item in value for item in have)
            return have in value
        raise ValueError(operator)

    def count(self, kind):
        with self.lock:
            return len(self.entities[kind])


class FtrackPeer(_Server):
    USER = "stage"
    KEY = "ft-key-9876543210"

    def __init__(self, projects=("Alpha",)):
        self.entities = {"Project": [], "Shot": [], "Asset": [], "AssetType": [], "AssetVersion": [],
                         "Note": [], "Metadata": [], "User": []}
        self._next = 1
        for name in projects:
            self._make("Project", {"name": name, "full_name": name})
        self._make("AssetType", {"name": "Upload", "short": "upload"})
        self._make("User", {"username": self.USER})
        super().__init__()

    def _make(self, kind, data):
        record = dict(data)
        record.setdefault("id", f"{kind.lower()}-{self._next}")
        record["__entity_type__"] = kind
        self._next += 1
        self.entities[kind].append(record)
        return record

    def handle(self, method, path, headers, raw):
        if path != "/api" or method != "POST":
            return 404, {"exception": "NotFound", "content": "no such endpoint"}
        if headers.get("ftrack-user") != self.USER or headers.get("ftrack-api-key") != self.KEY:
            return 401, {"exception": "InvalidCredentialsError", "content": "The API key is not valid."}
        operations = json.loads(raw.decode("utf-8"))
        answers = []
        with self.lock:
            for operation in operations:
                if operation["action"] == "query":
                    answers.append(self._query(operation["expression"]))
                elif operation["action"] == "create":
                    answers.append({"action": "create",
                                    "data": self._make(operation["entity_type"], operation["entity_data"])})
                else:
                    return 400, {"exception": "ValueError", "content": "unknown action"}
        return 200, answers

    _QUERY = re.compile(r'^select (?P<fields>[\w., ]+) from (?P<kind>\w+)(?: where (?P<where>.*?))?'
                        r'(?: offset (?P<offset>\d+))?(?: limit (?P<limit>\d+))?$')
    _CONDITION = re.compile(r'(?P<field>[\w.]+) is "(?P<value>(?:[^"\\]|\\.)*)"')

    def _query(self, expression):
        match = self._QUERY.match(expression)
        if not match:
            raise ValueError(expression)
        conditions = []
        where = match.group("where") or ""
        for part in filter(None, (p.strip() for p in re.split(r"\band\b", where))):
            condition = self._CONDITION.fullmatch(part)
            if not condition:
                raise ValueError(part)
            conditions.append((condition.group("field"), re.sub(r"\\(.)", r"\1", condition.group("value"))))
        found = [r for r in self.entities[match.group("kind")]
                 if all(str(self._field(r, f)) == v for f, v in conditions)]
        offset = int(match.group("offset") or 0)
        limit = int(match.group("limit") or 10000)
        page = found[offset:offset + limit]
        metadata = {"next": {"offset": offset + limit if offset + limit < len(found) else None}}
        return {"action": "query", "data": page, "metadata": metadata}

    def _field(self, record, path):
        value = record
        for part in path.split("."):
            if isinstance(value, dict) and part in value:
                value = value[part]
            elif isinstance(value, dict) and part + "_id" in value:
                target = value[part + "_id"]
                value = next((r for kind in self.entities.values() for r in kind if r["id"] == target), None)
            else:
                return None
        return value

    def count(self, kind):
        with self.lock:
            return len(self.entities[kind])
