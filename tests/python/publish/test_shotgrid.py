"""ShotGrid publishing against a loopback ShotGrid written from its REST description: the token
login, find-or-create of shots, versions and notes, pages of results, retries, a reply that is
dropped after the server made the version, and keys that never show."""

import contextlib
import io
import json
import os
import shutil
import tempfile
import unittest

import fakeapi
from trackingpeers import ShotGridPeer

from vesk import restclient, shotgrid_publish, tracking  # noqa: E402
from vesk.restclient import PublishError
from vesk.tracking import TakeRecord


def _takes():
    return [TakeRecord("SH010_T1", "SH010", "wide", "good energy", "Circle", "10:00:00:00", "10:00:05:00",
                       "OBS: saved", [("10:00:01:00", "jump"), ("10:00:03:12", "fall")]),
            TakeRecord("SH010_T2", "SH010", select="--"),
            TakeRecord("SH020_T1", "SH020", marks=[("10:01:00:00", "")])]


class ShotGridTest(unittest.TestCase):
    def setUp(self):
        self.saved = (restclient.BACKOFF_FIRST_S, restclient.TIMEOUT_S)
        restclient.BACKOFF_FIRST_S, restclient.TIMEOUT_S = 0.01, 1.0
        self.peer = ShotGridPeer(projects=["Alpha", "Beta"])
        self.addCleanup(self.peer.close)
        self.site = shotgrid_publish.ShotGrid(self.peer.url, ShotGridPeer.SCRIPT, ShotGridPeer.KEY)

    def tearDown(self):
        restclient.BACKOFF_FIRST_S, restclient.TIMEOUT_S = self.saved

    def counts(self):
        return {kind: self.peer.count(kind) for kind in ("Shot", "Version", "Note")}

    def test_publishes_shots_versions_and_notes_once(self):
        projects = self.site.projects()
        self.assertEqual([name for _, name in projects], ["Alpha", "Beta"])
        result = tracking.publish(self.site, projects[0][0], _takes())
        self.assertEqual((result.created, result.already, result.failed), (["SH010_T1", "SH010_T2", "SH020_T1"], [], []))
        self.assertEqual(self.counts(), {"Shot": 2, "Version": 3, "Note": 3})
        version = self.peer.entities["Version"][0]["attributes"]
        self.assertEqual(version["code"], "SH010_T1")
        self.assertEqual(version["entity"], {"type": "Shot", "id": self.peer.entities["Shot"][0]["id"]})
        for text in ("wide", "Notes: good energy", "Timecode: 10:00:00:00 - 10:00:05:00", "Select: Circle", "OBS: saved"):
            self.assertIn(text, version["description"])
        self.assertNotIn("Select", self.peer.entities["Version"][1]["attributes"]["description"])
        note = self.peer.entities["Note"][0]["attributes"]
        self.assertEqual((note["subject"], note["content"]), ("SH010_T1 10:00:01:00 jump", "jump at 10:00:01:00"))

        again = tracking.publish(self.site, projects[0][0], _takes())
        self.assertEqual((again.created, len(again.already)), ([], 3))
        self.assertEqual(self.counts(), {"Shot": 2, "Version": 3, "Note": 3})
        # The same take names in the other project are other versions.
        tracking.publish(self.site, projects[1][0], _takes()[:1])
        self.assertEqual(self.counts()["Version"], 4)

    def test_pages_of_results_are_all_read(self):
        for index in range(12):
            self.peer._make("Project", {"name": f"P{index:02d}"})
        saved = shotgrid_publish.PAGE_SIZE
        shotgrid_publish.PAGE_SIZE = 5
        self.addCleanup(setattr, shotgrid_publish, "PAGE_SIZE", saved)
        self.assertEqual(len(self.site.projects()), 14)
        pages = [p for m, p in self.peer.requests if "projects/_search" in p]
        self.assertEqual(len(pages), 3)

    def test_a_dropped_reply_after_the_version_was_made_makes_no_duplicate(self):
        project = self.site.projects()[0][0]
        self.peer.fail_once(lambda m, p, b: p == "/api/v1/entity/versions", "drop after")
        result = tracking.publish(self.site, project, _takes()[:2])
        self.assertEqual((result.created, result.failed), (["SH010_T1", "SH010_T2"], []))
        self.assertEqual(self.counts()["Version"], 2)

    def test_busy_and_failing_server_answers_are_retried_within_a_bound(self):
        project = self.site.projects()[0][0]
        search = lambda m, p, b: "_search" in p  # noqa: E731
        self.peer.fail_once(search, 429)
        self.peer.fail_once(search, 503)
        self.peer.fail_once(lambda m, p, b: p == "/api/v1/entity/shots", 500)  # a create: looked for, then made
        result = tracking.publish(self.site, project, _takes()[:1])
        self.assertEqual((result.created, result.failed), (["SH010_T1"], []))
        self.assertEqual(self.counts(), {"Shot": 1, "Version": 1, "Note": 2})
        for _ in range(restclient.ATTEMPTS):
            self.peer.fail_once(search, 502)
        failed = tracking.publish(self.site, project, _takes()[2:])
        self.assertEqual(len(failed.failed), 1)
        self.assertIn("server error (502)", failed.failed[0][1])

    def test_an_expired_token_is_renewed_and_errors_are_clear(self):
        project = self.site.projects()[0][0]
        self.peer.expire_tokens()
        self.assertEqual(tracking.publish(self.site, project, _takes()[:1]).failed, [])
        self.peer.fail_once(lambda m, p, b: "_search" in p, "invalid json")
        with self.assertRaisesRegex(PublishError, "not JSON"):
            self.site.projects()
        wrong = shotgrid_publish.ShotGrid(self.peer.url, ShotGridPeer.SCRIPT, "wrong-key-123")
        with self.assertRaises(PublishError) as raised:
            wrong.projects()
        self.assertIn("Can't authenticate script", str(raised.exception))
        self.assertNotIn("wrong-key-123", str(raised.exception))
        with self.assertRaisesRegex(PublishError, "https://"):
            shotgrid_publish.ShotGrid("http://example.com", "s", "k")

    def test_a_slow_answer_times_out_with_a_clear_message(self):
        restclient.TIMEOUT_S = 0.3
        for _ in range(restclient.ATTEMPTS):
            self.peer.fail_once(lambda m, p, b: "_search" in p, "slow")
        with self.assertRaisesRegex(PublishError, "ShotGrid did not answer"):
            self.site.projects()


