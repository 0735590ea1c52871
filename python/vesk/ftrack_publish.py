"""Publishing a shoot to ftrack."""

from vesk._hooks import say as _say


def gui():
    _say("ftrack_publish.gui")
