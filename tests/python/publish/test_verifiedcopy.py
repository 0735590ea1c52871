"""Verified copies and their hash list: local files and clips fetched from an FTP service on
127.0.0.1, checked byte for byte and through an ASC MHL reader of the test's own."""

import errno
import os
import shutil
import tempfile
import threading
import unittest

from mediapeers import FtpPeer, read_mhl_folder, require

require("xxhash")

from vesk import safenames, verifiedcopy  # noqa: E402
from vesk.ftpsource import FtpServer, FtpSource  # noqa: E402
from vesk.verifiedcopy import ALREADY, CANCELLED, COPIED, FAILED, NOT_COPIED, Collection, Item, LocalSource  # noqa: E402


def _data(seed, size):
    block = bytes((seed * 31 + i * 7) & 0xFF for i in range(4096))
    return (block * (size // 4096 + 1))[:size]


class CollectionTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vesk-collect-")
        self.sources = os.path.join(self.tmp, "sources")
        self.target = os.path.join(self.tmp, "target")
        os.makedirs(self.sources)
        self.saved_open = verifiedcopy._open_part
        self.saved_hash = verifiedcopy.hash_file
        self.saved_sync = verifiedcopy._sync
        self.saved_chunk = verifiedcopy.CHUNK_BYTES
        self.saved_interval = verifiedcopy.PROGRESS_INTERVAL_S

    def tearDown(self):
        verifiedcopy._open_part = self.saved_open
        verifiedcopy.hash_file = self.saved_hash
        verifiedcopy._sync = self.saved_sync
        verifiedcopy.CHUNK_BYTES = self.saved_chunk
        verifiedcopy.PROGRESS_INTERVAL_S = self.saved_interval
        shutil.rmtree(self.tmp, ignore_errors=True)

    def local(self, name, size, seed=1):
        path = os.path.join(self.sources, name)
        with open(path, "wb") as f:
            f.write(_data(seed, size))
        return path

    def items(self, count=3, size=300_000):
        return [Item(LocalSource(self.local(f"clip{i}.mov", size + i, seed=i)), f"OBS/take{i}.mov", "OBS", f"take{i}")
                for i in range(count)]

    @staticmethod
    def again(items):
        """The same files, as a new run is given them."""
        return [Item(LocalSource(i.source.path), i.relpath, i.device, i.take) for i in items]

    def assert_copied_whole(self, items):
        for item in items:
            with open(item.source.path, "rb") as a, open(os.path.join(self.target, item.relpath), "rb") as b:
                self.assertEqual(a.read(), b.read(), item.relpath)

    def assert_no_parts(self):
        for folder, _, files in os.walk(self.target):
            self.assertEqual([f for f in files if f.endswith(verifiedcopy.PART_SUFFIX)], [], folder)


class LocalCopyTest(CollectionTestCase):
    def test_copies_verifies_lists_and_a_second_run_copies_nothing(self):
        items = self.items()
        report = Collection(self.target, items, md5=True).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED] * 3, report.summary())
        self.assert_copied_whole(items)
        listed = read_mhl_folder(self.target)
        self.assertEqual(sorted(listed), [i.relpath for i in items])
        self.assertEqual(listed["OBS/take1.mov"][2], "OBS / take1 / clip1.mov")
        inodes = {i.relpath: os.stat(os.path.join(self.target, i.relpath)).st_ino for i in items}

        again = Collection(self.target, self.again(items), md5=True).run()
        self.assertEqual([o.state for o in again.outcomes], [ALREADY] * 3, again.summary())
        self.assertEqual(inodes, {i.relpath: os.stat(os.path.join(self.target, i.relpath)).st_ino for i in items})
        self.assertEqual(len(read_mhl_folder(self.target)), 3)
        self.assertEqual(len(os.listdir(os.path.join(self.target, "ascmhl"))), 3)  # two manifests and the chain

    def test_a_second_run_copies_what_differs(self):
        items = self.items()
        Collection(self.target, items).run()
        # A copy damaged on the target, and a source recorded anew (other size): both copied again.
        with open(os.path.join(self.target, "OBS/take0.mov"), "r+b") as f:
            f.seek(1000)
            f.write(b"\xff\xfe")
        os.utime(os.path.join(self.target, "OBS/take0.mov"), (items[0].source.stat()[1],) * 2)
        self.local("clip2.mov", 123_456, seed=9)
        report = Collection(self.target, self.again(items)).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED, ALREADY, COPIED], report.summary())
        self.assert_copied_whole(items)
        read_mhl_folder(self.target)

    def test_a_copy_that_differs_from_its_source_is_failed_and_not_listed(self):
        items = self.items()

        def corrupting_hash(path, **kwargs):
            if path.endswith(verifiedcopy.PART_SUFFIX) and "take1" in path:
                with open(path, "r+b") as f:
                    f.seek(5000)
                    byte = f.read(1)
                    f.seek(5000)
                    f.write(bytes([byte[0] ^ 0x01]))
            return self.saved_hash(path, **kwargs)

        verifiedcopy.hash_file = corrupting_hash
        report = Collection(self.target, items).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED, FAILED, COPIED])
        self.assertIn("does not match its source", report.outcomes[1].message)
        self.assertFalse(os.path.exists(os.path.join(self.target, "OBS/take1.mov")))
        self.assertEqual(sorted(read_mhl_folder(self.target)), ["OBS/take0.mov", "OBS/take2.mov"])
        self.assert_no_parts()

    def test_sources_that_vanish_change_or_cannot_be_read_are_reported_and_not_counted(self):
        verifiedcopy.CHUNK_BYTES = 64 * 1024
        items = self.items(count=4)
        os.remove(items[0].source.path)                       # vanished before
        os.chmod(items[3].source.path, 0)                     # unreadable (not for root)
        growing = items[1].source
        original_chunks = growing.chunks

        def changing(size):
            for index, data in enumerate(original_chunks(size)):
                if index == 1:
                    with open(growing.path, "ab") as f:       # still being written by its recorder
                        f.write(b"more")
                yield data

        growing.chunks = changing
        vanishing = items[2].source
        vanishing_chunks = vanishing.chunks

        def vanish(size):
            for index, data in enumerate(vanishing_chunks(size)):
                if index == 1:
                    os.remove(vanishing.path)
                yield data

        vanishing.chunks = vanish
        report = Collection(self.target, items).run()
        states = [o.state for o in report.outcomes]
        self.assertEqual(states[:3], [FAILED, FAILED, FAILED], report.summary())
        self.assertIn("source not readable", report.outcomes[0].message)
        self.assertIn("changed while it was copied", report.outcomes[1].message)
        self.assertIn("went while it was copied", report.outcomes[2].message)
        if os.geteuid() != 0:
            self.assertEqual(states[3], FAILED)
        listed = read_mhl_folder(self.target)
        for path in ("OBS/take0.mov", "OBS/take1.mov", "OBS/take2.mov"):
            self.assertNotIn(path, listed)
            self.assertFalse(os.path.exists(os.path.join(self.target, path)))
        self.assert_no_parts()

    def test_a_full_disk_stops_the_run_and_keeps_what_was_verified(self):
        items = self.items(count=4, size=200_000)
        budget = [450_000]

        class FillingFile:
            def __init__(self, f):
                self.f = f

            def write(self, data):
                if len(data) > budget[0]:
                    raise OSError(errno.ENOSPC, "No space left on device")
                budget[0] -= len(data)
                return self.f.write(data)

            def __getattr__(self, name):
                return getattr(self.f, name)

            def __enter__(self):
                return self

            def __exit__(self, *exc):
                self.f.close()

        verifiedcopy._open_part = lambda path, mode: FillingFile(open(path, mode))
        report = Collection(self.target, items).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED, COPIED, FAILED, NOT_COPIED])
        self.assertIn("full", report.stopped)
        self.assertIn("full", report.summary())
        self.assert_copied_whole(items[:2])
        self.assertEqual(sorted(read_mhl_folder(self.target)), ["OBS/take0.mov", "OBS/take1.mov"])
        self.assert_no_parts()

    def test_a_disk_that_fills_up_while_a_copy_is_written_out_stops_the_run(self):
        # The disk says so only when the third copy is synced, while the fourth is being written.
        items = self.items(count=5)

        def sync(path):
            if "take2" in path:
                raise OSError(errno.ENOSPC, "No space left on device")
            self.saved_sync(path)

        verifiedcopy._sync = sync
        report = Collection(self.target, items).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED, COPIED, FAILED, NOT_COPIED, NOT_COPIED])
        self.assertIn("full", report.stopped)
        self.assert_copied_whole(items[:2])
        for item in items[2:]:
            self.assertFalse(os.path.exists(os.path.join(self.target, item.relpath)), item.relpath)
        self.assertEqual(sorted(read_mhl_folder(self.target)), ["OBS/take0.mov", "OBS/take1.mov"])
        self.assert_no_parts()

    def test_cancel_then_resume(self):
        verifiedcopy.CHUNK_BYTES = 64 * 1024
        verifiedcopy.PROGRESS_INTERVAL_S = 0
        items = self.items(count=3)
        cancel = threading.Event()

        def progress(figures):
            if figures.current == "OBS/take1.mov" and figures.bytes_done > items[0].size + 70_000:
                cancel.set()

        report = Collection(self.target, items).run(cancel, progress)
        self.assertEqual([o.state for o in report.outcomes], [COPIED, CANCELLED, NOT_COPIED])
        self.assertEqual(report.stopped, "cancelled")
        self.assert_no_parts()
        self.assertEqual(sorted(read_mhl_folder(self.target)), ["OBS/take0.mov"])

        resumed = Collection(self.target, self.again(items)).run()
        self.assertEqual([o.state for o in resumed.outcomes], [ALREADY, COPIED, COPIED])
        self.assert_copied_whole(items)
        self.assertEqual(len(read_mhl_folder(self.target)), 3)


