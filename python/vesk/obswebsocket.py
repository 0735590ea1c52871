"""OBS Studio, through its websocket server (protocol version 5, through python3-websockets).

Connecting: the server's Hello (op 0) may carry an authentication challenge and salt; Identify
(op 1) answers with base64(sha256(base64(sha256(password + salt)) + challenge)) and subscribes
to output events; Identified (op 2) completes it. ``GetRecordStatus`` then tells whether OBS
records already.

What is sent: on record, ``SetProfileParameter`` (Output / FilenameFormatting) with the take
name, so the file is named after the take (a setting), then ``StartRecord``; on stop,
``StopRecord``; ``GetStats`` on connecting and every ``MEDIA_POLL_S`` seconds (the free space
where OBS records, for the checks at Record).

What confirms: the ``RecordStateChanged`` event with ``OBS_WEBSOCKET_OUTPUT_STARTED`` (and the
output path). When OBS accepts ``StartRecord`` but the event does not come, ``GetRecordStatus``
is asked. The saved file's path comes with the stopped event or the answer to ``StopRecord``.

The connection is opened again, with a growing back-off, whenever it drops.
"""

import asyncio
import base64
import hashlib
import itertools
import json
import time

from vesk import devicebase as base
from vesk.devicebase import ERROR, OFFLINE, ONLINE, RECORDING, Field

try:
    import websockets
    import websockets.exceptions
except ImportError:  # Debian package python3-websockets
    websockets = None

DEFAULT_PORT = 4455
SUBPROTOCOL = "obswebsocket.json"
RPC_VERSION = 1
#: Event subscription bit for output events (RecordStateChanged among them).
EVENTS_OUTPUTS = 1 << 6
#: Largest message accepted; a larger one ends the connection.
MAX_MESSAGE_BYTES = 1 << 20
#: Seconds between keep-alive pings of the websocket.
KEEPALIVE_S = 5.0
#: Close code of a failed authentication.
CLOSE_AUTHENTICATION_FAILED = 4009

OP_HELLO, OP_IDENTIFY, OP_IDENTIFIED, OP_EVENT, OP_REQUEST, OP_RESPONSE = 0, 1, 2, 5, 6, 7

_NOT_IN_FILE_NAMES = set('<>:"/\\|?*')


def authentication(password, salt, challenge):
    """The Identify message's authentication string."""
    secret = base64.b64encode(hashlib.sha256((password + salt).encode("utf-8")).digest()).decode("ascii")
    return base64.b64encode(hashlib.sha256((secret + challenge).encode("utf-8")).digest()).decode("ascii")


def file_name_format(take):
    """The take name as OBS's file-name format: "%" starts a date specifier there and is written
    "%%"; characters no file name on OBS's platforms may hold, and control characters, become
    "_". The rest (any Unicode) is kept; JSON carries it."""
    out = []
    for c in take:
        if c == "%":
            out.append("%%")
        elif ord(c) < 32 or ord(c) == 127 or c in _NOT_IN_FILE_NAMES:
            out.append("_")
        else:
            out.append(c)
    return "".join(out).strip() or "take"


class _Lost(Exception):
    pass


_RECONNECTING = "reconnecting"


