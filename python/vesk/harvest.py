"""Collect Files and Copy Selects: the day's media gathered next to the take log as verified
copies with an ASC MHL hash list.

Collect Files copies into ``<shoot folder>/media/``, one folder per device, each file named
after its take: the program's own audio takes ("Audio"), the files an OBS device said it saved
(when they are on this computer), the clips of a HyperDeck fetched over its FTP service, and the
files under a capture trigger's database path (when this computer reaches it). Copy Selects
copies the media of the chosen takes into ``<shoot folder>/selects/`` the same way and asks the
window for the selects' CSV and EDL beside them.

The hook runs on the main thread and only reads the take log; finding the media (an FTP listing
may take seconds), the form that lists it and the copy itself run on a worker thread, which
talks to the window through forms and the progress dialog, both of which never wait.
"""

import os
import shutil
import threading
import time

from vesk import forms
from vesk._hooks import cmd as _cmd
from vesk.capturetrigger import CaptureTrigger
from vesk.hyperdeck import HyperDeck
from vesk.obswebsocket import ObsStudio
from vesk.progress import Progress
from vesk.safenames import NameTable, safe_name, split_extension

MEDIA_FOLDER = "media"
SELECTS_FOLDER = "selects"
AUDIO_DEVICE = "Audio"
#: Folders of the shoot folder that hold no takes of their own.
_SKIPPED_FOLDERS = {"wrap", MEDIA_FOLDER, SELECTS_FOLDER, "ascmhl"}
#: How deep below a folder files are looked for, and how many entries at most.
SEARCH_DEPTH = 4
SEARCH_ENTRIES = 50000
#: Longest wait for the window to write the selects' CSV before the EDL is asked for.
EXPORT_WAIT_S = 10.0
#: Rows shown in the form; a longer plan says how many more.
SHOWN_ROWS = 500

_busy = threading.Lock()


def _engine():
    """The copy engine, imported by the worker that uses it: its imports (hashing, the hash
    list's XML) would hold the window's thread for a noticeable time in the menu's hook."""
    from vesk import verifiedcopy
    return verifiedcopy


def is_select(value):
    """Whether a take's Select cell marks it as a select ("--" or nothing: not)."""
    text = (value or "").strip()
    return bool(text) and text != "--"


def shoot_folder(api):
    """The working file's folder, or the data directory for the temporary working file."""
    data = api.getDataDirectory() if api is not None else ""
    current = api.getCurrentFile() if api is not None else ""
    if not current or os.path.basename(current) == "temp.json":
        return data
    return os.path.dirname(os.path.abspath(current))


def read_takes(api):
    """The take log's rows: [{"take", "description", "note", "start", "end", "select", ...}]."""
    rows = []
    for row in range(api.getTakeCount()):
        data = dict(api.getTakeData(row))
        if data.get("take"):
            rows.append(data)
    return rows


def take_matches(take, stem):
    """Whether a file stem belongs to the take: the take's name, or the name followed by a
    separator and more (a recorder's "Take_0001"); "T1" does not claim "T10"."""
    if not take:
        return False
    if stem == take:
        return True
    return stem.startswith(take) and not stem[len(take)].isalnum()


def _walk(top, depth=SEARCH_DEPTH, exclude=()):
    """Files under ``top`` ([(path, name)]), bounded in depth and count, skipping the folders
    the program writes itself and those in ``exclude`` (the collections' own folders, wherever
    they lie below ``top``)."""
    found = []
    top = os.path.abspath(top)
    excluded = {os.path.realpath(e) for e in exclude}
    for folder, folders, files in os.walk(top):
        relative = os.path.relpath(folder, top)
        level = 0 if relative == "." else relative.count(os.sep) + 1
        folders[:] = sorted(f for f in folders if not (level == 0 and f in _SKIPPED_FOLDERS) and not f.startswith(".")
                            and os.path.realpath(os.path.join(folder, f)) not in excluded)
        if level >= depth:
            folders[:] = []
        for name in sorted(files):
            if not name.startswith("."):
                found.append((os.path.join(folder, name), name))
            if len(found) >= SEARCH_ENTRIES:
                return found
    return found


class Plan:
    """What a collection will copy, and what could not be looked at."""

    def __init__(self):
        self.items = []
        self.problems = []
        self._tables = {}

    def add(self, device, take, source, file_name, size):
        folder = safe_name(device, "device")
        stem, extension = split_extension(file_name)
        table = self._tables.setdefault(folder.lower(), NameTable())
        name = table.claim(safe_name(take, "take", extension))
        self.items.append(_engine().Item(source, f"{folder}/{name}", device, take, size=size))

    @property
    def total_bytes(self):
        return sum(item.size or 0 for item in self.items)


