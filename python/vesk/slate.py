"""The slate window's hooks."""

from vesk._hooks import say as _say


def set_text1(text):
    _say("slate.set_text1", text)


def set_text2(text):
    _say("slate.set_text2", text)


def set_font(font, style):
    _say("slate.set_font", font, style)


def set_take_enabled(enabled):
    _say("slate.set_take_enabled", enabled)


def set_timecode_enabled(enabled):
    _say("slate.set_timecode_enabled", enabled)


def set_take(take_name):
    _say("slate.set_take", take_name)


def set_take_recording(take_name):
    _say("slate.set_take_recording", take_name)


def stop():
    _say("slate.stop")


def show(visible, screen):
    _say("slate.show", visible, screen)
