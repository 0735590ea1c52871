"""The wrap check against a HyperDeck peer holding the takes' clips but one, and one more."""

import json
import threading

import peers
from devicetest import DeviceTestCase
from vesk import wrapcheck


def take(row, name, *devices):
    return {"row": row, "take": name, "devices": list(devices)}


class WrapCheckTest(DeviceTestCase):
    def run_check(self, takes):
        done = threading.Event()
        results = []

        def deliver(text):
            results.append(json.loads(text))
            done.set()
        wrapcheck.start(json.dumps(takes), self.manager, self.vesk._devices, deliver)
        self.assertTrue(done.wait(10), "the wrap check did not answer")
        return results[0]

    def test_missing_and_extra_clips_are_reported_per_take_and_nothing_is_changed(self):
        self.vesk._devices.add("Sim")
        self.vesk.command("record", "Shot_003")  # the simulated device recorded only this take
        self.vesk.command("stop", "")
        deck = self.peer(peers.HyperDeckPeer())
        deck.clips = ["Shot_001.mov", "Shot_003.mov", "Stray.mov"]
        device = self.manager.create("hyperdeck", {"name": "Deck", "host": peers.LOOPBACK, "port": deck.port})
        self.wait_state(device, "ONLINE", "Test Deck")
        takes = [take(0, "Shot_001", {"name": "Deck", "kind": "hyperdeck", "clip": "Shot_001.mov"}),
                 take(1, "Shot_002", {"name": "Deck", "kind": "hyperdeck", "clip": "Shot_002.mov"},
                      {"name": "Sim", "kind": "simulated", "clip": ""}),
                 take(2, "Shot_003", {"name": "Deck", "kind": "hyperdeck", "clip": "Shot_003.mov"},
                      {"name": "Sim", "kind": "simulated", "clip": ""},
                      {"name": "Trigger", "kind": "capture-xml", "clip": "Shot_003"})]
        before = list(deck.clips)
        result = self.run_check(takes)
        by_take = {t["take"]: {d["name"]: d["result"] for d in t["devices"]} for t in result["takes"]}
        self.assertEqual(by_take, {
            "Shot_001": {"Deck": "found"},
            "Shot_002": {"Deck": "missing: Shot_002.mov", "Sim": "missing: Shot_002"},
            "Shot_003": {"Deck": "found", "Sim": "found"},
        })
        self.assertEqual(result["extra"], [{"device": "Deck", "clips": ["Stray.mov"]}])
        # Only read: the deck was asked for its clips and nothing else.
        self.assertEqual(deck.clips, before)
        self.assertLessEqual(set(deck.items()), {"notify: transport: true", "transport info", "slot info", "ping", "clips get"})
        self.assertIn("clips get", deck.items())

    def test_a_deck_that_is_away_is_not_checked_rather_than_missing(self):
        deck = self.peer(peers.HyperDeckPeer())
        device = self.manager.create("hyperdeck", {"name": "Deck", "host": peers.LOOPBACK, "port": deck.port})
        self.wait_state(device, "ONLINE")
        deck.close()
        self.wait_state(device, "OFFLINE")
        result = self.run_check([take(0, "Shot_001", {"name": "Deck", "kind": "hyperdeck", "clip": "Shot_001.mov"})])
        self.assertEqual(result["takes"][0]["devices"],
                         [{"name": "Deck", "result": "not checked: the device did not answer"}])
        self.assertEqual(result["extra"], [])

    def test_obs_files_are_looked_for_on_this_computer(self):
        existing = __import__("os").path.abspath(__file__)
        result = wrapcheck.check([take(0, "A", {"name": "OBS", "kind": "obs", "clip": existing}),
                                  take(1, "B", {"name": "OBS", "kind": "obs", "clip": "/no/such/B.mkv"}),
                                  take(2, "C", {"name": "OBS", "kind": "obs", "clip": ""}),
                                  "not a take", take(3, "D", 5, {"kind": 7})], {})
        self.assertEqual([[d["result"] for d in t["devices"]] for t in result["takes"]],
                         [["found"], ["missing: /no/such/B.mkv"], ["not checked: no file name"], []])
