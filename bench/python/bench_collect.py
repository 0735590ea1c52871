"""Collect Files against the plain tools, in the same run: copying N files totalling SIZE with
``cp`` and then hashing the copies with ``xxhsum -H1`` (xxHash64), against the package's
verified copy (hash while copying, flush to disk, drop the copy from the page cache, read it back
and hash again, write the ASC MHL manifest). The sources are read from the page cache in both.

While the collection runs, a stand-in for the window's thread wakes every 10 ms and needs the
interpreter lock, as the window does whenever it runs Python; its longest lateness is the
longest stall the collection causes.

    /usr/bin/python3 bench/python/bench_collect.py [--gb 4] [--files 100] [--dir FOLDER] [--rounds 1]

Run by hand (minutes for 4 GB); prints the ratio of the two times.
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


def baseline(paths, target):
    """Seconds for cp and xxhsum, and the longest stall of the 10 ms thread meanwhile: what the
    machine's own load does to it, the floor for the collection's figure."""
    os.makedirs(target)
    start = time.monotonic()
    with StallMeter() as meter:
        subprocess.run(["cp", *paths, target], check=True)
        copies = [os.path.join(target, os.path.basename(p)) for p in paths]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gb", type=float, default=4.0)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--dir", default=None, help="where the files go (default: a temporary folder)")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="vesk-bench-collect-", dir=args.dir)
    try:
        total = int(args.gb * 1e9)
        print(f"{args.files} files, {total / 1e9:.2f} GB in {root}")
        paths = make_sources(os.path.join(root, "sources"), total, args.files)
        for round_number in range(args.rounds):
            warm(paths)
            base, floor = baseline(paths, os.path.join(root, f"cp{round_number}"))
            shutil.rmtree(os.path.join(root, f"cp{round_number}"))
            warm(paths)
            ours, stall = collection(paths, os.path.join(root, f"collect{round_number}"))
            shutil.rmtree(os.path.join(root, f"collect{round_number}"))
            print(f"round {round_number + 1}: cp + xxhsum {base:.2f} s ({total / base / 1e6:.0f} MB/s), "
                  f"collect {ours:.2f} s ({total / ours / 1e6:.0f} MB/s), ratio {ours / base:.2f}x, "
                  f"longest stall {stall * 1000:.1f} ms (during cp + xxhsum: {floor * 1000:.1f} ms)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
