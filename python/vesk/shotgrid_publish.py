"""Publishing a shoot to ShotGrid, through its REST API (v1, JSON).

The script name and key of the settings get an access token (client credentials); every other
request carries it as a bearer token, and a token that expired is renewed once. Shots are found
by code in the chosen project, Versions by code and shot, Notes by subject on the Version; what is
missing is created. Lists are read page by page.
"""

from vesk import tracking
from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say
from vesk.restclient import Client, PublishError

SERVICE = "ShotGrid"
FORM_ID = "vesk.shotgrid"
PAGE_SIZE = 500
#: Most pages read for one list.
MAX_PAGES = 200
_SEARCH_TYPE = "application/vnd+shotgun.api3_array+json"


class ShotGrid:
    def __init__(self, url, script, key):
        if not script or not key:
            raise PublishError("Invalid shotgrid settings")
        self.client = Client(SERVICE, url, secrets=[key])
        self._script = script
        self._key = key
        self._token = ""

    # -- requests

    def _login(self):
        answer = self.client.request("POST", "/api/v1/auth/access_token",
                                     {"grant_type": "client_credentials", "client_id": self._script,
                                      "client_secret": self._key}, form=True)
        token = answer.get("access_token") if isinstance(answer, dict) else None
        if not isinstance(token, str) or not token:
            raise PublishError(f"{SERVICE} answered the login without an access token")
        self.client.add_secret(token)
        self._token = token

    def _call(self, method, path, body=None, idempotent=True, content_type=None):
        if not self._token:
            self._login()
        for attempt in range(2):
            headers = {"Authorization": f"Bearer {self._token}"}
            if content_type:
                headers["Content-Type"] = content_type
            try:
                answer = self.client.request(method, path, body, headers, idempotent=idempotent)
            except PublishError as error:
                if error.status == 401 and attempt == 0:
                    self._login()  # the token expired
                    continue
                raise
            if not isinstance(answer, dict):
                raise PublishError(f"{SERVICE} sent an unexpected answer to {method} {path.split('?')[0]}")
            return answer
        raise PublishError(f"{SERVICE} refused the login (401)", 401)

    def _search(self, entity, filters, fields):
        """Every record of ``entity`` matching ``filters``, page by page."""
        found = []
        for page in range(1, MAX_PAGES + 1):
            answer = self._call("POST", f"/api/v1/entity/{entity}/_search?page[size]={PAGE_SIZE}&page[number]={page}",
                                {"filters": filters, "fields": fields}, content_type=_SEARCH_TYPE)
            data = answer.get("data")
            if not isinstance(data, list):
                raise PublishError(f"{SERVICE} sent a list without data")
            found += [d for d in data if isinstance(d, dict)]
            links = answer.get("links") if isinstance(answer.get("links"), dict) else {}
            if not links.get("next") or len(data) < PAGE_SIZE:
                return found
        raise PublishError(f"{SERVICE}: more than {MAX_PAGES} pages of {entity}")

    def _create(self, entity, data):
        answer = self._call("POST", f"/api/v1/entity/{entity}", data, idempotent=False)
        record = answer.get("data")
        if not isinstance(record, dict) or "id" not in record:
            raise PublishError(f"{SERVICE} did not say which {entity[:-1]} it made")
        return record

    @staticmethod
    def _ref(kind, record):
        return {"type": kind, "id": record["id"]} if record else None

    # -- what the publisher asks

    def projects(self):
        """[(id, name)] of the projects the script sees."""
        projects = self._search("projects", [], ["name"])
        return [(p["id"], str((p.get("attributes") or {}).get("name") or p["id"])) for p in projects]

    def find_shot(self, project, code):
        found = self._search("shots", [["project", "is", {"type": "Project", "id": int(project)}],
                                       ["code", "is", code]], ["code"])
        return found[0] if found else None

    def create_shot(self, project, code):
        return self._create("shots", {"code": code, "project": {"type": "Project", "id": int(project)}})

    def find_version(self, project, shot, take):
        filters = [["project", "is", {"type": "Project", "id": int(project)}], ["code", "is", take.name],
                   ["entity", "is", self._ref("Shot", shot)]]
        found = self._search("versions", filters, ["code"])
        return found[0] if found else None

    def create_version(self, project, shot, take):
        data = {"code": take.name, "project": {"type": "Project", "id": int(project)},
                "description": take.summary_text()}
        if shot:
            data["entity"] = self._ref("Shot", shot)
        return self._create("versions", data)

    @staticmethod
    def _note_subject(take_name, mark):
        timecode, name = mark
        return f"{take_name} {timecode} {name}".strip()

    def find_note(self, project, version, take, mark):
        subject = self._note_subject(take.name, mark)
        found = self._search("notes", [["project", "is", {"type": "Project", "id": int(project)}],
                                       ["note_links", "in", [self._ref("Version", version)]],
                                       ["subject", "is", subject]], ["subject"])
        return found[0] if found else None

    def create_note(self, project, version, take, mark):
        timecode, name = mark
        return self._create("notes", {"project": {"type": "Project", "id": int(project)},
                                      "subject": self._note_subject(take.name, mark),
                                      "content": f"{name or 'Mark'} at {timecode}",
                                      "note_links": [self._ref("Version", version)]})


def gui():
    """Publish > Shotgrid: the takes as Versions of their Shots in a project chosen in a form."""
    _say("shotgrid_publish.gui")
    api = _cmd()
    if api is None:
        return None
    config = dict(api.currentConfig)
    url, script, key = config.get("ShotgunUrl", ""), config.get("ShotgunScript", ""), config.get("ShotgunKey", "")
    job = tracking.PublishJob(api, SERVICE, FORM_ID, lambda: ShotGrid(url, script, key))
    job.start()
    return job
