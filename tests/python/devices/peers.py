"""Peers for the device tests, on 127.0.0.1 only, each on a thread of its own.

Every peer records what it received, can hold back its confirmation of a recording until the
test releases it, can go away and come back on the same port, and can misbehave on request.
All loops end by themselves: sockets have time-outs and every peer stops with close().
"""

import asyncio
import base64
import hashlib
import json
import socket
import threading
import time
import xml.etree.ElementTree as ElementTree

LOOPBACK = "127.0.0.1"


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=5.0, interval=0.01):
    """Polls ``predicate`` until it is true or ``timeout`` seconds pass; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class _Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.received = []
        self.auto_confirm = True
        self.times = []

    def log(self, item):
        with self.lock:
            self.received.append(item)
            self.times.append(time.monotonic())

    def items(self):
        with self.lock:
            return list(self.received)


# ---------------------------------------------------------------------------------------------
# HyperDeck Ethernet protocol, the subset the device uses.

class HyperDeckPeer(_Recorder):
    """A deck on TCP. ``mode`` misbehaves: "silent" (never answers), "garbage", "close-mid"
    (half an answer, then closes), "flood" (notifications without end), "long-line" (10 MB
    without a line break), "no-disk" (refuses to record), "ignore-stop" (answers a stop and keeps
    recording)."""

    def __init__(self, mode="normal", port=0):
        super().__init__()
        self.mode = mode
        self.status = "stopped"
        self.clips = []
        # The active slot as "slot info" gives it; None: the deck does not know the command.
        self.slot = {"slot id": "1", "status": "mounted", "recording time": "36000"}
        self.connections = 0
        self._clients = []
        self._stop = threading.Event()
        self._server = socket.create_server((LOOPBACK, port))
        self._server.settimeout(0.1)
        self.port = self._server.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._server.close()
        with self.lock:
            clients, self._clients = self._clients, []
        for c in clients:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()

    def restart(self):
        """A new peer on the same port (the deck came back)."""
        return HyperDeckPeer(self.mode, self.port)

    def confirm(self):
        """The deck starts recording now and tells its subscribers."""
        self._set_status("record")

    def _set_status(self, status):
        with self.lock:
            self.status = status
            clients = list(self._clients)
        for c in clients:
            self._send(c, f"508 transport info:\r\nstatus: {status}\r\n\r\n")

    @staticmethod
    def _send(conn, text):
        try:
            conn.sendall(text.encode("utf-8"))
        except OSError:
            pass

    def _accept(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._server.accept()
            except (socket.timeout, OSError):
                continue
            with self.lock:
                self.connections += 1
                self._clients.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        conn.settimeout(0.2)
        if self.mode == "silent":
            while not self._stop.wait(0.1):
                pass
            return
        if self.mode == "long-line":
            chunk = b"x" * 65536
            try:
                for _ in range(160):  # 10 MB
                    conn.sendall(chunk)
            except OSError:
                pass
            return
        if self.mode == "flood":
            try:
                self._send(conn, "500 connection info:\r\nmodel: Flood Deck\r\n\r\n")
                deadline = time.monotonic() + 3
                while not self._stop.is_set() and time.monotonic() < deadline:
                    conn.sendall(b"508 transport info:\r\nstatus: stopped\r\nspeed: 0\r\n\r\n" * 200)
            except OSError:
                pass
            return
        if self.mode == "garbage":
            self._send(conn, "\x00\xffgarbage \u2603 not a deck\r\n200\r\n:::\r\n")
            while not self._stop.wait(0.1):
                pass
            return
        if self.mode == "close-mid":
            self._send(conn, "500 connection info:\r\nprotocol versi")
            conn.close()
            return
        self._send(conn, "500 connection info:\r\nprotocol version: 1.11\r\nmodel: Test Deck\r\n\r\n")
        buffer = b""
        while not self._stop.is_set():
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                self._line(conn, line.rstrip(b"\r").decode("utf-8", errors="replace"))

    def _line(self, conn, line):
        self.log(line)
        if line == "notify: transport: true" or line == "ping":
            self._send(conn, "200 ok\r\n")
        elif line == "transport info":
            with self.lock:
                status = self.status
            self._send(conn, f"208 transport info:\r\nstatus: {status}\r\nspeed: 0\r\nslot id: 1\r\n\r\n")
        elif line == "slot info" and self.slot is not None:
            with self.lock:
                fields = "".join(f"{k}: {v}\r\n" for k, v in self.slot.items())
            self._send(conn, f"202 slot info:\r\n{fields}\r\n")
        elif line.startswith("record: name: ") and self.mode == "no-disk":
            self._send(conn, "105 no disk\r\n")
        elif line.startswith("record: name: "):
            name = line[len("record: name: "):]
            with self.lock:
                self.clips.append(f"{name}.mov")
            self._send(conn, "200 ok\r\n")
            if self.auto_confirm:
                self._set_status("record")
        elif line == "stop":
            self._send(conn, "200 ok\r\n")
            if self.mode != "ignore-stop":
                self._set_status("stopped")
        elif line == "clips get":
            with self.lock:
                clips = list(self.clips)
            text = f"205 clips info:\r\nclip count: {len(clips)}\r\n"
            for i, clip in enumerate(clips, 1):
                text += f"{i}: {clip} 00:00:00:00 00:00:10:00\r\n"
            self._send(conn, text + "\r\n")
        else:
            self._send(conn, "100 syntax error\r\n")

    def record_names(self):
        return [l[len("record: name: "):] for l in self.items() if l.startswith("record: name: ")]


# ---------------------------------------------------------------------------------------------
# UDP XML capture trigger

class CaptureXmlPeer(_Recorder):
    """A capture system: receives CaptureStart/CaptureStop packets and can send its own."""

    def __init__(self):
        super().__init__()
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind((LOOPBACK, 0))
        self._sock.settimeout(0.1)
        self.port = self._sock.getsockname()[1]
        self.raw = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._receive, daemon=True)
        self._thread.start()

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()

    def _receive(self):
        while not self._stop.is_set():
            try:
                data, _ = self._sock.recvfrom(65536)
            except (socket.timeout, OSError):
                continue
            root = ElementTree.fromstring(data)
            values = {child.tag: child.get("VALUE") for child in root}
            with self.lock:
                self.raw.append(data)
            self.log((root.tag, values))

    def send(self, port, data):
        self._sock.sendto(data, (LOOPBACK, port))

    @staticmethod
    def packet(element, name, packet_id):
        return (f'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<{element}>\n'
                f'<Name VALUE="{name}"/>\n<Notes VALUE=""/>\n<Description VALUE=""/>\n'
                f'<DatabasePath VALUE=""/>\n<Delay VALUE="0"/>\n<PacketID VALUE="{packet_id}"/>\n'
                f'</{element}>\n').encode("utf-8")


# ---------------------------------------------------------------------------------------------
# OSC, through liblo

class OscPeer(_Recorder):
    """An OSC device: answers /record with "/recording 1" and /stop with "/recording 0" to the
    sender (when auto_confirm is set), and "/status" with its state."""

    def __init__(self, port=None):
        super().__init__()
        import liblo
        self._liblo = liblo
        self.server = liblo.Server(port) if port else liblo.Server()
        self.port = self.server.port
        self.server.add_method(None, None, self._on_message)
        self.recording = False
        self.last_source = None
        self.answer = True
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self.server.free()

    def _serve(self):
        while not self._stop.is_set():
            self.server.recv(50)

    def _on_message(self, path, args, types, source):
        self.log((path, list(args)))
        with self.lock:
            self.last_source = (source.hostname, source.port)
        if path == "/record":
            self.recording = True
            if self.auto_confirm:
                self.state(source)
        elif path == "/stop":
            self.recording = False
            if self.auto_confirm:
                self.state(source)
        elif path == "/status" and self.answer:
            self.state(source)

    def state(self, target=None):
        if target is None:
            with self.lock:
                target = self._liblo.Address(*self.last_source)
        self.server.send(target, "/recording", 1 if self.recording else 0)

    def confirm(self):
        self.recording = True
        self.state()


# ---------------------------------------------------------------------------------------------
# OBS Studio websocket, protocol 5

class ObsPeer(_Recorder):
    """An OBS websocket server with password authentication. ``mode``: "normal", "silent" (no
    Hello), "garbage", "flood" (events without end), "huge" (a 10 MB message), "close-mid"
    (half a frame, then the connection drops), "drop-after-identify" (the handshake completes,
    then the connection drops). ``status_delay``: seconds before GetRecordStatus is answered."""

    def __init__(self, password="secret", mode="normal", port=0, recording=False, status_delay=0.0):
        super().__init__()
        import websockets
        self._websockets = websockets
        self.password = password
        self.mode = mode
        self.status_delay = status_delay
        self.recording = recording
        self.output_path = ""
        self.file_format = ""
        # GetStats' free space where OBS records, in MB; None: not in the answer.
        self.disk_mb = 250000.0
        self.connections = 0
        self.identified = 0
        self._clients = set()
        self._connected = set()
        self._ready = threading.Event()
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._run, args=(port,), daemon=True)
        self._thread.start()
        if not self._ready.wait(5):
            raise RuntimeError("the OBS peer did not start")

    def _run(self, port):
        asyncio.set_event_loop(self._loop)
        self._server = self._loop.run_until_complete(
            self._websockets.serve(self._handle, LOOPBACK, port, subprotocols=["obswebsocket.json"],
                                   max_size=None))
        self.port = self._server.sockets[0].getsockname()[1]
        self._ready.set()
        self._loop.run_forever()

    def close(self):
        async def stop():
            for ws in list(self._connected):
                ws.transport.abort()
            self._server.close()
            await self._server.wait_closed()
        asyncio.run_coroutine_threadsafe(stop(), self._loop).result(5)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)

    def restart(self, **changes):
        """A new server on the same port, with the same settings but ``changes``."""
        settings = {"password": self.password, "mode": self.mode, "port": self.port,
                    "status_delay": self.status_delay}
        settings.update(changes)
        return ObsPeer(**settings)

    def confirm(self):
        """OBS starts recording now."""
        asyncio.run_coroutine_threadsafe(self._started(), self._loop).result(5)

    async def _started(self):
        self.recording = True
        self.output_path = f"/videos/{self.file_format or 'recording'}.mkv"
        await self._event("RecordStateChanged", {"outputActive": True, "outputState": "OBS_WEBSOCKET_OUTPUT_STARTED",
                                                 "outputPath": self.output_path})

    async def _event(self, event_type, data):
        message = json.dumps({"op": 5, "d": {"eventType": event_type, "eventIntent": 64, "eventData": data}})
        for ws in list(self._clients):
            try:
                await ws.send(message)
            except Exception:
                pass

    async def _handle(self, ws, path=None):
        self.connections += 1
        self._connected.add(ws)
        try:
            await self._converse(ws)
        except self._websockets.exceptions.ConnectionClosed:
            pass
        finally:
            self._connected.discard(ws)

    async def _converse(self, ws):
        if self.mode == "silent":
            await ws.wait_closed()
            return
        if self.mode == "close-mid":
            ws.transport.write(b"\x81\x7e\x10\x00{\"op\":0,\"d\":")
            ws.transport.abort()
            return
        if self.mode == "huge":
            await ws.send("x" * (10 * 1024 * 1024))
            await ws.wait_closed()
            return
        if self.mode == "garbage":
            await ws.send("\x00 not json {")
            await ws.send(b"\xff\xfe")
            await ws.send("[1, 2, 3]")
            await ws.wait_closed()
            return
        challenge, salt = "Challenge+/=", "Salt+/="
        hello = {"obsWebSocketVersion": "5.1.0", "rpcVersion": 1}
        if self.password:
            hello["authentication"] = {"challenge": challenge, "salt": salt}
        await ws.send(json.dumps({"op": 0, "d": hello}))
        identify = json.loads(await ws.recv())
        if self.password:
            secret = base64.b64encode(hashlib.sha256((self.password + salt).encode()).digest()).decode()
            expected = base64.b64encode(hashlib.sha256((secret + challenge).encode()).digest()).decode()
            if identify.get("d", {}).get("authentication") != expected:
                await ws.close(4009, "Authentication failed.")
                return
        self.identified += 1
        await ws.send(json.dumps({"op": 2, "d": {"negotiatedRpcVersion": 1}}))
        if self.mode == "drop-after-identify":
            ws.transport.abort()
            return
        self._clients.add(ws)
        try:
            if self.mode == "flood":
                for _ in range(20000):
                    await ws.send(json.dumps({"op": 5, "d": {"eventType": "RecordStateChanged", "eventData": {
                        "outputActive": False, "outputState": "OBS_WEBSOCKET_OUTPUT_STOPPED", "outputPath": ""}}}))
            async for text in ws:
                message = json.loads(text)
                await self._request(ws, message.get("d", {}))
        finally:
            self._clients.discard(ws)

    async def _request(self, ws, request):
        kind = request.get("requestType")
        self.log((kind, request.get("requestData")))
        data, status = {}, {"result": True, "code": 100}
        if kind == "GetRecordStatus":
            await asyncio.sleep(self.status_delay)
            data = {"outputActive": self.recording, "outputPaused": False}
        elif kind == "GetStats" and self.disk_mb is not None:
            data = {"availableDiskSpace": self.disk_mb, "cpuUsage": 1.5}
        elif kind == "SetProfileParameter":
            self.file_format = request["requestData"]["parameterValue"]
        elif kind == "StartRecord":
            if self.recording:
                status = {"result": False, "code": 500, "comment": "already recording"}
        elif kind == "StopRecord":
            if not self.recording:
                status = {"result": False, "code": 501, "comment": "not recording"}
            else:
                data = {"outputPath": self.output_path}
        await ws.send(json.dumps({"op": 7, "d": {"requestType": kind, "requestId": request.get("requestId"),
                                                 "requestStatus": status, "responseData": data}}))
        if kind == "StartRecord" and status["result"] and self.auto_confirm:
            await self._started()
        elif kind == "StopRecord" and status["result"]:
            self.recording = False
            await self._event("RecordStateChanged", {"outputActive": False, "outputState": "OBS_WEBSOCKET_OUTPUT_STOPPED",
                                                     "outputPath": self.output_path})

    def requests(self, kind=None):
        return [r for r in self.items() if kind is None or r[0] == kind]


def one_of_every_kind(manager, simulated):
    """Starts a peer of every kind the package drives (capture trigger, OSC, HyperDeck, OBS with
    the password 'pw') and adds, through ``manager``, a device on each, named "Capture", "OSC",
    "Deck" and "OBS", and a simulated device "Simulated" through ``simulated``. The peers, in
    that order; the caller closes them."""
    xml, osc, deck, obs = CaptureXmlPeer(), OscPeer(), HyperDeckPeer(), ObsPeer("pw")
    manager.create("capture-xml", {"name": "Capture", "address": "127.0.0.1", "port": xml.port,
                                   "broadcast": False, "listen_port": 0})
    manager.create("osc", {"name": "OSC", "host": "127.0.0.1", "port": osc.port, "replies": True})
    manager.create("hyperdeck", {"name": "Deck", "host": "127.0.0.1", "port": deck.port})
    manager.create("obs", {"name": "OBS", "host": "127.0.0.1", "port": obs.port, "password": "pw"})
    simulated.add("Simulated")
    return xml, osc, deck, obs
