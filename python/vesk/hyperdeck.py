"""Video recorders that speak the HyperDeck Ethernet protocol (TCP, port 9993, text lines).

What is sent: ``notify: transport: true``, ``transport info`` and ``slot info`` on connecting,
``record: name: <take>`` and ``transport info`` on record, ``stop`` and ``transport info`` on
stop, ``clips get`` once the deck has stopped, ``slot info`` every ``MEDIA_POLL_S`` seconds (the
recording time left on the active slot, for the checks at Record), ``ping`` when nothing else was
said for a while.

What confirms: the deck's transport status ("status: record"), from its answer to ``transport
info`` or from an asynchronous ``508 transport info`` notification. The recorded clip's name
comes from ``clips get``.

Answers are ``NNN text`` lines; a text ending in ":" starts a block of ``key: value`` lines that
ends with an empty line. Codes 1xx are errors, 2xx answers, 5xx notifications that come at any
time.
"""

import collections
import re
import socket
import time

from vesk import devicebase as base
from vesk.devicebase import ERROR, OFFLINE, ONLINE, RECORDING, Field

DEFAULT_PORT = 9993
#: Longest line accepted from the deck; a longer one ends the connection.
MAX_LINE_BYTES = 65536
#: Most lines in one answer block (a clip list is one line per clip).
MAX_BLOCK_LINES = 10000
#: Seconds of silence after which the deck is pinged.
KEEPALIVE_S = 2.0

_FIRST_LINE = re.compile(r"^(\d{3}) (.*)$")
_CLIP_LINE = re.compile(r"^\d+: (.*?)(?: \d\d:\d\d:\d\d[:;]\d\d){0,2}$")


def clip_name(take):
    """The take name as a clip name in a ``record: name:`` line: the protocol has no quoting, so
    line breaks and other control characters (which would end the line and start a command of
    their own) and path separators become "_"."""
    text = "".join("_" if ord(c) < 32 or ord(c) == 127 or c in "/\\" else c for c in take)
    return text.strip() or "take"


class _Lost(Exception):
    """The connection is over; the text says why."""


_RECONNECTING = "reconnecting"


class _Reader:
    """Splits what the deck sends into answer blocks: (code, text, fields, lines)."""

    def __init__(self):
        self._buffer = b""
        self._block = None

    def feed(self, data):
        buffer = self._buffer + data
        blocks = []
        start = 0
        while True:
            end = buffer.find(b"\n", start)
            if end < 0:
                break
            line = buffer[start:end].rstrip(b"\r").decode("utf-8", errors="replace")
            start = end + 1
            block = self._line(line)
            if block is not None:
                blocks.append(block)
        self._buffer = buffer[start:]
        if len(self._buffer) > MAX_LINE_BYTES:
            raise _Lost(f"the deck sent a line longer than {MAX_LINE_BYTES} bytes")
        return blocks

    def _line(self, line):
        if self._block is not None:
            code, text, fields, lines = self._block
            if not line:
                self._block = None
                return code, text, fields, lines
            if len(lines) >= MAX_BLOCK_LINES:
                raise _Lost(f"the deck sent an answer of more than {MAX_BLOCK_LINES} lines")
            lines.append(line)
            key, sep, value = line.partition(": ")
            if sep:
                fields[key.strip().lower()] = value.strip()
            return None
        match = _FIRST_LINE.match(line)
        if not match:
            return None  # noise between answers
        code, text = int(match.group(1)), match.group(2)
        if text.endswith(":"):
            self._block = (code, text[:-1], {}, [])
            return None
        return code, text, {}, []


