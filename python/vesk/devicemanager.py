"""The program's devices: the simulated ones and the real ones of every kind, in one list.

The device list shows the simulated devices first, then the real ones in the order they were
added; rows given by the program (device_info, set_device_enable) count in that order. Device
ids are shared with the simulated devices, so no two devices have the same id.

Adding a device from the window: a form offers the kinds, then the chosen kind's settings form;
double-clicking a device shows its settings form again. Without a window (a script, a plain
interpreter) add_device adds a simulated device, as before.

In the working file's "devices" array a real device is
``{"kind", "name", "enabled", "uid", "settings", "secrets"}``: "settings" without passwords,
"secrets" naming the password fields that had a value. Passwords stay in memory while the program runs
(:mod:`vesk.passwords`); a file read after a new start asks for them again. Entries of a kind
this package does not know are kept as they are and written back.
"""

import sys
import threading
import time

from vesk import forms, passwords
from vesk.accounting import accountant
from vesk import devices as simulated_devices
from vesk._hooks import cmd as _cmd
from vesk.capturetrigger import CaptureTrigger
from vesk.devicebase import OFFLINE as base_offline
from vesk.hyperdeck import HyperDeck
from vesk.obswebsocket import ObsStudio
from vesk.osc import OscDevice

#: Every real device kind, by the name kept in the working file, in the chooser's order.
KINDS = {cls.kind: cls for cls in (CaptureTrigger, HyperDeck, ObsStudio, OscDevice)}
SIMULATED = "simulated"
#: Seconds in which a second outside start (or stop) does not press record (or stop) again.
OUTSIDE_REPEAT_S = 5.0
#: Seconds the tear-down waits for all device threads together.
TEARDOWN_WAIT_S = 1.0

ADD_FORM = "vesk.add-device"


def _simulated():
    # The package's current set (a test may put a fresh one in place).
    return sys.modules["vesk"]._devices


