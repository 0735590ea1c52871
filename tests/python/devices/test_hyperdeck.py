"""HyperDeck recorders against a deck speaking the protocol's subset on loopback."""

import time
import unittest

import peers
from devicetest import DeviceTestCase


class HyperDeckTest(DeviceTestCase):
    def deck(self, peer, name="Deck"):
        device = self.manager.create("hyperdeck", {"name": name, "host": peers.LOOPBACK, "port": peer.port})
        return device

    def test_record_cycle_is_confirmed_by_the_deck(self):
        peer = self.peer(peers.HyperDeckPeer())
        peer.auto_confirm = False
        device = self.deck(peer)
        self.wait_state(device, "ONLINE", "Test Deck")
        self.assertIn("notify: transport: true", peer.items())

        self.vesk.command("record", "Shot_001")
        self.assertTrue(peers.wait_for(lambda: peer.record_names() == ["Shot_001"]), peer.items()[-10:])
        self.assert_stays_not(device, "RECORDING")
        peer.confirm()
        self.wait_state(device, "RECORDING", "Recording Shot_001")

        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE", "Recorded clip Shot_001.mov")
        self.assertIn("stop", peer.items())

    def test_refused_record_shows_the_decks_words(self):
        peer = self.peer(peers.HyperDeckPeer("no-disk"))
        device = self.deck(peer)
        self.wait_state(device, "ONLINE")
        self.vesk.command("record", "Shot_002")
        self.wait_state(device, "ERROR", "105 no disk")

    def test_lost_deck_goes_offline_comes_back_and_joins_the_running_take(self):
        peer = self.peer(peers.HyperDeckPeer())
        device = self.deck(peer)
        self.wait_state(device, "ONLINE")
        peer.close()
        self.wait_state(device, "OFFLINE")

        # The take starts while the deck is away: it starts recording when it is back.
        self.vesk.command("record", "Shot_003")
        self.wait_state(device, "OFFLINE", "Shot_003 starts recording when the deck answers")
        back = self.peer(peer.restart())
        self.wait_state(device, "RECORDING", "Recording Shot_003")
        self.assertEqual(back.record_names(), ["Shot_003"])

        # A take stopped while the deck is away is not started when it comes back.
        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE")
        back.close()
        self.wait_state(device, "OFFLINE")
        self.vesk.command("record", "Shot_004")
        self.vesk.command("stop", "")
        again = self.peer(back.restart())
        self.wait_state(device, "ONLINE", "Connected")
        self.assertEqual(again.record_names(), [])

    def test_recording_time_left_follows_the_active_slot(self):
        peer = self.peer(peers.HyperDeckPeer())
        peer.slot = {"slot id": "1", "status": "mounted", "recording time": "5400"}
        device = self.deck(peer)
        self.wait_state(device, "ONLINE")
        self.wait_media(device, 5400, -1)
        # Asked again while connected: a card filling up or taken out is seen.
        for slot, seconds in (({"slot id": "1", "status": "mounted", "recording time": "1790"}, 1790),
                              # Not a number: what the deck said before stands.
                              ({"slot id": "1", "status": "mounted", "recording time": "soon"}, 1790),
                              ({"slot id": "2", "status": "error"}, 0),
                              ({"slot id": "1", "status": "mounted", "recording time": "600"}, 600),
                              ({"slot id": "1", "status": "empty", "recording time": "0"}, 0)):
            with self.subTest(slot=slot):
                with peer.lock:
                    peer.slot = slot
                self.wait_media(device, seconds, -1)
                time.sleep(0.4)  # one more question answered the same way
                self.wait_media(device, seconds, -1, timeout=0.1)
        # Away, it says nothing about its media.
        peer.close()
        self.wait_state(device, "OFFLINE")
        self.wait_media(device, -1, -1)

    def test_deck_that_cannot_tell_its_slot_says_nothing_left(self):
        peer = self.peer(peers.HyperDeckPeer())
        peer.slot = None  # "slot info" is a syntax error there
        device = self.deck(peer)
        self.wait_state(device, "ONLINE")
        self.vesk.command("record", "Shot_001")
        self.wait_state(device, "RECORDING")
        with self.lock:
            self.assertEqual(self.media[device.device_id], (-1, -1))

    def test_misbehaving_deck_blocks_neither_the_hook_nor_other_devices(self):
        cases = {
            "silent": "no answer",
            "garbage": "no answer",
            "close-mid": "Lost",
            "long-line": "longer than 65536 bytes",
            "flood": None,
        }
        for mode, reason in cases.items():
            with self.subTest(mode=mode):
                good_peer = self.peer(peers.HyperDeckPeer())
                bad_peer = self.peer(peers.HyperDeckPeer(mode))
                good = self.deck(good_peer, "Good")
                bad = self.deck(bad_peer, f"Bad {mode}")
                self.wait_state(good, "ONLINE")
                for take in ("A", "B"):
                    self.assert_hook_quick(self.vesk.command, "record", f"{mode}_{take}")
                    self.wait_state(good, "RECORDING", f"Recording {mode}_{take}")
                    self.timed_hook(self.vesk.command, "stop", "")
                    self.wait_state(good, "ONLINE", "Recorded clip")
                if reason:
                    self.wait_state(bad, "OFFLINE", reason)
                else:
                    # Thousands of identical notifications: reported once, not thousands of times.
                    self.assertTrue(peers.wait_for(lambda: bad_peer.connections >= 1))
                    self.assertLess(len(self.history(bad)), 10, self.history(bad))
                self.manager.delete(good.device_id)
                self.manager.delete(bad.device_id)


if __name__ == "__main__":
    unittest.main()
