"""Files fetched over FTP from a recorder's media service (the HyperDeck decks offer one).

Every connection has a time-out; a listing is bounded in depth and entries. Errors become
:class:`SourceError` texts that name the host and the file, never a password.
"""

import ftplib
import posixpath
import socket

from vesk.verifiedcopy import SourceError

TIMEOUT_S = 10.0
MAX_DEPTH = 3
MAX_ENTRIES = 20000


def _describe(error):
    text = str(error) or type(error).__name__
    return text.splitlines()[0][:200]


class FtpServer:
    """Where the files are: address, port and login (anonymous when no user is given)."""

    def __init__(self, host, port=21, user="", password=""):
        self.host = host
        self.port = int(port)
        self.user = user
        self._password = password

    def __repr__(self):
        return f"FtpServer({self.host!r}, {self.port})"

    def connect(self):
        ftp = ftplib.FTP(timeout=TIMEOUT_S)
        try:
            ftp.connect(self.host, self.port)
            if self.user:
                ftp.login(self.user, self._password)
            else:
                ftp.login()
        except (OSError, EOFError, ValueError, ftplib.Error) as error:
            ftp.close()
            raise SourceError(f"ftp://{self.host}:{self.port}: {_describe(error)}") from None
        return ftp

    def listing(self, top="/"):
        """[(path, size, mtime)] of the files under ``top``."""
        ftp = self.connect()
        found = []
        try:
            self._walk(ftp, top, 0, found)
        except (OSError, EOFError, ValueError, ftplib.Error) as error:
            raise SourceError(f"ftp://{self.host}:{self.port}: listing failed: {_describe(error)}") from None
        finally:
            _quit(ftp)
        return found

    def _walk(self, ftp, folder, depth, found):
        for name, facts in ftp.mlsd(folder, facts=["type", "size", "modify"]):
            if len(found) >= MAX_ENTRIES:
                return
            if name in (".", "..") or "/" in name or any(ord(c) < 32 for c in name):
                continue
            kind = facts.get("type", "")
            path = posixpath.join(folder, name)
            if kind == "dir" and depth < MAX_DEPTH:
                self._walk(ftp, path, depth + 1, found)
            elif kind == "file":
                found.append((path, int(facts.get("size", "0") or 0), _mlsd_time(facts.get("modify", ""))))


def _mlsd_time(text):
    import calendar
    import time
    try:
        return float(calendar.timegm(time.strptime(text[:14], "%Y%m%d%H%M%S")))
    except ValueError:
        return 0.0


def _quit(ftp):
    try:
        ftp.quit()
    except (OSError, EOFError, ValueError, ftplib.Error):
        ftp.close()


class FtpSource:
    """One file of an FtpServer. Size and time come from a fresh MLST-style listing of its
    folder, so a file that changes on the recorder while it is copied is noticed."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.name = posixpath.basename(path)

    def describe(self):
        return f"ftp://{self.server.host}:{self.server.port}{self.path}"

    def stat(self):
        ftp = self.server.connect()
        try:
            for name, facts in ftp.mlsd(posixpath.dirname(self.path) or "/", facts=["type", "size", "modify"]):
                if name == self.name and facts.get("type") == "file":
                    return int(facts.get("size", "0") or 0), _mlsd_time(facts.get("modify", ""))
        except (OSError, EOFError, ValueError, ftplib.Error) as error:
            raise SourceError(f"{self.describe()}: {_describe(error)}") from None
        finally:
            _quit(ftp)
        raise SourceError(f"{self.describe()}: no longer there")

    def chunks(self, size):
        ftp = self.server.connect()
        try:
            try:
                ftp.voidcmd("TYPE I")
                connection = ftp.transfercmd(f"RETR {self.path}")
            except (OSError, EOFError, ValueError, ftplib.Error) as error:
                raise SourceError(f"{self.describe()}: {_describe(error)}") from None
            with connection:
                while True:
                    try:
                        data = connection.recv(min(size, 1 << 20))
                    except (OSError, socket.timeout) as error:
                        raise SourceError(f"{self.describe()}: {_describe(error)}") from None
                    if not data:
                        break
                    yield data
            try:
                ftp.voidresp()
            except (OSError, EOFError, ValueError, ftplib.Error) as error:
                raise SourceError(f"{self.describe()}: transfer not completed: {_describe(error)}") from None
        finally:
            _quit(ftp)
