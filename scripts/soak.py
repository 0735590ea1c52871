"""A compressed stage day: the real program, its package, a simulated device and one device of
each real kind against loopback peers, LTC on the audio input, and N record/stop cycles.

Run by scripts/soak.sh (which gives it a virtual display, a private home and a private
PulseAudio server whose "LtcIn" source is fed through $VESK_LTC_FIFO). This process:

  - starts the peers (capture trigger, OSC, HyperDeck, OBS) and feeds 25 fps LTC into the
    audio input in real time;
  - writes the settings (audio input "LtcIn", timecode A from its first channel) and a working
    file naming one simulated device, starts the program on them and runs the driver below in
    its Script Editor (the Run button, pressed with xdotool);
  - the driver, inside the program, adds the four real devices and runs the cycles through the
    Python API: shot changes, Record, a mark, the audio take, Stop; notes and selects on the take
    just recorded and now and then on one recorded earlier (cmd.setTakeNotes/setTakeSelect, the
    path of the take list's own cells);
  - every 100 cycles it reports the program's resident memory, open descriptors, threads, the
    working file's size and takes, the C library's heap (allocated, and free but held) and the
    interpreter's allocated blocks;
  - at the end it closes the program and fails on memory growth above 5 % after the warm-up
    (200 cycles, or half a shorter run), any growth of descriptors or threads, a lost, duplicated
    or misnumbered take, a take whose notes or select are not as last written, a device left in
    a state other than ONLINE, or an audio take missing or not matching its take (name, shot,
    take number).

    soak.py --program build/app/VeskCapture --cycles 2000 [--keep DIR]
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python", "devices"))
import peers  # noqa: E402

SAMPLE_RATE = 48000
FPS = 25
REPORT_EVERY = 100
MEMORY_GROWTH = 0.05


# ---- LTC --------------------------------------------------------------------------------------

def ltc_bits(hours, minutes, seconds, frames):
    """The 80 bits of one SMPTE LTC frame at 25 fps, least significant first in each field."""
    bits = [0] * 80

    def put(start, value, count):
        for i in range(count):
            bits[start + i] = (value >> i) & 1

    put(0, frames % 10, 4)
    put(8, frames // 10, 2)
    put(16, seconds % 10, 4)
    put(24, seconds // 10, 3)
    put(32, minutes % 10, 4)
    put(40, minutes // 10, 3)
    put(48, hours % 10, 4)
    put(56, hours // 10, 2)
    bits[64:80] = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1]
    # The polarity correction bit (59 at 25 fps) makes the count of ones even.
    if sum(bits) % 2:
        bits[59] = 1
    return bits


class LtcFeeder:
    """Writes LTC (channel 1) and silence (channel 2) as s16le stereo into the PulseAudio pipe
    source, at the rate it plays: never more than 0.3 s ahead of the clock."""

    def __init__(self, fifo, start_hour=10):
        self.fifo = fifo
        self.frame = start_hour * 3600 * FPS
        self.level = 1
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _frame_samples(self):
        f = self.frame % (24 * 3600 * FPS)
        self.frame += 1
        hours, rest = divmod(f, 3600 * FPS)
        minutes, rest = divmod(rest, 60 * FPS)
        seconds, frames = divmod(rest, FPS)
        per_bit = SAMPLE_RATE // FPS // 80  # 24 samples
        half = per_bit // 2
        amplitude = 16000
        out = bytearray()
        for bit in ltc_bits(hours, minutes, seconds, frames):
            self.level = -self.level  # a transition at every bit's start
            first = struct.pack("<hh", self.level * amplitude, 0) * half
            if bit:
                self.level = -self.level  # and one in the middle of a one
            second = struct.pack("<hh", self.level * amplitude, 0) * half
            out += first + second
        return bytes(out)

    def _run(self):
        fd = os.open(self.fifo, os.O_WRONLY)
        try:
            started = time.monotonic()
            written = 0.0
            while not self.stopped.is_set():
                ahead = written - (time.monotonic() - started)
                if ahead > 0.3:
                    time.sleep(min(ahead - 0.2, 0.1))
                    continue
                chunk = b"".join(self._frame_samples() for _ in range(5))
                os.write(fd, chunk)
                written += 5 / FPS
        except OSError:
            pass
        finally:
            os.close(fd)

    def stop(self):
        self.stopped.set()


# ---- The driver, run inside the program --------------------------------------------------------

DRIVER = r'''
import ctypes, json, os, sys, threading, time, traceback
from VeskApp import cmd
import vesk
from vesk.devices import simulated

CONFIG = json.load(open(%(config)r, encoding="utf-8"))


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _heap():
    # The C library's own count over all its arenas: what is allocated, and what is free but
    # still held (resident memory that grows while the allocated part does not is fragmentation).
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (AttributeError, OSError):
        return {}
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    # The interpreter's small objects live in arenas of its own, outside the C library's count.
    return {"heap_used_kb": (info.uordblks + info.hblkhd) // 1024, "heap_free_kb": info.fordblks // 1024,
            "python_blocks": sys.getallocatedblocks()}


def _say(event, **values):
    values["event"] = event
    values["at"] = time.time()
    with open(CONFIG["events"], "a", encoding="utf-8") as f:
        f.write(json.dumps(values) + "\n")


def _states():
    out = {}
    with simulated._lock:
        for d in simulated._devices:
            out[d.name] = d.status
    for d in vesk._manager.real_devices():
        out[d.name] = d.status
    return out


def _wait_all(state, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        states = _states()
        if states and all(s == state for s in states.values()):
            return states
        time.sleep(0.02)
    return _states()


def _wait_go(cycle):
    # The soak's process samples the program between cycles: it says when to go on.
    path = CONFIG["go"]
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="utf-8") as f:
                if int(f.read() or 0) >= cycle:
                    return True
        except (OSError, ValueError):
            pass
        time.sleep(0.05)
    return False


SELECTS = ["A", "B", "NG", "--"]
EDIT = {"notes": cmd.setTakeNotes, "select": cmd.setTakeSelect}


def _drive():
    try:
        p = CONFIG["ports"]
        m = vesk._manager
        m.create("capture-xml", {"name": "Capture", "address": "127.0.0.1", "port": p["xml"],
                                 "broadcast": False, "listen_port": 0})
        m.create("osc", {"name": "OSC", "host": "127.0.0.1", "port": p["osc"], "replies": True})
        m.create("hyperdeck", {"name": "Deck", "host": "127.0.0.1", "port": p["hyperdeck"]})
        m.create("obs", {"name": "OBS", "host": "127.0.0.1", "port": p["obs"], "password": "pw"})
        states = _wait_all("ONLINE", 30)
        _say("devices", states=states)
        shots = CONFIG["shots"]
        for cycle in range(1, CONFIG["cycles"] + 1):
            if (cycle - 1) %% CONFIG["takes_per_shot"] == 0:
                cmd.setShot(shots[((cycle - 1) // CONFIG["takes_per_shot"]) %% len(shots)])
            cmd.record()
            recording = _wait_all("RECORDING", 10)
            names = cmd.takes()
            take = names[-1] if names else ""
            row = len(names) - 1
            cmd.startAudioRecording("soak", take)
            cmd.createMark("mark %%d" %% cycle)
            time.sleep(CONFIG["take_seconds"])
            cmd.stop()
            after = _wait_all("ONLINE", 10)
            # The operator's notes and selects, as the list's cells take them: the take just
            # recorded, and now and then one recorded earlier (a later thought).
            edits = [(row, "notes", "soak note %%d" %% cycle)]
            if cycle %% 3 == 0:
                edits.append((row, "select", SELECTS[(cycle // 3) %% len(SELECTS)]))
            if cycle %% 10 == 0 and row >= 5:
                edits.append((row - 5, "notes", "soak note %%d, again at %%d" %% (cycle - 5, cycle)))
                edits.append((row - 5, "select", "--"))
            for edit_row, field, value in edits:
                EDIT[field](edit_row, value)
            report = cycle %% CONFIG["report_every"] == 0 or cycle == CONFIG["cycles"]
            _say("cycle", cycle=cycle, take=take, row=row, recording=recording, after=after, edits=edits,
                 **(_heap() if report else {}))
            if report:
                cmd.save()
                if not _wait_go(cycle):
                    _say("error", text="no go from the soak after cycle %%d" %% cycle)
                    return
        cmd.save()
        _say("done", takes=list(cmd.takes()), states=_states())
    except Exception:
        _say("error", text=traceback.format_exc())


threading.Thread(target=_drive, daemon=True).start()
'''


# ---- Watching the program ------------------------------------------------------------------------

def sample(pid, times=5, gap=0.2):
    """Resident memory now; descriptors and threads as the fewest of a few looks: a save in
    flight holds a file open for a moment, and a worker thread may be running, which is no
    growth."""
    fds, threads = [], []
    for i in range(times):
        if i:
            time.sleep(gap)
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            status = f.read()
        threads.append(int(re.search(r"Threads:\s+(\d+)", status).group(1)))
        fds.append(len(os.listdir(f"/proc/{pid}/fd")))
    rss = int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))
    return {"rss_kb": rss, "threads": min(threads), "fds": min(fds)}


def read_events(path, seen):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    out = [json.loads(line) for line in lines[seen:] if line.strip()]
    return out


def bw64_chunks(path):
    """The chunks of a RIFF/RF64/BW64 file: {id: bytes} (data's size only)."""
    chunks = {}
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[:4] not in (b"RIFF", b"RF64", b"BW64") or head[8:12] != b"WAVE":
            return None
        sizes64 = {}
        while True:
            header = f.read(8)
            if len(header) < 8:
                break
            cid, size = header[:4].decode("latin-1"), struct.unpack("<I", header[4:])[0]
            if cid == "ds64":
                body = f.read(size)
                sizes64["data"] = struct.unpack("<Q", body[8:16])[0]
                chunks[cid] = body
            elif cid == "data":
                if size == 0xFFFFFFFF:
                    size = sizes64.get("data", 0)
                chunks[cid] = size
                f.seek(size + (size & 1), 1)
            else:
                chunks[cid] = f.read(size)
                if size & 1:
                    f.read(1)
    return chunks


def ixml_field(xml, name):
    match = re.search(rf"<{name}>([^<]*)</{name}>", xml)
    return match.group(1) if match else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cycles", type=int, default=2000)
    parser.add_argument("--take-seconds", type=float, default=0.3)
    parser.add_argument("--keep", help="keep the day's folder here")
    args = parser.parse_args()
    fifo = os.environ.get("VESK_LTC_FIFO")
    if not fifo:
        sys.exit("soak: run through scripts/soak.sh (it starts the PulseAudio server)")
    warmup = min(200, args.cycles // 2)

    root = tempfile.mkdtemp(prefix="vesk-soak.")
    settings_dir = os.path.join(root, "settings")
    stage = os.path.join(root, "stage")
    os.makedirs(settings_dir)
    os.makedirs(stage)
    events = os.path.join(root, "events.jsonl")
    go = os.path.join(root, "go")
    working_file = os.path.join(stage, "soak day.veskcap")

    xml, osc, deck, obs = peers.CaptureXmlPeer(), peers.OscPeer(), peers.HyperDeckPeer(), peers.ObsPeer("pw")
    feeder = LtcFeeder(fifo)
    config = {
        "ports": {"xml": xml.port, "osc": osc.port, "hyperdeck": deck.port, "obs": obs.port},
        "cycles": args.cycles, "take_seconds": args.take_seconds, "report_every": REPORT_EVERY,
        "shots": ["Walk", "Run", "Jump", "Fall"], "takes_per_shot": 7, "events": events, "go": go,
    }
    with open(os.path.join(root, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f)
    with open(os.path.join(root, "driver.py"), "w", encoding="utf-8") as f:
        f.write(DRIVER % {"config": os.path.join(root, "config.json")})
    with open(working_file, "w", encoding="utf-8") as f:
        json.dump({"version": 1.55, "takes": [],
                   "devices": [{"deviceId": 1, "name": "Simulated", "enabled": True, "simulated": True}]}, f)
    driver_path = os.path.join(root, "driver.py")
    with open(os.path.join(settings_dir, "VeskCapture.conf"), "w", encoding="utf-8") as f:
        f.write("[General]\n"
                "crashreporting=false\n"
                "ActionScriptEditor=true\n"
                f"DataDir={stage}\n"
                "AudioDeviceName=LtcIn\nAudioChannels=2\nAudioSampleRate=48000\nAudioSampleSize=16\n"
                "TimecodeAEnable=true\nTimecodeAudioSource=Audio Channel 1\nTimecodeBEnable=false\n"
                f"script=\"exec(open('{driver_path}').read())\"\n")

    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    log = open(os.path.join(root, "program.log"), "w", encoding="utf-8")
    # VESK_SOAK_WRAPPER: a command the program runs under, to look into it (e.g. "heaptrack -o
    # /tmp/soak"); the figures are then those of the wrapper's process.
    wrapper = os.environ.get("VESK_SOAK_WRAPPER", "").split()
    program = subprocess.Popen(wrapper + [args.program, "--settings-dir", settings_dir, "-geometry", "1280x800+0+0",
                                          working_file],
                               stdout=log, stderr=subprocess.STDOUT, env=env)
    failures = []
    reports = []

    def fail(text):
        failures.append(text)
        print("soak: FAILED: " + text, flush=True)

    try:
        # The window, then the package's hook reading the devices, then the Run button.
        window = ""
        for _ in range(150):
            window = subprocess.run(["xdotool", "search", "--name", "^VeskCapture"], capture_output=True,
                                    text=True).stdout.strip()
            if window:
                break
            time.sleep(0.2)
        if not window:
            raise RuntimeError("no window")
        log_file = os.path.splitext(working_file)[0] + ".log"
        for _ in range(300):
            if os.path.exists(log_file) and "load_data(" in open(log_file, encoding="utf-8", errors="replace").read():
                break
            time.sleep(0.2)
        time.sleep(1)
        subprocess.run(["xdotool", "mousemove", "19", "760", "click", "1"], check=True)

        seen = 0
        cycles = {}
        done = None
        started = time.monotonic()
        # Bounded: a cycle takes well under 5 s even on a loaded machine.
        deadline = started + 60 + args.cycles * 5
        while time.monotonic() < deadline and program.poll() is None:
            fresh = read_events(events, seen)
            seen += len(fresh)
            for event in fresh:
                kind = event["event"]
                if kind == "error":
                    raise RuntimeError("the driver: " + event["text"])
                if kind == "devices":
                    print(f"soak: devices {event['states']}", flush=True)
                if kind == "cycle":
                    cycles[event["cycle"]] = event
                    c = event["cycle"]
                    if c % REPORT_EVERY == 0 or c == args.cycles:
                        time.sleep(1.0)  # let the stop settle before measuring
                        report = sample(program.pid)
                        report["cycle"] = c
                        report.update({k: event[k] for k in ("heap_used_kb", "heap_free_kb", "python_blocks")
                                       if k in event})
                        try:
                            with open(working_file, encoding="utf-8") as f:
                                document = json.load(f)
                            report["file_bytes"] = os.path.getsize(working_file)
                            report["file_takes"] = len(document.get("takes", []))
                        except (OSError, ValueError) as error:
                            report["file_error"] = str(error)
                        reports.append(report)
                        print("soak: cycle {cycle:5d}  rss {rss_kb:7d} kB  fds {fds:4d}  threads {threads:3d}  "
                              "file {file_bytes:9d} bytes, {file_takes:5d} takes  heap {heap_used_kb} kB used, "
                              "{heap_free_kb} kB free, Python {python_blocks} blocks".format(
                                  **{"file_bytes": -1, "file_takes": -1, "heap_used_kb": "?", "heap_free_kb": "?",
                                     "python_blocks": "?", **report}), flush=True)
                        with open(go, "w", encoding="utf-8") as f:
                            f.write(str(c))
                if kind == "done":
                    done = event
            if done:
                break
            time.sleep(0.1)
        if done is None:
            raise RuntimeError(f"the cycles did not finish ({len(cycles)} of {args.cycles}, program "
                               f"{'running' if program.poll() is None else 'ended'})")
        elapsed = time.monotonic() - started

        # ---- Resources after the warm-up --------------------------------------------------
        base = next((r for r in reports if r["cycle"] >= warmup), None)
        last = reports[-1]
        if base is not None and base is not last:
            growth = (last["rss_kb"] - base["rss_kb"]) / base["rss_kb"]
            print(f"soak: memory {base['rss_kb']} kB at cycle {base['cycle']} -> {last['rss_kb']} kB at "
                  f"{last['cycle']} ({growth:+.1%})", flush=True)
            if growth > MEMORY_GROWTH:
                fail(f"resident memory grew {growth:.1%} after cycle {base['cycle']}")
            for key in ("fds", "threads"):
                if last[key] > base[key]:
                    fail(f"{key} grew from {base[key]} at cycle {base['cycle']} to {last[key]}")

        # ---- Devices ------------------------------------------------------------------------
        stuck = {name: state for name, state in done["states"].items() if state != "ONLINE"}
        if stuck:
            fail(f"devices not ONLINE at the end: {stuck}")
        bad_cycles = [c for c, e in cycles.items()
                      if any(s != "RECORDING" for s in e["recording"].values())
                      or any(s != "ONLINE" for s in e["after"].values())]
        if bad_cycles:
            fail(f"{len(bad_cycles)} cycles where a device did not record or come back: "
                 f"{bad_cycles[:5]} ({cycles[bad_cycles[0]]})")

        # ---- Takes --------------------------------------------------------------------------
        with open(working_file, encoding="utf-8") as f:
            takes = json.load(f)["takes"]
        names = [t["takeName"] for t in takes]
        if len(takes) != args.cycles:
            fail(f"{len(takes)} takes in the working file after {args.cycles} cycles")
        if len(set(names)) != len(names):
            fail("duplicated take names: " + ", ".join(sorted({n for n in names if names.count(n) > 1})[:5]))
        if names != done["takes"]:
            fail("the working file's takes are not the program's takes")
        expected_numbers = {}
        for index, take in enumerate(takes):
            shot = config["shots"][(index // config["takes_per_shot"]) % len(config["shots"])]
            expected_numbers[shot] = expected_numbers.get(shot, 0) + 1
            if take["shotName"] != shot or take["take"] != expected_numbers[shot]:
                fail(f"take {index + 1} is {take['shotName']} #{take['takeNumber']}, expected {shot} "
                     f"#{expected_numbers[shot]}")
                break
            if take["takeName"] != cycles.get(index + 1, {}).get("take"):
                fail(f"take {index + 1} is {take['takeName']}, the driver recorded "
                     f"{cycles.get(index + 1, {}).get('take')}")
                break
            if not any(mark.get("name") == f"mark {index + 1}" for mark in take.get("marks", [])):
                fail(f"take {take['takeName']} lost its mark")
                break

        # ---- Notes and selects: every take's as last written -----------------------------
        written = {}
        for c in sorted(cycles):
            for row, field, value in cycles[c]["edits"]:
                written[(row, field)] = value
        wrong = []
        for index, take in enumerate(takes):
            for field in ("notes", "select"):
                expected = written.get((index, field), "")
                held = take.get(field, "")
                # An untouched select is empty; "--" (none) may be held as it was chosen.
                if field == "select" and expected in ("", "--") and held in ("", "--"):
                    continue
                if held != expected:
                    wrong.append((take["takeName"], field, held, expected))
        if wrong:
            fail(f"{len(wrong)} notes or selects not as written (take, field, held, written): {wrong[:5]}")
        edited = sum(len(e["edits"]) for e in cycles.values())

        # ---- Audio takes --------------------------------------------------------------------
        audio_dir = os.path.join(stage, "soak")
        missing, mismatched = [], []
        for take in takes:
            path = os.path.join(audio_dir, take["takeName"] + ".wav")
            chunks = bw64_chunks(path) if os.path.exists(path) else None
            if not chunks or not chunks.get("data"):
                missing.append(take["takeName"])
                continue
            ixml = chunks.get("iXML", b"").decode("utf-8", errors="replace")
            if ixml_field(ixml, "SCENE") != take["shotName"] or ixml_field(ixml, "TAKE") != str(take["take"]):
                mismatched.append((take["takeName"], ixml_field(ixml, "SCENE"), ixml_field(ixml, "TAKE")))
        extra = sorted(set(os.path.splitext(n)[0] for n in os.listdir(audio_dir)) - set(names)) \
            if os.path.isdir(audio_dir) else []
        if missing:
            fail(f"{len(missing)} takes without an audio take: {missing[:5]}")
        if mismatched:
            fail(f"{len(mismatched)} audio takes not matching their take: {mismatched[:5]}")
        if extra:
            fail(f"audio takes of no take: {extra[:5]}")
        timecoded = sum(1 for t in takes if t.get("start"))
        if timecoded != len(takes):
            fail(f"{len(takes) - timecoded} takes without timecode A from the LTC input")
        print(f"soak: {args.cycles} cycles in {elapsed:.0f} s, {len(takes)} takes, "
              f"{len(takes) - len(missing)} audio takes, {edited} notes and selects written", flush=True)
    except Exception as error:  # noqa: BLE001 - any error ends the soak as a failure
        fail(str(error))
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on SIGTERM")
                program.kill()
                program.wait()
        log.close()
        feeder.stop()
        for peer in (xml, osc, deck, obs):
            peer.close()
        if failures:
            with open(os.path.join(root, "program.log"), encoding="utf-8", errors="replace") as f:
                print("soak: the program's output, last lines:\n" + "".join(f.readlines()[-40:]), flush=True)
        if args.keep:
            shutil.copytree(root, args.keep, dirs_exist_ok=True)
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("soak: passed", flush=True)


if __name__ == "__main__":
    main()
