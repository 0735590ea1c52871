"""Device passwords, kept in memory while the program runs.

A password is never written to the working file: it lives here, in memory, until the program
ends. A working file read again before then finds it here; after a new start the device
asks for it again.
"""

import threading

_lock = threading.Lock()
_values = {}


def remember(uid, field, value):
    with _lock:
        if value:
            _values[(uid, field)] = value
        else:
            _values.pop((uid, field), None)


def recall(uid, field):
    with _lock:
        return _values.get((uid, field), "")


def forget(uid):
    with _lock:
        for key in [k for k in _values if k[0] == uid]:
            del _values[key]