class HyperDeck(base.ConnectedDevice):
    kind = "hyperdeck"
    title = "HyperDeck recorder"
    description = ("A video recorder that speaks the HyperDeck Ethernet protocol (TCP port 9993). "
                   "Records under the take name; confirmed by the deck's transport status.")
    fields = [
        Field("host", "Address", required=True, help="Host name or IP address of the deck."),
        Field("port", "Port", "int", DEFAULT_PORT, minimum=1, maximum=65535),
        Field("ftp_port", "Media FTP port", "int", 21, minimum=1, maximum=65535,
              help="Collect Files fetches the deck's clips from its FTP service on this port."),
        Field("ftp_user", "Media FTP user", default="",
              help="Empty for an anonymous login."),
        Field("ftp_password", "Media FTP password", "password", default=""),
    ]
    peer_name = "the deck"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._deck_status = ""
        self._model = ""
        self._sock = None
        self._reader = None
        self._pending = collections.deque()
        self._last_activity = 0.0
        self._answered = False
        self._next_slot_info = 0.0

    def take_for_peer(self, take_name):
        return clip_name(take_name)

    # -- connection

    def run(self):
        backoff = base.Backoff()
        while not self.stopping:
            if self.handle_offline(self.take_commands()):
                backoff.reset()
            host, port = self.settings["host"], self.settings["port"]
            if not host:
                self.report(OFFLINE, "No address set: double-click the device to set it")
                self.pause(base.BACKOFF_MAX_S, self.handle_offline)
                continue
            try:
                sock = socket.create_connection((host, port), timeout=base.CONNECT_TIMEOUT_S)
            except OSError as error:
                self.offline(f"Cannot reach {host}:{port}: {error.strerror or error}")
                if self.pause(backoff.next_wait(self.want_record), self.handle_offline):
                    backoff.reset()
                continue
            sock.settimeout(base.ANSWER_TIMEOUT_S)
            self._answered = False
            try:
                self._converse(sock)
                reason = ""
            except _Lost as lost:
                reason = str(lost)
            except OSError as error:
                reason = f"connection error: {error.strerror or error}"
            finally:
                self._sock = None
                sock.close()
            if self.stopping:
                break
            if reason == _RECONNECTING:
                backoff.reset()
                continue
            self.offline(f"Lost {host}:{port}: {reason}")
            if self._answered:
                backoff.reset()  # the deck worked until now: try again soon
            if self.pause(backoff.next_wait(), self.handle_offline):
                backoff.reset()

    def _converse(self, sock):
        self._sock = sock
        self._reader = _Reader()
        self._pending.clear()
        self._deck_status = ""
        self._last_activity = time.monotonic()
        self._send("notify: transport: true", self._on_notify_set)
        self._send("transport info", self._on_transport_answer)
        self._ask_slot_info()
        while not self.stopping:
            now = time.monotonic()
            timeout = min(KEEPALIVE_S - (now - self._last_activity), self._next_slot_info - now)
            if self._pending:
                timeout = min(timeout, self._pending[0][2] - now)
            ready = self.wait([sock], max(0.0, timeout))
            if sock in ready:
                data = sock.recv(65536)
                if not data:
                    raise _Lost("the deck closed the connection")
                self._last_activity = time.monotonic()
                for block in self._reader.feed(data):
                    self._dispatch(*block)
            for name, argument in self.take_commands():
                self._command(name, argument)
            now = time.monotonic()
            if self._pending and self._pending[0][2] <= now:
                raise _Lost(f"no answer to \"{self._pending[0][0]}\"")
            if now >= self._next_slot_info:
                self._ask_slot_info()
            elif not self._pending and now - self._last_activity >= KEEPALIVE_S:
                self._send("ping", None)

    def _send(self, line, handler):
        self._pending.append((line, handler, time.monotonic() + base.ANSWER_TIMEOUT_S))
        self._sock.sendall((line + "\r\n").encode("utf-8"))
        self._last_activity = time.monotonic()

    def _dispatch(self, code, text, fields, lines):
        if 500 <= code < 600:
            if code == 500:
                self._model = fields.get("model", "")
            elif code == 508:
                self._on_transport(fields)
            elif code == 502:
                self._on_slot(fields)
            return
        if not self._pending:
            return  # an answer nobody asked for
        _, handler, _ = self._pending.popleft()
        if handler is not None:
            handler(code, text, fields, lines)

    # -- answers

    def _on_notify_set(self, code, text, fields, lines):
        self._answered = True
        if self._deck_status != "record":
            self.report(ONLINE, f"Connected to {self._model or 'the deck'}")

    def _on_transport_answer(self, code, text, fields, lines):
        if code >= 200:
            self._on_transport(fields)
        # A take that began while the deck was away starts once the deck has said where it is.
        if self.start_pending and self.want_record and self._deck_status and self._deck_status != "record":
            self._send_record()

    def _on_transport(self, fields):
        status = fields.get("status")
        if not status or status == self._deck_status:
            return
        was = self._deck_status
        self._deck_status = status
        if status == "record":
            name = self.take if self.want_record else ""
            self.report(RECORDING, f"Recording {name}" if name else "Recording (started on the deck)")
        elif was == "record":
            self.report(ONLINE, "Stopped")
            self._send("clips get", self._on_clips)
        elif not was:
            self.report(ONLINE, f"Connected to {self._model or 'the deck'}: {status}")

    def _ask_slot_info(self):
        self._next_slot_info = time.monotonic() + base.MEDIA_POLL_S
        self._send("slot info", self._on_slot_answer)

    def _on_slot_answer(self, code, text, fields, lines):
        if code >= 200:
            self._on_slot(fields)

    def _on_slot(self, fields):
        """The active slot's recording time left, in seconds; a slot without media (or with a
        failed one) has none left."""
        status = fields.get("status", "").lower()
        if status in ("empty", "error"):
            self.report_media(seconds=0)
            return
        try:
            seconds = int(fields["recording time"])
        except (KeyError, ValueError):
            return  # a deck that does not say: what it said before stands
        self.report_media(seconds=seconds)

    def _on_record_answer(self, code, text, fields, lines):
        if code >= 200:
            if self._deck_status != "record":
                self.report(info=f"Record sent for {self.take}, waiting for the deck")
            return
        self.want_record = False
        self.report(ERROR, f"The deck refused to record: {code} {text}")

    def _on_stop_answer(self, code, text, fields, lines):
        if code < 200:
            self.report(ERROR, f"The deck refused to stop: {code} {text}")

    @staticmethod
    def _clip_names(lines):
        clips = []
        for line in lines:
            match = _CLIP_LINE.match(line)
            if match and not line.lower().startswith("clip count"):
                clips.append(match.group(1))
        return clips

    def can_list(self):
        return True

    def _on_clips(self, code, text, fields, lines):
        if code < 200:
            return
        clips = self._clip_names(lines)
        mine = [c for c in clips if self.take and c.startswith(self.take)]
        clip = (mine or clips or [""])[-1]
        if mine:
            self.note_clip(mine[-1])
        if clip and self._deck_status != "record":
            self.report(ONLINE, f"Recorded clip {clip}")

    # -- commands

    def _command(self, name, argument):
        self.remember(name, argument)
        if name == "record":
            if not self.enabled:
                return
            self.want(argument)
            self._send_record()
        elif name == "stop":
            if self.want_record or self._deck_status == "record":
                self.want_record = False
                self._send("stop", self._on_stop_answer)
                self._send("transport info", self._on_transport_answer)
        elif name == base.REFRESH:
            self._send("transport info", self._on_transport_answer)
        elif name == base.LIST:
            self._send("clips get", lambda code, text, fields, lines: argument.answer(
                self._clip_names(lines) if code >= 200 else None))
        elif name in (base.RECONNECT, base.SETTINGS):
            raise _Lost(_RECONNECTING)

    def _send_record(self):
        self.start_pending = False
        self._send(f"record: name: {self.take}", self._on_record_answer)
        self.note_start_sent()
        self._send("transport info", self._on_transport_answer)