class ShotGridMenuTest(unittest.TestCase):
    """The menu's hook: the form offers the projects, the takes go with a progress dialog, and
    neither the key nor the token reaches the console."""

    def setUp(self):
        self.peer = ShotGridPeer(projects=["Alpha"])
        self.addCleanup(self.peer.close)
        self.tmp = tempfile.mkdtemp(prefix="vesk-sg-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        working = os.path.join(self.tmp, "Shoot.veskcap")
        with open(working, "w", encoding="utf-8") as f:
            json.dump({"takes": [{"takeName": "T1", "shotName": "SH1", "marks": [{"timecode": "01:00:00:00", "name": "go"}]},
                                 {"takeName": "T2", "shotName": "SH1"}]}, f)
        self.api = fakeapi.FakeApi(self.tmp, working, [{"take": "T1", "select": "Good"}, {"take": "T2", "select": "--"}])
        self.api.config = {"ShotgunUrl": self.peer.url, "ShotgunScript": ShotGridPeer.SCRIPT, "ShotgunKey": ShotGridPeer.KEY}
        fakeapi.install(self.api)
        self.addCleanup(fakeapi.uninstall)

    def test_the_menu_publishes_the_selects_of_the_chosen_project(self):
        console = io.StringIO()
        with contextlib.redirect_stdout(console):
            shotgrid_publish.gui()
            form = self.api.wait_form()[1]
            project = next(f for f in form["fields"] if f["name"] == "project")
            self.assertEqual([c[1] for c in project["choices"]], ["Alpha"])
            self.api.answer(True, {"project": project["choices"][0][0], "takes": "selects"})
            summary = self.api.wait_finished()
        self.assertIn("ShotGrid: 1 created, 0 already there, 0 failed.", summary)
        self.assertEqual([v["attributes"]["code"] for v in self.peer.entities["Version"]], ["T1"])
        self.assertEqual(self.peer.count("Note"), 1)
        text = console.getvalue() + repr(self.api.progress)
        self.assertIn("shotgrid_publish.gui", text)
        self.assertNotIn(ShotGridPeer.KEY, text)
        self.assertNotIn("token-", text)


if __name__ == "__main__":
    unittest.main()
