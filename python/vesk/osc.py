"""Devices driven by Open Sound Control 1.0 messages over UDP (through liblo).

What is sent: the take name to the take-name address (on "takeName" and before each record),
a message to the record address (carrying the take name as a string unless that is switched
off), a message to the stop address. All three addresses are settings.

What confirms: with replies switched on, the peer's message to the state address: a true value
(non-zero number, True, or a text such as "1", "record", "recording", "on") means it records,
anything else that it stopped. With a query address set, that address is sent every few seconds
and the peer is counted as lost when nothing comes back. Replies are read on the port the
messages are sent from (or the reply port set). Without replies nothing can confirm: the device
shows "RECORDING" once the record message is sent and says in its info that it is not confirmed.

OSC strings cannot carry the NUL character; a NUL in a take name is sent as "_". Everything else
(quotes, line breaks, any Unicode) arrives as it is.
"""

import time

from vesk import devicebase as base
from vesk.devicebase import ERROR, OFFLINE, ONLINE, RECORDING, Field

try:
    import liblo
except ImportError:  # Debian package python3-liblo
    liblo = None

DEFAULT_PORT = 8000
#: Seconds between two state queries, when a query address is set.
QUERY_INTERVAL_S = 2.0
#: Queries without an answer after which the peer counts as lost.
QUERIES_BEFORE_OFFLINE = 3
#: Messages read in one round; the rest wait for the next round, so commands keep their turn.
MESSAGES_PER_ROUND = 256

_FORBIDDEN_IN_ADDRESS = set(" #*,?[]{}")
_TRUE_WORDS = {"1", "true", "yes", "on", "record", "recording", "rec", "started"}


def osc_text(text):
    """``text`` as an OSC string argument: NUL ends an OSC string, so it becomes "_"."""
    return text.replace("\0", "_")


def valid_address(address):
    """Whether ``address`` may be sent as an OSC address: "/" first, printable ASCII, none of
    the characters OSC reserves for patterns."""
    return (address.startswith("/") and all(33 <= ord(c) < 127 for c in address)
            and not _FORBIDDEN_IN_ADDRESS.intersection(address))


def _is_true(value):
    if isinstance(value, str):
        return value.strip().lower() in _TRUE_WORDS
    if isinstance(value, (int, float)):
        return value != 0
    return False


