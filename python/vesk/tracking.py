"""Registering takes in a production's tracking system (ShotGrid, ftrack): what both share.

The takes come from the working file (shot name, description, notes, select, timecodes, info,
marks), which the window saves before a publishing hook runs; the take log's rows fill in when
the file cannot be read. A site is asked for its projects first (a form offers them with the
choice of all takes or the selects), then the takes are published one by one on a worker thread
with a progress dialog: the shot found or made, one version per take unless one is there
already, a note per mark. Nothing is made twice: every creation looks first, and a creation whose
answer was lost looks again before it is tried once more.
"""

import json
import threading

from vesk import forms
from vesk.harvest import is_select, read_takes
from vesk.progress import Progress
from vesk.restclient import PublishError, Unanswered


class TakeRecord:
    def __init__(self, name, shot="", description="", notes="", select="", start="", end="", info="", marks=()):
        self.name = name
        self.shot = shot
        self.description = description
        self.notes = notes
        self.select = select
        self.start = start
        self.end = end
        self.info = info
        self.marks = list(marks)  # [(timecode, name)]

    @property
    def is_select(self):
        return is_select(self.select)

    def summary_text(self):
        """The version's description: what the take log says about the take."""
        lines = []
        if self.description:
            lines.append(self.description)
        if self.notes:
            lines.append(f"Notes: {self.notes}")
        if self.start or self.end:
            lines.append(f"Timecode: {self.start} - {self.end}")
        if self.is_select:
            lines.append(f"Select: {self.select}")
        if self.info:
            lines.append(f"Devices: {self.info}")
        return "\n".join(lines)


def load_takes(api):
    """[TakeRecord] in the log's order."""
    rows = read_takes(api)
    stored = {}
    path = api.getCurrentFile()
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for take in document.get("takes", []) if isinstance(document, dict) else []:
            if isinstance(take, dict) and take.get("takeName"):
                stored[str(take["takeName"])] = take
    except (OSError, ValueError, TypeError):
        pass
    records = []
    for row in rows:
        name = row["take"]
        take = stored.get(name, {})
        marks = []
        for mark in take.get("marks", []) if isinstance(take.get("marks"), list) else []:
            if isinstance(mark, dict):
                marks.append((str(mark.get("timecode", "")), str(mark.get("name", ""))))
        records.append(TakeRecord(name, str(take.get("shotName", "") or ""), row.get("description", ""),
                                  row.get("note", ""), row.get("select", ""), row.get("start", ""),
                                  row.get("end", ""), row.get("info", ""), marks))
    return records


def find_or_create(find, create):
    """(entity, made): what ``find`` returns, else what ``create`` makes. A creation whose answer
    was lost is looked for before it is sent again, at most twice in all."""
    found = find()
    if found:
        return found, False
    for _ in range(2):
        try:
            return create(), True
        except Unanswered:
            found = find()
            if found:
                return found, True
    raise PublishError("no answer to the creation after two attempts, and nothing was made")


class Result:
    def __init__(self):
        self.created = []
        self.already = []
        self.failed = []  # (take, reason)
        self.stopped = ""

    def summary(self, service):
        text = (f"{service}: {len(self.created)} created, {len(self.already)} already there, "
                f"{len(self.failed)} failed")
        if self.stopped:
            text += f" ({self.stopped})"
        lines = [text + "."] + [f"  {take}: {reason}" for take, reason in self.failed]
        return "\n".join(lines)


def publish(site, project, takes, cancel=None, progress=None):
    """Publishes ``takes`` into ``project`` through ``site`` (a ShotGrid or ftrack client); a
    Result. A take's failure is reported and the next one goes on; a refused login ends all."""
    result = Result()
    shots = {}
    for index, take in enumerate(takes):
        if cancel is not None and cancel.is_set():
            result.stopped = "cancelled"
            break
        if progress is not None:
            progress(index / max(1, len(takes)), f"{take.name} ({index + 1} of {len(takes)})")
        try:
            shot = None
            if take.shot:
                if take.shot not in shots:
                    shots[take.shot] = find_or_create(lambda: site.find_shot(project, take.shot),
                                                      lambda: site.create_shot(project, take.shot))[0]
                shot = shots[take.shot]
            version, made = find_or_create(lambda: site.find_version(project, shot, take),
                                           lambda: site.create_version(project, shot, take))
            for mark in take.marks:
                find_or_create(lambda: site.find_note(project, version, take, mark),
                               lambda: site.create_note(project, version, take, mark))
            (result.created if made else result.already).append(take.name)
        except PublishError as error:
            result.failed.append((take.name, str(error)))
            if error.status == 401:
                result.stopped = "the login was refused"
                break
    if progress is not None:
        progress(1.0, "")
    return result


class PublishJob:
    """The menu action: projects asked for on a worker thread, a form, then the publishing."""

    def __init__(self, api, service, form_id, make_site):
        self.api = api
        self.service = service
        self.form_id = form_id
        self.make_site = make_site
        self.takes = load_takes(api)

    def start(self):
        if not self.takes:
            print(f"{self.service}: the take log is empty.")
            return False
        threading.Thread(target=self._projects, name="vesk-publish", daemon=True).start()
        return True

    def _projects(self):
        try:
            self.site = self.make_site()
            projects = self.site.projects()
        except PublishError as error:
            print(f"{self.service}: {error}")
            forms.show(self.form_id + ".error", self.service, [], lambda *a: None, f"{error}")
            return
        except Exception as error:  # a worker must end with a message, whatever happened
            print(f"{self.service}: stopped: {type(error).__name__}")
            return
        if not projects:
            print(f"{self.service}: no project is visible to this login.")
            return
        selects = sum(1 for t in self.takes if t.is_select)
        fields = [
            {"name": "project", "label": "Project", "type": "choice",
             "choices": [[str(pid), name] for pid, name in projects]},
            {"name": "takes", "label": "Takes", "type": "choice",
             "choices": [["all", f"All takes ({len(self.takes)})"], ["selects", f"Selects ({selects})"]]},
        ]
        text = (f"Register the takes in {self.service}: a version per take under its shot (made when "
                "missing), a note per mark. Takes already there are left as they are.")
        forms.show(self.form_id, f"Publish to {self.service}", fields, self._answered, text)

    def _answered(self, accepted, values):
        if not accepted:
            return
        takes = [t for t in self.takes if t.is_select] if values.get("takes") == "selects" else self.takes
        project = values.get("project", "")
        threading.Thread(target=self._publish, args=(project, takes), name="vesk-publish", daemon=True).start()

    def _publish(self, project, takes):
        progress = Progress(self.form_id, f"Publish to {self.service}")
        self.site.client.cancel = progress.cancel
        try:
            result = publish(self.site, project, takes, progress.cancel, lambda f, t: progress.update(f, t))
            text = result.summary(self.service)
        except Exception as error:
            text = f"{self.service}: stopped: {error if isinstance(error, PublishError) else type(error).__name__}"
        print(text)
        progress.finish(text)
