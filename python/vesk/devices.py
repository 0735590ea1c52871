"""Simulated capture devices.

They behave like real device plug-ins as far as the application can tell: they are reported
through ``cmd``, answer "record" and "stop" from a thread of their own after a short delay, can be
removed, refreshed, reconnected, switched off for recording, and are kept in the working file's
"devices" array. With them the whole record cycle runs without hardware.
"""

import json
import threading
import time

from vesk._hooks import cmd as _cmd
from vesk._hooks import device_record as _device_record
from vesk.accounting import accountant

#: Seconds a simulated device takes to answer a command.
RESPONSE_DELAY_S = 0.3

ONLINE = "ONLINE"
RECORDING = "RECORDING"
OFFLINE = "OFFLINE"

#: When set, called instead of publishing the simulated devices alone: the device manager shows
#: them together with the real devices.
publisher = None


class _Simulated:
    def __init__(self, device_id, name, enabled=True):
        self.device_id = device_id
        self.name = name
        self.enabled = enabled
        self.status = ONLINE
        self.info = "Simulated"
        self.recorded = []

    def record(self, api, extra=""):
        return _device_record(api, self.device_id, self.name, self.status, self.info + extra, self.enabled)

    def to_json(self):
        return {"deviceId": self.device_id, "name": self.name, "enabled": self.enabled,
                "simulated": True}


class SimulatedDevices:
    """The simulated devices of the running program, in the device list's row order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._devices = []
        self._next_id = 1
        # The stage light and the subjects ticked: every simulated device shows them in its info.
        self._light = False
        self._subjects = []

    def __len__(self):
        with self._lock:
            return len(self._devices)

    def names(self):
        with self._lock:
            return [d.name for d in self._devices]

    def add(self, name=None, enabled=True):
        api = _cmd()
        with self._lock:
            device = _Simulated(self._next_id, name or f"Simulated Device {self._next_id}", enabled)
            self._next_id += 1
            self._devices.append(device)
            record = device.record(api, self._extra()) if api is not None and publisher is None else None
        if publisher is not None:
            publisher()
        elif api is not None:
            api.addDevice(record)
        return device.device_id

    def reserve_id(self):
        """An id no simulated device will get, for a device of another kind."""
        with self._lock:
            device_id = self._next_id
            self._next_id += 1
            return device_id

    def records(self, api):
        """The devices' records, in row order."""
        with self._lock:
            return [d.record(api, self._extra()) for d in self._devices]

    def ids(self):
        return self._ids()

    def accounting_entries(self):
        """(key, kind, name, confirms, start sent at once) of the enabled devices."""
        with self._lock:
            return [(d.device_id, "simulated", d.name, True, True) for d in self._devices if d.enabled]

    def delete(self, device_id):
        with self._lock:
            before = len(self._devices)
            self._devices = [d for d in self._devices if d.device_id != device_id]
            changed = len(self._devices) != before
        if changed:
            self._publish_all()
        return changed

    def clear(self):
        with self._lock:
            self._devices = []
        self._publish_all()

    def set_enabled(self, row, enabled):
        with self._lock:
            if 0 <= row < len(self._devices):
                self._devices[row].enabled = bool(enabled)

    def info(self, row):
        with self._lock:
            if 0 <= row < len(self._devices):
                d = self._devices[row]
                return (f"{d.name}: id {d.device_id}, {d.status}, {'enabled' if d.enabled else 'disabled'}"
                        f"{self._extra()}")
        return None

    def set_light(self, on):
        with self._lock:
            self._light = bool(on)
        self._report(self._ids())

    def set_subject(self, name, on):
        with self._lock:
            if on and name not in self._subjects:
                self._subjects.append(name)
            elif not on and name in self._subjects:
                self._subjects.remove(name)
        self._report(self._ids())

    def light(self):
        with self._lock:
            return self._light

    def subjects(self):
        with self._lock:
            return list(self._subjects)

    def refresh(self, device_id):
        self._report([device_id])

    def reconnect(self, device_id):
        self._set_state([device_id], OFFLINE, "Reconnecting")
        self._later(lambda: self._set_state([device_id], ONLINE, "Simulated"))

    def recorded(self):
        """{device name: take names it recorded while the program ran}, for the wrap check."""
        with self._lock:
            return {d.name: list(d.recorded) for d in self._devices}

    def command(self, name, argument):
        if name == "record":
            with self._lock:
                for d in self._devices:
                    if d.enabled:
                        d.recorded.append(str(argument))
            ids = self._enabled_ids()
            self._later(lambda: self._set_state(ids, RECORDING, f"Recording {argument}"))
        elif name == "stop":
            ids = self._ids()
            self._later(lambda: self._set_state(ids, ONLINE, "Simulated"))

    def to_json(self):
        return json.dumps(self.entries())

    def entries(self):
        """The devices as entries of the working file's "devices" array."""
        with self._lock:
            return [d.to_json() for d in self._devices]

    def load(self, entries, mode):
        """Restore devices from a working file's "devices" entries."""
        simulated = [e for e in entries if isinstance(e, dict) and e.get("simulated")]
        with self._lock:
            if mode == "replace":
                self._devices = []
            known = {d.name for d in self._devices}
            for entry in simulated:
                name = str(entry.get("name") or "")
                if mode == "merge" and name in known:
                    continue
                device_id = self._next_id
                self._next_id += 1
                self._devices.append(_Simulated(device_id, name or f"Simulated Device {device_id}",
                                                bool(entry.get("enabled", True))))
                known.add(name)
        self._publish_all()

    # -- internals

    def _extra(self):
        """What the light and the subjects add to the info; call with the lock held."""
        text = "; light on" if self._light else ""
        if self._subjects:
            text += "; subjects: " + ", ".join(self._subjects)
        return text

    def _ids(self):
        with self._lock:
            return [d.device_id for d in self._devices]

    def _enabled_ids(self):
        with self._lock:
            return [d.device_id for d in self._devices if d.enabled]

    def _later(self, action):
        def run():
            time.sleep(RESPONSE_DELAY_S)
            action()
        threading.Thread(target=run, name="simulated-device", daemon=True).start()

    def _set_state(self, ids, status, info):
        changed = []
        with self._lock:
            for d in self._devices:
                if d.device_id in ids:
                    if (d.status, d.info) != (status, info):
                        changed.append((d.device_id, d.name))
                    d.status = status
                    d.info = info
        for device_id, name in changed:
            accountant.state(device_id, name, status, info)
        self._report(ids)

    def _report(self, ids):
        api = _cmd()
        if api is None:
            return
        with self._lock:
            records = [d.record(api, self._extra()) for d in self._devices if d.device_id in ids]
        for record in records:
            api.updateDevice(record)

    def _publish_all(self):
        if publisher is not None:
            publisher()
            return
        # cmd keeps the list that addDevice builds up: start it afresh so that it matches.
        api = _cmd()
        if api is None:
            return
        with self._lock:
            records = [d.record(api, self._extra()) for d in self._devices]
        api.clearDevices()
        if not records:
            api.setDevices([])
        for record in records:
            api.addDevice(record)


#: The program's simulated devices.
simulated = SimulatedDevices()
