"""What every device did in each take: the take's device record and its verdict.

At Record the accountant opens a record for the take with one entry per enabled device (the
simulated ones and the real ones): its kind and name, when the start was sent, when the device
confirmed (or that its protocol cannot confirm), the clip or file name it reported, when the
stop was sent and confirmed, and its state changes during the take. Times are milliseconds from
the record press; the record also holds the take's wall-clock start and end (ISO 8601 with the
UTC offset), so a take recorded without timecode still has a date, a start and a duration.

The verdict:

* "complete": every enabled device confirmed in time, or was sent a start where its protocol
  has no confirmation;
* "partial": a named device never confirmed within its confirmation time, went OFFLINE or into
  an error, or stopped on its own during the take;
* "failed": no device confirmed (nor was sent an unconfirmable start);
* "none": no device was enabled.

A device still RECORDING ``AFTER_STOP_S`` seconds after Stop is flagged in the record.

Every change reaches the program through ``cmd.setTakeDeviceRecord`` (the take's name and id,
the record as JSON text, and whether it is final), and each device event is written to the log
file through ``cmd.writeLog``. Work per event is a few appends under a lock: device threads call
in while the program's main thread may be busy.

Texts from peers (clip names, error texts) are stored with control characters replaced and cut
to a bounded length; a device that floods state changes keeps its first and last events and a
count of those left out.
"""

import datetime
import json
import threading
import time

from vesk._hooks import cmd as _cmd

#: The record's layout version, in the record as "version".
VERSION = 1
#: Seconds after Stop at which a device still RECORDING is flagged (the program may set it).
AFTER_STOP_S = 3.0
#: Seconds a device that can confirm has for it, from the record press (or from the moment it
#: actually sent the start, for a device that was away at the press).
CONFIRM_TIME_S = 5.0
#: Seconds after the record press at which the accountant's thread builds the take's record
#: (a device event that comes sooner builds it on its own thread).
BUILD_DELAY_S = 0.02
#: Shortest time between two handovers of a running take's record to the program.
PUBLISH_INTERVAL_S = 0.1
#: Events kept per device and take: the first and the last this many.
EVENTS_KEPT = 20
#: A device that stops at most this many milliseconds before Stop is pressed stopped with the
#: take (a capture system's own stop presses Stop), not on its own.
OUTSIDE_STOP_MS = 1500
#: Longest text kept from a peer (clip name, state text).
TEXT_MAX = 256

COMPLETE = "complete"
PARTIAL = "partial"
FAILED = "failed"
NONE = "none"

RECORDING = "RECORDING"
OFFLINE = "OFFLINE"
ERROR = "ERROR"


def clean_text(text, limit=TEXT_MAX):
    """``text`` as a stored text: control characters as spaces, at most ``limit`` characters."""
    text = "" if text is None else str(text)
    if len(text) > limit * 4:
        text = text[:limit * 4]
    text = "".join(" " if (ord(c) < 32 or 0x7f <= ord(c) < 0xa0) else c for c in text)
    if len(text) > limit:
        text = text[:limit - 1] + "\u2026"
    return text


def _iso(epoch):
    return datetime.datetime.fromtimestamp(epoch).astimezone().isoformat(timespec="milliseconds")


class DeviceAccount:
    """One device's part of a take's record."""

    def __init__(self, key, kind, name, confirms, start_sent_ms):
        self.key = key
        self.kind = kind
        self.name = clean_text(name)
        self.confirms = bool(confirms)
        self.start_sent_ms = start_sent_ms
        self.confirmed_ms = None
        self.clip = ""
        self.stop_sent_ms = None
        self.stop_confirmed_ms = None
        self.first_events = []
        self.last_events = []
        self.events_left_out = 0
        self.status = ""
        self.problem_ms = None
        self.problem = ""
        self.still_recording_after_stop = False

    def add_event(self, ms, status, info):
        event = {"ms": ms, "status": clean_text(status, 32), "info": clean_text(info)}
        if len(self.first_events) < EVENTS_KEPT:
            self.first_events.append(event)
            return
        self.last_events.append(event)
        if len(self.last_events) > EVENTS_KEPT:
            self.last_events.pop(0)
            self.events_left_out += 1

    def outcome(self, confirm_ms):
        """(ok, text): whether this device did its part of the take, and in words."""
        if self.start_sent_ms is None:
            return False, "start never sent"
        if not self.confirms:
            ok, text = True, "sent, not confirmed"
        elif self.confirmed_ms is None:
            ok, text = False, "never confirmed"
        elif self.confirmed_ms - self.start_sent_ms > confirm_ms:
            ok, text = False, f"confirmed late, at {self.confirmed_ms} ms"
        else:
            ok, text = True, "confirmed"
        if self.problem:
            ok, text = False, f"{text}; {self.problem}"
        return ok, text

    def to_json(self, confirm_ms):
        ok, outcome = self.outcome(confirm_ms)
        entry = {"kind": self.kind, "name": self.name, "confirms": self.confirms,
                 "startSentMs": self.start_sent_ms, "confirmedMs": self.confirmed_ms, "clip": self.clip,
                 "stopSentMs": self.stop_sent_ms, "stopConfirmedMs": self.stop_confirmed_ms,
                 "events": self.first_events + self.last_events, "eventsLeftOut": self.events_left_out,
                 "ok": ok, "outcome": outcome}
        if self.still_recording_after_stop:
            entry["stillRecordingAfterStop"] = True
        return entry