class DeviceManager:
    def __init__(self):
        self._lock = threading.RLock()
        self._devices = []
        self._foreign = []
        self._recording = False
        # When a capture system's start or stop last pressed record or stop.
        self._outside_pressed = {}
        self._new_forms = 0

    # -- the list

    def real_devices(self):
        with self._lock:
            return list(self._devices)

    def find(self, device_id):
        with self._lock:
            return next((d for d in self._devices if d.device_id == device_id), None)

    def _at_row(self, row):
        """(simulated row, None) or (None, real device) for a row of the device list."""
        count = len(_simulated())
        if 0 <= row < count:
            return row, None
        with self._lock:
            index = row - count
            if 0 <= index < len(self._devices):
                return None, self._devices[index]
        return None, None

    def publish_all(self):
        """Shows every device in the device list."""
        api = _cmd()
        if api is None:
            return
        records = _simulated().records(api)
        with self._lock:
            records += [d.record_for(api) for d in self._devices]
        # One list, shown at once; the list that cmd.addDevice builds up is started afresh, so
        # that a later addDevice does not bring back removed devices.
        api.clearDevices()
        api.setDevices(records)

    def _new_id(self):
        with self._lock:
            taken = {d.device_id for d in self._devices} | set(_simulated().ids())
            while True:
                device_id = _simulated().reserve_id()
                if device_id not in taken:
                    return device_id

    def create(self, kind, settings, enabled=True, uid=None, publish=True):
        """A new device of ``kind`` with ``settings``, started and shown."""
        cls = KINDS[kind]
        device = cls(self._new_id(), settings, enabled=enabled, uid=uid)
        for field in cls.secret_fields():
            if settings.get(field):
                passwords.remember(device.uid, field, settings[field])
            elif not device.settings.get(field):
                device.settings[field] = passwords.recall(device.uid, field)
        if isinstance(device, CaptureTrigger):
            device.on_outside = self._on_outside
        with self._lock:
            self._devices.append(device)
        device.start()
        if publish:
            self.publish_all()
        return device

    def delete(self, device_id):
        with self._lock:
            device = self.find(device_id)
            if device is not None:
                self._devices.remove(device)
        if device is None:
            return _simulated().delete(device_id)
        device.shutdown(wait_s=0)
        passwords.forget(device.uid)
        self.publish_all()
        return True

    def shutdown(self):
        """Ends every device thread (tear-down)."""
        with self._lock:
            devices = list(self._devices)
        for device in devices:
            device.shutdown(wait_s=0)
        deadline = time.monotonic() + TEARDOWN_WAIT_S
        for device in devices:
            device.shutdown(wait_s=max(0.0, deadline - time.monotonic()))

    # -- hooks

    def add(self):
        """The Add Device button: the kind chooser, then the kind's settings form."""
        if not forms.available():
            _simulated().add()
            return
        choices = [[kind, cls.title] for kind, cls in KINDS.items()] + [[SIMULATED, "Simulated device"]]
        fields = [{"name": "kind", "label": "Kind", "type": "choice", "choices": choices,
                   "value": next(iter(KINDS))}]
        text = "\n".join(f"{cls.title}: {cls.description}" for cls in KINDS.values())
        if not forms.show(ADD_FORM, "Add Device", fields, self._kind_chosen, text):
            _simulated().add()

    def _kind_chosen(self, accepted, values):
        if not accepted:
            return
        kind = values.get("kind")
        if kind == SIMULATED:
            _simulated().add()
            return
        cls = KINDS.get(kind)
        if cls is None:
            return
        with self._lock:
            self._new_forms += 1
            form_id = f"vesk.new-device.{self._new_forms}"
        defaults = cls.complete_settings({})
        fields = [f.describe(defaults[f.name]) for f in cls.all_fields()]
        forms.show(form_id, f"New {cls.title}", fields,
                   lambda ok, settings: ok and self.create(kind, settings), cls.description)

    def edit(self, device, text=""):
        """Shows ``device``'s settings form; OK applies the settings."""
        cls = type(device)
        current = device.settings_copy()
        fields = [f.describe(current[f.name]) for f in cls.all_fields()]

        def done(accepted, values):
            if not accepted or self.find(device.device_id) is not device:
                return
            for field in cls.secret_fields():
                passwords.remember(device.uid, field, values.get(field, ""))
            device.apply_settings(values)
            self.publish_all()

        return forms.show(f"vesk.device.{device.uid}", f"{cls.title}: {device.name}", fields, done,
                          text or cls.description)

    def info(self, row):
        """The device's description for the console; shows a real device's settings form."""
        simulated_row, device = self._at_row(row)
        if simulated_row is not None:
            return _simulated().info(simulated_row)
        if device is None:
            return None
        if forms.available():
            self.edit(device)
        return (f"{device.name}: {device.title}, id {device.device_id}, {device.status}, "
                f"{'enabled' if device.enabled else 'disabled'}: {device.info}")

    def set_enabled(self, row, enabled):
        simulated_row, device = self._at_row(row)
        if simulated_row is not None:
            _simulated().set_enabled(simulated_row, enabled)
        elif device is not None:
            device.enabled = bool(enabled)

    def refresh(self, device_id):
        device = self.find(device_id)
        if device is None:
            _simulated().refresh(device_id)
        else:
            device.refresh()

    def reconnect(self, device_id):
        device = self.find(device_id)
        if device is None:
            _simulated().reconnect(device_id)
        else:
            device.reconnect()

    def command(self, name, argument):
        """A command of the command hook, handed to every device without waiting for any."""
        if name in ("record", "stop"):
            with self._lock:
                self._recording = name == "record"
                self._outside_pressed.clear()
        if name == "takeId":
            accountant.note_take_id(argument)
        elif name == "record":
            accountant.begin(argument, self.enabled_for_record)
        elif name == "stop":
            accountant.stop()
        _simulated().command(name, argument)
        for device in self.real_devices():
            if not device.post(name, argument):
                print(f"vesk: {device.name}: too many commands waiting, \"{name}\" dropped")
        if name in ("record", "stop") and self._light_follows_record():
            self._switch_light_with_record(name == "record")

    def enabled_for_record(self):
        """(key, kind, name, confirms, start sent at once) of every enabled device, for the
        take's device record; a device that is away sends its start when it is back."""
        entries = _simulated().accounting_entries()
        for device in self.real_devices():
            if device.enabled:
                entries.append((device.device_id, device.kind, device.name, device.confirms(),
                                device.status != base_offline))
        return entries

    # -- the stage light and the subjects

    def set_light(self, on):
        """The light-bulb button: every device that drives a light is told (the simulated
        devices show it in their info)."""
        _simulated().set_light(on)
        for device in self.real_devices():
            device.set_light(on)

    def set_subject(self, name, on):
        """A subject ticked or cleared: every device that carries the performers is told."""
        _simulated().set_subject(name, on)
        for device in self.real_devices():
            device.set_subject(name, on)

    def _light_follows_record(self):
        return any(d.enabled and d.settings_copy().get("light_with_record") for d in self.real_devices())

    def _switch_light_with_record(self, on):
        """Record or Stop with a device set to switch the light with them: the button, the slate
        and the devices, as if the operator had pressed the button."""
        api = _cmd()
        if api is not None:
            api.lightbulbOn(on)
        from vesk import slate
        slate.set_light(on)
        self.set_light(on)

    # -- the working file

    def entries(self):
        """Every device as an entry of the working file's "devices" array."""
        entries = _simulated().entries()
        with self._lock:
            for device in self._devices:
                secrets = [f for f in device.secret_fields() if device.settings.get(f)]
                entries.append({"deviceId": device.device_id, "kind": device.kind, "name": device.name,
                                "enabled": device.enabled, "uid": device.uid,
                                "settings": device.settings_to_save(), "secrets": secrets})
            entries += self._foreign
        return entries

    def load(self, entries, mode):
        """Restores the devices of a working file's "devices" array ("replace", "append" or
        "merge"; merge skips a device whose name is in the list already)."""
        real = [e for e in entries if isinstance(e, dict) and not e.get("simulated")]
        if mode == "replace":
            with self._lock:
                old, self._devices, self._foreign = self._devices, [], []
            for device in old:
                device.shutdown(wait_s=0)
        names = {d.name for d in self.real_devices()}
        ask = []
        for entry in real:
            cls = KINDS.get(entry.get("kind"))
            if cls is None:
                with self._lock:
                    self._foreign.append(entry)
                print(f"vesk: a device of unknown kind {entry.get('kind')!r} is kept in the file, not used")
                continue
            settings = entry.get("settings") if isinstance(entry.get("settings"), dict) else {}
            settings = dict(settings, name=str(entry.get("name") or settings.get("name") or ""))
            if mode == "merge" and settings["name"] in names:
                continue
            for field in cls.secret_fields():
                settings.pop(field, None)  # never taken from a file
            uid = str(entry.get("uid") or "") or None
            if uid is not None and any(d.uid == uid for d in self.real_devices()):
                # The same device read a second time (append): a device of its own, with the
                # password the first one has.
                for field in cls.secret_fields():
                    settings[field] = passwords.recall(uid, field)
                uid = None
            device = self.create(cls.kind, settings, enabled=bool(entry.get("enabled", True)), uid=uid,
                                 publish=False)
            names.add(device.name)
            listed = entry.get("secrets") if isinstance(entry.get("secrets"), list) else []
            if any(not device.settings.get(f) for f in listed if f in cls.secret_fields()):
                ask.append(device)
        # The simulated devices publish the whole list.
        _simulated().load(entries, mode)
        for device in ask:
            device.report(info="Password needed: double-click the device to enter it")
            if forms.available():
                self.edit(device, "Passwords are not kept in the working file: enter it again.")

    # -- the capture system's own starts and stops

    def _on_outside(self, device, what, values):
        api = _cmd()
        if api is None:
            return
        name = values.get("Name", "")
        now = time.monotonic()
        with self._lock:
            # One press per start or stop, however many capture systems report it.
            if (self._recording if what == "start" else not self._recording):
                return
            pressed = self._outside_pressed.get(what)
            if pressed is not None and now - pressed < OUTSIDE_REPEAT_S:
                return
            self._outside_pressed[what] = now
        if what == "start":
            print(f"vesk: {device.name}: the capture system started {name!r}: recording")
            if name:
                api.setShot(name)
            api.record()
        else:
            print(f"vesk: {device.name}: the capture system stopped {name!r}: stopping")
            api.stop()


#: The program's device manager.
manager = DeviceManager()
simulated_devices.publisher = manager.publish_all
