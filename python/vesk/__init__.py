"""The VeskCapture package: the hooks the program calls.

Every hook is called by the program with a fixed line of Python on its main thread; results are
ignored and the package answers through ``VeskApp.cmd``.
"""

import json

from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say
# The simulated devices of the program; the device manager finds them here (and a test may put
# a fresh set in their place).
from vesk.devices import simulated as _devices  # noqa: F401
from vesk.devicemanager import manager as _manager

__all__ = [
    "startup", "teardown", "command", "add_device", "delete_device", "refresh_device",
    "reconnect_device", "device_info", "set_device_enable", "set_device_data", "load_data",
    "file_new", "set_subject", "show_harvest", "copy_selects", "do_stop",
    "audio_recording_started", "audio_recording_failed", "lightbulb", "wrap_check",
]


def startup():
    _say("startup")


def teardown():
    _say("teardown")
    _manager.shutdown()


def command(name, argument):
    _say("command", name, argument)
    _manager.command(name, argument)


def add_device():
    """The Add Device button: offers the device kinds, then the chosen kind's settings."""
    _say("add_device")
    _manager.add()


def delete_device(device_id):
    _say("delete_device", device_id)
    _manager.delete(device_id)


def refresh_device(device_id):
    _say("refresh_device", device_id)
    _manager.refresh(device_id)


def reconnect_device(device_id):
    _say("reconnect_device", device_id)
    _manager.reconnect(device_id)


def device_info(row):
    """A device row double-clicked: its description, and a real device's settings form."""
    _say("device_info", row)
    text = _manager.info(row)
    if text:
        print(text)


def set_device_enable(row, enabled):
    _say("set_device_enable", row, enabled)
    _manager.set_enabled(row, enabled)


def set_device_data():
    """Called synchronously on every save: hand the device data back as a JSON array."""
    api = _cmd()
    if api is not None:
        api.setDeviceData(json.dumps(_manager.entries()))


def load_data(path, mode):
    """A working file was read: restore the devices of its "devices" array."""
    _say("load_data", path, mode)
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError) as error:
        print(f"vesk: could not read devices from {path}: {error}")
        return
    entries = document.get("devices") if isinstance(document, dict) else None
    if isinstance(entries, list):
        _manager.load(entries, mode)


def file_new():
    _say("file_new")


def set_subject(subject, enabled):
    """A subject (a performer) ticked or cleared: every device that carries them is told."""
    _say("set_subject", subject, enabled)
    _manager.set_subject(str(subject), bool(enabled))


def show_harvest():
    """Publish > Collect Files: the day's media copied, verified, next to the take log."""
    _say("show_harvest")
    from vesk import harvest
    harvest.collect_files()


def copy_selects():
    """Publish > Copy Selects: the selects' media copied, verified, into selects/."""
    _say("copy_selects")
    from vesk import harvest
    harvest.copy_selects()


def do_stop():
    _say("do_stop")


def audio_recording_started():
    _say("audio_recording_started")


def audio_recording_failed(message):
    _say("audio_recording_failed", message)


def lightbulb(on):
    """The light-bulb button: the stage light on every device that drives one, and the slate's
    tally frame."""
    _say("lightbulb", on)
    from vesk import slate
    slate.set_light(on)
    _manager.set_light(bool(on))


def wrap_check():
    """The wrap check (the Wrap Check menu action, cmd.wrapCheck()): the take log against what
    the devices hold, on a thread; the result comes back through cmd.setWrapCheckResult."""
    _say("wrap_check")
    from vesk import wrapcheck
    api = _cmd()
    if api is None:
        return
    wrapcheck.start(json.dumps(wrapcheck.takes_of(api)), _manager, _devices)
