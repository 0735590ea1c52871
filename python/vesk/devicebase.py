"""What every real device kind builds on.

A device kind is a subclass of :class:`DeviceBase` with a ``kind`` (the name kept in the working
file), a ``title`` and ``description`` for the kind chooser, and its settings ``fields``. Each
device runs on a daemon thread of its own:

* the command hook hands it commands through :meth:`DeviceBase.post`, which never blocks: the
  queue is bounded, and a full queue drops the command and says so in the device's info;
* the thread talks to the peer with time-outs on every wait, reconnects with a growing back-off
  when the peer is lost, and reports its state through ``cmd.updateDevice`` ("ONLINE",
  "OFFLINE", "RECORDING", "ERROR"), with the peer's own words in the info text;
* reports are sent when the state or info changes, at most one per ``REPORT_INTERVAL_S`` per
  device (the latest wins), so a peer that floods notifications cannot flood the window.

The worker waits on its sockets and on a wake-up socket pair with :meth:`DeviceBase.wait`, so a
posted command is seen at once.
"""

import collections
import select
import signal
import socket
import threading
import time
import uuid

from vesk._hooks import cmd as _cmd
from vesk._hooks import device_record
from vesk.accounting import accountant

ONLINE = "ONLINE"
OFFLINE = "OFFLINE"
RECORDING = "RECORDING"
ERROR = "ERROR"

#: Commands a device keeps waiting at most; more are dropped (and the info says so).
COMMAND_QUEUE_SIZE = 32
#: Seconds to open a connection.
CONNECT_TIMEOUT_S = 2.0
#: Seconds a peer has to answer a request before the connection counts as lost.
ANSWER_TIMEOUT_S = 2.0
#: First and longest wait between two connection attempts; the wait doubles after each failure.
BACKOFF_FIRST_S = 0.5
BACKOFF_MAX_S = 10.0
#: While a take runs, a peer that is away is tried at least this often, so that a peer that
#: comes back is used within two seconds.
BACKOFF_RECORDING_MAX_S = 1.5
#: Shortest time between two state reports of one device.
REPORT_INTERVAL_S = 0.05
#: Seconds a device thread is given to end when the device is removed or the program closes.
SHUTDOWN_WAIT_S = 1.0
#: Seconds between two questions about the media left on a device that can tell (recording time
#: or free space); the checks at Record read the latest answer.
MEDIA_POLL_S = 10.0

# Internal commands, never sent by the program.
_RECONNECT = "\0reconnect"
_REFRESH = "\0refresh"
_SETTINGS = "\0settings"
# The stage light (argument True or False) and a subject ticked or cleared (argument (name, on)).
_LIGHT = "\0light"
# The wrap check asks for what the device recorded (argument: a ListRequest).
_LIST = "\0list"
_SUBJECT = "\0subject"


def _ignore_broken_pipes():
    """A peer that closes its end while a device writes to it must cost the connection, not the
    program. A plain interpreter ignores SIGPIPE; the program's embedded one does not install
    signal handlers, so without this a write to a closed socket would end the whole process."""
    if hasattr(signal, "SIGPIPE") and threading.current_thread() is threading.main_thread():
        if signal.getsignal(signal.SIGPIPE) in (signal.SIG_DFL, None):
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)


_ignore_broken_pipes()


class Field:
    """One setting of a device kind, as the settings form shows it.

    ``type`` is "text", "password", "int", "float", "bool" or "choice"; "password" fields are
    secrets: never written to the working file.
    """

    def __init__(self, name, label, type="text", default="", choices=None, minimum=None,
                 maximum=None, help="", required=False):
        self.name = name
        self.label = label
        self.type = type
        self.default = default
        self.choices = choices
        self.minimum = minimum
        self.maximum = maximum
        self.help = help
        self.required = required

    @property
    def secret(self):
        return self.type == "password"

    def describe(self, value):
        """The field's entry in a form description, showing ``value``."""
        entry = {"name": self.name, "label": self.label, "type": self.type, "value": value}
        for key in ("choices", "minimum", "maximum"):
            if getattr(self, key) is not None:
                entry[key] = getattr(self, key)
        if self.help:
            entry["help"] = self.help
        if self.required:
            entry["required"] = True
        return entry

    def convert(self, value):
        """``value`` (from a form or a working file) as this field's type; the default when it
        does not convert."""
        try:
            if self.type == "int":
                number = int(value)
            elif self.type == "float":
                number = float(value)
            elif self.type == "bool":
                if isinstance(value, str):
                    return value.strip().lower() in ("1", "true", "yes", "on")
                return bool(value)
            else:
                text = "" if value is None else str(value)
                if self.type == "choice" and self.choices:
                    values = [c[0] if isinstance(c, (list, tuple)) else c for c in self.choices]
                    return text if text in values else self.default
                return text
        except (TypeError, ValueError):
            return self.default
        if self.minimum is not None and number < self.minimum:
            return self.default
        if self.maximum is not None and number > self.maximum:
            return self.default
        return number


