"""Forms shown by the program for the package: the device-kind chooser and settings forms.

``cmd.showForm`` shows a dialog built from a JSON description and returns at once; when the
operator closes it, ``cmd.formFinished`` brings the values back, and the callback given to
:func:`show` is called with (accepted, values) on the main thread.
"""

import json
import threading

from vesk._hooks import cmd as _cmd

_lock = threading.Lock()
_callbacks = {}
_connected_api = None


def available():
    """Whether forms can be shown: the program runs with its main window."""
    api = _cmd()
    if api is None:
        return False
    try:
        return api.getMainWindow() is not None
    except Exception:
        return False


def show(form_id, title, fields, on_done, text=""):
    """Shows a form; ``on_done(accepted, values)`` is called when it is closed. False when no
    form could be shown (nothing will be called then)."""
    global _connected_api
    api = _cmd()
    if api is None:
        return False
    with _lock:
        if _connected_api is not api:
            api.formFinished.connect(_on_finished)
            _connected_api = api
        _callbacks[form_id] = on_done
    description = json.dumps({"title": title, "text": text, "fields": fields})
    if api.showForm(form_id, description):
        return True
    with _lock:
        _callbacks.pop(form_id, None)
    return False


def _on_finished(form_id, accepted, values):
    with _lock:
        callback = _callbacks.pop(form_id, None)
    if callback is None:
        return
    try:
        parsed = json.loads(values) if accepted else {}
    except ValueError:
        parsed = {}
    callback(bool(accepted), parsed if isinstance(parsed, dict) else {})
