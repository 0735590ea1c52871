#!/usr/bin/env bash
# Builds the Debian package from ./build, checks it, installs it on this machine, runs the
# installed program once and removes the package again. scripts/test.sh runs it after the tests.
#   1. scripts/package.sh twice: the two packages must be the same (reproducible).
#   2. tests/packaging/check_package.py: control fields, file list, desktop files, lintian.
#   3. apt-get install ./veskcapture_*.deb (which resolves its dependencies).
#   4. The installed `veskcapture` under xvfb-run with a private home: it opens the working file
#      given on its command line (which names one simulated device), records one take through
#      the Python API (the Script Editor's script, run by its Run button), and is closed with
#      Control+Q. The working file must then hold the take, and the install folder be unchanged.
#   5. apt-get purge: nothing of the package may be left in /usr.
# Steps 3 to 5 need root (or sudo without a password); without either they are skipped, and the
# script says so. Any failure ends it with a non-zero status.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$here/build}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-package.XXXXXX")
installed_by_us=0
SUDO=""

say() { echo "package-test: $*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

cleanup() {
    status=$?
    if [ "$installed_by_us" = 1 ]; then
        say "removing the package after a failure"
        $SUDO apt-get purge -y -o DPkg::Lock::Timeout=600 veskcapture >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

# ---- 1. Build the package, twice ----------------------------------------------------------
deb=$("$here/scripts/package.sh" "$work/first" | tail -1)
say "built $deb"
again=$("$here/scripts/package.sh" "$work/second" | tail -1)
if ! cmp -s "$deb" "$again"; then
    diff <(dpkg-deb --contents "$deb") <(dpkg-deb --contents "$again") >&2 || true
    diff <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums) \
         <(dpkg-deb --ctrl-tarfile "$again" | tar -xO ./md5sums) >&2 || true
    fail "two packages made from the same build differ"
fi
say "reproducible: a second package from the same build is byte for byte the same"

# ---- 2. Check it --------------------------------------------------------------------------
/usr/bin/python3 "$here/tests/packaging/check_package.py" "$deb" || fail "the package's checks failed"

# ---- 3. Install it ------------------------------------------------------------------------
if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        SUDO=sudo
    else
        echo "package-test: SKIPPED installing, running and removing the package:" \
             "this needs root or sudo without a password" >&2
        exit 0
    fi
fi
if dpkg-query -W -f='${Status}' veskcapture 2>/dev/null | grep -q "install ok installed"; then
    fail "veskcapture is already installed on this machine; remove it first (this test would purge it)"
fi

cp "$deb" "$work/"
deb="$work/$(basename "$deb")"
chmod 644 "$deb"
chmod 755 "$work"
# Everything in /usr before, to compare with after the purge.
find /usr -xdev -not -path '*/__pycache__*' 2>/dev/null | sort > "$work/usr-before.txt"

export DEBIAN_FRONTEND=noninteractive
installed_by_us=1
$SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" > "$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "apt-get install $deb"; }
say "installed"
[ "$(command -v veskcapture)" = /usr/bin/veskcapture ] || fail "veskcapture is not on PATH"
version=$(veskcapture --version) || fail "veskcapture --version"
[ "$version" = "VeskCapture $(dpkg-deb --field "$deb" Version)" ] || fail "veskcapture --version said: $version"
find /usr/lib/veskcapture | sort > "$work/app-before.txt"

# ---- 4. Run the installed program ---------------------------------------------------------
root="$work/run"
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/stage" "$root/settings"
chmod 700 "$root/runtime"
working_file="$root/stage/smoke day.veskcap"
cat > "$working_file" <<'JSON'
{"version": 1.55, "takes": [], "devices": [{"deviceId": 1, "name": "Smoke Device", "enabled": true, "simulated": true}]}
JSON
marks="$root/smoke-result.json"
cat > "$root/smoke.py" <<PY
import json
import threading
import time

from VeskApp import cmd
from vesk.devices import simulated


def _states():
    with simulated._lock:
        return {d.name: d.status for d in simulated._devices}


def _smoke():
    cmd.record()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and _states().get("Smoke Device") != "RECORDING":
        time.sleep(0.1)
    recording = _states()
    time.sleep(1)
    cmd.stop()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and _states().get("Smoke Device") != "ONLINE":
        time.sleep(0.1)
    cmd.save()
    with open("$marks.part", "w", encoding="utf-8") as f:
        json.dump({"takes": list(cmd.takes()), "recording": recording, "after": _states()}, f)
    import os
    os.replace("$marks.part", "$marks")


threading.Thread(target=_smoke, daemon=True).start()
PY
# The settings: no crash-report question, the Script Editor shown with the script in it.
cat > "$root/settings/VeskCapture.conf" <<CONF
[General]
crashreporting=false
ActionScriptEditor=true
DataDir=$root/stage
TimecodeAEnable=true
TimecodeAudioSource=PC Clock
script="exec(open('$root/smoke.py').read())"
CONF

