"""The UDP XML capture trigger against a capture system on loopback: sending, and the capture
system's own starts and stops becoming takes."""

import socket
import threading
import time
import unittest

import peers
from devicetest import DeviceTestCase


class CaptureTriggerTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.pressed = []
        self.api.doSetShot.connect(lambda shot: self._press("setShot", shot))
        self.api.doRecord.connect(lambda: self._press("record"))
        self.api.doStop.connect(lambda: self._press("stop"))

    def _press(self, *what):
        with self.lock:
            self.pressed.append(what)

    def trigger(self, peer, listen_port=None, **settings):
        values = {"name": "Capture", "address": peers.LOOPBACK, "port": peer.port, "broadcast": False,
                  "listen_port": listen_port or peers.free_udp_port(), "database_path": "D:/Stage/Day1",
                  "delay": 40}
        values.update(settings)
        return self.manager.create("capture-xml", values)

    def test_record_and_stop_send_the_take_and_say_the_start_is_unconfirmed(self):
        peer = self.peer(peers.CaptureXmlPeer())
        device = self.trigger(peer)
        self.wait_state(device, "ONLINE", f"Sends to 127.0.0.1:{peer.port}")
        self.vesk.command("description", "Jump over the box")
        self.vesk.command("notes", "second actor late")
        self.vesk.command("record", "Shot_001")
        self.wait_state(device, "RECORDING", "sent, not confirmed")
        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE", "Stop sent for Shot_001")
        self.assertTrue(peers.wait_for(lambda: len(peer.items()) == 2), peer.items())
        (start, first), (stop, second) = peer.items()
        self.assertEqual((start, stop), ("CaptureStart", "CaptureStop"))
        self.assertEqual({k: first[k] for k in ("Name", "Description", "Notes", "DatabasePath", "Delay")},
                         {"Name": "Shot_001", "Description": "Jump over the box", "Notes": "second actor late",
                          "DatabasePath": "D:/Stage/Day1", "Delay": "40"})
        self.assertEqual(second["Name"], "Shot_001")
        self.assertEqual(int(second["PacketID"]), int(first["PacketID"]) + 1)

    def test_subjects_are_in_the_notes_only_when_asked_for(self):
        for in_notes, notes in ((True, "late; Subjects: Ben, Cleo"), (False, "late")):
            with self.subTest(in_notes=in_notes):
                peer = self.peer(peers.CaptureXmlPeer())
                device = self.trigger(peer, subjects_in_notes=in_notes)
                self.wait_state(device, "ONLINE")
                for name, on in (("Anna", True), ("Ben", True), ("Anna", False), ("Cleo", True)):
                    self.vesk.set_subject(name, on)
                self.vesk.command("notes", "late")
                self.vesk.command("record", "Shot_020")
                self.assertTrue(peers.wait_for(lambda: len(peer.items()) == 1), peer.items())
                self.assertEqual(peer.items()[0][1]["Notes"], notes)
                self.vesk.command("stop", "")
                self.wait_state(device, "ONLINE", "Stop sent")
                self.manager.delete(device.device_id)

    def test_capture_system_start_and_stop_become_a_take_once_without_echo(self):
        peer = self.peer(peers.CaptureXmlPeer())
        listen = peers.free_udp_port()
        device = self.trigger(peer, listen)
        self.wait_state(device, "ONLINE")

        # Sent twice, as capture systems do: one take.
        for _ in range(2):
            peer.send(listen, peer.packet("CaptureStart", "Outside_007", 41))
        self.assertTrue(peers.wait_for(lambda: ("record",) in self.pressed))
        time.sleep(0.2)
        self.assertEqual(self.pressed, [("setShot", "Outside_007"), ("record",)])

        # The program's record that follows is not sent back to the capture system.
        self.vesk.command("record", "Outside_007_001")
        self.wait_state(device, "RECORDING", "Started by the capture system: Outside_007_001")
        for _ in range(2):
            peer.send(listen, peer.packet("CaptureStop", "Outside_007", 42))
        self.assertTrue(peers.wait_for(lambda: ("stop",) in self.pressed))
        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE", "Stopped by the capture system")
        time.sleep(0.2)
        self.assertEqual(self.pressed, [("setShot", "Outside_007"), ("record",), ("stop",)])
        self.assertEqual(peer.items(), [])

        # Our own start, coming back as a broadcast would, is no outside start; the stop is sent.
        self.vesk.command("record", "Shot_002")
        self.assertTrue(peers.wait_for(lambda: len(peer.items()) == 1))
        peer.send(listen, peer.raw[0])
        self.vesk.command("stop", "")
        self.assertTrue(peers.wait_for(lambda: len(peer.items()) == 2))
        peer.send(listen, peer.raw[1])
        time.sleep(0.2)
        self.assertEqual(len(self.pressed), 3, self.pressed)
        self.assertEqual([e for e, _ in peer.items()], ["CaptureStart", "CaptureStop"])

    def test_capture_system_stop_stops_its_take_in_any_order_of_arrival(self):
        peer = self.peer(peers.CaptureXmlPeer())
        listen = peers.free_udp_port()
        device = self.trigger(peer, listen)
        self.wait_state(device, "ONLINE")
        # (case, packets in the order sent, whether the program's record comes after them all)
        cases = [
            ("packets ending with NUL, as C strings", [("CaptureStart", 1, b"\0"), ("CaptureStop", 2, b"\0\0")], False),
            ("stop before the record reached the device", [("CaptureStart", 11, b""), ("CaptureStop", 12, b"")], True),
            ("stop before its start", [("CaptureStop", 22, b""), ("CaptureStart", 21, b"")], True),
        ]
        for number, (case, packets, record_last) in enumerate(cases):
            with self.subTest(case):
                name = f"Outside_{number}"
                with self.lock:
                    self.pressed.clear()
                for element, packet_id, tail in packets:
                    peer.send(listen, peer.packet(element, name, packet_id) + tail)
                    if not record_last and element == "CaptureStart":
                        self.assertTrue(peers.wait_for(lambda: ("record",) in self.pressed))
                        self.vesk.command("record", name + "_001")
                        self.wait_state(device, "RECORDING", "Started by the capture system")
                if record_last:
                    self.assertTrue(peers.wait_for(lambda: ("record",) in self.pressed))
                    time.sleep(0.2)  # the stop has arrived and been held back
                    self.vesk.command("record", name + "_001")
                self.assertTrue(peers.wait_for(lambda: ("stop",) in self.pressed), self.pressed)
                self.vesk.command("stop", "")
                self.wait_state(device, "ONLINE", "Stopped by the capture system")
                self.assertEqual(self.pressed, [("setShot", name), ("record",), ("stop",)])
        # Nothing went back to the capture system: every start and stop was its own.
        self.assertEqual(peer.items(), [])

    def test_garbage_and_hostile_packets_are_ignored(self):
        peer = self.peer(peers.CaptureXmlPeer())
        listen = peers.free_udp_port()
        device = self.trigger(peer, listen)
        self.wait_state(device, "ONLINE")
        bad = [
            b"\x00\xff not xml",
            b"<CaptureStart><Name VALUE='x'/>",  # cut off
            b'<!DOCTYPE l [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>'
            b'<CaptureStart><Name VALUE="&b;"/><PacketID VALUE="1"/></CaptureStart>',
            b'<CaptureComplete><Name VALUE="x"/><PacketID VALUE="2"/></CaptureComplete>',
            b"<" * 60000,
        ]
        for data in bad:
            peer.send(listen, data)
        time.sleep(0.3)
        self.assertEqual(self.pressed, [])
        self.assertEqual(self.state(device)[0], "ONLINE")

    def test_taken_listening_port_still_sends_and_listens_once_free(self):
        peer = self.peer(peers.CaptureXmlPeer())
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        blocker.bind(("", 0))
        port = blocker.getsockname()[1]
        device = self.trigger(peer, port)
        self.wait_state(device, "ONLINE", f"cannot listen on port {port}")
        self.vesk.command("record", "Shot_009")
        self.wait_state(device, "RECORDING", "Start sent for Shot_009")
        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE")
        self.assertTrue(peers.wait_for(lambda: len(peer.items()) == 2))
        blocker.close()
        self.wait_state(device, "ONLINE", f"listens on port {port}")
        peer.send(port, peer.packet("CaptureStart", "Outside_010", 7))
        self.assertTrue(peers.wait_for(lambda: ("record",) in self.pressed))

    def test_flood_blocks_neither_the_hook_nor_other_devices(self):
        peer = self.peer(peers.CaptureXmlPeer())
        listen = peers.free_udp_port()
        flooded = self.trigger(peer, listen, name="Flooded")
        other_peer = self.peer(peers.CaptureXmlPeer())
        other = self.trigger(other_peer, name="Other")
        self.wait_state(flooded, "ONLINE")
        self.wait_state(other, "ONLINE")
        stop = time.monotonic() + 1.5

        def flood():
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            n = 1000
            while time.monotonic() < stop:
                n += 1
                sender.sendto(peer.packet("CaptureStop", "x", n), (peers.LOOPBACK, listen))
            sender.close()
        thread = threading.Thread(target=flood, daemon=True)
        thread.start()
        for take in ("A", "B", "C"):
            self.assert_hook_quick(self.vesk.command, "record", take)
            self.wait_state(other, "RECORDING", f"Start sent for {take}")
            self.vesk.command("stop", "")
            self.wait_state(other, "ONLINE", f"Stop sent for {take}")
        thread.join()
        # The flood's stops reached the takes, at most one press each.
        self.assertLessEqual(self.pressed.count(("stop",)), 3, self.pressed)


if __name__ == "__main__":
    unittest.main()
