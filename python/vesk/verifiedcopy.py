"""Verified copies: every file copied is read back from the target and hashed again, and a
collection writes an ASC MHL manifest of what it holds.

A copy goes into a hidden ".name.vesk-part" file beside its target, hashed as it is read from
the source; the part is flushed to the disk, dropped from the page cache and read back, and only
when both hashes agree (and the source still has the size and time it had when the copy began)
is it renamed to its name and counted. Anything else (a source that changed, vanished or could
not be read, a mismatch, a full disk) removes the part and is reported per file; a full disk
ends the run, with what was copied before it kept and listed.

A second run over the same folder copies only what is missing or different: a file whose target
matches what the last manifest lists for it (size, time and, read again, its hash) and whose
source still has that size and time is left as it is.

The engine runs on a worker thread and talks to the window only through the ``progress``
callback (at most every PROGRESS_INTERVAL_S) and a ``threading.Event`` that cancels. Reading a
copy back overlaps with copying the next file (a second thread, one file at a time), so that the
disk reads the last copy while it writes the next; a copy whose writing was done when Cancel came
is still read back to the end and counted.
"""

import errno
import hashlib
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import xxhash

from vesk import mhl
from vesk.safenames import inside

# 1 MiB: large enough for the disk, small enough that hashing a piece never holds the
# interpreter long.
CHUNK_BYTES = 1024 * 1024
PROGRESS_INTERVAL_S = 0.1
PART_SUFFIX = ".vesk-part"
#: How much of a copy is written before the disk is asked to start writing it out.
WRITEBACK_BYTES = 8 * 1024 * 1024

COPIED = "copied"
ALREADY = "already there"
FAILED = "failed"
CANCELLED = "cancelled"
NOT_COPIED = "not copied"


class SourceError(Exception):
    """A source that could not be read; the text says why (never a password)."""


class SourceChanged(SourceError):
    pass


class DiskFull(Exception):
    pass


class LocalSource:
    """A file on this computer."""

    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)

    def describe(self):
        return self.path

    def stat(self):
        """(size, mtime) now; SourceError when the file is not there."""
        try:
            info = os.stat(self.path)
        except OSError as error:
            raise SourceError(f"{self.path}: {error.strerror or error}") from None
        return info.st_size, info.st_mtime

    def chunks(self, size):
        try:
            f = open(self.path, "rb")
        except OSError as error:
            raise SourceError(f"{self.path}: {error.strerror or error}") from None
        with f:
            try:
                os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_SEQUENTIAL)
            except (AttributeError, OSError):
                pass
            while True:
                try:
                    data = f.read(size)
                except OSError as error:
                    raise SourceError(f"{self.path}: {error.strerror or error}") from None
                if not data:
                    return
                yield data


class Item:
    """One file to copy: from ``source`` to ``relpath`` (relative to the collection folder,
    "/" separated, made of safe names). ``device`` and ``take`` say what it belongs to."""

    def __init__(self, source, relpath, device="", take="", size=None, mtime=None):
        self.source = source
        self.relpath = relpath
        self.device = device
        self.take = take
        self.size = size
        self.mtime = mtime


class Outcome:
    def __init__(self, item, state, message="", entry=None, disk_full=False):
        self.item = item
        self.state = state
        self.message = message
        self.entry = entry
        # The disk filled up while this file was written out: the run ends.
        self.disk_full = disk_full


class Report:
    """What a run did: one outcome per item, and how it ended."""

    def __init__(self):
        self.outcomes = []
        self.stopped = ""        # why the run ended early: "" when it went through
        self.manifest = ""       # the manifest written

    def count(self, state):
        return sum(1 for o in self.outcomes if o.state == state)

    def summary(self):
        text = (f"{self.count(COPIED)} copied and verified, {self.count(ALREADY)} already there, "
                f"{self.count(FAILED)} failed")
        left = self.count(NOT_COPIED) + self.count(CANCELLED)
        if left:
            text += f", {left} not copied"
        if self.stopped:
            text += f" ({self.stopped})"
        return text


