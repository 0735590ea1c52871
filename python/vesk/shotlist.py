"""Reading a shot sheet into the shot list."""

from vesk._hooks import say as _say


def load(path, file_filter):
    _say("shotlist.load", path, file_filter)
