"""Motion-capture systems started and stopped by XML packets over UDP (broadcast or unicast).

What is sent: on record a ``CaptureStart`` packet, on stop a ``CaptureStop`` packet, each with
``Name`` (the take name), ``Notes``, ``Description``, ``DatabasePath``, ``Delay`` and a
``PacketID`` that grows by one with every packet::

    <?xml version="1.0" encoding="UTF-8" standalone="no" ?>
    <CaptureStart>
    <Name VALUE="Shot_001"/>
    ...
    <PacketID VALUE="17"/>
    </CaptureStart>

With "Subjects in Notes" on, the Notes end with the subjects ticked ("Subjects: A, B").

What confirms: nothing; the protocol has no acknowledgement. The device shows "RECORDING" once
the start is sent, and its info says that the start was sent, not confirmed.

Listening: when a listening port is set, packets that the capture system sends when it starts
or stops a capture itself start or stop the take: the capture's name becomes the shot name
(``cmd.setShot``) and ``cmd.record()`` is pressed; ``CaptureStop`` presses ``cmd.stop()``. Each
packet counts once (by its PacketID), packets this device sent itself are not taken for the
capture system's, and the take's own record and stop are then not sent back to the capture
system that began them.
"""

import collections
import errno
import itertools
import random
import socket
import time
import xml.etree.ElementTree as ElementTree

from vesk import devicebase as base
from vesk.devicebase import ERROR, OFFLINE, ONLINE, RECORDING, Field

DEFAULT_PORT = 30
#: Largest packet read.
MAX_PACKET_BYTES = 65535
#: Packets remembered for telling duplicates and our own packets apart.
REMEMBERED_PACKETS = 512
#: Seconds within which the program's own record or stop, caused by the capture system's
#: start or stop, is not sent back to it.
ECHO_WINDOW_S = 30.0


def xml_safe(text):
    """``text`` with the characters that XML 1.0 cannot carry at all (most control characters,
    lone surrogates, U+FFFE and U+FFFF) replaced by "_"."""
    return "".join("_" if (ord(c) < 0x20 and c not in "\t\n\r") or 0xD800 <= ord(c) <= 0xDFFF
                   or ord(c) in (0xFFFE, 0xFFFF) else c for c in text)


def _xml_text(text):
    """``text`` as an XML attribute value in double quotes: markup characters and line breaks as
    character references, so that they survive attribute-value normalisation."""
    out = []
    for c in xml_safe(text):
        if c == "&":
            out.append("&amp;")
        elif c == "<":
            out.append("&lt;")
        elif c == ">":
            out.append("&gt;")
        elif c == '"':
            out.append("&quot;")
        elif c in "\t\n\r":
            out.append(f"&#{ord(c)};")
        else:
            out.append(c)
    return "".join(out)


def packet(element, packet_id, name, notes="", description="", database_path="", delay_ms=0):
    """The bytes of a ``CaptureStart`` or ``CaptureStop`` packet."""
    opening = element + (' RESULT="SUCCESS"' if element == "CaptureStop" else "")
    lines = [
        '<?xml version="1.0" encoding="UTF-8" standalone="no" ?>',
        f"<{opening}>",
        f'<Name VALUE="{_xml_text(name)}"/>',
        f'<Notes VALUE="{_xml_text(notes)}"/>',
        f'<Description VALUE="{_xml_text(description)}"/>',
        f'<DatabasePath VALUE="{_xml_text(database_path)}"/>',
        f'<Delay VALUE="{int(delay_ms)}"/>',
        f'<PacketID VALUE="{int(packet_id)}"/>',
        f"</{element}>",
    ]
    return ("\n".join(lines) + "\n").encode("utf-8")


def parse(data):
    """(element, values) of a capture packet, values by child element (Name, PacketID ...); None
    for anything else. Documents with a DTD are refused: a packet never needs one. Capture
    systems may end a packet with NUL bytes (as C strings end): those are not part of it."""
    if len(data) > MAX_PACKET_BYTES or b"<!" in data:
        return None
    data = data.rstrip(b"\0")
    try:
        root = ElementTree.fromstring(data)
    except (ElementTree.ParseError, ValueError):
        return None
    if root.tag not in ("CaptureStart", "CaptureStop"):
        return None
    values = {}
    for child in root:
        value = child.get("VALUE")
        if isinstance(child.tag, str) and value is not None:
            values[child.tag] = value
    return root.tag, values


