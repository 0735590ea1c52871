"""Take names that break naive protocol code reach every kind of peer escaped for its protocol,
and never as a second command."""

import unittest

import peers
from devicetest import DeviceTestCase, require

require('liblo', 'websockets')

# name, then what each peer must see: (capture XML, OSC, HyperDeck, OBS file-name format)
NAMES = {
    "quotes": ('Take "one" \'two\'',
               'Take "one" \'two\'', 'Take "one" \'two\'', 'Take "one" \'two\'', "Take _one_ 'two'"),
    "markup": ("<Shot & Co>",
               "<Shot & Co>", "<Shot & Co>", "<Shot & Co>", "_Shot & Co_"),
    "line breaks": ("a\nrecord: name: evil\r\nstop",
                    "a\nrecord: name: evil\r\nstop", "a\nrecord: name: evil\r\nstop",
                    "a_record: name: evil__stop", "a_record_ name_ evil__stop"),
    "non-ascii": ("Szene_Über_東京_🎬",
                  "Szene_Über_東京_🎬", "Szene_Über_東京_🎬", "Szene_Über_東京_🎬", "Szene_Über_東京_🎬"),
    "percent": ("100%_%CCYY",
                "100%_%CCYY", "100%_%CCYY", "100%_%CCYY", "100%%_%%CCYY"),
    "control": ("a\x00b\x07c\x7f",
                "a_b_c\x7f", "a_b\x07c\x7f", "a_b_c_", "a_b_c_"),
    "paths and patterns": ("../x/#1 *?[]{},\\y",
                           "../x/#1 *?[]{},\\y", "../x/#1 *?[]{},\\y", ".._x_#1 *?[]{},_y", ".._x_#1 __[]{},_y"),
}


class HostileNameTest(DeviceTestCase):
    def test_names_reach_every_peer_escaped_for_its_protocol(self):
        xml_peer = self.peer(peers.CaptureXmlPeer())
        osc_peer = self.peer(peers.OscPeer())
        deck_peer = self.peer(peers.HyperDeckPeer())
        obs_peer = self.peer(peers.ObsPeer(password=""))
        devices = [
            self.manager.create("capture-xml", {"address": peers.LOOPBACK, "port": xml_peer.port,
                                                "broadcast": False, "listen_port": 0}),
            self.manager.create("osc", {"host": peers.LOOPBACK, "port": osc_peer.port, "replies": True}),
            self.manager.create("hyperdeck", {"host": peers.LOOPBACK, "port": deck_peer.port}),
            self.manager.create("obs", {"host": peers.LOOPBACK, "port": obs_peer.port}),
        ]
        for device in devices:
            self.wait_state(device, "ONLINE")

        for label, (name, xml, osc, deck, obs) in NAMES.items():
            with self.subTest(name=label):
                self.vesk.command("record", name)
                for device in devices:
                    self.wait_state(device, "RECORDING")
                seen = [
                    xml_peer.items()[-1][1]["Name"],
                    [args for path, args in osc_peer.items() if path == "/record"][-1][0],
                    deck_peer.record_names()[-1],
                    obs_peer.file_format,
                ]
                self.assertEqual(seen, [xml, osc, deck, obs])
                self.vesk.command("stop", "")
                for device in devices:
                    self.wait_state(device, "ONLINE")

        # Every name was one record line: nothing in a name became a command of its own.
        lines = deck_peer.items()
        self.assertEqual(len(deck_peer.record_names()), len(NAMES))
        self.assertEqual(lines.count("stop"), len(NAMES))
        self.assertFalse([l for l in lines if "evil" in l and not l.startswith("record: name: a_")])


if __name__ == "__main__":
    unittest.main()
