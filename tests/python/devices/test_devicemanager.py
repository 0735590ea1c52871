"""Adding, editing, removing and keeping devices: the forms the package asks the program to show,
the device list, and the working file's "devices" array."""

import json
import os
import tempfile
import time
import unittest

import peers
from devicetest import DeviceTestCase


class DeviceManagerTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        # The program with its window: forms are shown (here: kept for the test to answer).
        self.forms = []
        self.api.getMainWindow = lambda: "main window"
        self.api.showForm = lambda form_id, description: self.forms.append((form_id, json.loads(description))) or True

    def answer(self, accepted, values=None, index=-1):
        """The operator closes a form."""
        form_id, _ = self.forms[index]
        self.api.formFinished.emit(form_id, accepted, json.dumps(values or {}))

    def fields(self, index=-1):
        return {f["name"]: f for f in self.forms[index][1]["fields"]}

    def names_shown(self):
        return [name for _, name, _ in self.lists[-1]] if self.lists else []

    def test_add_device_offers_the_kinds_then_the_chosen_kinds_settings(self):
        peer = self.peer(peers.HyperDeckPeer())
        self.vesk.add_device()
        kinds = [c[0] for c in self.fields()["kind"]["choices"]]
        self.assertEqual(kinds, ["capture-xml", "hyperdeck", "obs", "osc", "simulated"])

        self.answer(True, {"kind": "hyperdeck"})
        settings = self.fields()
        self.assertEqual((settings["port"]["value"], settings["host"]["value"]), (9993, ""))
        self.assertTrue(settings["host"]["required"])
        self.assertEqual(self.names_shown(), [])

        self.answer(True, {"name": "Deck A", "host": peers.LOOPBACK, "port": peer.port})
        self.assertEqual(self.names_shown(), ["Deck A"])
        device = self.manager.real_devices()[0]
        self.wait_state(device, "ONLINE", "Test Deck")

        # Cancelled at either step, nothing is added; the simulated kind adds a simulated device.
        self.vesk.add_device()
        self.answer(False)
        self.vesk.add_device()
        self.answer(True, {"kind": "osc"})
        self.answer(False)
        self.vesk.add_device()
        self.answer(True, {"kind": "simulated"})
        # (Simulated devices are numbered by their id, which they share with the others.)
        self.assertEqual(self.names_shown(), ["Simulated Device 2", "Deck A"])

    def test_double_click_edits_the_settings_and_reconnects(self):
        first = self.peer(peers.HyperDeckPeer())
        second = self.peer(peers.HyperDeckPeer())
        self.vesk.add_device()  # a simulated device takes row 0 ...
        self.answer(True, {"kind": "simulated"})
        device = self.manager.create("hyperdeck", {"name": "Deck", "host": peers.LOOPBACK, "port": first.port})
        self.wait_state(device, "ONLINE")

        self.vesk.device_info(1)  # ... so the deck is row 1
        form = self.fields()
        self.assertEqual(form["port"]["value"], first.port)
        self.answer(True, {"name": "Deck moved", "host": peers.LOOPBACK, "port": second.port})
        self.assertTrue(peers.wait_for(lambda: second.connections == 1))
        self.wait_state(device, "ONLINE")
        self.assertEqual(self.names_shown(), ["Simulated Device 1", "Deck moved"])

        # Row 1 switched off: the deck is not started; the simulated device is.
        self.vesk.set_device_enable(1, 0)
        self.vesk.command("record", "Shot_001")
        time.sleep(0.3)
        self.assertEqual(second.record_names(), [])

    def test_removed_device_ends_its_connection(self):
        peer = self.peer(peers.HyperDeckPeer())
        device = self.manager.create("hyperdeck", {"host": peers.LOOPBACK, "port": peer.port})
        self.wait_state(device, "ONLINE")
        self.vesk.delete_device(device.device_id)
        self.assertEqual(self.lists[-1], [])
        self.assertTrue(peers.wait_for(lambda: not device._thread.is_alive(), 2))

    def save_and_read(self, mode, document_extra=None):
        self.vesk.set_device_data()
        saved = json.loads(self.api.getDeviceData())
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "day1.veskcap")
            with open(path, "w", encoding="utf-8") as f:
                json.dump({"devices": saved + (document_extra or []), "takes": []}, f)
            self.vesk.load_data(path, mode)
        return saved

    def test_devices_come_back_with_the_working_file_without_their_passwords(self):
        import vesk.passwords
        obs = self.peer(peers.ObsPeer(password="s3cret"))
        self.vesk.add_device()
        self.answer(True, {"kind": "simulated"})
        device = self.manager.create("obs", {"name": "OBS", "host": peers.LOOPBACK, "port": obs.port,
                                            "password": "s3cret"})
        self.wait_state(device, "ONLINE")
        foreign = {"kind": "future-kind", "name": "From a later version", "settings": {"x": 1}}

        saved = self.save_and_read("replace", [foreign])
        self.assertNotIn("s3cret", json.dumps(saved))
        entry = saved[1]
        self.assertEqual((entry["kind"], entry["name"], entry["secrets"]), ("obs", "OBS", ["password"]))
        self.assertEqual(entry["settings"]["port"], obs.port)
        self.assertNotIn("password", entry["settings"])

        # Read again while the program runs: the password is still known, OBS connects.
        self.assertEqual(self.names_shown(), ["Simulated Device 1", "OBS"])
        again = self.manager.real_devices()[0]
        self.assertIsNot(again, device)
        self.wait_state(again, "ONLINE", "Connected to OBS")
        # The device of an unknown kind is kept for the next save.
        self.vesk.set_device_data()
        self.assertIn(foreign, json.loads(self.api.getDeviceData()))

        # After a new start (no passwords in memory) the password is asked for again.
        vesk.passwords._values.clear()
        self.forms.clear()
        self.save_and_read("replace")
        asked = self.manager.real_devices()[0]
        self.assertIn("enter it again", self.forms[-1][1]["text"])
        self.assertEqual(self.fields()["password"]["value"], "")
        self.wait_state(asked, "OFFLINE", "OBS asks for a password")
        self.answer(True, dict({k: f["value"] for k, f in self.fields().items()}, password="s3cret"))
        self.wait_state(asked, "ONLINE", "Connected to OBS")

    def test_merge_skips_devices_of_the_same_name_and_append_adds(self):
        peer = self.peer(peers.HyperDeckPeer())
        self.manager.create("hyperdeck", {"name": "Deck", "host": peers.LOOPBACK, "port": peer.port})
        self.save_and_read("merge")
        self.assertEqual(self.names_shown(), ["Deck"])
        self.save_and_read("append")
        self.assertEqual(self.names_shown(), ["Deck", "Deck"])
        self.assertTrue(peers.wait_for(lambda: peer.connections == 2))
        # Read twice, still two devices: each with its own identity (and settings form).
        self.assertEqual(len({d.uid for d in self.manager.real_devices()}), 2)


if __name__ == "__main__":
    unittest.main()
