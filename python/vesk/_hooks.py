"""Helpers shared by the package's hook modules."""

import sys


def say(hook, *args):
    """Print one line naming the hook and the values it was given."""
    shown = ", ".join(repr(a) for a in args)
    print(f"vesk.{hook}({shown})")
    # Make the line visible at once also when output goes to a pipe.
    flush = getattr(sys.stdout, "flush", None)
    if flush is not None:
        flush()


def cmd():
    """The application's API object, or None outside the program."""
    try:
        from VeskApp import cmd as api
    except ImportError:
        return None
    return api


def device_record(api, device_id, name, status, info, enabled, remaining_seconds=None,
                  remaining_bytes=None):
    """A ``VeskApp.Device`` for the device list; no native device behind it. The remaining
    recording time and free space are -1 where the device cannot say."""
    device = api.newDevice()
    device.deviceId = device_id
    device.pluginId = -1
    device.name = name
    device.status = status
    device.info = info
    device.enabled = enabled
    device.remainingSeconds = -1 if remaining_seconds is None else remaining_seconds
    device.remainingBytes = -1 if remaining_bytes is None else remaining_bytes
    return device
