"""What keeping the take's device record costs the record press.

The press's main-thread work in the package is the command hook: "record" with the take's name
(then "stop"), handed to five devices (capture trigger, OSC, HyperDeck, OBS and a simulated
one) against loopback peers. The presses alternate between the accountant switched on and off,
so both see the same machine; the figure is the thread CPU time of the hook on this thread
(the program's main thread), median over the presses, and the ratio of the two.

    PYTHONPATH=<build>/app/python:<source>/tests/python/devices \\
        /usr/bin/python3 bench/python/bench_accounting.py [presses, default 200]
"""

import statistics
import sys
import time

import VeskApp

import devicetest
import peers


def main():
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    devicetest.require("liblo", "websockets")
    api = VeskApp.VeskPython()
    VeskApp.cmd = api
    import vesk
    import vesk.devicemanager
    import vesk.devices
    from vesk import accounting
    saved = devicetest.short_timeouts()
    vesk._devices = vesk.devices.simulated = vesk.devices.SimulatedDevices()
    manager = vesk.devicemanager.DeviceManager()
    vesk._manager = vesk.devicemanager.manager = manager
    vesk.devices.publisher = manager.publish_all
    running = peers.one_of_every_kind(manager, vesk._devices)
    # The program's record handover is a queued signal; here nobody listens.
    accounting.accountant.after_stop_s = 0.05
    try:
        if not peers.wait_for(lambda: all(d.status == "ONLINE" for d in manager.real_devices()
                                          if d.kind != "capture-xml"), 10):
            print("the peers did not come up", file=sys.stderr)
            return 1
        record = {True: [], False: []}
        stop = {True: [], False: []}
        for i in range(presses * 2):
            on = i % 2 == 0
            accounting.accountant.enabled = on
            vesk.command("takeId", str(i))
            start = time.thread_time()
            vesk.command("record", f"Take_{i:04d}")
            record[on].append((time.thread_time() - start) * 1000)
            time.sleep(0.05)
            start = time.thread_time()
            vesk.command("stop", "")
            stop[on].append((time.thread_time() - start) * 1000)
            time.sleep(0.08)
        print(f"{presses} presses each, five devices; hook CPU time on the main thread, median:")
        for what, times in (("record", record), ("stop", stop)):
            on, off = statistics.median(times[True]), statistics.median(times[False])
            print(f"  {what:6} without accounting {off:.3f} ms, with {on:.3f} ms = {on / off:.3f} x without")
        return 0
    finally:
        accounting.accountant.enabled = True
        manager.shutdown()
        for peer in running:
            peer.close()
        devicetest.restore_timeouts(saved)


if __name__ == "__main__":
    sys.exit(main())
