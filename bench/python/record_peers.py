"""The four peers of the record benchmark, in a process of their own (as real peers are).

Prints one JSON line with the peers' ports, then a line per start a peer receives:
    start <kind> <take name as JSON> <receive time, CLOCK_MONOTONIC ns>
and per datagram on the control port:
    ping <n> <receive time ns>
Ends when its standard input closes.
"""

import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "python", "devices"))
import peers  # noqa: E402

out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def ns(seconds):
    return int(seconds * 1e9)


def watch(kind, peer, starts):
    """Reports each start the peer has logged, with the time it was received."""
    seen = 0
    while True:
        with peer.lock:
            items = list(zip(peer.received[seen:], peer.times[seen:]))
        seen += len(items)
        for item, when in items:
            name = starts(item)
            if name is not None:
                say(f"start {kind} {json.dumps(name)} {ns(when)}")
        time.sleep(0.001)


def main():
    xml, osc, deck, obs = peers.CaptureXmlPeer(), peers.OscPeer(), peers.HyperDeckPeer(), peers.ObsPeer("pw")
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind((peers.LOOPBACK, 0))
    say(json.dumps({"xml": xml.port, "osc": osc.port, "hyperdeck": deck.port, "obs": obs.port,
                    "control": control.getsockname()[1]}))
    watchers = {
        "xml": (xml, lambda i: i[1]["Name"] if i[0] == "CaptureStart" else None),
        "osc": (osc, lambda i: i[1][0] if i[0] == "/record" else None),
        "hyperdeck": (deck, lambda i: i[len("record: name: "):] if i.startswith("record: name: ") else None),
        "obs": (obs, lambda i: obs.file_format if i[0] == "StartRecord" else None),
    }
    for kind, (peer, starts) in watchers.items():
        threading.Thread(target=watch, args=(kind, peer, starts), daemon=True).start()

    def pings():
        while True:
            data, _ = control.recvfrom(100)
            say(f"ping {data.decode()} {time.monotonic_ns()}")
    threading.Thread(target=pings, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