class Progress:
    """Figures for the progress dialog."""

    def __init__(self, bytes_total, files_total):
        self.bytes_total = bytes_total
        self.files_total = files_total
        self.bytes_done = 0
        self.files_done = 0
        self.current = ""
        self.started = time.monotonic()

    @property
    def rate(self):
        elapsed = time.monotonic() - self.started
        return self.bytes_done / elapsed if elapsed > 0.5 else 0.0

    @property
    def seconds_left(self):
        rate = self.rate
        return (self.bytes_total - self.bytes_done) / rate if rate > 0 else None

    def text(self):
        left = self.seconds_left
        left_text = "" if left is None else f", {int(left) // 60}:{int(left) % 60:02d} left"
        return (f"{human_size(self.bytes_done)} of {human_size(self.bytes_total)}, file {min(self.files_done + 1, self.files_total)} "
                f"of {self.files_total}, {human_size(self.rate)}/s{left_text}\n{self.current}")


def human_size(count):
    value = float(count)
    for unit in ("B", "KB", "MB", "GB"):
        if value < 1000 or unit == "GB":
            return f"{value:.0f} {unit}" if unit == "B" else f"{value:.1f} {unit}"
        value /= 1000
    return f"{value:.1f} GB"


class Hasher:
    def __init__(self, md5):
        self.xxh = xxhash.xxh64()
        self.md5 = hashlib.md5() if md5 else None

    def update(self, data):
        self.xxh.update(data)
        if self.md5 is not None:
            self.md5.update(data)

    def hashes(self):
        values = {"xxh64": self.xxh.hexdigest()}
        if self.md5 is not None:
            values["md5"] = self.md5.hexdigest()
        return values


def hash_file(path, md5=False, drop_cache=False, cancel=None):
    """The hashes of a file on this computer."""
    hasher = Hasher(md5)
    with open(path, "rb") as f:
        if drop_cache:
            try:
                os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
            except (AttributeError, OSError):
                pass
        # One buffer read into again and again: no new memory for every piece.
        buffer = bytearray(CHUNK_BYTES)
        view = memoryview(buffer)
        while True:
            if cancel is not None and cancel.is_set():
                return None
            count = f.readinto(buffer)
            if not count:
                break
            hasher.update(view[:count])
    return hasher.hashes()


# The part file is opened through this name, so that a test can stand in a disk that fills up.
_open_part = open


def _writeback_call():
    """Linux's sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE), or None: starts
    writing a range of a file to the disk without waiting for it."""
    try:
        import ctypes
        call = ctypes.CDLL(None, use_errno=True).sync_file_range
    except (OSError, AttributeError, ImportError):
        return None
    call.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]
    call.restype = ctypes.c_int
    return call


_sync_file_range = _writeback_call()
_SYNC_FILE_RANGE_WRITE = 2


def _start_writeback(out, begin, end):
    """Asks the disk to start writing bytes ``begin`` to ``end`` of the part, so that it writes
    while the copy goes on rather than all at the end; returns ``end``. A hint only: a failure
    shows when the part is synced."""
    if _sync_file_range is not None and end > begin:
        try:
            out.flush()
            _sync_file_range(out.fileno(), begin, end - begin, _SYNC_FILE_RANGE_WRITE)
        except (OSError, ValueError, AttributeError):
            pass
    return end


