"""File names made from take, shot and device names.

A take name is typed by an operator or sent by a peer: it may hold slashes, "..", control
characters, characters other file systems refuse, or be hundreds of characters long. Every name
that becomes part of a path goes through :func:`safe_name` first, and every path is checked with
:func:`inside` before anything is written, so no name can reach outside the target folder.
"""

import os
import re
import unicodedata

#: Longest file name written, in UTF-8 bytes (most file systems allow 255).
MAX_NAME_BYTES = 180

# Characters that at least one common file system (the exFAT or NTFS of a shuttle drive) refuses.
_REFUSED = set('<>:"/\\|?*')
_RESERVED = re.compile(r"^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$", re.IGNORECASE)


def _clip_utf8(text, limit):
    data = text.encode("utf-8")
    if len(data) <= limit:
        return text
    return data[:limit].decode("utf-8", errors="ignore")


def safe_name(text, fallback="unnamed", extension=""):
    """``text`` as one file name component (``extension`` appended, e.g. ".wav"), never empty,
    never "." or "..", never a reserved device name, at most MAX_NAME_BYTES bytes."""
    text = unicodedata.normalize("NFC", str(text))
    chars = []
    for c in text:
        if ord(c) < 32 or ord(c) == 127 or c in _REFUSED or unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp"):
            chars.append("_")
        else:
            chars.append(c)
    name = "".join(chars).strip().strip(".").strip()
    if not name:
        name = fallback
    if _RESERVED.match(name):
        name = "_" + name
    extension = safe_extension(extension)
    name = _clip_utf8(name, MAX_NAME_BYTES - len(extension.encode("utf-8"))).rstrip(". ")
    return (name or fallback) + extension


def safe_extension(extension):
    """A file's extension (".mov") kept only when it is plain letters and digits."""
    if re.fullmatch(r"\.[A-Za-z0-9]{1,10}", extension or ""):
        return extension
    return ""


def split_extension(file_name):
    """(stem, extension) of a source file's name; the extension only when :func:`safe_extension`
    keeps it."""
    stem, extension = os.path.splitext(file_name)
    extension = safe_extension(extension)
    if not extension:
        return file_name, ""
    return stem, extension


def inside(root, path):
    """Whether ``path`` (made from ``root`` and safe names) resolves to a place inside ``root``,
    symbolic links followed."""
    root_real = os.path.realpath(root)
    real = os.path.realpath(path)
    return real != root_real and os.path.commonpath([root_real, real]) == root_real


class NameTable:
    """Hands out distinct file names within one folder: two takes whose safe names coincide
    (case-insensitively, for the file systems that fold case) get "name~2", "name~3"."""

    def __init__(self):
        self._used = set()

    def claim(self, name):
        stem, extension = os.path.splitext(name)
        candidate = name
        number = 2
        while candidate.lower() in self._used:
            suffix = f"~{number}"
            candidate = _clip_utf8(stem, MAX_NAME_BYTES - len((suffix + extension).encode("utf-8"))) + suffix + extension
            number += 1
        self._used.add(candidate.lower())
        return candidate