class OscDevice(base.DeviceBase):
    kind = "osc"
    title = "OSC device"
    description = ("A device driven by OSC 1.0 messages over UDP: record, stop and take-name "
                   "addresses, with optional state replies for confirmation.")
    fields = [
        Field("host", "Address", required=True, help="Host name or IP address of the device."),
        Field("port", "Port", "int", DEFAULT_PORT, minimum=1, maximum=65535),
        Field("record_address", "Record address", default="/record", required=True),
        Field("stop_address", "Stop address", default="/stop", required=True),
        Field("name_address", "Take-name address", default="/takename",
              help="Empty: the take name is not sent on its own."),
        Field("name_with_record", "Take name with record", "bool", True,
              help="The record message carries the take name."),
        Field("replies", "Confirm by replies", "bool", False,
              help="Wait for the peer's message to the state address before showing RECORDING."),
        Field("state_address", "State address", default="/recording"),
        Field("query_address", "Query address", default="",
              help="Sent every few seconds to ask for the state; empty: do not ask."),
        Field("reply_port", "Reply port", "int", 0, minimum=0, maximum=65535,
              help="Port on which replies arrive; 0: the port the messages are sent from."),
        Field("light_address", "Light address", default="",
              help="The stage light (the light-bulb button) is sent here as 1 or 0; empty: not sent."),
        Field("light_with_record", "Light with record", "bool", False,
              help="Record switches the light-bulb button on, Stop switches it off."),
        Field("subject_address", "Subject address", default="",
              help="A subject ticked or cleared is sent here as its name and 1 or 0; empty: not sent."),
    ]

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._server = None
        self._target = None
        self._want_record = False
        self._peer_recording = False
        self._last_heard = None
        self._last_query = 0.0
        self._served_since = 0.0
        self._name = ""

    def run(self):
        backoff = base.Backoff()
        while not self.stopping:
            problem = self._open()
            if problem:
                self.report(OFFLINE, problem)
                if self.pause(backoff.next_wait(), self.settings_changed):
                    backoff.reset()
                continue
            backoff.reset()
            try:
                self._serve()
            finally:
                self._server.free()
                self._server = None

    def _open(self):
        """Sets up the socket; a text saying what is wrong, or ""."""
        if liblo is None:
            return "The OSC library (Debian package python3-liblo) is not installed"
        s = self.settings
        if not s["host"]:
            return "No address set: double-click the device to set it"
        for key in ("record_address", "stop_address", "name_address", "state_address", "query_address",
                    "light_address", "subject_address"):
            if s[key] and not valid_address(s[key]):
                return f"Not an OSC address: {s[key]!r}"
        try:
            self._target = liblo.Address(s["host"], s["port"])
            self._server = liblo.Server(s["reply_port"]) if s["reply_port"] else liblo.Server()
        except (liblo.AddressError, liblo.ServerError, OSError) as error:
            return f"Cannot use {s['host']}:{s['port']}: {error}"
        self._server.add_method(None, None, self._on_message)
        return ""

    def _ready_text(self):
        s = self.settings
        text = f"Sends to {s['host']}:{s['port']}"
        if s["replies"]:
            text += f", replies on port {self._server.port}"
        return text

    def _serve(self):
        self._last_heard = None
        self._last_query = 0.0
        self._served_since = time.monotonic()
        replies = self.settings["replies"]
        query = self.settings["query_address"] if replies else ""
        self.report(ONLINE, self._ready_text())
        if self.light and self.settings["light_address"]:
            self._send(self.settings["light_address"], 1)  # the light was switched on while away
        while not self.stopping:
            timeout = None
            if query:
                timeout = max(0.0, self._last_query + QUERY_INTERVAL_S - time.monotonic())
            if self.wait([self._server.fileno()], timeout):
                for _ in range(MESSAGES_PER_ROUND):
                    if not self._server.recv(0):
                        break
            for name, argument in self.take_commands():
                if name in (base.RECONNECT, base.SETTINGS):
                    return
                self._command(name, argument)
            if query and time.monotonic() - self._last_query >= QUERY_INTERVAL_S:
                self._query(query)

    def _query(self, address):
        now = time.monotonic()
        silent_since = self._last_heard if self._last_heard is not None else self._served_since
        if now - silent_since > QUERY_INTERVAL_S * QUERIES_BEFORE_OFFLINE and self.status != OFFLINE:
            s = self.settings
            self.report(OFFLINE, f"No answer from {s['host']}:{s['port']}")
        self._last_query = now
        self._send(address)

    def _send(self, address, *args):
        try:
            self._server.send(self._target, address, *args)
        except (IOError, OSError, liblo.AddressError) as error:
            self.report(ERROR, f"Could not send {address}: {error}")
            return False
        return True

    def confirms(self):
        return bool(self.settings_copy().get("replies"))

    def _command(self, name, argument):
        self.remember(name, argument)
        s = self.settings
        if name == "takeName" and self.enabled and s["name_address"] and argument:
            self._send(s["name_address"], osc_text(argument))
        elif name == "record" and self.enabled:
            self._name = osc_text(argument or self.take_name)
            self._want_record = True
            if s["name_address"] and not self._send(s["name_address"], self._name):
                return
            args = (self._name,) if s["name_with_record"] else ()
            if not self._send(s["record_address"], *args):
                return
            self.note_clip(self._name)
            if not s["replies"]:
                self.report(RECORDING, f"Record sent for {self._name} (no replies set up: not confirmed)")
            elif self._peer_recording:
                self.report(RECORDING, f"Recording {self._name}")
            else:
                self.report(info=f"Record sent for {self._name}, waiting for the peer")
        elif name == "stop" and (self._want_record or self._peer_recording):
            self._want_record = False
            if not self._send(s["stop_address"]):
                return
            if not s["replies"]:
                self.report(ONLINE, f"Stop sent for {self._name}")
            else:
                self.report(info=f"Stop sent for {self._name}, waiting for the peer")
        elif name == base.REFRESH and s["replies"] and s["query_address"]:
            self._send(s["query_address"])
        elif name == base.LIGHT and s["light_address"]:
            self._send(s["light_address"], 1 if argument else 0)
        elif name == base.SUBJECT and s["subject_address"]:
            subject, on = argument
            self._send(s["subject_address"], osc_text(subject), 1 if on else 0)

    def _on_message(self, path, args, types, source):
        s = self.settings
        if not s["replies"]:
            return
        self._last_heard = time.monotonic()
        if path != s["state_address"]:
            if self.status == OFFLINE:
                self.report(ONLINE, self._ready_text())
            return
        self._peer_recording = bool(args) and _is_true(args[0])
        if self._peer_recording:
            what = self._name if self._want_record else ""
            self.report(RECORDING, f"Recording {what}" if what else "Recording (started on the device)")
        else:
            self.report(ONLINE, f"Stopped {self._name}" if self._name else self._ready_text())
