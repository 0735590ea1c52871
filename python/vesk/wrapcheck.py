"""The wrap check: do the devices hold what the take log says they recorded?

The program hands over its takes with device records (row, take name, and per device its name,
kind and the clip or file name it reported). On a thread of its own the check asks every device
that can list its recordings (a HyperDeck with ``clips get``; a simulated device for the takes it
recorded while the program ran) and looks for OBS's output files on this computer, then reports
per take and device "found", "missing" or why it could not check, and per device the clips no take
claims ("extra"). It only reads: no device's media is changed.

The result goes back through ``cmd.setWrapCheckResult`` as JSON text.
"""

import json
import os
import threading

from vesk._hooks import cmd as _cmd

#: Seconds a device has to list what it holds.
LIST_TIMEOUT_S = 3.0

FOUND = "found"
MISSING = "missing"


def _expected(entry, take_name):
    clip = entry.get("clip") if isinstance(entry.get("clip"), str) else ""
    return clip or take_name


def check(takes, listings, files_exist=os.path.exists):
    """The check of ``takes`` (the program's list) against ``listings`` ({device name: clip
    names, or None when the device could not say}). Devices of kind "obs" are checked by their
    output file. The result as a dict."""
    claimed = {name: set() for name in listings}
    rows = []
    for take in takes:
        if not isinstance(take, dict):
            continue
        take_name = str(take.get("take") or "")
        results = []
        for entry in take.get("devices") or []:
            if not isinstance(entry, dict):
                continue
            name = str(entry.get("name") or "")
            expected = _expected(entry, take_name)
            if entry.get("kind") == "obs":
                if not expected or not os.path.isabs(expected):
                    result = "not checked: no file name"
                else:
                    result = FOUND if files_exist(expected) else f"{MISSING}: {expected}"
            elif name in listings:
                names = listings[name]
                if names is None:
                    result = "not checked: the device did not answer"
                else:
                    match = [n for n in names if n == expected or n.startswith(expected + ".")]
                    claimed[name].update(match)
                    result = FOUND if match else f"{MISSING}: {expected}"
            else:
                continue  # this kind cannot be asked
            results.append({"name": name, "result": result})
        rows.append({"row": take.get("row"), "take": take_name, "devices": results})
    extra = []
    for name, names in listings.items():
        if names:
            left = [n for n in names if n not in claimed[name]]
            if left:
                extra.append({"device": name, "clips": left})
    return {"takes": rows, "extra": extra,
            "devices": [{"name": n, "listed": None if v is None else len(v)} for n, v in listings.items()]}


def listings(manager, simulated, timeout=LIST_TIMEOUT_S):
    """{device name: what it holds, or None} of every device that can list, asked together."""
    found = dict(simulated.recorded())
    devices = [d for d in manager.real_devices() if d.can_list()]
    answers = {}
    threads = []
    for device in devices:
        def ask(d=device):
            answers[d.name] = d.list_recorded(timeout)
        thread = threading.Thread(target=ask, name="vesk-wrap-check", daemon=True)
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join(timeout + 1.0)
    for device in devices:
        found[device.name] = answers.get(device.name)
    return found


def takes_of(api):
    """The takes with a device record, read from the program (on its main thread: the hook)."""
    takes = []
    for row in range(api.getTakeCount()):
        text = api.getTakeDeviceRecord(row)
        if not text:
            continue
        try:
            record = json.loads(text)
        except ValueError:
            continue
        devices = record.get("devices") if isinstance(record, dict) else None
        if not isinstance(devices, list):
            continue
        name = api.getTakeData(row).get("take", "")
        takes.append({"row": row, "take": name,
                      "devices": [{"name": d.get("name"), "kind": d.get("kind"), "clip": d.get("clip")}
                                  for d in devices if isinstance(d, dict)]})
    return takes


def start(takes_json, manager, simulated, deliver=None):
    """Runs the check on a thread; the result goes to ``deliver`` (by default the program)."""
    try:
        takes = json.loads(takes_json)
    except ValueError:
        takes = []
    if not isinstance(takes, list):
        takes = []

    def run():
        try:
            result = check(takes, listings(manager, simulated))
        except Exception as error:  # a fault of ours: the operator must still get an answer
            result = {"takes": [], "extra": [], "devices": [], "error": str(error)}
        text = json.dumps(result, ensure_ascii=False)
        if deliver is not None:
            deliver(text)
            return
        api = _cmd()
        if api is not None:
            api.setWrapCheckResult(text)

    thread = threading.Thread(target=run, name="vesk-wrap-check", daemon=True)
    thread.start()
    return thread