cat > "$root/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
# Under xvfb-run: start the installed program, press the Script Editor's Run button, wait for
# the script's result, close the window with Control+Q.
set -u
root=$1; working_file=$2; marks=$3
veskcapture --settings-dir "$root/settings" -geometry 1280x800+0+0 "$working_file" > "$root/program.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    window=$(xdotool search --name "^VeskCapture" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "${window:-}" ] || { echo "no window" >&2; kill "$pid"; exit 1; }
# Started once the package has read the devices of the working file (its log shows the hook).
log="${working_file%.veskcap}.log"
for _ in $(seq 300); do
    grep -q "load_data(" "$log" 2>/dev/null && break
    sleep 0.2
done
sleep 1
import -window root "$root/started.png" 2>/dev/null || true
# The Script Editor's Run button (the dock at the bottom, at this window size).
xdotool mousemove 19 760 click 1
for _ in $(seq 150); do
    [ -f "$marks" ] && break
    sleep 0.2
done
import -window root "$root/recorded.png" 2>/dev/null || true
# Control+Q, typed into the window (a click on the banner gives it the keyboard).
xdotool mousemove 640 60 click 1
sleep 0.5
xdotool key ctrl+q
for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not close on Control+Q" >&2
    kill -TERM "$pid"; wait "$pid"; exit 1
fi
wait "$pid"
DRIVE
chmod +x "$root/drive.sh"

status=0
env -i PATH=/usr/bin:/bin HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" LANG=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-session-bus" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$root/drive.sh" "$root" "$working_file" "$marks" || status=$?
if [ "$status" != 0 ] || [ ! -f "$marks" ]; then
    cat "$root/program.log" >&2 || true
    fail "the installed program's run (status $status, result ${marks##*/} $( [ -f "$marks" ] && echo present || echo missing))"
fi
say "the installed program ran: $(cat "$marks")"
/usr/bin/python3 - "$marks" "$working_file" <<'PY' || fail "the take recorded by the installed program"
import json, sys
marks = json.load(open(sys.argv[1]))
document = json.load(open(sys.argv[2]))
assert marks["recording"].get("Smoke Device") == "RECORDING", marks
assert marks["after"].get("Smoke Device") == "ONLINE", marks
assert len(marks["takes"]) == 1, marks
takes = document.get("takes", [])
assert len(takes) == 1, takes
take = takes[0]
assert take.get("takeName") == marks["takes"][0], take
assert take.get("start") and take.get("end"), take
assert [d.get("name") for d in document.get("devices", [])] == ["Smoke Device"], document.get("devices")
PY
log="${working_file%.veskcap}.log"
grep -q " - command record " "$log" || fail "no record command in $log"
grep -q " - command stop" "$log" || fail "no stop command in $log"
# Nothing written into the install; the user's folders hold what the run made.
find /usr/lib/veskcapture | sort > "$work/app-after.txt"
diff "$work/app-before.txt" "$work/app-after.txt" >&2 || fail "the program wrote into /usr/lib/veskcapture"
[ -d "$root/cache/VeskCapture/python" ] \
    || fail "compiled Python is not in the user's cache folder"
say "one take recorded with a simulated device; nothing written below /usr/lib/veskcapture"

# ---- 5. Remove it -------------------------------------------------------------------------
$SUDO apt-get purge -y -o DPkg::Lock::Timeout=600 veskcapture > "$work/purge.log" 2>&1 \
    || { cat "$work/purge.log" >&2; fail "apt-get purge veskcapture"; }
installed_by_us=0
say "purged"
left=""
for path in /usr/bin/veskcapture /usr/lib/veskcapture /usr/share/doc/veskcapture \
            /usr/share/applications/com.veskcapture.VeskCapture.desktop \
            /usr/share/metainfo/com.veskcapture.VeskCapture.metainfo.xml \
            /usr/share/mime/packages/veskcapture.xml /usr/share/mime/application/x-veskcapture.xml \
            /usr/share/man/man1/veskcapture.1.gz; do
    if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
done
[ -z "$left" ] || fail "left in /usr after the purge:$left"
# Anything else new in /usr that no installed package owns was left behind by this one.
find /usr -xdev -not -path '*/__pycache__*' 2>/dev/null | sort > "$work/usr-after.txt"
stray=""
while IFS= read -r path; do
    dpkg -S "$path" >/dev/null 2>&1 || stray="$stray $path"
done < <(comm -13 "$work/usr-before.txt" "$work/usr-after.txt")
[ -z "$stray" ] || fail "new in /usr after the purge, owned by no package:$stray"
say "nothing left in /usr"