def find_media(takes, data_directory, devices, plan=None, exclude=()):
    """A Plan of every device's media of ``takes`` (take names). ``devices`` are
    (kind, name, settings, recorded files) tuples; folders in ``exclude`` are not searched."""
    plan = plan or Plan()
    names = list(dict.fromkeys(takes))
    # The program's own audio takes: "<take>.wav" anywhere below the data directory.
    if data_directory and os.path.isdir(data_directory):
        wanted = set(names)
        newest = {}
        for path, name in _walk(data_directory, exclude=exclude):
            stem, extension = os.path.splitext(name)
            if extension.lower() == ".wav" and stem in wanted:
                modified = os.stat(path).st_mtime
                if stem not in newest or newest[stem][1] < modified:
                    newest[stem] = (path, modified)
        for take in names:
            if take in newest:
                path = newest[take][0]
                plan.add(AUDIO_DEVICE, take, _engine().LocalSource(path), os.path.basename(path), os.path.getsize(path))
    for kind, name, settings, recorded in devices:
        try:
            if kind == ObsStudio.kind:
                _obs_media(plan, name, names, recorded)
            elif kind == HyperDeck.kind:
                _deck_media(plan, name, names, settings)
            elif kind == CaptureTrigger.kind:
                _database_media(plan, name, names, settings, exclude)
        except _engine().SourceError as error:
            plan.problems.append(f"{name}: {error}")
    return plan


def _obs_media(plan, device, takes, recorded):
    for take in takes:
        for path in recorded.get(take, []):
            if os.path.isfile(path):
                plan.add(device, take, _engine().LocalSource(path), os.path.basename(path), os.path.getsize(path))
            else:
                plan.problems.append(f"{device}: {path} of {take} is not on this computer")


def _deck_media(plan, device, takes, settings):
    from vesk.ftpsource import FtpServer, FtpSource
    from vesk.hyperdeck import clip_name
    host = settings.get("host", "")
    if not host:
        plan.problems.append(f"{device}: no address set")
        return
    server = FtpServer(host, settings.get("ftp_port", 21) or 21, settings.get("ftp_user", ""),
                       settings.get("ftp_password", ""))
    listing = server.listing()
    for take in takes:
        clip = clip_name(take)
        for path, size, _ in listing:
            stem, _ = os.path.splitext(path.rsplit("/", 1)[-1])
            if take_matches(clip, stem):
                plan.add(device, take, FtpSource(server, path), path.rsplit("/", 1)[-1], size)


def _database_media(plan, device, takes, settings, exclude=()):
    folder = settings.get("database_path", "")
    if not folder:
        return
    if not os.path.isdir(folder):
        plan.problems.append(f"{device}: {folder} cannot be reached from this computer")
        return
    files = _walk(folder, exclude=exclude)
    for take in takes:
        for path, name in files:
            if take_matches(take, os.path.splitext(name)[0]):
                plan.add(device, take, _engine().LocalSource(path), name, os.path.getsize(path))


def devices_snapshot():
    """(kind, name, settings, recorded files) of every real device, read on the calling thread."""
    from vesk.devicemanager import manager
    snapshot = []
    for device in manager.real_devices():
        snapshot.append((device.kind, device.name, device.settings_copy(), device.recorded_files()))
    return snapshot


def free_space(folder):
    probe = folder
    while probe and not os.path.isdir(probe):
        parent = os.path.dirname(probe)
        if parent == probe:
            break
        probe = parent
    try:
        return shutil.disk_usage(probe).free
    except OSError:
        return None


def plan_form(title, target, plan):
    """The form that lists what will be copied."""
    human_size = _engine().human_size
    rows = [[item.device, item.take, item.relpath, human_size(item.size or 0)] for item in plan.items[:SHOWN_ROWS]]
    if len(plan.items) > SHOWN_ROWS:
        rows.append(["", "", f"... and {len(plan.items) - SHOWN_ROWS} more files", ""])
    free = free_space(target)
    lines = [f"Copy {len(plan.items)} files ({human_size(plan.total_bytes)}) into {target}.",
             "Free space there: " + (human_size(free) if free is not None else "unknown") + "."]
    if free is not None and free < plan.total_bytes:
        lines.append("There is not enough free space for all of it: the copy stops when the disk is full, "
                     "and what was copied is kept.")
    lines.append("Every copy is read back and compared before it counts; files already there and unchanged "
                 "are not copied again.")
    lines += plan.problems
    fields = [{"name": "files", "label": "Files", "type": "table",
               "columns": ["Device", "Take", "Copied to", "Size"], "rows": rows},
              {"name": "md5", "label": "MD5 as well", "type": "bool", "value": False,
               "help": "An MD5 of every file beside its xxHash64, for tools that want MD5."}]
    return {"title": title, "text": "\n".join(lines), "fields": fields}


