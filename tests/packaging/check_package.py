#!/usr/bin/python3
"""Checks a built Debian package before anyone installs it.

    /usr/bin/python3 tests/packaging/check_package.py veskcapture_<version>_<arch>.deb

The control fields (Depends from the libraries and the Python packages the plug-ins import), the
file list (nothing outside the program's own folders, nothing compiled by a run in the build
tree, links that hold on an installed system), the desktop files (desktop-file-validate,
appstreamcli, the MIME type), and lintian, whose errors fail and whose warnings are printed.
Exits non-zero on any failure.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DEB = None

APP = "usr/lib/veskcapture"
APPSTREAM_ID = "com.veskcapture.VeskCapture"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Where the package may put files, and the folders above them.
ALLOWED_PREFIXES = (
    "usr/bin/veskcapture",
    APP + "/",
    "usr/share/applications/" + APPSTREAM_ID + ".desktop",
    "usr/share/metainfo/" + APPSTREAM_ID + ".metainfo.xml",
    "usr/share/mime/packages/veskcapture.xml",
    "usr/share/icons/hicolor/",
    "usr/share/man/man1/veskcapture.1.gz",
    "usr/share/doc/veskcapture/",
)

EXPECTED_FILES = [
    "usr/bin/veskcapture",
    APP + "/VeskCapture",
    APP + "/python/VeskApp.so",
    APP + "/python/vesk/__init__.py",
    APP + "/python/vesk/devices.py",
    APP + "/bloop.wav",
    APP + "/bloop2.wav",
    APP + "/doc/index.html",
    APP + "/lib/python/os.py",
    APP + "/lib/python/lib-dynload",
    APP + "/lib/python/site-packages",
    APP + "/userPython",
    APP + "/plugins",
    APP + "/translations",
    "usr/share/applications/" + APPSTREAM_ID + ".desktop",
    "usr/share/metainfo/" + APPSTREAM_ID + ".metainfo.xml",
    "usr/share/mime/packages/veskcapture.xml",
    "usr/share/man/man1/veskcapture.1.gz",
    "usr/share/doc/veskcapture/copyright",
    "usr/share/doc/veskcapture/changelog.gz",
] + [f"usr/share/icons/hicolor/{s}x{s}/apps/veskcapture.png" for s in ICON_SIZES]

# Packages Depends must name: the libraries the program links (found by dpkg-shlibdeps) and the
# Python the program embeds and the plug-ins import.
REQUIRED_DEPENDS = [
    "libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6multimedia6",
    "libqt6network6", "libltc11", "python3-websockets", "python3-liblo", "python3-openpyxl", "python3-xxhash",
]


def run(*command, check=True):
    return subprocess.run(command, check=check, capture_output=True, text=True)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(VeskCapture VERSION (\d+\.\d+)", f.read())
    return match.group(1)


def python_version():
    return "{}.{}".format(*sys.version_info[:2])


class Entry:
    """One line of `dpkg-deb --contents`."""

    def __init__(self, line):
        fields = line.split(None, 5)
        self.mode, owner, _size, _date, _time, rest = fields
        self.user, self.group = owner.split("/")
        self.target = None
        if self.mode.startswith("l"):
            rest, self.target = rest.split(" -> ", 1)
        self.path = rest[2:] if rest.startswith("./") else rest
        self.path = self.path.rstrip("/")
        self.is_dir = self.mode.startswith("d")


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fields = {}
        info = run("dpkg-deb", "--field", DEB).stdout
        key = None
        for line in info.splitlines():
            if line.startswith(" ") and key:
                cls.fields[key] += "\n" + line
            else:
                key, _, value = line.partition(":")
                cls.fields[key] = value.strip()
        cls.entries = [Entry(line) for line in run("dpkg-deb", "--contents", DEB).stdout.splitlines()]
        cls.by_path = {e.path: e for e in cls.entries}
        cls.root = tempfile.mkdtemp(prefix="vesk-deb.")
        run("dpkg-deb", "--extract", DEB, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    # -- control fields

    def test_control_fields(self):
        f = self.fields
        self.assertEqual(f["Package"], "veskcapture")
        self.assertEqual(f["Version"], project_version())
        self.assertEqual(f["Architecture"], run("dpkg", "--print-architecture").stdout.strip())
        self.assertRegex(f["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertIn(f.get("Section"), ("video", "sound"))
        self.assertEqual(f.get("Priority"), "optional")
        synopsis, _, extended = f["Description"].partition("\n")
        self.assertTrue(synopsis and len(synopsis) < 80 and not synopsis.endswith("."), synopsis)
        self.assertGreater(len(extended.strip()), 80, "the description needs more than its first line")
        self.assertGreater(int(f["Installed-Size"]), 100)

    def test_depends_names_the_libraries_and_python_packages(self):
        depends = self.fields.get("Depends", "")
        names = set()
        for clause in depends.split(","):
            for alternative in clause.split("|"):
                self.assertRegex(alternative.strip(), r"^[a-z0-9][a-z0-9+.-]+( \((>=|<=|=|>>|<<) [^)]+\))?$")
                names.add(alternative.strip().split(" ")[0])
        missing = [n for n in REQUIRED_DEPENDS + [f"libpython{python_version()}-stdlib"] if n not in names]
        self.assertEqual(missing, [], depends)
        # The interpreter library with a version, as dpkg-shlibdeps writes it.
        self.assertRegex(depends, rf"libpython{re.escape(python_version())} \(>= [^)]+\)")

    # -- the file list

    def test_files_only_in_the_programs_folders(self):
        outside = []
        for e in self.entries:
            if e.is_dir and any(p.startswith(e.path + "/") for p in ALLOWED_PREFIXES):
                continue  # a folder above an allowed place: ".", usr, usr/share ...
            if e.path == "." or not any(e.path == p.rstrip("/") or e.path.startswith(p) for p in ALLOWED_PREFIXES):
                if e.path != ".":
                    outside.append(e.path)
        self.assertEqual(outside, [])

    def test_expected_files_present(self):
        missing = [p for p in EXPECTED_FILES if p not in self.by_path]
        self.assertEqual(missing, [])
        self.assertTrue(self.by_path[APP + "/VeskCapture"].mode.startswith("-rwxr-xr-x"))
        self.assertTrue(self.by_path[APP + "/userPython"].is_dir)

    def test_nothing_compiled_or_writable(self):
        for e in self.entries:
            self.assertNotIn("__pycache__", e.path)
            self.assertFalse(e.path.endswith((".pyc", ".pyo", ".o", ".a")), e.path)
            self.assertEqual((e.user, e.group), ("root", "root"), e.path)
            if not e.mode.startswith("l"):
                self.assertEqual(e.mode[8], "-", f"{e.path} is writable by everyone: {e.mode}")
                self.assertEqual(e.mode[5], "-", f"{e.path} is writable by the group: {e.mode}")

    def test_links_are_relative_and_hold_on_the_system(self):
        links = [e for e in self.entries if e.target is not None]
        self.assertGreater(len(links), 50)  # the standard library's entries, the command
        for e in links:
            self.assertFalse(os.path.isabs(e.target), f"{e.path} -> {e.target}")
            resolved = os.path.normpath(os.path.join("/", os.path.dirname(e.path), e.target))
            inside = resolved.lstrip("/")
            # Into the package itself, or into an installed system package (the Python it embeds).
            self.assertTrue(inside in self.by_path or os.path.exists(resolved), f"{e.path} -> {e.target}")
        self.assertEqual(self.by_path["usr/bin/veskcapture"].target, "../lib/veskcapture/VeskCapture")
        stdlib = self.by_path[APP + "/lib/python/os.py"].target
        self.assertEqual(os.path.normpath(os.path.join("/" + APP + "/lib/python", stdlib)),
                         f"/usr/lib/python{python_version()}/os.py")

    def test_program_binaries_are_stripped(self):
        for path in (APP + "/VeskCapture", APP + "/python/VeskApp.so"):
            sections = run("readelf", "-S", os.path.join(self.root, path)).stdout
            self.assertNotIn(".debug_info", sections, path)
            self.assertNotIn("RUNPATH", run("readelf", "-d", os.path.join(self.root, path)).stdout, path)
            self.assertNotIn("RPATH", run("readelf", "-d", os.path.join(self.root, path)).stdout, path)

    def test_icons_have_their_sizes(self):
        for size in ICON_SIZES:
            path = os.path.join(self.root, f"usr/share/icons/hicolor/{size}x{size}/apps/veskcapture.png")
            with open(path, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", path)
            self.assertEqual(struct.unpack(">II", header[16:24]), (size, size), path)

    # -- desktop integration

    def test_desktop_entry_validates_and_opens_working_files(self):
        path = os.path.join(self.root, f"usr/share/applications/{APPSTREAM_ID}.desktop")
        result = run("desktop-file-validate", path, check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(path, encoding="utf-8") as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(entry["Exec"], "veskcapture %f")
        self.assertEqual(entry["Icon"], "veskcapture")
        self.assertEqual(entry["Categories"], "AudioVideo;Recorder;")
        self.assertEqual(entry["MimeType"], "application/x-veskcapture;")

    def test_mime_type_matches_the_working_files(self):
        tree = ElementTree.parse(os.path.join(self.root, "usr/share/mime/packages/veskcapture.xml"))
        ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        types = tree.getroot().findall("m:mime-type", ns)
        self.assertEqual([t.get("type") for t in types], ["application/x-veskcapture"])
        self.assertEqual([g.get("pattern") for g in types[0].findall("m:glob", ns)], ["*.veskcap"])

    def test_appstream_metadata_validates(self):
        # --no-net: the validator would otherwise try to download the screenshots.
        path = os.path.join(self.root, f"usr/share/metainfo/{APPSTREAM_ID}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", path, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.findtext("id"), APPSTREAM_ID)
        self.assertEqual(root.find("launchable").text, f"{APPSTREAM_ID}.desktop")
        self.assertEqual(root.find("releases/release").get("version"), project_version())
        images = [i.text for i in root.findall("screenshots/screenshot/image")]
        # The README's pictures, by name.
        for image in images:
            self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs/images", os.path.basename(image))), image)
        self.assertIn("main-window.png", [os.path.basename(i) for i in images])

    def test_manual_page_renders_without_warnings(self):
        page = os.path.join(self.root, "usr/share/man/man1/veskcapture.1.gz")
        result = run("man", "--warnings", "-E", "UTF-8", "-l", page, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        for option in ("--settings-dir", "--help", "--version", "EXIT STATUS"):
            self.assertIn(option, result.stdout.replace("\u2010", "-"))

    # -- lintian

    def test_lintian_has_no_errors(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        result = run("lintian", "--tag-display-limit", "0", "--display-info", DEB, check=False)
        lines = [line for line in result.stdout.splitlines() if re.match(r"^[EWIXP]: ", line)]
        for line in lines:
            print("lintian:", line, file=sys.stderr)
        errors = [line for line in lines if line.startswith("E: ")]
        self.assertEqual(errors, [])
        self.assertNotIn("error", result.stderr.lower(), result.stderr)


def main():
    global DEB
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    DEB = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
