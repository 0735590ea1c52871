"""Collect Files against the plain tools, in the same run: copying N files totalling SIZE with
``cp`` and then hashing the copies with ``xxhsum -H1`` (xxHash64), against the package's
verified copy (hash while copying, flush to disk, drop the copy from the page cache, read it back
and hash again, write the ASC MHL manifest). The sources are read from the page cache in all.

Two baselines: "cp + xxhsum" as it stands, which on a machine with more free memory than SIZE
finishes before the copies have reached the disk (xxhsum reads them from memory), and
"cp + sync + xxhsum" the same work as the collection does: the copies written to the disk
(``sync`` of the copied files), dropped from the page cache and read back from the disk.

While the collection runs, a stand-in for the window's thread wakes every 10 ms and needs the
interpreter lock, as the window does whenever it runs Python; its longest lateness is the
longest stall the collection causes.

    /usr/bin/python3 bench/python/bench_collect.py [--gb 4] [--files 100] [--dir FOLDER] [--rounds 5]

Run by hand (minutes for 4 GB). The three take turns round by round, which goes first rotating,
and what a phase left to write out is written before the next one starts (untimed); prints each
round, then the fastest and the median of each with their ratios.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from vesk.verifiedcopy import COPIED, Collection, Item, LocalSource  # noqa: E402


def make_sources(folder, total_bytes, count):
    os.makedirs(folder)
    size = total_bytes // count
    block = os.urandom(4 * 1024 * 1024)
    paths = []
    for index in range(count):
        path = os.path.join(folder, f"clip{index:03d}.mov")
        with open(path, "wb") as f:
            left = size
            while left > 0:
                piece = block[: min(left, len(block))]
                f.write(bytes([index & 0xFF]) + piece[1:])
                left -= len(piece)
        paths.append(path)
    return paths


def warm(paths):
    for path in paths:
        with open(path, "rb") as f:
            while f.read(8 * 1024 * 1024):
                pass


def drop_from_cache(paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def baseline(paths, target, to_disk=False):
    """Seconds for cp and xxhsum (with ``to_disk``: cp, sync of the copies, the copies dropped
    from the page cache, xxhsum), and the longest stall of the 10 ms thread meanwhile: what the
    machine's own load does to it, the floor for the collection's figure."""
    os.makedirs(target)
    start = time.monotonic()
    with StallMeter() as meter:
        subprocess.run(["cp", *paths, target], check=True)
        copies = [os.path.join(target, os.path.basename(p)) for p in paths]
        if to_disk:
            subprocess.run(["sync", *copies], check=True)
            drop_from_cache(copies)
        subprocess.run(["xxhsum", "-H1", *copies], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, meter.longest_s


class StallMeter:
    """A thread that wants the interpreter every 10 ms; the longest it was kept waiting."""

    def __init__(self, period_s=0.010):
        self.period_s = period_s
        self.longest_s = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        due = time.monotonic() + self.period_s
        while not self._stop.is_set():
            time.sleep(max(0.0, due - time.monotonic()))
            now = time.monotonic()
            self.longest_s = max(self.longest_s, now - due)
            due = now + self.period_s

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def collection(paths, target):
    items = [Item(LocalSource(p), f"Deck/{os.path.basename(p)}", "Deck", os.path.basename(p)) for p in paths]
    start = time.monotonic()
    # The copy runs on a worker thread, as in the program; this thread stands in for the window.
    box = {}
    worker = threading.Thread(target=lambda: box.setdefault("report", Collection(target, items).run()))
    with StallMeter() as meter:
        worker.start()
        worker.join()
    elapsed = time.monotonic() - start
    report = box["report"]
    assert report.count(COPIED) == len(paths), report.summary()
    return elapsed, meter.longest_s


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def settle():
    """Writes out what the last phase left dirty, so that its write-back does not fall into the
    next phase's time (not timed)."""
    os.sync()
    time.sleep(1.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gb", type=float, default=4.0)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--dir", default=None, help="where the files go (default: a temporary folder)")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="vesk-bench-collect-", dir=args.dir)
    try:
        total = int(args.gb * 1e9)
        free = shutil.disk_usage(root).free
        if free < 3 * total:
            sys.exit(f"{free / 1e9:.1f} GB free in {root}: the sources and a copy need {2 * total / 1e9:.1f} GB "
                     "and a margin; give a smaller --gb or another --dir")
        print(f"{args.files} files, {total / 1e9:.2f} GB in {root}; {args.rounds} rounds, the three taking turns "
              "to go first", flush=True)
        paths = make_sources(os.path.join(root, "sources"), total, args.files)
        settle()
        names = ["cp + xxhsum", "cp + sync + xxhsum", "collect"]
        runs = {
            "cp + xxhsum": lambda folder: baseline(paths, folder),
            "cp + sync + xxhsum": lambda folder: baseline(paths, folder, to_disk=True),
            "collect": lambda folder: collection(paths, folder),
        }
        seconds = {name: [] for name in names}
        stalls = {name: [] for name in names}
        for number in range(args.rounds):
            shift = number % len(names)
            for name in names[shift:] + names[:shift]:
                folder = os.path.join(root, f"copy{number}")
                warm(paths)
                settle()
                took, stall = runs[name](folder)
                shutil.rmtree(folder)
                seconds[name].append(took)
                stalls[name].append(stall)
            ours = seconds["collect"][-1]
            print(f"round {number + 1}: " + ", ".join(
                f"{name} {seconds[name][-1]:.2f} s ({total / seconds[name][-1] / 1e6:.0f} MB/s)" for name in names)
                + f"; collect / cp + xxhsum {ours / seconds['cp + xxhsum'][-1]:.2f}x, "
                f"collect / cp + sync + xxhsum {ours / seconds['cp + sync + xxhsum'][-1]:.2f}x; longest stall "
                + ", ".join(f"{name} {stalls[name][-1] * 1000:.1f} ms" for name in names), flush=True)
        for label, pick in (("fastest", min), ("median", median)):
            ours = pick(seconds["collect"])
            print(f"{label + ':':9}" + ", ".join(f"{name} {pick(seconds[name]):.2f} s" for name in names)
                  + f"; collect / cp + xxhsum {ours / pick(seconds['cp + xxhsum']):.2f}x, "
                  f"collect / cp + sync + xxhsum {ours / pick(seconds['cp + sync + xxhsum']):.2f}x")
        print("longest stall, median of the rounds: "
              + ", ".join(f"{name} {median(stalls[name]) * 1000:.1f} ms" for name in names))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