class Job:
    """One Collect Files or Copy Selects run: find, ask, copy, report."""

    def __init__(self, api, title, form_id, target, take_names, after=None):
        self.api = api
        self.title = title
        self.form_id = form_id
        self.target = target
        self.take_names = take_names
        self.after = after
        self.data_directory = api.getDataDirectory()
        self.devices = devices_snapshot()

    def start(self):
        if not _busy.acquire(blocking=False):
            print(f"{self.title}: a collection is still running; try again when it is done.")
            return False
        print(f"{self.title}: looking for the media of {len(self.take_names)} takes...")
        threading.Thread(target=self._find, name="vesk-collect", daemon=True).start()
        return True

    def _find(self):
        try:
            shoot = os.path.dirname(self.target)
            plan = find_media(self.take_names, self.data_directory, self.devices,
                              exclude=(os.path.join(shoot, MEDIA_FOLDER), os.path.join(shoot, SELECTS_FOLDER)))
        except Exception as error:  # a plug-in thread must end with a message, whatever happened
            _busy.release()
            self._tell(f"could not look for media: {error}")
            return
        for problem in plan.problems:
            print(f"{self.title}: {problem}")
        if not plan.items:
            _busy.release()
            self._tell("no media found for the takes.", plan.problems)
            return
        self.plan = plan
        form = plan_form(self.title, self.target, plan)
        if not forms.show(self.form_id, self.title, form["fields"], self._answered, form["text"]):
            _busy.release()

    def _tell(self, text, details=()):
        """Ends a run that copies nothing: the line in the console, and the same in a dialog, so
        that the menu's action is seen to have done something when the console is hidden."""
        print(f"{self.title}: {text}")
        progress = Progress(self.form_id, self.title)
        if progress.shown:
            progress.finish("\n".join([f"{self.title}: {text}", *details]))

    def _answered(self, accepted, values):
        if not accepted:
            _busy.release()
            print(f"{self.title}: nothing copied.")
            return
        md5 = bool(values.get("md5"))
        threading.Thread(target=self._copy, args=(md5,), name="vesk-copy", daemon=True).start()

    def _copy(self, md5):
        progress = Progress(self.form_id, self.title)
        try:
            engine = _engine()
            collection = engine.Collection(self.target, self.plan.items, md5=md5, comment=self.title)

            def moved(figures):
                fraction = figures.bytes_done / figures.bytes_total if figures.bytes_total else 0.0
                progress.update(fraction, figures.text())

            report = collection.run(progress.cancel, moved)
            lines = [f"{self.title}: {report.summary()}."]
            for outcome in report.outcomes:
                if outcome.state == engine.FAILED:
                    lines.append(f"  {outcome.item.relpath}: {outcome.message}")
            if report.manifest:
                lines.append(f"  Hash list: {report.manifest}")
            print("\n".join(lines))
            if self.after is not None:
                self.after(report)
            progress.finish("\n".join(lines[:12] + (["  ..."] if len(lines) > 12 else [])))
        except Exception as error:
            progress.finish(f"{self.title} stopped: {error}")
            print(f"{self.title} stopped: {error}")
        finally:
            _busy.release()


def _target(api, title, folder):
    """``folder`` of the shoot folder, or None (said in the console) when there is none."""
    shoot = shoot_folder(api)
    if not shoot or not os.path.isdir(shoot):
        print(f"{title}: there is no shoot folder or data directory to copy into ({shoot or 'none set'}); "
              "choose a data directory in the settings.")
        return None
    return os.path.join(os.path.abspath(shoot), folder)


def collect_files():
    api = _cmd()
    if api is None:
        print("Collect Files: only inside the program.")
        return None
    takes = [row["take"] for row in read_takes(api)]
    target = _target(api, "Collect Files", MEDIA_FOLDER)
    if target is None:
        return None
    if not takes:
        print("Collect Files: the take log is empty.")
        return None
    job = Job(api, "Collect Files", "vesk.collect-files", target, takes)
    job.start()
    return job


def choose_selects(rows, selected_in_list):
    """The takes Copy Selects copies: those whose Select is set; when none is, those selected
    in the list."""
    selects = [row["take"] for row in rows if is_select(row.get("select"))]
    if selects:
        return selects, "whose Select is set"
    chosen = set(selected_in_list)
    return [row["take"] for row in rows if row["take"] in chosen], "selected in the list"


def copy_selects():
    api = _cmd()
    if api is None:
        print("Copy Selects: only inside the program.")
        return None
    rows = read_takes(api)
    takes, which = choose_selects(rows, api.selectedTakes())
    if not takes:
        print("Copy Selects: no take has its Select set and none is selected in the list.")
        return None
    target = _target(api, "Copy Selects", SELECTS_FOLDER)
    if target is None:
        return None
    print(f"Copy Selects: {len(takes)} takes {which}.")

    def write_lists(report):
        engine = _engine()
        copied = {o.item.take for o in report.outcomes if o.state in (engine.COPIED, engine.ALREADY)}
        names = [t for t in takes if t in copied] or takes
        os.makedirs(target, exist_ok=True)
        csv_path = os.path.join(target, "selects.csv")
        asked = time.time() - 1
        api.exportTakeList("csv", csv_path, names)
        # The EDL once the CSV is there: the window writes one export at a time.
        deadline = time.monotonic() + EXPORT_WAIT_S
        while time.monotonic() < deadline:
            try:
                if os.stat(csv_path).st_mtime >= asked:
                    break
            except OSError:
                pass
            time.sleep(0.1)
        time.sleep(0.2)
        api.exportTakeList("edl", os.path.join(target, "selects.edl"), names)

    job = Job(api, "Copy Selects", "vesk.copy-selects", target, takes, after=write_lists)
    job.start()
    return job

