"""The tests' loopback stand-ins for the tracking sites and a recorder's FTP service, on
127.0.0.1, for driving the publishing dialogs by hand or from scripts/screenshot-publishing.sh:
a ShotGrid site and an ftrack site (projects "Feature - Motion" and "Commercial"), and an FTP
service serving FOLDER. Writes their addresses and credentials as shell assignments to OUT, then
serves until it is ended (SIGTERM) or SECONDS pass, and prints what each site holds.

    /usr/bin/python3 scripts/publishing-peers.py OUT FOLDER [SECONDS]
"""

import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "python", "publish"))

from mediapeers import FtpPeer  # noqa: E402
from trackingpeers import FtrackPeer, ShotGridPeer  # noqa: E402

PROJECTS = ["Feature - Motion", "Commercial"]


def main():
    out, folder = sys.argv[1], sys.argv[2]
    # Ended by its pid: say what the sites hold on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 3600.0
    shotgrid = ShotGridPeer(projects=PROJECTS)
    ftrack = FtrackPeer(projects=PROJECTS)
    ftp = FtpPeer(folder)
    with open(out + ".tmp", "w") as f:
        f.write(f"SHOTGRID_URL={shotgrid.url}\nSHOTGRID_SCRIPT={shotgrid.SCRIPT}\nSHOTGRID_KEY={shotgrid.KEY}\n"
                f"FTRACK_URL={ftrack.url}\nFTRACK_USER={ftrack.USER}\nFTRACK_KEY={ftrack.KEY}\n"
                f"FTP_PORT={ftp.port}\nFTP_USER={ftp.USER}\nFTP_PASSWORD={ftp.PASSWORD}\n")
    os.replace(out + ".tmp", out)
    try:
        time.sleep(limit)
    finally:
        for name, peer in (("ShotGrid", shotgrid), ("ftrack", ftrack)):
            counts = ", ".join(f"{kind} {peer.count(kind)}" for kind in sorted(peer.entities))
            print(f"{name}: {counts}")
        shotgrid.close()
        ftrack.close()
        ftp.close()


if __name__ == "__main__":
    main()
