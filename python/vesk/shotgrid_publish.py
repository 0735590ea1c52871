"""Publishing a shoot to ShotGrid."""

from vesk._hooks import say as _say


def gui():
    _say("shotgrid_publish.gui")
