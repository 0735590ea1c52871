"""Wrapping up a shoot."""

from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say


def wrapshoot(path):
    """Write the day's deliverables for the working file ``path``.

    The program writes the CSV, ALE, EDL, OTIO and the shoot report (HTML and PDF) into a new
    folder under ``wrap/`` of the shoot folder, on a worker thread; the console lists what was
    written. Outside the program (no ``VeskApp.cmd``) only the line naming the hook is printed.
    """
    _say("publish.wrapshoot", path)
    api = _cmd()
    if api is not None:
        api.wrapShoot(path)