class TakeAccount:
    """The record of one take."""

    def __init__(self, take_name, take_id, devices, after_stop_s, confirm_s, started=None, wall=None):
        self.take_name = take_name
        self.take_id = take_id
        self.started = time.monotonic() if started is None else started
        self.wall_start = time.time() if wall is None else wall
        self.wall_end = None
        self.stopped_ms = None
        self.after_stop_s = after_stop_s
        self.confirm_ms = int(confirm_s * 1000)
        self.devices = {}
        for key, kind, name, confirms, sent in devices:
            self.devices[key] = DeviceAccount(key, kind, name, confirms, 0 if sent else None)
        self.final = False

    def ms(self, at=None):
        return int(((time.monotonic() if at is None else at) - self.started) * 1000)

    def verdict(self):
        if not self.devices:
            return NONE
        outcomes = [d.outcome(self.confirm_ms) for d in self.devices.values()]
        if all(ok for ok, _ in outcomes):
            return COMPLETE
        if not any(d.confirmed_ms is not None or (not d.confirms and d.start_sent_ms is not None)
                   for d in self.devices.values()):
            return FAILED
        return PARTIAL

    def to_json(self):
        record = {"version": VERSION, "wallStart": _iso(self.wall_start), "final": self.final,
                  "verdict": self.verdict(), "afterStopS": self.after_stop_s,
                  "confirmS": self.confirm_ms / 1000.0,
                  "devices": [d.to_json(self.confirm_ms) for d in self.devices.values()]}
        if self.wall_end is not None:
            record["wallEnd"] = _iso(self.wall_end)
            record["durationMs"] = self.stopped_ms
        return record


