"""A stand-in for the program's ``VeskApp.cmd`` with what the publishing hooks use: the take
log, forms (answered by the test), the progress dialog and the exports, all recorded."""

import sys
import threading
import time
import types


class Signal:
    def __init__(self):
        self._slots = []

    def connect(self, slot):
        self._slots.append(slot)

    def emit(self, *args):
        for slot in list(self._slots):
            slot(*args)


class FakeApi:
    def __init__(self, data_directory, working_file="", takes=(), selected=()):
        self.data_directory = data_directory
        self.working_file = working_file
        self.takes = [dict(t) for t in takes]
        self.selected = list(selected)
        self.config = {}
        self.formFinished = Signal()
        self.progressCancelled = Signal()
        self.lock = threading.Lock()
        self.forms = []          # (form id, description)
        self.progress = []       # ("show" | "set" | "finish", id, ...)
        self.exports = []        # (format, path, names)
        self.console = []
        self.on_progress = None  # called with each setProgress

    # -- what the package reads
    def getDataDirectory(self):
        return self.data_directory

    def getCurrentFile(self):
        return self.working_file

    def getMainWindow(self):
        return object()

    def getTakeCount(self):
        return len(self.takes)

    def getTakeData(self, row):
        return dict(self.takes[row]) if 0 <= row < len(self.takes) else {}

    def selectedTakes(self):
        return list(self.selected)

    def configValues(self):
        return dict(self.config)

    @property
    def currentConfig(self):
        return dict(self.config)

    # -- forms and progress
    def showForm(self, form_id, description):
        import json
        with self.lock:
            self.forms.append((form_id, json.loads(description)))
        return True

    def answer(self, accepted, values, timeout=10.0):
        """Closes the newest form as the operator would."""
        import json
        form_id = self.wait_form(timeout)[0]
        self.formFinished.emit(form_id, accepted, json.dumps(values))

    def wait_form(self, timeout=10.0, count=None):
        wanted = count or 1
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.forms) >= wanted:
                    return self.forms[-1]
            time.sleep(0.01)
        raise AssertionError("no form was shown")

    def showProgress(self, progress_id, title):
        with self.lock:
            self.progress.append(("show", progress_id, title))
        return True

    def setProgress(self, progress_id, fraction, text):
        with self.lock:
            self.progress.append(("set", progress_id, fraction, text))
        if self.on_progress is not None:
            self.on_progress(progress_id, fraction, text)

    def finishProgress(self, progress_id, text):
        with self.lock:
            self.progress.append(("finish", progress_id, text))

    def wait_finished(self, count=1, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                ends = [p for p in self.progress if p[0] == "finish"]
            if len(ends) >= count:
                return ends[count - 1][2]
            time.sleep(0.01)
        raise AssertionError(f"the work did not finish: {self.progress[-3:]}")

    def exportTakeList(self, format, path, names):
        with self.lock:
            self.exports.append((format, path, list(names)))
        with open(path, "w", encoding="utf-8") as f:
            f.write(",".join(names))

    def write(self, text):
        self.console.append(text)


def install(api):
    """Makes ``api`` the package's ``VeskApp.cmd``."""
    module = sys.modules.get("VeskApp")
    if module is None or not hasattr(module, "__file__"):
        module = types.ModuleType("VeskApp")
        sys.modules["VeskApp"] = module
    module.cmd = api


def uninstall():
    module = sys.modules.get("VeskApp")
    if module is not None and hasattr(module, "cmd"):
        del module.cmd