class HostileNamesTest(CollectionTestCase):
    CASES = {
        "slashes": ("A/../../etc/passwd", "A_.._.._etc_passwd"),
        "dot dot": ("..", "unnamed"),
        "control characters": ("take\r\n1\x00\x07", "take__1__"),
        "reserved device name": ("CON", "_CON"),
        "reserved with extension": ("lpt1.txt", "_lpt1.txt"),
        "leading dots and spaces": (" ...hidden ", "hidden"),
        "windows characters": ('a:b*c?"d<e>|', "a_b_c__d_e__"),
        "empty": ("", "unnamed"),
    }

    def test_names_become_safe_components(self):
        for label, (raw, expected) in self.CASES.items():
            with self.subTest(label):
                self.assertEqual(safenames.safe_name(raw), expected)
        long = safenames.safe_name("é" * 300, extension=".wav")
        self.assertLessEqual(len(long.encode("utf-8")), safenames.MAX_NAME_BYTES)
        self.assertTrue(long.endswith(".wav"))
        self.assertEqual(safenames.safe_name("x", extension="./../y"), "x")

    def test_colliding_names_are_told_apart(self):
        table = safenames.NameTable()
        self.assertEqual([table.claim(safenames.safe_name(n, extension=".wav")) for n in ("a/b", "a:b", "A_B", "a_b")],
                         ["a_b.wav", "a_b~2.wav", "A_B~3.wav", "a_b~4.wav"])

    def test_hostile_take_names_land_inside_the_target_and_are_mapped_in_the_list(self):
        names = [raw for raw, _ in self.CASES.values()] + ["x" * 300]
        table = safenames.NameTable()
        items = []
        for index, raw in enumerate(names):
            path = self.local(f"s{index}.wav", 1000 + index, seed=index)
            items.append(Item(LocalSource(path), "Audio/" + table.claim(safenames.safe_name(raw, extension=".wav")),
                              "Audio", raw))
        # A symbolic link planted in the target that points outside it is not followed.
        os.makedirs(self.target)
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(self.target, "Audio"))
        report = Collection(self.target, items).run()
        self.assertEqual({o.state for o in report.outcomes}, {FAILED})
        self.assertEqual(os.listdir(outside), [])
        os.remove(os.path.join(self.target, "Audio"))

        report = Collection(self.target, items).run()
        self.assertEqual({o.state for o in report.outcomes}, {COPIED}, report.summary())
        listed = read_mhl_folder(self.target)
        self.assertEqual(len(listed), len(names))
        for path, (_, _, source) in listed.items():
            self.assertTrue(path.startswith("Audio/") and path.count("/") == 1, path)
        self.assertIn("Audio / A/../../etc/passwd / s0.wav", [s for _, _, s in listed.values()])


