"""The package's simulated devices, driven through the hooks as the program drives them."""

import json
import os
import tempfile
import threading
import time
import unittest

import VeskApp


class SimulatedDevicesTest(unittest.TestCase):
    def setUp(self):
        # A stand-in for the program's cmd: the hooks answer through it.
        self.api = VeskApp.VeskPython()
        VeskApp.cmd = self.api
        import vesk
        import vesk.devices
        self.vesk = vesk
        vesk.devices.RESPONSE_DELAY_S = 0.05
        # A fresh set of devices for every test.
        vesk._devices = vesk.devices.simulated = vesk.devices.SimulatedDevices()
        self.lists = []
        self.updates = []
        self.lock = threading.Lock()
        self.api.doSetDevices.connect(lambda devices: self.lists.append([d.name for d in devices]))
        self.api.doUpdateDevice.connect(self._on_update)

    def tearDown(self):
        del VeskApp.cmd

    def _on_update(self, device):
        with self.lock:
            self.updates.append((device.name, device.status, device.info))

    def _wait_for_updates(self, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.updates) >= count:
                    return list(self.updates)
            time.sleep(0.01)
        self.fail(f"expected {count} device updates, got {self.updates}")

    def test_add_record_stop_cycle(self):
        self.vesk.add_device()
        self.vesk.add_device()
        self.assertEqual(self.lists, [["Simulated Device 1"], ["Simulated Device 1", "Simulated Device 2"]])

        self.vesk.set_device_enable(1, 0)
        self.vesk.command("record", "Shot_001")
        updates = self._wait_for_updates(1)
        self.assertEqual(updates, [("Simulated Device 1", "RECORDING", "Recording Shot_001")])

        self.vesk.command("stop", "")
        updates = self._wait_for_updates(3)
        self.assertEqual(sorted(u[:2] for u in updates[1:]),
                         [("Simulated Device 1", "ONLINE"), ("Simulated Device 2", "ONLINE")])

    def test_light_and_subjects_show_in_every_simulated_device_info(self):
        self.vesk.add_device()
        self.vesk.add_device()
        self.vesk.lightbulb(True)
        self.vesk.set_subject("Anna", True)
        self.vesk.set_subject("Ben", True)
        self.vesk.set_subject("Anna", False)
        with self.lock:
            last = {name: info for name, _, info in self.updates}
        self.assertEqual(last, {"Simulated Device 1": "Simulated; light on; subjects: Ben",
                                "Simulated Device 2": "Simulated; light on; subjects: Ben"})
        self.vesk.lightbulb(False)
        with self.lock:
            self.assertEqual(self.updates[-1][2], "Simulated; subjects: Ben")
        self.assertTrue(self.vesk._devices.info(0).endswith("enabled; subjects: Ben"))

    def test_delete_keeps_the_list_consistent(self):
        for _ in range(3):
            self.vesk.add_device()
        self.lists.clear()
        self.vesk.delete_device(2)
        self.assertEqual(self.lists[-1], ["Simulated Device 1", "Simulated Device 3"])
        self.vesk.add_device()
        self.assertEqual(self.lists[-1], ["Simulated Device 1", "Simulated Device 3", "Simulated Device 4"])
        self.vesk.delete_device(1)
        self.vesk.delete_device(3)
        self.vesk.delete_device(4)
        self.assertEqual(self.lists[-1], [])

    def test_device_data_round_trip_through_a_working_file(self):
        self.vesk.add_device()
        self.vesk.add_device()
        self.vesk.set_device_enable(0, 0)
        self.vesk.set_device_data()
        saved = json.loads(self.api.getDeviceData())
        self.assertEqual([(e["name"], e["enabled"]) for e in saved],
                         [("Simulated Device 1", False), ("Simulated Device 2", True)])

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "day1.veskcap")
            with open(path, "w", encoding="utf-8") as f:
                json.dump({"devices": saved, "takes": []}, f)

            self.vesk.load_data(path, "merge")  # same names: nothing added
            self.assertEqual(len(self.vesk.devices.simulated), 2)
            self.vesk.load_data(path, "append")
            self.assertEqual(len(self.vesk.devices.simulated), 4)
            self.vesk.load_data(path, "replace")
            self.assertEqual(self.vesk.devices.simulated.names(),
                             ["Simulated Device 1", "Simulated Device 2"])
            self.vesk.set_device_data()
            restored = json.loads(self.api.getDeviceData())
            self.assertEqual([e["enabled"] for e in restored], [False, True])

            self.vesk.load_data(os.path.join(folder, "missing.veskcap"), "replace")
            self.assertEqual(len(self.vesk.devices.simulated), 2)


if __name__ == "__main__":
    unittest.main()