def _sync(path):
    """Waits until the file is on the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def _same_time(a, b):
    return abs(float(a) - float(b)) < 1.0


def _part_path(target):
    folder, name = os.path.split(target)
    return os.path.join(folder, "." + name + PART_SUFFIX)


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass


class Collection:
    """Copies ``items`` into ``root`` and writes the manifest. ``md5``: MD5 beside xxHash64."""

    def __init__(self, root, items, md5=False, comment=""):
        self.root = os.path.abspath(root)
        self.items = list(items)
        self.md5 = md5
        self.comment = comment

    def plan_sizes(self):
        return sum(item.size or 0 for item in self.items)

    def run(self, cancel=None, progress=None):
        """Copies every item; returns a Report. Never raises for a file's failure."""
        cancel = cancel or threading.Event()
        report = Report()
        os.makedirs(self.root, exist_ok=True)
        known = mhl.latest_entries(self.root)
        figures = Progress(self.plan_sizes(), len(self.items))
        last_report = [0.0]

        def tick(force=False):
            now = time.monotonic()
            if progress is not None and (force or now - last_report[0] >= PROGRESS_INTERVAL_S):
                last_report[0] = now
                progress(figures)

        outcomes = [None] * len(self.items)
        # The copy whose reading back runs meanwhile: (index, future), at most one.
        pending = []

        def record(index, outcome):
            if outcome.disk_full:
                report.stopped = outcome.message
            elif outcome.state == CANCELLED and not report.stopped:
                report.stopped = "cancelled"
            outcomes[index] = outcome

        def finish_pending():
            while pending:
                index, future = pending.pop()
                record(index, future.result())

        with ThreadPoolExecutor(max_workers=1, thread_name_prefix="vesk-verify") as verifier:
            try:
                for index, item in enumerate(self.items):
                    if report.stopped:
                        outcomes[index] = Outcome(item, NOT_COPIED, report.stopped)
                        continue
                    if cancel.is_set():
                        report.stopped = "cancelled"
                        outcomes[index] = Outcome(item, CANCELLED, "cancelled")
                        continue
                    figures.current = item.relpath
                    tick(True)
                    done_before = figures.bytes_done
                    try:
                        result = self._one(item, known.get(item.relpath), cancel, figures, tick)
                    except DiskFull as full:
                        finish_pending()
                        report.stopped = f"the target disk is full: {full}"
                        result = Outcome(item, FAILED, report.stopped)
                    if isinstance(result, _Written):
                        finish_pending()
                        if report.stopped:
                            # The disk filled up while the last copy was written out.
                            _remove(result.part)
                            record(index, Outcome(item, NOT_COPIED, report.stopped))
                        else:
                            pending.append((index, verifier.submit(self._verify, result)))
                    else:
                        record(index, result)
                    figures.bytes_done = done_before + (item.size or 0)
                    figures.files_done = index + 1
                    tick(True)
                finish_pending()
            finally:
                # Whatever ended the loop, the copy being read back is not left half done.
                for _, future in pending:
                    try:
                        future.result()
                    except BaseException:
                        pass
        report.outcomes = outcomes
        kept = [o.entry for o in outcomes if o.entry is not None]
        # What was there before and is not part of this run stays listed.
        listed = {e.path for e in kept}
        failed = {o.item.relpath for o in report.outcomes if o.state == FAILED}
        for path, entry in known.items():
            if path not in listed and path not in failed and os.path.isfile(os.path.join(self.root, path)):
                kept.append(entry)
        if kept or report.outcomes:
            try:
                report.manifest = mhl.write_generation(self.root, kept, comment=self.comment)
            except OSError as error:
                report.stopped = report.stopped or f"the hash list could not be written: {error.strerror or error}"
        return report

    # -- one file

    def _one(self, item, previous, cancel, figures, tick):
        target = os.path.join(self.root, *item.relpath.split("/"))
        if not inside(self.root, target):
            return Outcome(item, FAILED, f"{item.relpath}: outside the target folder, not copied")
        try:
            size, mtime = item.source.stat()
        except SourceError as error:
            return Outcome(item, FAILED, f"source not readable: {error}")
        item.size = size
        if previous is not None and os.path.isfile(target):
            entry = self._check_existing(item, target, previous, size, mtime, cancel)
            if entry is not None:
                return Outcome(item, ALREADY, "", entry)
            if cancel.is_set():
                return Outcome(item, CANCELLED, "cancelled")
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
        except OSError as error:
            if error.errno == errno.ENOSPC:
                raise DiskFull(error.strerror) from None
            return Outcome(item, FAILED, f"{item.relpath}: {error.strerror or error}")
        part = _part_path(target)
        try:
            result = self._copy(item, target, part, size, mtime, cancel, figures, tick)
        except BaseException:
            _remove(part)
            raise
        if isinstance(result, Outcome):
            _remove(part)
        return result

    def _check_existing(self, item, target, previous, size, mtime, cancel):
        try:
            info = os.stat(target)
        except OSError:
            return None
        if not (previous.size == size == info.st_size and _same_time(previous.mtime, mtime)
                and _same_time(info.st_mtime, mtime)):
            return None
        try:
            hashes = hash_file(target, md5=self.md5 and "md5" in previous.hashes, cancel=cancel)
        except OSError:
            return None
        if hashes is None or hashes.get("xxh64") != previous.hashes.get("xxh64"):
            return None
        return mhl.Entry(item.relpath, size, mtime, previous.hashes, "verified", _original(item))

    def _copy(self, item, target, part, size, mtime, cancel, figures, tick):
        hasher = Hasher(self.md5)
        start = figures.bytes_done
        written = 0
        # How much of the part the disk was asked to write already.
        sent = 0
        try:
            out = _open_part(part, "wb")
        except OSError as error:
            if error.errno == errno.ENOSPC:
                raise DiskFull(error.strerror) from None
            return Outcome(item, FAILED, f"{item.relpath}: cannot write: {error.strerror or error}")
        try:
            with out:
                for data in item.source.chunks(CHUNK_BYTES):
                    if cancel.is_set():
                        return Outcome(item, CANCELLED, "cancelled")
                    hasher.update(data)
                    try:
                        out.write(data)
                    except OSError as error:
                        if error.errno in (errno.ENOSPC, errno.EDQUOT):
                            raise DiskFull(error.strerror) from None
                        raise
                    written += len(data)
                    figures.bytes_done = start + written
                    if written - sent >= WRITEBACK_BYTES:
                        sent = _start_writeback(out, sent, written)
                    tick()
                try:
                    out.flush()
                except OSError as error:
                    if error.errno in (errno.ENOSPC, errno.EDQUOT):
                        raise DiskFull(error.strerror) from None
                    raise
                _start_writeback(out, sent, written)
        except SourceError as error:
            return Outcome(item, FAILED, f"source not readable: {error}")
        except OSError as error:
            return Outcome(item, FAILED, f"{item.relpath}: cannot write: {error.strerror or error}")
        try:
            size_after, mtime_after = item.source.stat()
        except SourceError as error:
            return Outcome(item, FAILED, f"the source went while it was copied: {error}")
        if size_after != size or not _same_time(mtime_after, mtime) or written != size:
            return Outcome(item, FAILED, f"{item.source.describe()}: the source changed while it was copied")
        return _Written(item, target, part, size, mtime, hasher.hashes())

    def _verify(self, written):
        """Reads the copy back from the disk and, when it matches, gives it its name."""
        try:
            outcome = self._read_back(written)
        except BaseException:
            _remove(written.part)
            raise
        if outcome.state != COPIED:
            _remove(written.part)
        return outcome

    def _read_back(self, written):
        item, part, source_hashes = written.item, written.part, written.hashes
        try:
            _sync(part)
        except OSError as error:
            if error.errno in (errno.ENOSPC, errno.EDQUOT):
                return Outcome(item, FAILED, f"the target disk is full: {error.strerror or error}", disk_full=True)
            return Outcome(item, FAILED, f"{item.relpath}: cannot write: {error.strerror or error}")
        try:
            copy_hashes = hash_file(part, md5=self.md5, drop_cache=True)
        except OSError as error:
            return Outcome(item, FAILED, f"{item.relpath}: the copy could not be read back: {error.strerror or error}")
        if copy_hashes != source_hashes:
            return Outcome(item, FAILED, f"{item.relpath}: the copy does not match its source "
                                         f"(xxh64 {copy_hashes['xxh64']} against {source_hashes['xxh64']})")
        try:
            os.utime(part, (written.mtime, written.mtime))
            os.replace(part, written.target)
        except OSError as error:
            return Outcome(item, FAILED, f"{item.relpath}: {error.strerror or error}")
        return Outcome(item, COPIED, "", mhl.Entry(item.relpath, written.size, written.mtime, source_hashes, "original",
                                                   _original(item)))


class _Written:
    """A copy written and synced to the disk, its source unchanged: what is left is reading it
    back."""

    def __init__(self, item, target, part, size, mtime, hashes):
        self.item = item
        self.target = target
        self.part = part
        self.size = size
        self.mtime = mtime
        self.hashes = hashes


def _original(item):
    name = getattr(item.source, "name", "")
    parts = [p for p in (item.device, item.take, name) if p]
    return " / ".join(parts)