class Accountant:
    """Keeps the record of the take that runs (and of the one that just stopped, until its
    after-stop time has passed).

    The record press and the stop (the program's main thread) only note the time. The first
    device event wakes the accountant's own thread, which builds the take's record a moment
    later, applies the events kept until then, hands the record over at most every
    PUBLISH_INTERVAL_S and makes it final after the after-stop time."""

    def __init__(self):
        self._lock = threading.Lock()
        self._wake = threading.Condition(self._lock)
        # Held while a pending take is built, so that no event is counted in the take before.
        self._build_lock = threading.Lock()
        self._take = None
        self._take_id = 0
        self._pending = None
        self._due = []  # (monotonic deadline, take) to make final
        self._dirty = None  # the take whose record changed since it was handed over
        self._early = []  # (apply, args, monotonic time) of events before the take was built
        self._last_publish = 0.0
        self._worker = None
        self.after_stop_s = AFTER_STOP_S
        self.confirm_s = CONFIRM_TIME_S
        #: Off: no records are kept (for measuring what keeping them costs).
        self.enabled = True
        #: Whether the record goes to the program (a test may collect the records instead).
        self.deliver = self._deliver
        self._states = {}

    # -- the take

    def note_take_id(self, argument):
        try:
            self._take_id = int(argument)
        except (TypeError, ValueError):
            self._take_id = 0

    def set_after_stop(self, seconds):
        try:
            seconds = float(seconds)
        except (TypeError, ValueError):
            return
        if 0 < seconds <= 600:
            self.after_stop_s = seconds

    def begin(self, take_name, devices):
        """Record was pressed. ``devices``: a function giving (key, kind, name, confirms, start
        sent now) of every enabled device, called once, soon, on another thread."""
        if not self.enabled:
            return
        pressed = (str(take_name or ""), self._take_id, time.monotonic(), time.time(), devices,
                   self.after_stop_s, self.confirm_s)
        # Only noted: the first device event wakes the accountant's thread, which builds the
        # record (waking it from here would take the interpreter from the press).
        with self._lock:
            self._pending = pressed

    def stop(self):
        """Stop was pressed: the stop is sent to every device; the record becomes final after
        the after-stop time."""
        now, wall = time.monotonic(), time.time()
        if self._pending is not None:
            self._build()
        with self._wake:
            take = self._take
            if take is None or take.wall_end is not None:
                return
            take.wall_end = wall
            take.stopped_ms = int((now - take.started) * 1000)
            for account in take.devices.values():
                # A device that stopped just before the press (the capture system's own stop,
                # which pressed Stop) did not stop on its own.
                if account.problem.startswith("stopped on its own") \
                        and take.stopped_ms - account.problem_ms <= OUTSIDE_STOP_MS:
                    account.problem, account.problem_ms = "", None
                if account.stop_sent_ms is None:
                    account.stop_sent_ms = take.stopped_ms
                if account.status != RECORDING and account.stop_confirmed_ms is None \
                        and account.confirmed_ms is not None:
                    account.stop_confirmed_ms = take.stopped_ms
            # Handed over by the devices' stop events and, final, after the after-stop time:
            # not from here, on the program's main thread.
            self._due.append((now + take.after_stop_s, take))
            self._wake.notify()
        self._start_worker()

    def finish(self):
        """Makes the record of a stopped take final now."""
        self._build()
        with self._lock:
            due, self._due = self._due, []
        for _, take in due:
            self._after_stop(take)

    # -- the accountant's thread

    def _start_worker(self):
        with self._lock:
            if self._worker is not None and self._worker.is_alive():
                return
            self._worker = threading.Thread(target=self._work, name="vesk-accounting", daemon=True)
            worker = self._worker
        worker.start()

    def _work(self):
        while True:
            with self._wake:
                while True:
                    now = time.monotonic()
                    wakes = [d for d, _ in self._due]
                    if self._pending is not None:
                        # Not at once: the press that set it is still running on the program's
                        # main thread, and this thread would take the interpreter from it.
                        wakes.append(self._pending[2] + BUILD_DELAY_S)
                    if self._dirty is not None:
                        wakes.append(self._last_publish + PUBLISH_INTERVAL_S)
                    if wakes and min(wakes) <= now:
                        break
                    self._wake.wait(None if not wakes else min(wakes) - now)
                build = self._pending is not None and now >= self._pending[2] + BUILD_DELAY_S
                ready = [t for d, t in self._due if d <= now]
                self._due = [(d, t) for d, t in self._due if d > now]
                dirty = None
                if self._dirty is not None and now >= self._last_publish + PUBLISH_INTERVAL_S:
                    dirty, self._dirty = self._dirty, None
                    self._last_publish = now
            if build:
                self._build()
            for take in ready:
                self._after_stop(take)
            if dirty is not None and not dirty.final:
                self._publish_now(dirty)

    def _build(self):
        """Builds the record of a pressed take (any thread; at most one builds it)."""
        with self._build_lock:
            with self._lock:
                pending = self._pending
                previous = self._take
            if pending is None:
                return
            # A take stopped less than the after-stop time ago ends now.
            if previous is not None and previous.wall_end is not None and not previous.final:
                with self._lock:
                    self._due = [(d, t) for d, t in self._due if t is not previous]
                self._after_stop(previous)
            name, take_id, started, wall, devices, after_stop_s, confirm_s = pending
            try:
                entries = list(devices()) if callable(devices) else list(devices)
            except Exception as error:  # a fault of ours: keep the take's time at least
                print(f"vesk: the devices of take {name} could not be listed: {error}")
                entries = []
            take = TakeAccount(name, take_id, entries, after_stop_s, confirm_s, started, wall)
            logs = []
            with self._lock:
                for key, account in take.devices.items():
                    # A device that already records (left running, or started from outside)
                    # counts.
                    if self._states.get(key) == RECORDING and account.start_sent_ms is not None:
                        account.confirmed_ms = 0
                        account.status = RECORDING
                early, self._early = self._early, []
                for apply, args, at in early:
                    log = apply(take, at, *args)
                    if log is not None and log is not True:
                        logs.append(log)
                self._take = take
                # Only now: until here the devices' events were kept for this take.
                if self._pending is pending:
                    self._pending = None
            for log in logs:
                self._log(take, *log)
            if early:
                self._publish(take)

    # -- the devices' side: any thread. Until the accountant's thread has built the pressed
    # take's record, events are only kept with their time (the press is still running on the
    # main thread); the build applies them.

    def start_sent(self, key):
        """A device sent its start now (later than the press: it was away, or had to wait)."""
        self._device_event(self._apply_start_sent, key)

    def clip(self, key, name):
        """The clip or file name a device reported for the take."""
        self._device_event(self._apply_clip, key, name)

    def state(self, key, name, status, info):
        """A device's state changed."""
        if not self.enabled:
            return
        self._device_event(self._apply_state, key, name, status, info)

    def _device_event(self, apply, *args):
        at = time.monotonic()
        with self._lock:
            if self._pending is not None:
                self._early.append((apply, args, at))
                self._wake.notify()
                early = True
            else:
                early = False
                take = self._take
                log = apply(take, at, *args) if take is not None else None
        if early:
            self._start_worker()
            return
        if log is None:
            return
        if log is not True:
            self._log(take, *log)
        self._publish(take)

    # Each applies one event to `take` with the lock held: None when nothing changed, else True
    # or the log line's (ms, name, status, info).

    def _apply_start_sent(self, take, at, key):
        account = take.devices.get(key) if take.wall_end is None else None
        if account is None or account.start_sent_ms is not None:
            return None
        account.start_sent_ms = take.ms(at)
        return True

    def _apply_clip(self, take, at, key, name):
        account = take.devices.get(key) if not take.final else None
        if account is None:
            return None
        account.clip = clean_text(name)
        return True

    def _apply_state(self, take, at, key, name, status, info):
        self._states[key] = status
        account = take.devices.get(key) if not take.final else None
        if account is None:
            return None
        ms = take.ms(at)
        account.add_event(ms, status, info)
        stopped = take.wall_end is not None
        if status == RECORDING:
            if account.confirmed_ms is None and not stopped:
                account.confirmed_ms = ms
        elif account.status == RECORDING and stopped and account.stop_confirmed_ms is None:
            account.stop_confirmed_ms = ms
        elif not stopped and not account.problem:
            if status in (OFFLINE, ERROR):
                account.problem = f"{status} at {ms} ms" + (f": {clean_text(info)}" if info else "")
                account.problem_ms = ms
            elif account.status == RECORDING:
                account.problem = f"stopped on its own at {ms} ms"
                account.problem_ms = ms
        account.status = status
        return ms, name, status, info

    # -- internals

    def _after_stop(self, take):
        flagged = []
        with self._lock:
            if take.final:
                return
            take.final = True
            for account in take.devices.values():
                if account.status == RECORDING:
                    account.still_recording_after_stop = True
                    flagged.append(account.name)
        for name in flagged:
            message = (f"{name} still reports RECORDING {take.after_stop_s:g} s after Stop "
                       f"(take {take.take_name})")
            print(f"vesk: {message}")
            api = _cmd()
            if api is not None:
                try:
                    api.writeLog(f"device {message}\n")
                except Exception:
                    pass
        self._publish_now(take)

    def _log(self, take, ms, name, status, info):
        api = _cmd()
        if api is None:
            return
        try:
            api.writeLog(f"device {clean_text(name, 64)} {clean_text(status, 32)} at {ms} ms of "
                         f"{clean_text(take.take_name, 64)}: {clean_text(info)}\n")
        except Exception:
            pass

    def _publish(self, take):
        """Hands the record over soon, from the accountant's thread: at most one handover per
        PUBLISH_INTERVAL_S, whatever the devices report."""
        with self._wake:
            self._dirty = take
            self._wake.notify()
        self._start_worker()

    def _publish_now(self, take):
        with self._lock:
            record = json.dumps(take.to_json(), ensure_ascii=False)
            final = take.final
        self.deliver(take.take_name, take.take_id, record, final)

    @staticmethod
    def _deliver(take_name, take_id, record, final):
        api = _cmd()
        setter = getattr(api, "setTakeDeviceRecord", None) if api is not None else None
        if setter is None:
            return
        try:
            setter(take_name, take_id, record, final)
        except Exception as error:  # the program is going away
            print(f"vesk: could not hand over the device record of {take_name}: {error}")


#: The program's accountant.
accountant = Accountant()
