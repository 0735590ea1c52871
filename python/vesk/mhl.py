"""Media hash lists in the ASC MHL v2 format.

A collection folder keeps its history in an ``ascmhl/`` folder: one manifest per collection,
``NNNN_<folder>_<YYYY-MM-DD_HHMMSS>Z.mhl``, each listing the files of the folder with their
size, modification time and hashes, and ``ascmhl_chain.xml`` naming the manifests in order with
the C4 id of each, so that a manifest changed afterwards is seen. Any tool that reads the public
format can verify the folder.

Paths in a manifest are relative to the collection folder, with "/" between folders. A file
whose name was made safe from a take name carries the original name in its ``metadata``.
"""

import datetime
import hashlib
import os
import re
import socket
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

NAMESPACE = "urn:ASC:MHL:v2.0"
CHAIN_NAMESPACE = "urn:ASC:MHL:DIRECTORY:v2.0"
FOLDER = "ascmhl"
CHAIN_FILE = "ascmhl_chain.xml"
TOOL_NAME = "VeskCapture"

_MANIFEST = re.compile(r"^(\d{4,})_.*\.mhl$")
_C4_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def c4_id(data):
    """The C4 id of ``data``: its SHA-512 in base 58, padded to 88 characters, after "c4"."""
    number = int.from_bytes(hashlib.sha512(data).digest(), "big")
    digits = []
    while number:
        number, remainder = divmod(number, 58)
        digits.append(_C4_ALPHABET[remainder])
    return "c4" + "".join(reversed(digits)).rjust(88, "1")


def timestamp(seconds=None):
    """An xs:dateTime in UTC, whole seconds."""
    moment = datetime.datetime.fromtimestamp(seconds if seconds is not None else datetime.datetime.now().timestamp(),
                                             datetime.timezone.utc)
    return moment.replace(microsecond=0).isoformat()


class Entry:
    """One file of a manifest."""

    def __init__(self, path, size, mtime, hashes, action="original", original=""):
        self.path = path          # relative, "/" separated
        self.size = size
        self.mtime = mtime        # seconds since the epoch
        self.hashes = dict(hashes)  # {"xxh64": hex, "md5": hex}
        self.action = action      # "original", "verified" or "failed"
        self.original = original  # the name the file had at its source, when it differs


def _hash_elements(entry, hashdate, indent):
    lines = []
    for kind in ("md5", "xxh64"):
        value = entry.hashes.get(kind)
        if value:
            lines.append(f'{indent}<{kind} action="{entry.action}" hashdate="{hashdate}">{value}</{kind}>')
    return lines


def manifest_xml(entries, process="transfer", comment="", when=None, ignore=(FOLDER,)):
    """The text of one manifest listing ``entries``."""
    hashdate = timestamp(when)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', f'<hashlist version="2.0" xmlns="{NAMESPACE}">',
             "  <creatorinfo>", f"    <creationdate>{hashdate}</creationdate>",
             f"    <hostname>{escape(socket.gethostname())}</hostname>",
             f'    <tool version="1">{TOOL_NAME}</tool>']
    if comment:
        lines.append(f"    <comment>{escape(_xml_text(comment))}</comment>")
    lines += ["  </creatorinfo>", "  <processinfo>", f"    <process>{process}</process>"]
    content, structure = root_hashes(entries)
    lines += ["    <roothash>", "      <content>", f'        <xxh64 hashdate="{hashdate}">{content}</xxh64>',
              "      </content>", "      <structure>", f'        <xxh64 hashdate="{hashdate}">{structure}</xxh64>',
              "      </structure>", "    </roothash>"]
    lines.append("    <ignore>")
    for pattern in ignore:
        lines.append(f"      <pattern>{escape(pattern)}</pattern>")
    lines += ["    </ignore>", "  </processinfo>", "  <hashes>"]
    for entry in sorted(entries, key=lambda e: e.path):
        lines.append("    <hash>")
        lines.append(f'      <path size="{int(entry.size)}" lastmodificationdate="{timestamp(entry.mtime)}">'
                     f"{escape(_xml_text(entry.path))}</path>")
        lines += _hash_elements(entry, hashdate, "      ")
        if entry.original and entry.original != entry.path:
            lines.append(f"      <metadata><source name={quoteattr(_xml_text(entry.original))}/></metadata>")
        lines.append("    </hash>")
    lines += ["  </hashes>", "</hashlist>", ""]
    return "\n".join(lines)


