"""Peers and readers the collection tests use: an FTP service on 127.0.0.1 serving a folder
of clips (as a recorder's media service does), and an ASC MHL reader written from the public
format, independent of the package's own."""

import hashlib
import os
import threading
import unittest
import xml.etree.ElementTree as ET

NS = {"m": "urn:ASC:MHL:v2.0", "d": "urn:ASC:MHL:DIRECTORY:v2.0"}


def require(*modules):
    import importlib
    for module in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            raise unittest.SkipTest(f"python3-{module} is not installed") from None


class FtpPeer:
    """pyftpdlib serving ``folder`` read-only to an anonymous user, and read-write to "deck" with
    the password "secret-pw", on 127.0.0.1 and a free port."""

    USER = "deck"
    PASSWORD = "secret-pw"

    def __init__(self, folder):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer

        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(folder)
        authorizer.add_user(self.USER, self.PASSWORD, folder, perm="elr")

        class Handler(FTPHandler):
            pass

        Handler.authorizer = authorizer
        Handler.passive_ports = None
        Handler.masquerade_address = None
        Handler.log_prefix = ""
        import logging
        quiet = logging.getLogger("pyftpdlib")
        quiet.setLevel(logging.ERROR)
        quiet.propagate = False
        if not quiet.handlers:
            quiet.addHandler(logging.NullHandler())
        self.server = FTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.socket.getsockname()[1]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        try:
            while not self._stop.is_set():
                self.server.serve_forever(timeout=0.05, blocking=False, handle_exit=False)
        finally:
            self.server.close_all()

    def close(self):
        self._stop.set()
        self._thread.join(5)


def read_mhl_folder(root):
    """Checks the ``ascmhl`` folder of ``root`` as a receiving tool would: the chain names every
    manifest with its C4 id, and each file of the newest manifest has the listed size and xxh64
    (and MD5 when listed). Returns the newest manifest's {path: (size, xxh64, source name)}."""
    import xxhash
    folder = os.path.join(root, "ascmhl")
    chain = ET.parse(os.path.join(folder, "ascmhl_chain.xml")).getroot()
    assert chain.tag == "{urn:ASC:MHL:DIRECTORY:v2.0}ascmhldirectory", chain.tag
    newest = None
    numbers = []
    for hashlist in chain.findall("d:hashlist", NS):
        name = hashlist.find("d:path", NS).text
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        expected = hashlist.find("d:c4", NS).text
        assert expected == _c4(data), f"the chain's C4 id of {name} does not match the manifest"
        numbers.append(int(hashlist.get("sequencenr")))
        newest = data
    assert numbers == list(range(1, len(numbers) + 1)), numbers
    document = ET.fromstring(newest)
    assert document.tag == "{urn:ASC:MHL:v2.0}hashlist" and document.get("version") == "2.0"
    assert document.find("m:creatorinfo/m:creationdate", NS) is not None
    assert document.find("m:processinfo/m:process", NS).text in ("transfer", "in-place")
    listed = {}
    for entry in document.findall("m:hashes/m:hash", NS):
        path = entry.find("m:path", NS)
        relative = path.text
        assert not relative.startswith("/") and ".." not in relative.split("/"), relative
        full = os.path.join(root, *relative.split("/"))
        with open(full, "rb") as f:
            data = f.read()
        assert len(data) == int(path.get("size")), f"{relative}: size differs"
        assert path.get("lastmodificationdate"), relative
        xxh = entry.find("m:xxh64", NS).text
        assert xxhash.xxh64(data).hexdigest() == xxh, f"{relative}: xxh64 differs"
        md5 = entry.find("m:md5", NS)
        if md5 is not None:
            assert hashlib.md5(data).hexdigest() == md5.text, f"{relative}: md5 differs"
        source = entry.find("m:metadata/m:source", NS)
        listed[relative] = (len(data), xxh, source.get("name") if source is not None else "")
    return listed


def _c4(data):
    alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
    number = int(hashlib.sha512(data).hexdigest(), 16)
    text = ""
    while number:
        number, digit = divmod(number, 58)
        text = alphabet[digit] + text
    return "c4" + "1" * (88 - len(text)) + text
