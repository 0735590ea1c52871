"""Wrapping up a shoot."""

from vesk._hooks import say as _say


def wrapshoot(path):
    _say("publish.wrapshoot", path)