def _xml_text(text):
    # Characters XML 1.0 cannot hold at all; safe names never have them, originals may.
    return "".join(c if c in "\t\n\r" or ord(c) >= 32 and not 0xD800 <= ord(c) <= 0xDFFF and ord(c) not in (0xFFFE, 0xFFFF)
                   else "\ufffd" for c in str(text))


def root_hashes(entries):
    """(content, structure) hashes of the whole folder: the xxh64 of the files' hashes in path
    order, and of their paths with their hashes."""
    import xxhash
    content = xxhash.xxh64()
    structure = xxhash.xxh64()
    for entry in sorted(entries, key=lambda e: e.path):
        digest = bytes.fromhex(entry.hashes.get("xxh64", ""))
        content.update(digest)
        structure.update(entry.path.encode("utf-8") + b"\0" + digest)
    return content.hexdigest(), structure.hexdigest()


def _atomic_write(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def generations(root):
    """The manifests of ``root``'s ``ascmhl/`` folder: [(number, file name)] in order."""
    folder = os.path.join(root, FOLDER)
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    found = []
    for name in names:
        match = _MANIFEST.match(name)
        if match:
            found.append((int(match.group(1)), name))
    return sorted(found)


def write_generation(root, entries, process="transfer", comment="", when=None):
    """Writes a new manifest of ``entries`` into ``root``/ascmhl and adds it to the chain.
    Returns the manifest's path."""
    folder = os.path.join(root, FOLDER)
    os.makedirs(folder, exist_ok=True)
    existing = generations(root)
    number = existing[-1][0] + 1 if existing else 1
    moment = datetime.datetime.fromtimestamp(when if when is not None else datetime.datetime.now().timestamp(),
                                             datetime.timezone.utc)
    base = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.basename(os.path.normpath(root)))[:60] or "collection"
    name = f"{number:04d}_{base}_{moment:%Y-%m-%d_%H%M%S}Z.mhl"
    data = manifest_xml(entries, process, comment, when).encode("utf-8")
    path = os.path.join(folder, name)
    _atomic_write(path, data)
    _write_chain(root, folder)
    return path


def _write_chain(root, folder):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', f'<ascmhldirectory xmlns="{CHAIN_NAMESPACE}">']
    for number, name in generations(root):
        with open(os.path.join(folder, name), "rb") as f:
            c4 = c4_id(f.read())
        lines += [f'  <hashlist sequencenr="{number}">', f"    <path>{escape(name)}</path>",
                  f"    <c4>{c4}</c4>", "  </hashlist>"]
    lines += ["</ascmhldirectory>", ""]
    _atomic_write(os.path.join(folder, CHAIN_FILE), "\n".join(lines).encode("utf-8"))


def read_manifest(path):
    """{relative path: Entry} of one manifest written by :func:`write_generation`."""
    ns = {"m": NAMESPACE}
    entries = {}
    tree = ET.parse(path)
    for element in tree.getroot().findall("m:hashes/m:hash", ns):
        path_element = element.find("m:path", ns)
        if path_element is None or path_element.text is None:
            continue
        hashes = {}
        action = "original"
        for kind in ("xxh64", "md5"):
            value = element.find(f"m:{kind}", ns)
            if value is not None and value.text:
                hashes[kind] = value.text.strip()
                action = value.get("action", action)
        modified = path_element.get("lastmodificationdate")
        mtime = datetime.datetime.fromisoformat(modified).timestamp() if modified else 0
        entries[path_element.text] = Entry(path_element.text, int(path_element.get("size", "0")), mtime, hashes, action)
    return entries


def latest_entries(root):
    """What the manifests of ``root`` say about each file, the newest manifest winning; files a
    manifest marks "failed" are left out. Unreadable manifests are passed over."""
    known = {}
    for _, name in generations(root):
        try:
            entries = read_manifest(os.path.join(root, FOLDER, name))
        except (OSError, ET.ParseError, ValueError):
            continue
        for path, entry in entries.items():
            if entry.action == "failed":
                known.pop(path, None)
            else:
                known[path] = entry
    return known
