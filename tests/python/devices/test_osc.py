"""OSC devices against a liblo OSC server on loopback."""

import time
import unittest

import peers
from devicetest import DeviceTestCase, require

require('liblo')


class OscTest(DeviceTestCase):
    def osc(self, peer, **settings):
        values = {"name": "OSC", "host": peers.LOOPBACK, "port": peer.port}
        values.update(settings)
        return self.manager.create("osc", values)

    def test_record_cycle_confirmed_by_the_state_reply(self):
        peer = self.peer(peers.OscPeer())
        peer.auto_confirm = False
        device = self.osc(peer, replies=True)
        self.wait_state(device, "ONLINE")

        self.vesk.command("record", "Shot_001")
        self.assertTrue(peers.wait_for(lambda: ("/record", ["Shot_001"]) in peer.items()), peer.items())
        self.assertIn(("/takename", ["Shot_001"]), peer.items())
        self.assert_stays_not(device, "RECORDING")
        peer.confirm()
        self.wait_state(device, "RECORDING", "Recording Shot_001")

        peer.auto_confirm = True
        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE", "Stopped Shot_001")
        self.assertEqual(peer.items()[-1], ("/stop", []))

    def test_without_replies_the_record_is_sent_and_said_to_be_unconfirmed(self):
        peer = self.peer(peers.OscPeer())
        device = self.osc(peer, name_address="", name_with_record=False, record_address="/go")
        self.wait_state(device, "ONLINE")
        self.vesk.command("record", "Shot_002")
        self.wait_state(device, "RECORDING", "not confirmed")
        # Reported once sent; the peer's thread may not have read it yet.
        self.assertTrue(peers.wait_for(lambda: peer.items()), peer.items())
        self.assertEqual(peer.items(), [("/go", [])])

    def test_lost_peer_goes_offline_and_comes_back(self):
        peer = self.peer(peers.OscPeer())
        device = self.osc(peer, replies=True, query_address="/status")
        self.wait_state(device, "ONLINE")
        peer.answer = False
        self.wait_state(device, "OFFLINE", "No answer")
        peer.answer = True
        self.wait_state(device, "ONLINE")

    def test_invalid_address_is_refused_before_anything_is_sent(self):
        peer = self.peer(peers.OscPeer())
        device = self.osc(peer, record_address="/rec ord")
        self.wait_state(device, "OFFLINE", "Not an OSC address: '/rec ord'")
        self.vesk.command("record", "Shot_003")
        time.sleep(0.2)
        self.assertEqual(peer.items(), [])

    def test_flooding_peer_blocks_neither_the_hook_nor_other_devices(self):
        good_peer = self.peer(peers.OscPeer())
        flood_peer = self.peer(peers.OscPeer())
        good = self.osc(good_peer, name="Good", replies=True)
        flooded = self.osc(flood_peer, name="Flooded", replies=True)
        self.wait_state(flooded, "ONLINE")
        # Find the flooded device's reply port: the address its messages come from.
        self.vesk.command("takeName", "probe")
        self.assertTrue(peers.wait_for(lambda: flood_peer.last_source))
        stop = time.monotonic() + 2
        import threading

        def flood():
            import liblo
            target = liblo.Address(*flood_peer.last_source)
            while time.monotonic() < stop:
                for _ in range(200):
                    flood_peer.server.send(target, "/recording", 0)
        thread = threading.Thread(target=flood, daemon=True)
        thread.start()
        for take in ("A", "B", "C"):
            self.assert_hook_quick(self.vesk.command, "record", take)
            self.wait_state(good, "RECORDING", f"Recording {take}")
            self.vesk.command("stop", "")
            self.wait_state(good, "ONLINE")
        thread.join()
        # One stopped state, many times over: each change reported once, not thousands of times.
        # The flooded device takes part in the takes too: its first report, and per take at most
        # "record sent", its peer's confirmation, the flood's "stopped", "stop sent" and the
        # stop's answer (on a busy machine none of them falls within the report interval of
        # another, so all of them may show).
        self.assert_reports_collapsed(flooded, 1 + 5 * 3)

    def test_light_and_subjects_reach_their_addresses_only_where_set(self):
        lit = self.peer(peers.OscPeer())
        plain = self.peer(peers.OscPeer())
        lit_device = self.osc(lit, name="Lit", light_address="/stage/light", subject_address="/stage/subject")
        plain_device = self.osc(plain, name="Plain")
        self.wait_state(lit_device, "ONLINE")
        self.wait_state(plain_device, "ONLINE")

        self.vesk.lightbulb(True)
        self.vesk.set_subject("Anna <b>\"x\"", True)
        self.vesk.set_subject("Ben", False)
        self.vesk.lightbulb(False)
        expected = [("/stage/light", [1]), ("/stage/subject", ["Anna <b>\"x\"", 1]),
                    ("/stage/subject", ["Ben", 0]), ("/stage/light", [0])]
        self.assertTrue(peers.wait_for(lambda: lit.items() == expected), lit.items())
        # A device without the addresses sends neither: only what the take asks for.
        self.vesk.command("takeName", "probe")
        self.assertTrue(peers.wait_for(lambda: plain.items()), plain.items())
        time.sleep(0.1)
        self.assertEqual(plain.items(), [("/takename", ["probe"])])

    def test_light_with_record_switches_the_button_and_the_light(self):
        peer = self.peer(peers.OscPeer())
        device = self.osc(peer, light_address="/light", light_with_record=True, name_address="")
        self.wait_state(device, "ONLINE")
        switched = []
        self.api.doLightbulbOn.connect(switched.append)
        self.vesk.command("record", "Shot_010")
        self.assertTrue(peers.wait_for(lambda: ("/light", [1]) in peer.items()), peer.items())
        self.vesk.command("stop", "")
        self.assertTrue(peers.wait_for(lambda: ("/light", [0]) in peer.items()), peer.items())
        self.assertEqual(switched, [True, False])
        self.assertEqual([i for i in peer.items() if i[0] == "/light"], [("/light", [1]), ("/light", [0])])


if __name__ == "__main__":
    unittest.main()
