"""ftrack publishing against a loopback ftrack written from its REST description: API user and
key headers, queries page by page, find-or-create of shots, assets, versions (with their
metadata in the same request) and notes, retries and a dropped reply; hostile names stay data."""

import contextlib
import io
import unittest

import fakeapi
from trackingpeers import FtrackPeer

from vesk import ftrack_publish, restclient, tracking  # noqa: E402
from vesk.restclient import PublishError
from vesk.tracking import TakeRecord


def _takes():
    return [TakeRecord("SH010_T1", "SH010", "wide", "good energy", "Circle", "10:00:00:00", "10:00:05:00", "",
                       [("10:00:01:00", "jump")]),
            TakeRecord("SH010_T2", "SH010"),
            TakeRecord('Odd "name" \\ or 1', "SH\"020")]


class FtrackTest(unittest.TestCase):
    def setUp(self):
        self.saved = restclient.BACKOFF_FIRST_S
        restclient.BACKOFF_FIRST_S = 0.01
        self.peer = FtrackPeer(projects=["Alpha", "Beta"])
        self.addCleanup(self.peer.close)
        self.site = ftrack_publish.Ftrack(self.peer.url, FtrackPeer.USER, FtrackPeer.KEY)

    def tearDown(self):
        restclient.BACKOFF_FIRST_S = self.saved

    def counts(self):
        return {kind: self.peer.count(kind) for kind in ("Shot", "Asset", "AssetVersion", "Metadata", "Note")}

    def test_publishes_once_with_comment_metadata_and_notes(self):
        projects = self.site.projects()
        self.assertEqual([n for _, n in projects], ["Alpha", "Beta"])
        result = tracking.publish(self.site, projects[0][0], _takes())
        self.assertEqual((len(result.created), result.failed), (3, []))
        self.assertEqual(self.counts(), {"Shot": 2, "Asset": 3, "AssetVersion": 3, "Metadata": 7, "Note": 1})
        self.assertEqual([s["name"] for s in self.peer.entities["Shot"]], ["SH010", 'SH"020'])
        self.assertEqual(self.peer.entities["Asset"][2]["name"], 'Odd "name" \\ or 1')
        version = self.peer.entities["AssetVersion"][0]
        self.assertIn("Select: Circle", version["comment"])
        metadata = {m["key"]: m["value"] for m in self.peer.entities["Metadata"] if m["parent_id"] == version["id"]}
        self.assertEqual(metadata, {"take": "SH010_T1", "select": "Circle", "start": "10:00:00:00",
                                    "end": "10:00:05:00", "notes": "good energy"})
        self.assertEqual(self.peer.entities["Note"][0]["user_id"], self.peer.entities["User"][0]["id"])

        again = tracking.publish(self.site, projects[0][0], _takes())
        self.assertEqual((again.created, len(again.already)), ([], 3))
        self.assertEqual(self.counts()["AssetVersion"], 3)

    def test_pages_dropped_replies_and_retries(self):
        for index in range(7):
            self.peer._make("Project", {"name": f"P{index}", "full_name": f"P{index}"})
        saved = ftrack_publish.PAGE_SIZE
        ftrack_publish.PAGE_SIZE = 3
        self.addCleanup(setattr, ftrack_publish, "PAGE_SIZE", saved)
        projects = self.site.projects()
        self.assertEqual(len(projects), 9)
        creates_version = lambda m, p, b: b"AssetVersion" in b and b'"create"' in b  # noqa: E731
        self.peer.fail_once(creates_version, "drop after")
        self.peer.fail_once(lambda m, p, b: b'"query"' in b, 429)
        self.peer.fail_once(lambda m, p, b: b'"query"' in b, 503)
        result = tracking.publish(self.site, projects[0][0], _takes()[:2])
        self.assertEqual((len(result.created), result.failed), (2, []))
        self.assertEqual(self.counts()["AssetVersion"], 2)
        self.assertEqual(self.counts()["Metadata"], 6)

    def test_refused_key_is_clear_and_never_shown(self):
        wrong = ftrack_publish.Ftrack(self.peer.url, FtrackPeer.USER, "wrong-ftrack-key")
        with self.assertRaises(PublishError) as raised:
            wrong.projects()
        self.assertEqual(raised.exception.status, 401)
        self.assertIn("refused the login (401)", str(raised.exception))
        self.assertNotIn("wrong-ftrack-key", str(raised.exception))
        self.assertEqual(ftrack_publish.quoted('a"b\\c\nd'), '"a\\"b\\\\c d"')

    def test_the_menu_publishes_all_takes_without_showing_the_key(self):
        api = fakeapi.FakeApi("/nonexistent", "", [{"take": "T1", "select": ""}, {"take": "T2", "select": ""}])
        api.config = {"FTrackUrl": self.peer.url, "FTrackUser": FtrackPeer.USER, "FTrackKey": FtrackPeer.KEY}
        fakeapi.install(api)
        self.addCleanup(fakeapi.uninstall)
        console = io.StringIO()
        with contextlib.redirect_stdout(console):
            ftrack_publish.gui()
            form = api.wait_form()[1]
            project = next(f for f in form["fields"] if f["name"] == "project")
            api.answer(True, {"project": project["choices"][1][0], "takes": "all"})
            summary = api.wait_finished()
        self.assertIn("ftrack: 2 created, 0 already there, 0 failed.", summary)
        self.assertEqual({a["parent_id"] for a in self.peer.entities["Asset"]}, {self.peer.entities["Project"][1]["id"]})
        self.assertNotIn(FtrackPeer.KEY, console.getvalue() + repr(api.progress))


if __name__ == "__main__":
    unittest.main()
