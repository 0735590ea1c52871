"""OBS Studio through a websocket server speaking the protocol-5 subset, with authentication."""

import contextlib
import time
import unittest

import peers
from devicetest import DeviceTestCase, require

require('websockets')


class ObsTest(DeviceTestCase):
    def obs(self, peer, password="secret", name="OBS"):
        return self.manager.create("obs", {"name": name, "host": peers.LOOPBACK, "port": peer.port,
                                           "password": password})

    def test_record_cycle_with_authentication(self):
        peer = self.peer(peers.ObsPeer(password="secret"))
        peer.auto_confirm = False
        device = self.obs(peer)
        self.wait_state(device, "ONLINE", "Connected to OBS Studio (websocket 5.1.0)")
        self.assertEqual(peer.identified, 1)

        self.vesk.command("record", "Shot_001")
        self.assertTrue(peers.wait_for(lambda: peer.requests("StartRecord")), peer.items())
        self.assertEqual(peer.file_format, "Shot_001")
        self.assert_stays_not(device, "RECORDING")
        peer.confirm()
        self.wait_state(device, "RECORDING", "Recording to /videos/Shot_001.mkv")

        self.vesk.command("stop", "")
        self.wait_state(device, "ONLINE", "Saved /videos/Shot_001.mkv")
        # Collect Files finds the saved file under the program's take name.
        self.assertEqual(device.recorded_files(), {"Shot_001": ["/videos/Shot_001.mkv"]})
        # (GetRecordStatus, asked on connecting and while the confirmation is held back, and
        # GetStats, asked every few seconds, aside.)
        self.assertEqual([r[0] for r in peer.requests() if r[0] not in ("GetRecordStatus", "GetStats")],
                         ["SetProfileParameter", "StartRecord", "StopRecord"])

    def test_free_space_where_obs_records(self):
        peer = self.peer(peers.ObsPeer(password="secret"))
        peer.disk_mb = 1536.5
        device = self.obs(peer)
        self.wait_state(device, "ONLINE")
        self.wait_media(device, -1, int(1536.5 * 1024 * 1024))
        # Asked again while connected; answers that are no size are not taken.
        for disk_mb, free_bytes in ((100.0, 100 * 1024 * 1024), ("lots", 100 * 1024 * 1024),
                                    (-5, 100 * 1024 * 1024), (0, 0)):
            with self.subTest(disk_mb=disk_mb):
                peer.disk_mb = disk_mb
                self.wait_media(device, -1, free_bytes)
                time.sleep(0.4)  # one more question answered the same way
                self.wait_media(device, -1, free_bytes, timeout=0.1)

    def test_wrong_or_missing_password_is_said_and_not_retried_fast(self):
        peer = self.peer(peers.ObsPeer(password="secret"))
        for password, reason in (("wrong", "the password was not accepted"),
                                 ("", "OBS asks for a password")):
            with self.subTest(password=password):
                device = self.obs(peer, password)
                self.wait_state(device, "OFFLINE", reason)
                self.manager.delete(device.device_id)
        self.assertEqual(peer.identified, 0)

    def test_lost_obs_goes_offline_and_comes_back(self):
        peer = self.peer(peers.ObsPeer(password=""))
        device = self.obs(peer, password="")
        self.wait_state(device, "ONLINE")
        peer.close()
        self.wait_state(device, "OFFLINE")
        self.vesk.command("record", "Shot_002")
        back = self.peer(peer.restart())
        self.wait_state(device, "RECORDING", "Recording to /videos/Shot_002.mkv")
        self.assertEqual(len(back.requests("StartRecord")), 1)

    @contextlib.contextmanager
    def real_backoff(self):
        """The devices' reconnection waits as shipped (the tests shorten them)."""
        import vesk.devicebase as base
        saved = base.BACKOFF_FIRST_S, base.BACKOFF_MAX_S
        base.BACKOFF_FIRST_S, base.BACKOFF_MAX_S = 0.5, 10.0
        try:
            yield
        finally:
            base.BACKOFF_FIRST_S, base.BACKOFF_MAX_S = saved

    def test_handshake_alone_is_not_online_and_failed_sessions_back_off(self):
        peer = self.peer(peers.ObsPeer(password="", mode="drop-after-identify"))
        with self.real_backoff():
            device = self.obs(peer, "")
            time.sleep(4.0)
            sessions = peer.identified
        self.assertNotIn("ONLINE", [status for status, _ in self.history(device)])
        # Waits of 0.5, 1 and 2 s: four sessions in four seconds (eight without the doubling).
        self.assertGreaterEqual(sessions, 2)
        self.assertLessEqual(sessions, 5)

    def test_state_of_a_dropped_connection_is_not_shown_again(self):
        peer = self.peer(peers.ObsPeer(password="", recording=True))
        device = self.obs(peer, "")
        self.wait_state(device, "RECORDING", "started in OBS")
        peer.close()
        self.wait_state(device, "OFFLINE")
        seen = len(self.history(device))
        # OBS stopped meanwhile and answers slowly.
        self.peer(peer.restart(recording=False, status_delay=0.3))
        self.wait_state(device, "ONLINE")
        self.assertNotIn("RECORDING", [status for status, _ in self.history(device)[seen:]])

    def test_returning_obs_is_used_soon_for_a_take(self):
        peer = self.peer(peers.ObsPeer(password=""))
        with self.real_backoff():
            device = self.obs(peer, "")
            self.wait_state(device, "ONLINE")
            peer.close()
            self.wait_state(device, "OFFLINE")
            time.sleep(4.0)  # waits of 0.5, 1 and 2 s: the next try is 4 s away
            peer = self.peer(peer.restart())
            # Record tries the peer at once.
            started = time.monotonic()
            self.vesk.command("record", "Shot_003")
            self.wait_state(device, "RECORDING", "Shot_003")
            self.assertLess(time.monotonic() - started, 1.0)
            self.vesk.command("stop", "")
            self.wait_state(device, "ONLINE", "Saved")

            # Away while a take waits for it: tried at least every 1.5 s, so a peer back
            # 3.6 s later (past the 2 s wait) is used within 2 s.
            peer.close()
            self.wait_state(device, "OFFLINE")
            self.vesk.command("record", "Shot_004")
            time.sleep(3.6)
            self.peer(peer.restart())
            back = time.monotonic()
            self.wait_state(device, "RECORDING", "Shot_004")
            self.assertLess(time.monotonic() - back, 2.0)

    @contextlib.contextmanager
    def answer_timeout(self, seconds):
        """The devices' answer time-out set to ``seconds`` (None: left as it is) for a while.

        Ten megabytes in one message take longer than the short time-out to arrive on a loaded
        machine: there the size limit, not the time-out, must be what ends the connection."""
        import vesk.devicebase as base
        saved = base.ANSWER_TIMEOUT_S
        if seconds is not None:
            base.ANSWER_TIMEOUT_S = seconds
        try:
            yield
        finally:
            base.ANSWER_TIMEOUT_S = saved

    def test_misbehaving_server_blocks_neither_the_hook_nor_other_devices(self):
        cases = {
            "silent": "no Hello",
            "garbage": "does not speak the OBS websocket protocol 5",
            "close-mid": "OBS at",
            "huge": f"larger than {1 << 20} bytes",
            "flood": None,
        }
        for mode, reason in cases.items():
            with self.subTest(mode=mode), self.answer_timeout(5.0 if mode == "huge" else None):
                good_peer = self.peer(peers.ObsPeer(password=""))
                bad_peer = self.peer(peers.ObsPeer(password="", mode=mode))
                good = self.obs(good_peer, "", "Good")
                bad = self.obs(bad_peer, "", f"Bad {mode}")
                self.wait_state(good, "ONLINE")
                for take in ("A", "B"):
                    self.assert_hook_quick(self.vesk.command, "record", f"{mode}_{take}")
                    self.wait_state(good, "RECORDING", f"{mode}_{take}")
                    self.vesk.command("stop", "")
                    self.wait_state(good, "ONLINE", "Saved")
                if reason:
                    self.wait_state(bad, "OFFLINE", reason)
                else:
                    self.assertTrue(peers.wait_for(lambda: bad_peer.identified >= 1))
                    self.assertLess(len(self.history(bad)), 10, self.history(bad)[-10:])
                self.manager.delete(good.device_id)
                self.manager.delete(bad.device_id)


if __name__ == "__main__":
    unittest.main()