def name_field(default):
    return Field("name", "Name", default=default, required=True,
                 help="Shown in the device list.")


class Backoff:
    """The wait before the next connection attempt: doubles after every failure."""

    def __init__(self):
        self.reset()

    def reset(self):
        self._next = None

    def next_wait(self, recording=False):
        """The next wait in seconds; with ``recording`` (a take runs) at most
        BACKOFF_RECORDING_MAX_S, while the doubling goes on for the time after the take."""
        self._next = BACKOFF_FIRST_S if self._next is None else min(self._next * 2, BACKOFF_MAX_S)
        return min(self._next, BACKOFF_RECORDING_MAX_S) if recording else self._next


class ListRequest:
    """A wrap check's question to a device thread, answered once."""

    def __init__(self):
        self._done = threading.Event()
        self.names = None

    def answer(self, names):
        self.names = None if names is None else list(names)
        self._done.set()

    def wait(self, timeout):
        return self.names if self._done.wait(timeout) else None


class DeviceBase:
    """A device of some kind, with its own thread. Subclasses implement :meth:`run`."""

    kind = ""
    title = ""
    description = ""
    fields = []

    def __init__(self, device_id, settings=None, enabled=True, uid=None):
        self.device_id = device_id
        self.uid = uid or uuid.uuid4().hex
        self.enabled = bool(enabled)
        self.settings = self.complete_settings(settings or {})
        self.status = OFFLINE
        self.info = "Starting"
        self._lock = threading.Lock()
        self._commands = collections.deque()
        self._dropped = 0
        self._wake_r, self._wake_w = socket.socketpair()
        self._wake_r.setblocking(False)
        self._wake_w.setblocking(False)
        self._stopping = threading.Event()
        self._thread = None
        self._reported = None
        self._noted = None
        self._last_report = 0.0
        self._report_pending = False
        # What the program told about the take, kept for the peers that want it.
        self.take_name = ""
        self.description = ""
        self.notes = ""
        # The stage light, and the subjects ticked, in the order they were ticked.
        self.light = False
        self.subjects = []
        # Files the peer said it wrote, by the program's take name (Collect Files gathers them).
        self._recorded = {}
        # What the peer says is left for recording: seconds of recording time and free bytes;
        # None when it cannot say (or has not said yet).
        self.remaining_seconds = None
        self.remaining_bytes = None

    # -- settings

    @classmethod
    def all_fields(cls):
        return [name_field(cls.title)] + list(cls.fields)

    @classmethod
    def complete_settings(cls, settings):
        """``settings`` with every field present and of its type."""
        complete = {}
        for field in cls.all_fields():
            complete[field.name] = field.convert(settings[field.name]) if field.name in settings \
                else field.default
        return complete

    @classmethod
    def secret_fields(cls):
        return [f.name for f in cls.all_fields() if f.secret]

    @property
    def name(self):
        return self.settings.get("name") or self.title

    def settings_copy(self):
        with self._lock:
            return dict(self.settings)

    def settings_to_save(self):
        """The settings without secrets, for the working file."""
        secrets = set(self.secret_fields())
        return {k: v for k, v in self.settings.items() if k not in secrets}

    def apply_settings(self, settings):
        """New settings from the form; the thread reconnects with them."""
        complete = self.complete_settings(settings)
        with self._lock:
            self.settings = complete
        self._queue(_SETTINGS, None, force=True)

    # -- the manager's side: any thread, never blocks

    def start(self):
        self._thread = threading.Thread(target=self._run_guarded, name=f"vesk-{self.kind}-{self.device_id}",
                                        daemon=True)
        self._thread.start()

    def shutdown(self, wait_s=SHUTDOWN_WAIT_S):
        """Ends the thread; waits at most ``wait_s`` seconds for it."""
        self._stopping.set()
        self._wake()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join(wait_s)

    def post(self, name, argument):
        """Queues a command of the command hook; False when the queue was full and it was dropped."""
        return self._queue(name, argument)

    def reconnect(self):
        self._queue(_RECONNECT, None, force=True)

    def set_light(self, on):
        """The stage light switched; never dropped (the latest state is what counts)."""
        self._queue(_LIGHT, bool(on), force=True)

    def set_subject(self, name, on):
        """A subject ticked or cleared; never dropped."""
        self._queue(_SUBJECT, (str(name), bool(on)), force=True)

    def refresh(self):
        self._queue(_REFRESH, None, force=True)
        self.report_now()

    def confirms(self):
        """Whether this device's protocol confirms that it records."""
        return True

    def note_start_sent(self):
        """For the take's record: the start went to the peer now."""
        accountant.start_sent(self.device_id)

    def note_clip(self, name):
        """For the take's record: the clip or file the peer recorded the take to."""
        accountant.clip(self.device_id, name)

    def can_list(self):
        """Whether the wrap check can ask this device what it recorded."""
        return False

    def list_recorded(self, timeout):
        """What the device holds (clip names), asked of its thread and waited for at most
        ``timeout`` seconds; None when it cannot say (not connected, no answer). Never on the
        program's main thread."""
        request = ListRequest()
        self._queue(_LIST, request, force=True)
        return request.wait(timeout)

    def record_for(self, api):
        with self._lock:
            seconds, free = self.remaining_seconds, self.remaining_bytes
        return device_record(api, self.device_id, self.name, self.status, self.info, self.enabled,
                             remaining_seconds=seconds, remaining_bytes=free)

    def report_now(self):
        """Sends the current state, whether it changed or not."""
        with self._lock:
            self._reported = None
            self._last_report = 0.0
        self.report()

    # -- the worker's side

    def run(self):
        raise NotImplementedError

    @property
    def stopping(self):
        return self._stopping.is_set()

    def take_commands(self):
        """The queued commands, oldest first; internal ones are names starting with NUL."""
        with self._lock:
            commands = list(self._commands)
            self._commands.clear()
            dropped, self._dropped = self._dropped, 0
        if dropped:
            self.report(info=f"{dropped} command(s) dropped: the device is not keeping up")
        return commands

    def note_recorded(self, path):
        """The peer says it wrote ``path`` for the take being recorded."""
        take = self.take_name or getattr(self, "take", "")
        with self._lock:
            paths = self._recorded.setdefault(take, [])
            if path not in paths:
                paths.append(path)

    def recorded_files(self):
        """{take name: [paths]} of what the peer said it wrote while the program ran."""
        with self._lock:
            return {take: list(paths) for take, paths in self._recorded.items()}

    def remember(self, name, argument):
        """Keeps the take's name, description and notes from the commands that carry them."""
        if name in ("record", "takeName") and argument:
            self.take_name = argument
        elif name == "description":
            self.description = argument or ""
        elif name == "notes":
            self.notes = argument or ""
        elif name == _LIGHT:
            self.light = bool(argument)
        elif name == _SUBJECT:
            subject, on = argument
            if on and subject not in self.subjects:
                self.subjects.append(subject)
            elif not on and subject in self.subjects:
                self.subjects.remove(subject)

    def wait(self, readers=(), timeout=None):
        """Waits until one of ``readers`` can be read, a command arrives, the device is stopped or
        ``timeout`` seconds pass; sends a due state report. The readers that can be read."""
        due = self.report_due_in()
        if due is not None:
            timeout = due if timeout is None else min(timeout, due)
        try:
            ready, _, _ = select.select([self._wake_r] + list(readers), [], [], timeout)
        except (OSError, ValueError):
            ready = []
        if self._wake_r in ready:
            self._drain_wake()
            ready.remove(self._wake_r)
        self.flush_report()
        return ready

    def pause(self, seconds, handle):
        """Waits ``seconds`` between two connection attempts, passing the commands that arrive
        to ``handle(commands)``, which returns True to end the wait at once (a reconnect was
        asked for). True when the wait was ended that way."""
        deadline = time.monotonic() + seconds
        while not self.stopping:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.wait((), left)
            if handle(self.take_commands()):
                return True
        return False

    def report_media(self, seconds=None, free_bytes=None):
        """What the peer says is left for recording (None: it cannot say); reported with the
        state. Not a state change of the take: the device's record of a take does not grow
        with it."""
        def whole(value):
            try:
                return None if value is None else max(0, int(value))
            except (TypeError, ValueError, OverflowError):
                return None
        with self._lock:
            self.remaining_seconds = whole(seconds)
            self.remaining_bytes = whole(free_bytes)
        self.report()

    def report(self, status=None, info=None):
        """Sets the state and info text; reported now, or when the interval has passed."""
        with self._lock:
            if status is not None:
                self.status = status
            if info is not None:
                self.info = info
            state = (self.status, self.info, self.name, self.enabled, self.remaining_seconds,
                     self.remaining_bytes)
            noted = (self.status, self.info)
            changed, self._noted = noted != self._noted, noted
        if changed:
            accountant.state(self.device_id, self.name, noted[0], noted[1])
        with self._lock:
            if state == self._reported:
                self._report_pending = False
                return
            now = time.monotonic()
            if now - self._last_report < REPORT_INTERVAL_S:
                self._report_pending = True
                self._wake()
                return
            self._reported = state
            self._last_report = now
            self._report_pending = False
        self._emit()

    def report_due_in(self):
        """Seconds until a held-back report is due, or None."""
        with self._lock:
            if not self._report_pending:
                return None
            return max(0.0, self._last_report + REPORT_INTERVAL_S - time.monotonic())

    def flush_report(self):
        due = self.report_due_in()
        if due is not None and due <= 0:
            self.report()

    def settings_changed(self, commands):
        """Keeps what the commands say about the take; True when a reconnect or new settings
        were asked for (for :meth:`pause`)."""
        again = False
        for name, argument in commands:
            self.remember(name, argument)
            again = again or name in (_RECONNECT, _SETTINGS)
        return again

    # -- internals

    def _queue(self, name, argument, force=False):
        with self._lock:
            if not force and len(self._commands) >= COMMAND_QUEUE_SIZE:
                self._dropped += 1
                dropped = True
            else:
                self._commands.append((name, argument))
                dropped = False
        self._wake()
        return not dropped

    def _wake(self):
        try:
            self._wake_w.send(b"!")
        except (BlockingIOError, OSError):
            pass  # a wake-up is pending already, or the device is gone

    def _drain_wake(self):
        try:
            while self._wake_r.recv(4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def _emit(self):
        api = _cmd()
        if api is None:
            return
        try:
            api.updateDevice(self.record_for(api))
        except Exception as error:  # the program is going away
            print(f"vesk: {self.name}: could not report the state: {error}")

    def _run_guarded(self):
        try:
            self.run()
        except Exception as error:  # a fault of ours: say so, do not die silently
            import traceback
            traceback.print_exc()
            self.report(ERROR, f"Device thread ended: {error}")
        finally:
            for s in (self._wake_r, self._wake_w):
                try:
                    s.close()
                except OSError:
                    pass


class ConnectedDevice(DeviceBase):
    """A device with a connection to its peer, which can be away when a take starts.

    Keeps what the operator wants (``want_record``, the take's name as the peer gets it in
    ``take``); a take that starts while the peer is away is ``start_pending`` and is started
    once the peer is back and has said that it does not record. While away the info says why,
    and which take waits.
    """

    #: How the info names the peer: "... starts recording when <peer> answers".
    peer_name = "the peer"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.want_record = False
        self.start_pending = False
        self.take = ""
        self._why_offline = "Not connected"

    def take_for_peer(self, take_name):
        """The take name as this peer gets it."""
        return take_name

    def want(self, argument):
        """Record was pressed: the take to record, as the peer gets it."""
        self.want_record = True
        self.take = self.take_for_peer(argument or self.take_name)

    def offline(self, why):
        """OFFLINE, saying why, and which take starts when the peer is back."""
        self._why_offline = why
        with self._lock:
            # What the peer said about its media is old news once it is away.
            self.remaining_seconds = self.remaining_bytes = None
        if self.start_pending:
            why += f"; {self.take} starts recording when {self.peer_name} answers"
        self.report(OFFLINE, why)

    def handle_offline(self, commands):
        """Commands while there is no connection; True when the peer is to be tried at once (a
        reconnect was asked for, or a take starts: the peer may be back)."""
        again = False
        for name, argument in commands:
            self.remember(name, argument)
            if name == _LIST:
                argument.answer(None)  # not connected: cannot say
            elif name == "record" and self.enabled:
                self.want(argument)
                self.start_pending = True
                self.offline(self._why_offline)
                again = True
            elif name == "stop":
                self.want_record = False
                if self.start_pending:
                    self.start_pending = False
                    self.offline(self._why_offline)
            elif name in (_RECONNECT, _SETTINGS):
                again = True
        return again


def is_internal(name):
    return name.startswith("\0")


RECONNECT = _RECONNECT
REFRESH = _REFRESH
SETTINGS = _SETTINGS
LIGHT = _LIGHT
LIST = _LIST
SUBJECT = _SUBJECT