class FtpCopyTest(CollectionTestCase):
    def setUp(self):
        super().setUp()
        require("pyftpdlib")
        self.deck = os.path.join(self.tmp, "deck")
        os.makedirs(os.path.join(self.deck, "ssd1"))
        for index in range(3):
            with open(os.path.join(self.deck, "ssd1", f"A001_take{index}.mov"), "wb") as f:
                f.write(_data(index + 5, 250_000 + index))
        self.peer = FtpPeer(self.deck)
        self.addCleanup(self.peer.close)

    def test_clips_over_ftp_are_copied_verified_and_listed(self):
        server = FtpServer("127.0.0.1", self.peer.port, FtpPeer.USER, FtpPeer.PASSWORD)
        listing = server.listing()
        self.assertEqual(sorted(p for p, _, _ in listing), [f"/ssd1/A001_take{i}.mov" for i in range(3)])
        items = [Item(FtpSource(server, path), f"Deck/{os.path.basename(path)}", "Deck", "") for path, _, _ in listing]
        report = Collection(self.target, items).run()
        self.assertEqual([o.state for o in report.outcomes], [COPIED] * 3, report.summary())
        for path, _, _ in listing:
            with open(self.deck + path, "rb") as a, open(os.path.join(self.target, "Deck", os.path.basename(path)), "rb") as b:
                self.assertEqual(a.read(), b.read())
        self.assertEqual(len(read_mhl_folder(self.target)), 3)
        again = Collection(self.target, items).run()
        self.assertEqual([o.state for o in again.outcomes], [ALREADY] * 3, again.summary())

    def test_a_refused_login_is_reported_without_the_password(self):
        server = FtpServer("127.0.0.1", self.peer.port, FtpPeer.USER, "wrong-secret")
        with self.assertRaises(verifiedcopy.SourceError) as raised:
            server.listing()
        self.assertIn("127.0.0.1", str(raised.exception))
        self.assertNotIn("wrong-secret", str(raised.exception) + repr(server))
        report = Collection(self.target, [Item(FtpSource(server, "/ssd1/A001_take0.mov"), "Deck/a.mov")]).run()
        self.assertEqual(report.outcomes[0].state, FAILED)
        self.assertNotIn("wrong-secret", report.outcomes[0].message)


if __name__ == "__main__":
    unittest.main()