class CaptureTrigger(base.DeviceBase):
    kind = "capture-xml"
    title = "Capture trigger (UDP XML)"
    description = ("Starts and stops a motion-capture system with CaptureStart and CaptureStop "
                   "packets over UDP, and follows the captures it starts itself. The protocol "
                   "has no acknowledgement: a start is sent, not confirmed.")
    fields = [
        Field("address", "Send to", default="255.255.255.255", required=True,
              help="Address of the capture system, or a broadcast address."),
        Field("port", "Port", "int", DEFAULT_PORT, minimum=1, maximum=65535),
        Field("broadcast", "Broadcast", "bool", True, help="Allow sending to a broadcast address."),
        Field("listen_port", "Listen on port", "int", DEFAULT_PORT, minimum=0, maximum=65535,
              help="Port on which the capture system's own starts and stops arrive; 0: do not listen."),
        Field("database_path", "Database path", default=""),
        Field("delay", "Delay (ms)", "int", 0, minimum=0, maximum=3600000),
        Field("subjects_in_notes", "Subjects in Notes", "bool", False,
              help="The Notes of each packet end with the subjects ticked (\"Subjects: A, B\")."),
    ]

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        #: Called from the device's thread as on_outside(device, "start" or "stop", values)
        #: when the capture system starts or stops a capture itself.
        self.on_outside = None
        self._ids = itertools.count(random.randrange(1, 1 << 20))
        self._sent = collections.OrderedDict()  # PacketID -> (element, name) of our packets
        self._seen = collections.OrderedDict()  # (element, PacketID) of packets handled
        self._outside_start_at = None
        self._outside_start_name = None
        self._outside_stop_at = None
        # A capture system's stop that came before the program's record of that capture reached
        # this device (the record is queued behind the device's thread): (name, values, when).
        self._early_stop = None
        self._recording = False
        self._name = ""

    def run(self):
        backoff = base.Backoff()
        while not self.stopping:
            try:
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                if self.settings["broadcast"]:
                    sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            except OSError as error:
                self.report(OFFLINE, f"Cannot send: {error.strerror or error}")
                if self.pause(backoff.next_wait(), self.settings_changed):
                    backoff.reset()
                continue
            backoff.reset()
            listener = None
            try:
                listener = self._serve(sender)
            finally:
                sender.close()
                if listener is not None:
                    listener.close()

    def _listen(self):
        """(the listening socket or None, what went wrong or "")."""
        port = self.settings["listen_port"]
        if not port:
            return None, ""
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("", port))
            listener.setblocking(False)
        except OSError as error:
            listener.close()
            why = f"cannot listen on port {port}: {error.strerror or error}"
            if error.errno == errno.EACCES and port < 1024:
                why += " (ports below 1024 need the right to bind them: choose another port)"
            return None, why
        return listener, ""

    def _target(self):
        return self.settings["address"], self.settings["port"]

    def _ready_text(self, problem):
        address, port = self._target()
        listen = self.settings["listen_port"]
        text = f"Sends to {address}:{port}"
        if problem:
            return f"{text}; {problem}: the capture system's own starts are not followed"
        return text + (f", listens on port {listen}" if listen else "")

    def _serve(self, sender):
        """Sends and listens until the settings change; the listening socket, for closing.

        Sending works without listening: a port that cannot be opened is said in the info and
        tried again from time to time."""
        listener, problem = self._listen()
        retry = base.Backoff()
        next_try = time.monotonic() + retry.next_wait() if problem else None
        self.report(RECORDING if self._recording else ONLINE,
                    self.info if self._recording else self._ready_text(problem))
        while not self.stopping:
            timeout = None if next_try is None else max(0.0, next_try - time.monotonic())
            for s in self.wait([listener] if listener is not None else [], timeout):
                self._receive(s)
            if next_try is not None and time.monotonic() >= next_try:
                listener, problem = self._listen()
                next_try = time.monotonic() + retry.next_wait() if problem else None
                if not self._recording:
                    self.report(ONLINE, self._ready_text(problem))
            for name, argument in self.take_commands():
                if name in (base.RECONNECT, base.SETTINGS):
                    return listener
                self._command(sender, name, argument)
        return listener

    # -- sending

    def _send(self, sender, element):
        packet_id = next(self._ids)
        data = packet(element, packet_id, self._name, self.packet_notes(), self.description,
                      self.settings["database_path"], self.settings["delay"])
        self._remember(self._sent, packet_id, (element, xml_safe(self._name)))
        try:
            sender.sendto(data, self._target())
        except OSError as error:
            address, port = self._target()
            self.report(ERROR, f"Could not send to {address}:{port}: {error.strerror or error}")
            return False
        return True

    def packet_notes(self):
        """The Notes of a packet: the take's notes, with the subjects when the operator wants them."""
        if not (self.settings["subjects_in_notes"] and self.subjects):
            return self.notes
        subjects = "Subjects: " + ", ".join(self.subjects)
        return f"{self.notes}; {subjects}" if self.notes else subjects

    def confirms(self):
        return False

    def _command(self, sender, name, argument):
        self.remember(name, argument)
        now = time.monotonic()
        if name == "record" and self.enabled:
            self._name = argument or self.take_name
            self._recording = True
            if self._within_window(self._outside_start_at, now):
                self._outside_start_at = None
                self.report(RECORDING, f"Started by the capture system: {self._name}")
                self._pass_on_early_stop(now)
            elif self._send(sender, "CaptureStart"):
                self.note_clip(self._name)
                self.report(RECORDING, f"Start sent for {self._name} (this protocol has no acknowledgement: "
                                       f"sent, not confirmed)")
        elif name == "stop" and self._recording:
            self._recording = False
            if self._within_window(self._outside_stop_at, now):
                self._outside_stop_at = None
                self.report(ONLINE, f"Stopped by the capture system: {self._name}")
            elif self._send(sender, "CaptureStop"):
                self.report(ONLINE, f"Stop sent for {self._name}")

    # -- listening

    def _receive(self, listener):
        for _ in range(64):  # a flood is read in rounds, so commands keep their turn
            try:
                data, _ = listener.recvfrom(MAX_PACKET_BYTES + 1)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            parsed = parse(data)
            if parsed is not None:
                self._packet(*parsed)

    def _packet(self, element, values):
        packet_id = values.get("PacketID", "")
        name = values.get("Name", "")
        try:
            own = self._sent.get(int(packet_id)) == (element, name)
        except ValueError:
            own = False
        if own:
            return
        key = (element, packet_id) if packet_id else (element, name, values.get("Description", ""))
        if key in self._seen:
            return
        self._remember(self._seen, key, True)
        if not self.enabled:
            return
        now = time.monotonic()
        # Once a start or stop has been passed on, more of them wait for the program's answer.
        if element == "CaptureStart":
            if self._recording or self._within_window(self._outside_start_at, now):
                return
            self._outside_start_at = now
            self._outside_start_name = name
            self._outside_stop_at = None
            self.report(info=f"The capture system started {name}")
        else:
            if not self._recording:
                # Before the record it belongs to: kept for it, whichever came first (the
                # capture system's start, or the program's record).
                self._early_stop = (name, values, now)
                return
            if self._within_window(self._outside_stop_at, now):
                return
            self._outside_stop_at = now
            self._outside_start_at = None
            self.report(info=f"The capture system stopped {name}")
        if self.on_outside is not None:
            self.on_outside(self, "start" if element == "CaptureStart" else "stop", values)

    def _pass_on_early_stop(self, now):
        """Stops the take the capture system began, when its stop arrived before the take's
        record reached this device."""
        early, self._early_stop = self._early_stop, None
        if early is None:
            return
        name, values, when = early
        if name != self._outside_start_name or not self._within_window(when, now):
            return
        self._outside_stop_at = now
        self.report(info=f"The capture system stopped {name}")
        if self.on_outside is not None:
            self.on_outside(self, "stop", values)

    @staticmethod
    def _within_window(since, now):
        return since is not None and now - since < ECHO_WINDOW_S

    @staticmethod
    def _remember(table, key, value):
        table[key] = value
        while len(table) > REMEMBERED_PACKETS:
            table.popitem(last=False)
