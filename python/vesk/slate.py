"""The slate window's hooks.

The slate is a window of the program (a digital clapperboard for the reference cameras); these
hooks drive it through the ``cmd.slate...`` calls, which return at once and change the window on
the program's main thread. The take name on the slate is the next take's until Record, the
recording take's while it records, and the next take's again after Stop. Outside the program
(a plain interpreter) the hooks only print their line.
"""

import threading

from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say

_lock = threading.Lock()
# The names the program last gave, so that Stop can go back to the next take's.
_next_take = ""
_recording = False


def _slate_call(name, *args):
    api = _cmd()
    if api is None:
        return
    try:
        getattr(api, name)(*args)
    except Exception as error:  # the program is going away, or an older program
        print(f"vesk.slate: {name} failed: {error}")


def set_text1(text):
    _say("slate.set_text1", text)
    _slate_call("slateSetText1", str(text))


def set_text2(text):
    _say("slate.set_text2", text)
    _slate_call("slateSetText2", str(text))


def set_font(font, style):
    _say("slate.set_font", font, style)
    _slate_call("slateSetFont", str(font), str(style))


def set_take_enabled(enabled):
    _say("slate.set_take_enabled", enabled)
    _slate_call("slateSetTakeEnabled", bool(enabled))


def set_timecode_enabled(enabled):
    _say("slate.set_timecode_enabled", enabled)
    _slate_call("slateSetTimecodeEnabled", bool(enabled))


def set_take(take_name):
    """The take information was pushed: the next take's name, unless a take records."""
    global _next_take
    _say("slate.set_take", take_name)
    with _lock:
        _next_take = str(take_name)
        recording = _recording
    if not recording:
        _slate_call("slateSetTake", str(take_name))


def set_take_recording(take_name):
    global _recording
    _say("slate.set_take_recording", take_name)
    with _lock:
        _recording = True
    _slate_call("slateSetTake", str(take_name))
    _slate_call("slateSetRecording", True)


def stop():
    global _recording
    _say("slate.stop")
    with _lock:
        _recording = False
        name = _next_take
    _slate_call("slateSetRecording", False)
    _slate_call("slateSetTake", name)


def show(visible, screen):
    _say("slate.show", visible, screen)
    if visible:
        _slate_call("slateShow", "" if screen is None else str(screen))
    else:
        _slate_call("slateHide")


def set_light(on):
    """The stage light (the light-bulb button): the slate's tally frame."""
    _slate_call("slateSetLight", bool(on))
