"""The progress dialog of work the package runs on a thread of its own.

``cmd.showProgress`` / ``setProgress`` / ``finishProgress`` may be called from any thread and
never wait for the window; Cancel arrives as ``cmd.progressCancelled`` and sets
:attr:`Progress.cancel`, which the work checks between pieces. Outside the program the figures
go nowhere and the end is printed.
"""

import threading
import time

from vesk._hooks import cmd as _cmd

_lock = threading.Lock()
_open = {}
_connected_api = None

#: Shortest time between two updates sent to the window.
UPDATE_INTERVAL_S = 0.1


class Progress:
    def __init__(self, progress_id, title):
        global _connected_api
        self.progress_id = progress_id
        self.cancel = threading.Event()
        self._last = 0.0
        self._api = _cmd()
        if self._api is not None:
            with _lock:
                if _connected_api is not self._api:
                    self._api.progressCancelled.connect(_on_cancelled)
                    _connected_api = self._api
                _open[progress_id] = self
            if not self._api.showProgress(progress_id, title):
                self._api = None

    @property
    def shown(self):
        """Whether the window shows the dialog (False outside the program)."""
        return self._api is not None

    def update(self, fraction, text, force=False):
        now = time.monotonic()
        # The end (a whole bar) is never left out: the dialog keeps the last figures it got.
        if self._api is None or not force and fraction < 1.0 and now - self._last < UPDATE_INTERVAL_S:
            return
        self._last = now
        self._api.setProgress(self.progress_id, float(fraction), text)

    def finish(self, text):
        with _lock:
            if _open.get(self.progress_id) is self:
                del _open[self.progress_id]
        if self._api is not None:
            self._api.finishProgress(self.progress_id, text)
        else:
            print(text)


def _on_cancelled(progress_id):
    with _lock:
        progress = _open.get(progress_id)
    if progress is not None:
        progress.cancel.set()
