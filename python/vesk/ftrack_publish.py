"""Publishing a shoot to ftrack, through its REST API (``/api``: a JSON list of operations,
authorised by the API user and key headers).

Shots are found by name in the chosen project, or made; each take becomes an Asset of its shot
(named after the take) with an AssetVersion whose comment holds the take log's text and whose
metadata holds the select, timecodes, notes and device outcome; each mark a Note on the version.
The version and its metadata are made in one request, with an id chosen here, so a lost answer
leaves either both or neither. Lists are read with offset and limit.
"""

import uuid

from vesk import tracking
from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say
from vesk.restclient import Client, PublishError

SERVICE = "ftrack"
FORM_ID = "vesk.ftrack"
PAGE_SIZE = 500
MAX_PAGES = 200


def quoted(text):
    """``text`` as a string of an ftrack query expression: always data, never more query."""
    clean = "".join(" " if ord(c) < 32 or ord(c) == 127 else c for c in str(text))
    return '"' + clean.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Ftrack:
    def __init__(self, url, user, key):
        if not user or not key:
            raise PublishError("Invalid ftrack settings")
        self.client = Client(SERVICE, url, secrets=[key])
        self._headers = {"ftrack-user": user, "ftrack-api-key": key}
        self._user = user
        self._asset_type = None
        self._user_id = None

    def _call(self, operations, idempotent=True):
        answer = self.client.request("POST", "/api", operations, self._headers, idempotent=idempotent)
        if isinstance(answer, dict) and answer.get("exception"):
            raise PublishError(self.client.scrub(f"{SERVICE}: {answer.get('exception')}: {answer.get('content', '')}"[:400]))
        if not isinstance(answer, list) or len(answer) != len(operations):
            raise PublishError(f"{SERVICE} sent an unexpected answer")
        return answer

    def query(self, expression):
        """Every record the expression selects, page by page."""
        found = []
        offset = 0
        for _ in range(MAX_PAGES):
            answer = self._call([{"action": "query", "expression": f"{expression} offset {offset} limit {PAGE_SIZE}"}])[0]
            data = answer.get("data") if isinstance(answer, dict) else None
            if not isinstance(data, list):
                raise PublishError(f"{SERVICE} sent a query answer without data")
            found += [d for d in data if isinstance(d, dict)]
            following = ((answer.get("metadata") or {}).get("next") or {}).get("offset")
            if following is None or not data:
                return found
            offset = int(following)
        raise PublishError(f"{SERVICE}: more than {MAX_PAGES} pages for one query")

    def _first(self, expression):
        found = self.query(expression)
        return found[0] if found else None

    def _create(self, entity_type, data):
        answer = self._call([{"action": "create", "entity_type": entity_type, "entity_data": data}], idempotent=False)[0]
        record = answer.get("data") if isinstance(answer, dict) else None
        if not isinstance(record, dict) or "id" not in record:
            raise PublishError(f"{SERVICE} did not say which {entity_type} it made")
        return record

    # -- what the publisher asks

    def projects(self):
        return [(p["id"], str(p.get("full_name") or p.get("name") or p["id"]))
                for p in self.query("select id, name, full_name from Project")]

    def find_shot(self, project, name):
        return self._first(f"select id, name from Shot where name is {quoted(name)} and project_id is {quoted(project)}")

    def create_shot(self, project, name):
        return self._create("Shot", {"name": name, "parent_id": project, "project_id": project})

    def _asset_type_id(self):
        if self._asset_type is None:
            found = self._first('select id from AssetType where short is "upload"') or \
                self._first("select id from AssetType")
            if not found:
                raise PublishError(f"{SERVICE} has no asset type to file takes under")
            self._asset_type = found["id"]
        return self._asset_type

    def _find_asset(self, project, shot, take):
        parent = shot["id"] if shot else project
        return self._first(f"select id from Asset where name is {quoted(take.name)} and parent_id is {quoted(parent)}")

    def find_version(self, project, shot, take):
        asset = self._find_asset(project, shot, take)
        if not asset:
            return None
        return self._first(f"select id, comment from AssetVersion where asset_id is {quoted(asset['id'])}")

    def create_version(self, project, shot, take):
        asset, _ = tracking.find_or_create(
            lambda: self._find_asset(project, shot, take),
            lambda: self._create("Asset", {"name": take.name, "parent_id": shot["id"] if shot else project,
                                           "type_id": self._asset_type_id()}))
        version_id = str(uuid.uuid4())
        operations = [{"action": "create", "entity_type": "AssetVersion",
                       "entity_data": {"id": version_id, "asset_id": asset["id"], "comment": take.summary_text()}}]
        metadata = {"take": take.name, "select": take.select, "start": take.start, "end": take.end,
                    "notes": take.notes, "devices": take.info}
        for key, value in metadata.items():
            if value:
                operations.append({"action": "create", "entity_type": "Metadata",
                                   "entity_data": {"parent_id": version_id, "parent_type": "AssetVersion",
                                                   "key": key, "value": str(value)}})
        answer = self._call(operations, idempotent=False)[0]
        record = answer.get("data") if isinstance(answer, dict) else None
        if not isinstance(record, dict) or "id" not in record:
            raise PublishError(f"{SERVICE} did not say which AssetVersion it made")
        return record

    @staticmethod
    def _note_text(mark):
        timecode, name = mark
        return f"{name or 'Mark'} at {timecode}"

    def find_note(self, project, version, take, mark):
        return self._first(f"select id from Note where parent_id is {quoted(version['id'])} "
                           f"and content is {quoted(self._note_text(mark))}")

    def create_note(self, project, version, take, mark):
        if self._user_id is None:
            user = self._first(f"select id from User where username is {quoted(self._user)}")
            if not user:
                raise PublishError(f"{SERVICE} does not know the API user as a user who can write notes")
            self._user_id = user["id"]
        return self._create("Note", {"content": self._note_text(mark), "parent_id": version["id"],
                                     "parent_type": "AssetVersion", "user_id": self._user_id})


def gui():
    """Publish > FTrack: the takes as AssetVersions under their Shots in a project chosen in a form."""
    _say("ftrack_publish.gui")
    api = _cmd()
    if api is None:
        return None
    config = dict(api.currentConfig)
    url, user, key = config.get("FTrackUrl", ""), config.get("FTrackUser", ""), config.get("FTrackKey", "")
    job = tracking.PublishJob(api, SERVICE, FORM_ID, lambda: Ftrack(url, user, key))
    job.start()
    return job
