"""The take's device record against loopback peers of every kind: who confirmed, who dropped,
who kept recording after Stop, and the verdict."""

import json
import threading
import unittest

import peers
from devicetest import DeviceTestCase
from vesk import accounting


class AccountingTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.accountant = accounting.accountant
        self.accountant.__init__()
        self.accountant.after_stop_s = 0.6
        self.accountant.confirm_s = 1.0
        self.records = []
        self.records_lock = threading.Lock()
        self.accountant.deliver = self._collect

    def tearDown(self):
        self.accountant.finish()
        self.accountant.__init__()
        super().tearDown()

    def _collect(self, take_name, take_id, record, final):
        with self.records_lock:
            self.records.append((take_name, take_id, json.loads(record), final))

    def final_record(self, take, timeout=6.0):
        def found():
            with self.records_lock:
                return next((r for n, _, r, f in reversed(self.records) if n == take and f), None)
        record = peers.wait_for(found, timeout)
        self.assertIsNotNone(record, f"no final record for {take}")
        return record

    def device(self, record, name):
        return next(d for d in record["devices"] if d["name"] == name)

    def deck(self, peer, name="Deck"):
        device = self.manager.create("hyperdeck", {"name": name, "host": peers.LOOPBACK, "port": peer.port})
        self.wait_state(device, "ONLINE", "Test Deck")
        return device

    def take(self, name, between=None, hold=0.3):
        self.vesk.command("takeId", "7")
        self.vesk.command("record", name)
        if between is not None:
            between()
        threading.Event().wait(hold)
        self.vesk.command("stop", "")
        return self.final_record(name)

    def test_all_healthy_devices_make_a_complete_take_with_clip_names(self):
        xml, osc, deck, obs = [self.peer(p) for p in peers.one_of_every_kind(self.manager, self.vesk._devices)]
        devices = {d.name: d for d in self.manager.real_devices()}
        for name in ("OSC", "Deck", "OBS"):
            self.wait_state(devices[name], "ONLINE")
        record = self.take("Shot_010", hold=0.6)
        self.assertEqual(record["verdict"], "complete", json.dumps(record, indent=1))
        self.assertEqual(sorted(d["name"] for d in record["devices"]),
                         ["Capture", "Deck", "OBS", "OSC", "Simulated"])
        self.assertTrue(all(d["ok"] for d in record["devices"]))
        capture = self.device(record, "Capture")
        self.assertEqual((capture["kind"], capture["confirms"], capture["outcome"]),
                         ("capture-xml", False, "sent, not confirmed"))
        self.assertEqual(capture["clip"], "Shot_010")
        self.assertEqual(self.device(record, "Deck")["clip"], "Shot_010.mov")
        self.assertIn("Shot_010", self.device(record, "OBS")["clip"])
        for name in ("Deck", "OBS", "Simulated", "OSC"):
            entry = self.device(record, name)
            self.assertIsNotNone(entry["confirmedMs"], name)
            self.assertLessEqual(entry["startSentMs"], entry["confirmedMs"], name)
            self.assertIsNotNone(entry["stopConfirmedMs"], name)
            self.assertGreaterEqual(entry["stopConfirmedMs"], entry["stopSentMs"], name)
            self.assertEqual(entry["outcome"], "confirmed")
        self.assertIn("+", record["wallStart"][19:] + record["wallEnd"][19:].replace("-", "+"))
        self.assertGreater(record["durationMs"], 500)
        with self.records_lock:
            self.assertEqual({i for _, i, _, _ in self.records}, {7})

    def test_a_deck_that_never_confirms_makes_the_take_partial_and_is_named(self):
        deck = self.peer(peers.HyperDeckPeer())
        deck.auto_confirm = False
        self.deck(deck)
        self.vesk._devices.add("Simulated")
        record = self.take("Shot_011", hold=1.3)
        self.assertEqual(record["verdict"], "partial")
        entry = self.device(record, "Deck")
        self.assertEqual((entry["ok"], entry["outcome"], entry["confirmedMs"]), (False, "never confirmed", None))
        self.assertTrue(self.device(record, "Simulated")["ok"])

    def test_only_a_silent_deck_makes_the_take_failed(self):
        deck = self.peer(peers.HyperDeckPeer())
        deck.auto_confirm = False
        self.deck(deck)
        self.assertEqual(self.take("Shot_012", hold=1.3)["verdict"], "failed")

    def test_a_deck_dropped_mid_take_makes_it_partial_with_the_time(self):
        deck = self.peer(peers.HyperDeckPeer())
        device = self.deck(deck)
        self.vesk._devices.add("Simulated")

        def drop():
            self.wait_state(device, "RECORDING")
            deck.close()
            self.wait_state(device, "OFFLINE")
        record = self.take("Shot_013", between=drop)
        self.assertEqual(record["verdict"], "partial")
        entry = self.device(record, "Deck")
        self.assertFalse(entry["ok"])
        self.assertRegex(entry["outcome"], r"^confirmed; OFFLINE at \d+ ms: Lost 127\.0\.0\.1")
        offline = [e for e in entry["events"] if e["status"] == "OFFLINE"]
        self.assertTrue(offline and offline[0]["ms"] >= entry["confirmedMs"], entry["events"])

    def test_a_deck_still_recording_after_stop_is_flagged(self):
        deck = self.peer(peers.HyperDeckPeer("ignore-stop"))
        self.deck(deck)
        record = self.take("Shot_014")
        entry = self.device(record, "Deck")
        self.assertTrue(entry.get("stillRecordingAfterStop"), entry)
        self.assertIsNone(entry["stopConfirmedMs"])
        # The healthy deck is the nearest wrong variant: not flagged.
        healthy = self.peer(peers.HyperDeckPeer())
        self.deck(healthy, "Healthy")
        record = self.take("Shot_015")
        self.assertNotIn("stillRecordingAfterStop", self.device(record, "Healthy"))
        self.assertTrue(self.device(record, "Deck").get("stillRecordingAfterStop"))

    def test_a_device_that_floods_state_changes_keeps_first_last_and_a_count(self):
        self.vesk._devices.add("Simulated")
        self.vesk.command("record", "Shot_016")
        for i in range(500):
            self.accountant.state(1, "Simulated", "RECORDING", f"frame {i}\x00<b>" + "x" * 2000)
        self.vesk.command("stop", "")
        entry = self.device(self.final_record("Shot_016"), "Simulated")
        kept = accounting.EVENTS_KEPT
        self.assertEqual(len(entry["events"]), 2 * kept)
        self.assertGreaterEqual(entry["eventsLeftOut"], 500 - 2 * kept)
        self.assertTrue(entry["events"][0]["info"].startswith("frame 0 <b>"))
        self.assertIn("frame 499 ", [e["info"][:10] for e in entry["events"]])
        self.assertTrue(all(len(e["info"]) <= accounting.TEXT_MAX for e in entry["events"]))

    def test_no_enabled_device_gives_no_verdict_but_a_dated_take(self):
        record = self.take("Shot_017", hold=0.1)
        self.assertEqual((record["verdict"], record["devices"]), ("none", []))
        self.assertRegex(record["wallStart"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")


class CleanTextTest(unittest.TestCase):
    def test_texts_from_peers_are_capped_and_lose_control_characters(self):
        for given, expected in [("Shot\x00_1\r\n", "Shot _1  "), ("<b>x</b>", "<b>x</b>"), (None, ""),
                                ("é" * 10, "é" * 10)]:
            with self.subTest(given=given):
                self.assertEqual(accounting.clean_text(given), expected)
        long = accounting.clean_text("y" * (1024 * 1024))
        self.assertEqual(len(long), accounting.TEXT_MAX)
        self.assertTrue(long.endswith("\u2026"))


if __name__ == "__main__":
    unittest.main()
