"""Collect Files and Copy Selects through their hooks, as the menu runs them: the program's audio
takes, an OBS device's saved files, a HyperDeck's clips over FTP (on 127.0.0.1) and a capture
trigger's database folder, copied, verified, listed; cancel and resume; the selects."""

import os
import shutil
import socket
import tempfile
import time
import unittest

import fakeapi
from mediapeers import FtpPeer, read_mhl_folder, require

require("xxhash", "pyftpdlib")

from vesk import harvest, verifiedcopy  # noqa: E402
from vesk.capturetrigger import CaptureTrigger  # noqa: E402
from vesk.hyperdeck import HyperDeck  # noqa: E402
from vesk.obswebsocket import ObsStudio  # noqa: E402


def _write(path, size, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes((seed + i * 13) & 0xFF for i in range(251)) * (size // 251) + b"x" * (size % 251))
    return path


class HarvestTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vesk-harvest-")
        self.shoot = os.path.join(self.tmp, "Shoot")
        self.data = self.shoot  # the data directory holds the shoot's audio takes
        # The program's audio takes, one in a day folder; "T10" is not T1's.
        _write(os.path.join(self.data, "T1.wav"), 40_000, 1)
        _write(os.path.join(self.data, "day1", "T2.wav"), 41_000, 2)
        _write(os.path.join(self.data, "T10.wav"), 1_000, 3)
        # An OBS device's saved files on this computer.
        self.obs_file = _write(os.path.join(self.tmp, "obs", "2026-12-14 10-00-00.mkv"), 90_000, 4)
        # A deck's clips behind its FTP service.
        self.deck = os.path.join(self.tmp, "deck")
        _write(os.path.join(self.deck, "ssd1", "T1_0001.mov"), 120_000, 5)
        _write(os.path.join(self.deck, "ssd1", "T2_0001.mov"), 130_000, 6)
        _write(os.path.join(self.deck, "ssd1", "Other.mov"), 10_000, 7)
        self.ftp = FtpPeer(self.deck)
        # A capture system's database folder, and one that is not reachable.
        self.database = os.path.join(self.tmp, "db")
        _write(os.path.join(self.database, "Session 1", "T2.c3d"), 20_000, 8)
        self.devices = [
            (ObsStudio.kind, "OBS", {}, {"T1": [self.obs_file], "T2": [os.path.join(self.tmp, "gone.mkv")]}),
            (HyperDeck.kind, "Deck A", {"host": "127.0.0.1", "ftp_port": self.ftp.port,
                                     "ftp_user": FtpPeer.USER, "ftp_password": FtpPeer.PASSWORD}, {}),
            (CaptureTrigger.kind, "Mocap", {"database_path": self.database}, {}),
            (CaptureTrigger.kind, "Far away", {"database_path": os.path.join(self.tmp, "unmounted")}, {}),
        ]
        self.saved_snapshot = harvest.devices_snapshot
        harvest.devices_snapshot = lambda: list(self.devices)
        takes = [{"take": "T1", "select": "--"}, {"take": "T2", "select": "Circle"}, {"take": "T3", "select": ""}]
        self.api = fakeapi.FakeApi(self.data, os.path.join(self.shoot, "Shoot.veskcap"), takes, selected=["T1"])
        fakeapi.install(self.api)
        self.media = os.path.join(self.shoot, harvest.MEDIA_FOLDER)

    def tearDown(self):
        harvest.devices_snapshot = self.saved_snapshot
        fakeapi.uninstall()
        self.ftp.close()
        deadline = time.monotonic() + 5
        while harvest._busy.locked() and time.monotonic() < deadline:
            time.sleep(0.01)
        shutil.rmtree(self.tmp, ignore_errors=True)

    EXPECTED = {
        "Audio/T1.wav": "T1.wav", "Audio/T2.wav": "day1/T2.wav",
        "OBS/T1.mkv": None, "Deck A/T1.mov": "ssd1/T1_0001.mov", "Deck A/T2.mov": "ssd1/T2_0001.mov",
        "Mocap/T2.c3d": "Session 1/T2.c3d",
    }

    def source_of(self, relpath):
        origin = self.EXPECTED[relpath]
        if origin is None:
            return self.obs_file
        if relpath.startswith("Deck A/"):
            return os.path.join(self.deck, origin)
        if relpath.startswith("Mocap/"):
            return os.path.join(self.database, origin)
        return os.path.join(self.data, origin)

    def test_collect_lists_copies_and_verifies_every_device_and_a_second_run_copies_nothing(self):
        self.assertIsNotNone(harvest.collect_files())
        form_id, form = self.api.wait_form()
        table = next(f for f in form["fields"] if f["type"] == "table")
        self.assertEqual(sorted(row[2] for row in table["rows"]), sorted(self.EXPECTED))
        self.assertIn(["Deck A", "T2", "Deck A/T2.mov", "130.0 KB"], table["rows"])
        self.assertIn("Free space there:", form["text"])
        self.assertIn("gone.mkv of T2 is not on this computer", form["text"])
        self.assertIn("Far away:", form["text"])
        self.api.answer(True, {"md5": True})
        summary = self.api.wait_finished()
        self.assertIn("6 copied and verified, 0 already there, 0 failed", summary)
        # The dialog ends on a whole bar, however soon after the one before the last figures came.
        self.assertEqual([p[2] for p in self.api.progress if p[0] == "set"][-1], 1.0)
        for relpath in self.EXPECTED:
            with open(self.source_of(relpath), "rb") as a, open(os.path.join(self.media, relpath), "rb") as b:
                self.assertEqual(a.read(), b.read(), relpath)
        listed = read_mhl_folder(self.media)
        self.assertEqual(sorted(listed), sorted(self.EXPECTED))
        self.assertEqual(listed["Deck A/T2.mov"][2], "Deck A / T2 / T2_0001.mov")
        fractions = [p[2] for p in self.api.progress if p[0] == "set"]
        self.assertTrue(fractions and all(0 <= f <= 1 for f in fractions) and fractions == sorted(fractions))

        harvest.collect_files()
        self.api.wait_form(count=2)
        self.api.answer(True, {"md5": True})
        self.assertIn("0 copied and verified, 6 already there, 0 failed", self.api.wait_finished(2))

    def test_cancel_from_the_dialog_then_a_second_run_resumes(self):
        from vesk import progress
        for module, name, value in ((verifiedcopy, "CHUNK_BYTES", 16 * 1024), (verifiedcopy, "PROGRESS_INTERVAL_S", 0),
                                    (progress, "UPDATE_INTERVAL_S", 0)):
            self.addCleanup(setattr, module, name, getattr(module, name))
            setattr(module, name, value)
        harvest.collect_files()
        self.api.wait_form()

        def cancel_in_the_middle(progress_id, fraction, text):
            if fraction > 0.3:
                self.api.progressCancelled.emit(progress_id)

        self.api.on_progress = cancel_in_the_middle
        self.api.answer(True, {})
        summary = self.api.wait_finished()
        self.assertIn("cancelled", summary)
        copied = int(summary.split(": ", 1)[1].split(" copied")[0])
        self.assertGreater(copied, 0)
        self.assertLess(copied, 6)
        self.api.on_progress = None
        harvest.collect_files()
        self.api.wait_form(count=2)
        self.api.answer(True, {})
        self.assertIn(f"{6 - copied} copied and verified, {copied} already there, 0 failed", self.api.wait_finished(2))
        self.assertEqual(sorted(read_mhl_folder(self.media)), sorted(self.EXPECTED))

    def test_copy_selects_copies_the_takes_whose_select_is_set_and_asks_for_their_lists(self):
        harvest.copy_selects()
        form = self.api.wait_form()[1]
        table = next(f for f in form["fields"] if f["type"] == "table")
        self.assertEqual(sorted(row[2] for row in table["rows"]), ["Audio/T2.wav", "Deck A/T2.mov", "Mocap/T2.c3d"])
        self.api.answer(True, {})
        self.assertIn("3 copied and verified", self.api.wait_finished())
        selects = os.path.join(self.shoot, harvest.SELECTS_FOLDER)
        self.assertEqual(sorted(read_mhl_folder(selects)), ["Audio/T2.wav", "Deck A/T2.mov", "Mocap/T2.c3d"])
        deadline = time.monotonic() + 5
        while len(self.api.exports) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(self.api.exports, [("csv", os.path.join(selects, "selects.csv"), ["T2"]),
                                            ("edl", os.path.join(selects, "selects.edl"), ["T2"])])

    def test_without_a_shoot_folder_nothing_is_copied_and_the_console_says_why(self):
        import contextlib
        import io
        self.api.working_file, self.api.data_directory = "", ""
        console = io.StringIO()
        with contextlib.redirect_stdout(console):
            self.assertIsNone(harvest.collect_files())
            self.assertIsNone(harvest.copy_selects())
        self.assertEqual(console.getvalue().count("no shoot folder or data directory"), 2)
        self.assertEqual(self.api.forms, [])

    def test_the_collections_own_copies_are_never_taken_for_sources(self):
        # The data directory above the shoot folder: the shoot's media/ lies below it and holds a
        # newer file named exactly like the take.
        data = self.tmp
        shoot = os.path.join(data, "Day")
        source = _write(os.path.join(data, "rec", "T3.wav"), 700, 10)
        copy = _write(os.path.join(shoot, "media", "Audio", "T3.wav"), 500, 9)
        os.utime(copy, (os.stat(source).st_mtime + 10,) * 2)
        plan = harvest.find_media(["T3"], data, [], exclude=(os.path.join(shoot, "media"), os.path.join(shoot, "selects")))
        self.assertEqual([i.source.path for i in plan.items], [source])

    def test_without_selects_the_takes_selected_in_the_list_are_copied(self):
        self.assertEqual(harvest.choose_selects([{"take": "A", "select": "--"}, {"take": "B", "select": " "}], ["B"]),
                         (["B"], "selected in the list"))
        self.assertEqual(harvest.choose_selects([{"take": "A", "select": "Good"}, {"take": "B"}], ["B"]),
                         (["A"], "whose Select is set"))

    def test_the_hook_returns_at_once_when_a_deck_does_not_answer(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(1)  # accepts the connection and never says a word
        self.addCleanup(silent.close)
        self.devices[1] = (HyperDeck.kind, "Deck A", {"host": "127.0.0.1", "ftp_port": silent.getsockname()[1]}, {})
        from vesk import ftpsource
        ftpsource.TIMEOUT_S, saved = 0.5, ftpsource.TIMEOUT_S
        self.addCleanup(setattr, ftpsource, "TIMEOUT_S", saved)
        start = time.monotonic()
        harvest.collect_files()
        self.assertLess(time.monotonic() - start, 0.2)
        form = self.api.wait_form()[1]
        self.assertIn("Deck A: ftp://127.0.0.1", form["text"])
        self.api.answer(False, {})


if __name__ == "__main__":
    unittest.main()
