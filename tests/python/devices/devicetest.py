"""The frame of the device tests: a stand-in `cmd`, a fresh device manager, short time-outs.

The package is driven through its hooks exactly as the program drives it; device states are
read from what the devices report through ``cmd.updateDevice``.
"""

import importlib
import threading
import time
import unittest

import VeskApp

import peers

# Time-outs short enough for tests, long enough for a loaded machine.
_SHORT = {
    ("vesk.devicebase", "CONNECT_TIMEOUT_S"): 0.5,
    ("vesk.devicebase", "ANSWER_TIMEOUT_S"): 0.5,
    ("vesk.devicebase", "BACKOFF_FIRST_S"): 0.05,
    ("vesk.devicebase", "BACKOFF_MAX_S"): 0.2,
    ("vesk.devicebase", "MEDIA_POLL_S"): 0.3,
    ("vesk.hyperdeck", "KEEPALIVE_S"): 0.5,
    ("vesk.osc", "QUERY_INTERVAL_S"): 0.2,
    ("vesk.devices", "RESPONSE_DELAY_S"): 0.05,
}


#: Longest a hook may take. A hook only queues the command for each device's thread; one that
#: waited on a device instead would wait at least for that device's answer or connect time-out
#: (0.5 s above). The margin below that is for a loaded machine, where scheduling alone has been
#: seen to add more than 0.1 s to a hook that only queues.
HOOK_LIMIT_S = 0.8 * _SHORT[("vesk.devicebase", "ANSWER_TIMEOUT_S")]


def short_timeouts():
    """Puts the short time-outs in place; what was there before, for restore_timeouts."""
    saved = {}
    for (module, name), value in _SHORT.items():
        m = importlib.import_module(module)
        saved[(module, name)] = getattr(m, name)
        setattr(m, name, value)
    return saved


def restore_timeouts(saved):
    for (module, name), value in saved.items():
        setattr(importlib.import_module(module), name, value)


def require(*modules):
    """Skips the calling test module when a Debian package it needs is missing."""
    for module in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            raise unittest.SkipTest(f"python3-{module} is not installed") from None


class DeviceTestCase(unittest.TestCase):
    def setUp(self):
        self.api = VeskApp.VeskPython()
        VeskApp.cmd = self.api
        import vesk
        import vesk.devicemanager
        import vesk.devices
        self.vesk = vesk
        self._saved = short_timeouts()
        vesk._devices = vesk.devices.simulated = vesk.devices.SimulatedDevices()
        self.manager = vesk.devicemanager.DeviceManager()
        vesk._manager = vesk.devicemanager.manager = self.manager
        vesk.devices.publisher = self.manager.publish_all
        self.lock = threading.Lock()
        self.updates = []
        self.lists = []
        self.media = {}
        self.api.doUpdateDevice.connect(self._on_update)
        self.api.doSetDevices.connect(self._on_list)
        self.peers = []

    def tearDown(self):
        self.manager.shutdown()
        for peer in self.peers:
            try:
                peer.close()
            except Exception:
                pass
        restore_timeouts(self._saved)
        del VeskApp.cmd

    def peer(self, peer):
        self.peers.append(peer)
        return peer

    def _on_update(self, device):
        with self.lock:
            self.updates.append((device.deviceId, device.status, device.info, time.monotonic()))
            self.media[device.deviceId] = (device.remainingSeconds, device.remainingBytes)

    def _on_list(self, devices):
        with self.lock:
            self.lists.append([(d.deviceId, d.name, d.status) for d in devices])

    def history(self, device):
        with self.lock:
            return [(s, i) for d, s, i, _ in self.updates if d == device.device_id]

    def wait_media(self, device, seconds, free_bytes, timeout=5.0):
        """Waits until the device's last report says (seconds, free bytes) are left."""
        def reached():
            with self.lock:
                return self.media.get(device.device_id) == (seconds, free_bytes)
        if not peers.wait_for(reached, timeout):
            with self.lock:
                self.fail(f"{device.name} reported {self.media.get(device.device_id)} left, "
                          f"not {(seconds, free_bytes)}")

    def state(self, device):
        history = self.history(device)
        return history[-1] if history else (None, None)

    def wait_state(self, device, status, info=None, timeout=5.0):
        """Waits until the device's last report has ``status`` (and ``info`` in its text)."""
        def reached():
            s, i = self.state(device)
            return s == status and (info is None or info in (i or ""))
        if not peers.wait_for(reached, timeout):
            self.fail(f"{device.name} did not reach {status} {info or ''}: {self.history(device)[-8:]}")

    def assert_stays_not(self, device, status, seconds=0.3):
        """The device does not report ``status`` within ``seconds``."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertNotEqual(self.state(device)[0], status, self.history(device))
            time.sleep(0.01)

    def timed_hook(self, function, *args):
        """Runs a hook as the program does; the seconds it took."""
        start = time.monotonic()
        function(*args)
        return time.monotonic() - start

    def assert_hook_quick(self, function, *args):
        """Runs a hook as the program does and checks that it did not wait on a device."""
        self.assertLess(self.timed_hook(function, *args), HOOK_LIMIT_S)

    def assert_reports_collapsed(self, device, most):
        """A device flooded with the same state reports each change once: no report repeats the
        one before it, and there are at most ``most`` (the changes the test itself causes)."""
        history = self.history(device)
        repeats = [a for a, b in zip(history, history[1:]) if a == b]
        self.assertEqual(repeats, [], history[-10:])
        self.assertLessEqual(len(history), most, history[-10:])