class ObsStudio(base.ConnectedDevice):
    kind = "obs"
    title = "OBS Studio (websocket)"
    description = ("OBS Studio through its websocket server (version 5): starts and stops "
                   "recording, confirmed by OBS's record state, with the file named after the take.")
    fields = [
        Field("host", "Address", default="localhost", required=True),
        Field("port", "Port", "int", DEFAULT_PORT, minimum=1, maximum=65535),
        Field("password", "Password", "password", "",
              help="The websocket server's password, if it asks for one. Not saved in the working file."),
        Field("set_file_name", "Name the file after the take", "bool", True),
    ]
    peer_name = "OBS"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._ws = None
        self._wakeup = None
        self._requests = {}
        self._request_ids = itertools.count(1)
        self._obs_recording = False
        self._answered = False
        self._connected_text = "Connected to OBS Studio"

    def run(self):
        if websockets is None:
            self.report(OFFLINE, "The websocket library (Debian package python3-websockets) is not installed")
            return
        asyncio.run(self._main())

    # -- connection

    async def _main(self):
        loop = asyncio.get_running_loop()
        self._wakeup = asyncio.Event()
        loop.add_reader(self._wake_r.fileno(), self._on_wake)
        backoff = base.Backoff()
        try:
            while not self.stopping:
                if self.handle_offline(self.take_commands()):
                    backoff.reset()
                s = self.settings
                uri = f"ws://{s['host']}:{s['port']}"
                self._answered = False
                try:
                    async with websockets.connect(
                            uri, subprotocols=[SUBPROTOCOL], open_timeout=base.CONNECT_TIMEOUT_S,
                            max_size=MAX_MESSAGE_BYTES, ping_interval=KEEPALIVE_S,
                            ping_timeout=base.ANSWER_TIMEOUT_S, close_timeout=1.0) as ws:
                        self._ws = ws
                        await self._converse(ws)
                    reason = ""
                except _Lost as lost:
                    reason = str(lost)
                except websockets.exceptions.ConnectionClosed as closed:
                    reason = self._closed_reason(closed)
                except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException) as error:
                    reason = str(error) or type(error).__name__
                finally:
                    self._ws = None
                    self._requests.clear()
                    # What OBS did is known again only from its next answer: a state kept from
                    # the dropped connection would be shown as the new one's.
                    self._obs_recording = False
                if self.stopping:
                    break
                if reason == _RECONNECTING:
                    backoff.reset()
                    continue
                self.offline(f"OBS at {s['host']}:{s['port']}: {reason}")
                if self._answered:
                    backoff.reset()
                if await self._pause(backoff.next_wait(self.want_record)):
                    backoff.reset()
        finally:
            loop.remove_reader(self._wake_r.fileno())

    def _closed_reason(self, closed):
        code = getattr(closed, "code", None)
        if code is None and getattr(closed, "rcvd", None) is not None:
            code = closed.rcvd.code
        if code == CLOSE_AUTHENTICATION_FAILED:
            return "the password was not accepted"
        sent = getattr(closed, "sent", None)
        if code == 1009 or (sent is not None and sent.code == 1009):
            return f"OBS sent a message larger than {MAX_MESSAGE_BYTES} bytes"
        return f"connection closed ({code or 'no close frame'})"

    def _on_wake(self):
        self._drain_wake()
        self._wakeup.set()

    async def _wait(self, timeout):
        """Waits for a command, a held-back report or ``timeout`` seconds; sends due reports."""
        due = self.report_due_in()
        if due is not None:
            timeout = due if timeout is None else min(timeout, due)
        try:
            await asyncio.wait_for(self._wakeup.wait(), timeout)
        except asyncio.TimeoutError:
            pass
        self._wakeup.clear()
        self.flush_report()

    async def _pause(self, seconds):
        deadline = time.monotonic() + seconds
        while not self.stopping:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            await self._wait(left)
            if self.handle_offline(self.take_commands()):
                return True
        return False

    async def _receive(self, ws, timeout, what):
        try:
            text = await asyncio.wait_for(ws.recv(), timeout)
        except asyncio.TimeoutError:
            raise _Lost(f"no {what} within {timeout:g} s") from None
        return self._decode(text)

    @staticmethod
    def _decode(text):
        try:
            message = json.loads(text)
        except (TypeError, ValueError):
            return None
        if not isinstance(message, dict) or not isinstance(message.get("d"), dict):
            return None
        return message

    async def _converse(self, ws):
        hello = await self._receive(ws, base.ANSWER_TIMEOUT_S, "Hello")
        if hello is None or hello.get("op") != OP_HELLO:
            raise _Lost("the server does not speak the OBS websocket protocol 5")
        identify = {"rpcVersion": RPC_VERSION, "eventSubscriptions": EVENTS_OUTPUTS}
        auth = hello["d"].get("authentication")
        if isinstance(auth, dict):
            password = self.settings.get("password", "")
            if not password:
                raise _Lost("OBS asks for a password: double-click the device to enter it")
            identify["authentication"] = authentication(password, str(auth.get("salt", "")),
                                                        str(auth.get("challenge", "")))
        await ws.send(json.dumps({"op": OP_IDENTIFY, "d": identify}))
        identified = await self._receive(ws, base.ANSWER_TIMEOUT_S, "Identified")
        if identified is None or identified.get("op") != OP_IDENTIFIED:
            raise _Lost("OBS did not accept the identification")
        version = hello["d"].get("obsWebSocketVersion", "")
        self._connected_text = f"Connected to OBS Studio (websocket {version})" if version else "Connected to OBS Studio"
        # ONLINE once OBS has answered a request (_on_status), not on the handshake alone: a
        # server that takes the connection and then fails is not a device that works.
        await self._request("GetRecordStatus", None, self._on_status)
        await self._request("GetStats", None, self._on_stats)
        next_stats = time.monotonic() + base.MEDIA_POLL_S

        reader = asyncio.ensure_future(self._read(ws))
        try:
            while not self.stopping:
                if reader.done():
                    reader.result()  # raises why it ended
                    raise _Lost("connection closed")
                now = time.monotonic()
                if now >= next_stats:
                    next_stats = now + base.MEDIA_POLL_S
                    await self._request("GetStats", None, self._on_stats)
                deadlines = [deadline for _, _, deadline in self._requests.values()] + [next_stats]
                timeout = max(0.0, min(deadlines) - now)
                waiter = asyncio.ensure_future(self._wait(timeout))
                await asyncio.wait({reader, waiter}, return_when=asyncio.FIRST_COMPLETED)
                if not waiter.done():
                    waiter.cancel()
                for name, argument in self.take_commands():
                    await self._command(name, argument)
                now = time.monotonic()
                for request_type, _, deadline in list(self._requests.values()):
                    if deadline <= now:
                        raise _Lost(f"no answer to {request_type}")
        finally:
            reader.cancel()

    async def _read(self, ws):
        async for text in ws:
            message = self._decode(text)
            if message is None:
                continue  # not a protocol message: ignored
            op, data = message.get("op"), message["d"]
            if op == OP_RESPONSE:
                entry = self._requests.pop(data.get("requestId"), None)
                if entry is not None and entry[1] is not None:
                    status = data.get("requestStatus") if isinstance(data.get("requestStatus"), dict) else {}
                    result = data.get("responseData") if isinstance(data.get("responseData"), dict) else {}
                    await entry[1](bool(status.get("result")), status, result)
            elif op == OP_EVENT and data.get("eventType") == "RecordStateChanged":
                event = data.get("eventData") if isinstance(data.get("eventData"), dict) else {}
                self._on_record_state(event)

    async def _request(self, request_type, data, handler):
        request_id = str(next(self._request_ids))
        self._requests[request_id] = (request_type, handler, time.monotonic() + base.ANSWER_TIMEOUT_S)
        message = {"requestType": request_type, "requestId": request_id}
        if data is not None:
            message["requestData"] = data
        await self._ws.send(json.dumps({"op": OP_REQUEST, "d": message}, ensure_ascii=False))

    # -- answers and events

    async def _on_status(self, ok, status, data):
        first = not self._answered  # the first answer on this connection
        self._answered = True
        if ok:
            self._obs_recording = bool(data.get("outputActive"))
        if ok and self._obs_recording:
            self.report(RECORDING, f"Recording {self.take}" if self.want_record else "Recording (started in OBS)")
            return
        if first or (ok and self.status == RECORDING):
            self.report(ONLINE, self._connected_text)
        if ok and self.want_record and self.start_pending:
            await self._start()  # a take that began while OBS was away

    async def _on_stats(self, ok, status, data):
        """The free space where OBS records ("availableDiskSpace", in MB)."""
        free = data.get("availableDiskSpace") if ok else None
        if isinstance(free, (int, float)) and not isinstance(free, bool) and 0 <= free < 1e12:
            self.report_media(free_bytes=int(free * 1024 * 1024))

    def _on_record_state(self, event):
        state = event.get("outputState", "")
        path = event.get("outputPath") if isinstance(event.get("outputPath"), str) else ""
        if state == "OBS_WEBSOCKET_OUTPUT_STARTED" or (event.get("outputActive") and not state):
            self._obs_recording = True
            if path:
                self.note_clip(path)
            what = path or self.take
            self.report(RECORDING, f"Recording to {what}" if what else "Recording")
        elif state == "OBS_WEBSOCKET_OUTPUT_STOPPED" or (event.get("outputActive") is False and not state):
            self._obs_recording = False
            if path:
                self.note_recorded(path)
            self.report(ONLINE, f"Saved {path}" if path else "Stopped")

    async def _on_set_name(self, ok, status, data):
        if not ok:
            self.report(info=f"OBS did not take the file name: {status.get('comment') or status.get('code')}")

    async def _on_start(self, ok, status, data):
        if ok:
            if not self._obs_recording:
                self.report(info=f"StartRecord accepted for {self.take}, waiting for OBS")
                # Should the state event not come, ask.
                asyncio.get_running_loop().call_later(base.ANSWER_TIMEOUT_S / 2, self._ask_status)
            return
        if status.get("code") == 500:  # already recording
            await self._request("GetRecordStatus", None, self._on_status)
            return
        self.want_record = False
        self.report(ERROR, f"OBS did not start recording: {status.get('comment') or status.get('code')}")

    def _ask_status(self):
        if self._ws is not None and self.want_record and not self._obs_recording:
            asyncio.ensure_future(self._request("GetRecordStatus", None, self._on_status))

    async def _on_stop(self, ok, status, data):
        if ok:
            path = data.get("outputPath")
            if isinstance(path, str) and path:
                self.note_clip(path)
            if isinstance(path, str) and path and not self._obs_recording:
                self.note_recorded(path)
                self.report(ONLINE, f"Saved {path}")
        elif status.get("code") != 501:  # 501: not recording
            self.report(ERROR, f"OBS did not stop recording: {status.get('comment') or status.get('code')}")

    # -- commands

    async def _command(self, name, argument):
        self.remember(name, argument)
        if name == "record" and self.enabled:
            self.want(argument)
            await self._start()
        elif name == "stop" and (self.want_record or self._obs_recording):
            self.want_record = False
            await self._request("StopRecord", None, self._on_stop)
        elif name == base.REFRESH:
            await self._request("GetRecordStatus", None, self._on_status)
        elif name in (base.RECONNECT, base.SETTINGS):
            raise _Lost(_RECONNECTING)

    async def _start(self):
        self.start_pending = False
        if self.settings["set_file_name"]:
            await self._request("SetProfileParameter",
                                {"parameterCategory": "Output", "parameterName": "FilenameFormatting",
                                 "parameterValue": file_name_format(self.take)}, self._on_set_name)
        await self._request("StartRecord", None, self._on_start)
        self.note_start_sent()
