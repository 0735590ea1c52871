"""Shot sheets loaded through the package's hook, as the program's Load action runs it, and
hostile sheets (built here, each small on disk) read within bounded time and memory."""

import codecs
import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

import VeskApp

import vesk.shotlist

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
PACKAGE_RELS = (
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Target="xl/workbook.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/></Relationships>')
WORKBOOK = (
    f'<?xml version="1.0"?><workbook xmlns="{MAIN_NS}" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Shots" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = (
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Target="worksheets/sheet1.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/>'
    '<Relationship Id="rId2" Target="sharedStrings.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"/>'
    '<Relationship Id="rId3" Target="styles.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"/></Relationships>')
HEADER_ROW = (b'<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c>'
              b'<c r="B1" t="inlineStr"><is><t>Description</t></is></c></row>')


def write_xlsx(path, rows, strings=None, sheet_head=b"", styles=None):
    """A workbook written part by part: rows, strings and styles are iterables of XML bytes,
    streamed into the archive so that a part much larger than the test's memory stays small on
    disk."""
    parts = [("xl/worksheets/sheet1.xml", sheet_head + f'<worksheet xmlns="{MAIN_NS}"><sheetData>'.encode(),
              rows, b"</sheetData></worksheet>"),
             ("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}">'.encode(), strings, b"</sst>"),
             ("xl/styles.xml", f'<styleSheet xmlns="{MAIN_NS}"><cellXfs>'.encode(), styles,
              b"</cellXfs></styleSheet>")]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        archive.writestr("_rels/.rels", PACKAGE_RELS)
        archive.writestr("xl/workbook.xml", WORKBOOK)
        archive.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        for name, head, chunks, tail in parts:
            if chunks is None:
                continue
            with archive.open(name, "w") as part:
                part.write(head)
                for chunk in chunks:
                    part.write(chunk)
                part.write(tail)


def repeated(chunk, times, block=10_000):
    """chunk * times, handed over in blocks."""
    for start in range(0, times, block):
        yield chunk * min(block, times - start)


def inline(reference, text):
    return f'<c r="{reference}" t="inlineStr"><is><t>{text}</t></is></c>'.encode()


# One child interpreter per hostile sheet: it reports what it read, how long it took and the
# most memory it held, and a sheet that ran away takes only the child down.
CHILD = r"""
import json, sys, time
import vesk.shotlist as shotlist

def peak_mb():
    # The high-water mark of this process's own memory (getrusage would include the parent's
    # from before the child started).
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0

start = time.monotonic()
shots, messages = shotlist.read_shots(sys.argv[1], None)
print(json.dumps({
    "seconds": time.monotonic() - start,
    "peak_mb": peak_mb(),
    "messages": messages,
    "count": None if shots is None else len(shots),
    "shots": None if shots is None else [[cell[:40] for cell in shot] for shot in shots[:4]],
    "longest": 0 if not shots else max(len(cell) for shot in shots for cell in shot),
}))
"""

# Each sheet read in seconds at most, holding at most this much memory; before the limits some
# of these took minutes and gigabytes.
MAX_SECONDS = 10.0
MAX_PEAK_MB = 128


class ShotSheetTest(unittest.TestCase):
    def setUp(self):
        self.api = VeskApp.VeskPython()
        VeskApp.cmd = self.api
        self.shotlist = vesk.shotlist
        self.events = []
        self.threads = []
        self.api.doClearShotList.connect(lambda: self.events.append(("clear", threading.get_ident())))
        self.api.doAddShot.connect(lambda fields: self.events.append(fields))
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        del VeskApp.cmd
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def filled(self):
        """The list as filled: "clear" and the shots, without the thread of the clear."""
        return [e[0] if isinstance(e, tuple) else e for e in self.events]

    def load(self, path, wait=True):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            thread = self.shotlist.load(path, "Spreadsheet (*.xlsx *.csv)")
            if wait:
                thread.join(MAX_SECONDS)
                self.assertFalse(thread.is_alive())
        return out.getvalue()

    def write_text(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def write_openpyxl(self, name, rows, merged=()):
        import openpyxl
        workbook = openpyxl.Workbook()
        for row in rows:
            workbook.active.append(row)
        for cells in merged:
            workbook.active.merge_cells(cells)
        workbook.save(self.path(name))
        return self.path(name)

    def test_xlsx_fills_the_list_in_the_configured_field_order(self):
        self.api.currentConfig = {"ShotListFields": "Location, Slate, Camera"}
        path = self.write_openpyxl("day1.xlsx", [
            ["Slate", "Name", "Take", "Description", "location"],
            [12, "S010", 3, "Hero enters", "Stage A"],
            [None, None, None, "no name: skipped", None],
            [13.0, "S020", None, None, "Stage B"],
        ])
        printed = self.load(path)
        self.assertEqual(self.filled(), [
            "clear",
            ["S010", "Hero enters", "Stage A", "12", ""],
            ["S020", "", "Stage B", "13", ""],
        ])
        self.assertIn("2 shots loaded from day1.xlsx", printed)

    def test_cell_values_as_the_list_shows_them(self):
        import datetime
        path = self.write_openpyxl("values.xlsx", [
            ["Name", "Day", "Ready", "Half", "Note"],
            ["S1", datetime.date(2024, 5, 2), True, 0.5, "  spaced  "],
            ["S2", datetime.datetime(2024, 5, 1, 9, 30), False, 7.0, "\t=x"],
        ])
        self.load(path)
        self.assertEqual(self.filled(), [
            "clear",
            ["S1", "", "2024-05-02T00:00:00", "TRUE", "0.5", "spaced"],
            # The tab keeps "=x" from reading as a formula where the list is exported.
            ["S2", "", "2024-05-01T09:30:00", "FALSE", "7", "\t=x"],
        ])

    def test_without_configured_fields_the_sheet_order_is_kept(self):
        path = self.write_text("plan.csv", b"Name;Notes;Description\nS1;quiet;first, with a comma\n")
        self.load(path)
        self.assertEqual(self.filled(), ["clear", ["S1", "first, with a comma", "quiet"]])

    def test_unreadable_sheets_give_a_message_and_keep_the_list(self):
        broken = self.write_text("broken.xlsx", b"PK\x03\x04 this is not a workbook")
        old = self.write_text("old.xls", b"\xd0\xcf\x11\xe0")
        no_name = self.write_openpyxl("noname.xlsx", [["Shot", "Description"], ["S1", "x"]])

        self.assertIn("could not read", self.load(broken))
        self.assertIn("save it as .xlsx", self.load(old))
        self.assertIn("no \"Name\" column", self.load(no_name))
        self.assertIn("could not read", self.load(self.path("missing.csv")))
        self.assertEqual(self.events, [])

    def test_load_returns_before_the_sheet_is_read(self):
        path = self.write_text("plan.csv", b"Name\nS1\n")
        release = threading.Event()
        real = self.shotlist.read_sheet

        def slow(*args, **kwargs):
            release.wait(MAX_SECONDS)
            return real(*args, **kwargs)

        self.shotlist.read_sheet = slow
        try:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                thread = self.shotlist.load(path, "")
                self.assertTrue(thread.is_alive())
                self.assertEqual(self.events, [])
                release.set()
                thread.join(MAX_SECONDS)
        finally:
            self.shotlist.read_sheet = real
        self.assertEqual(self.filled(), ["clear", ["S1", ""]])
        # Without an application the connection is direct: the reader's thread fills the list.
        # In the program it is the main thread (tst_shotsheet).
        self.assertEqual(self.events[0][1], thread.ident)

    def test_a_newer_load_wins_over_an_older_one_that_finishes_later(self):
        first = self.write_text("first.csv", b"Name\nOld\n")
        second = self.write_text("second.csv", b"Name\nNew\n")
        release = threading.Event()
        real = self.shotlist.read_sheet

        def slow_first(path, *args, **kwargs):
            if path == first:
                release.wait(MAX_SECONDS)
            return real(path, *args, **kwargs)

        self.shotlist.read_sheet = slow_first
        try:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                older = self.shotlist.load(first, "")
                newer = self.shotlist.load(second, "")
                newer.join(MAX_SECONDS)
                release.set()
                older.join(MAX_SECONDS)
        finally:
            self.shotlist.read_sheet = real
        self.assertEqual(self.filled(), ["clear", ["New", ""]])
        self.assertIn("first.csv was read after a newer shot sheet was asked for; it is not used", out.getvalue())

    def test_a_large_sheet_shows_progress(self):
        path = self.write_text("big.csv", b"Name\n" + b"".join(b"S%d\n" % i for i in range(4500)))
        printed = self.load(path)
        self.assertIn("reading big.csv: 2,000 rows so far", printed)
        self.assertIn("reading big.csv: 4,000 rows so far", printed)
        self.assertIn("4500 shots loaded from big.csv", printed)

    def test_content_that_was_lost_or_refused(self):
        """Formulas without values, merged names, long CSV cells, other encodings, NUL bytes."""
        merged = self.write_openpyxl("merged.xlsx", [
            ["Name", "Description"], ["S1", "wide"], [None, "medium"], [None, "close"], ["S2", "next"],
        ], merged=["A2:A4"])
        self.load(merged)
        self.assertEqual(self.filled(), ["clear", ["S1", "wide"], ["S1", "medium"], ["S1", "close"], ["S2", "next"]])

        self.events.clear()
        formulas = self.path("formulas.xlsx")
        write_xlsx(formulas, [HEADER_ROW,
                              b'<row r="2">' + inline("A2", "S1") + b'<c r="B2"><f>CONCAT("a","b")</f></c></row>',
                              b'<row r="3">' + inline("A3", "S2") + b'<c r="B3"><f t="shared" si="0"/></c></row>',
                              b'<row r="4">' + inline("A4", "S3") + b'<c r="B4"><f>1+1</f><v>2</v></c></row>'])
        printed = self.load(formulas)
        self.assertEqual(self.filled(), ["clear", ["S1", '=CONCAT("a","b")'], ["S2", ""], ["S3", "2"]])
        self.assertIn("formulas saved without their computed value are shown as written in 1 cell: B2", printed)
        self.assertIn("formulas saved without their computed value or their text are left empty in 1 cell: B3",
                      printed)

        cases = [
            ("long.csv", b"Name,Description\nS1," + b"d" * 200_000 + b"\n", ["S1", "d" * 200_000], None),
            ("latin1.csv", "Name,Description\nS1,Café crème\n".encode("cp1252"), ["S1", "Café crème"],
             "latin1.csv is not UTF-8; it was read as Windows-1252 (Western European)"),
            ("utf16.csv", codecs.BOM_UTF16_LE + "Name\tDescription\nS1\tÜber\n".encode("utf-16-le"),
             ["S1", "Über"], "utf16.csv was read as UTF-16"),
            ("utf8bom.csv", codecs.BOM_UTF8 + "Name,Description\nS1,naïve\n".encode(), ["S1", "naïve"], None),
            ("nul.csv", b"Name,Description\nS\x001,a\x00b\n", ["S1", "ab"], None),
            ("tab.csv", b"Name,Description\nS1,\"\t=HYPERLINK(1)\"\n", ["S1", "\t=HYPERLINK(1)"], None),
        ]
        for name, data, shot, message in cases:
            with self.subTest(name):
                self.events.clear()
                printed = self.load(self.write_text(name, data))
                self.assertEqual(self.filled(), ["clear", shot])
                if message:
                    self.assertIn(message, printed)
                else:
                    self.assertNotIn("read as", printed)

    def read_in_child(self, path):
        environment = dict(os.environ)
        # The child needs none of the program's libraries (a sanitizer run preloads its runtime).
        environment.pop("LD_PRELOAD", None)
        result = subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, text=True,
                                timeout=60, env=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_hostile_sheets_are_read_within_bounds(self):
        limits = vesk.shotlist
        d = b"d" * 200_000
        ten_refs = b'<c t="s"><v>0</v></c>' * 10
        table = [
            # name, builder, expected message (substring), expected shots (None: not read)
            ("shared string of 33 MB", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2"><c r="A2" t="s"><v>0</v></c></row>'],
                [b"<si><t>"] + list(repeated(b"a" * 1024, 33 * 1024, 1024)) + [b"</t></si>"]),
             "its part xl/sharedStrings.xml would unpack to 33.0 MB, more than a shot sheet may hold", None),
            ("cell longer than the cell limit", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2">' + inline("A2", "S1") + b'<c r="B2" t="s"><v>0</v></c></row>'],
                [b"<si><t>" + b"x" * (limits.MAX_CELL_CHARS + 5) + b"</t></si>"]),
             f"text longer than {limits.MAX_CELL_CHARS:,} characters was cut to that length in 1 cell: B2", 1),
            ("400,000 rows", lambda p: write_xlsx(
                p, [HEADER_ROW] + list(repeated(b'<row><c t="inlineStr"><is><t>S</t></is></c></row>', 400_000))),
             f"has more than {limits.MAX_ROWS:,} rows; only the first {limits.MAX_ROWS:,} were read",
             limits.MAX_ROWS - 1),
            # Parts just within their limits read, the sheet's counted once though read twice.
            ("a 31 MB sheet beside 3 MB of strings", lambda p: write_xlsx(
                p, [HEADER_ROW] + list(repeated(b'<row><c t="inlineStr"><is><t>S</t></is></c></row>', 670_000)),
                list(repeated(b"<si><t>x</t></si>", 180_000))),
             f"has more than {limits.MAX_ROWS:,} rows; only the first {limits.MAX_ROWS:,} were read",
             limits.MAX_ROWS - 1),
            # Only the dates need the cell formats: the sheet is read without them.
            ("5 MB of cell formats", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2">' + inline("A2", "S1") + b'<c r="B2" s="1"><v>45000</v></c></row>'],
                styles=list(repeated(b'<xf numFmtId="14"/>', 280_000))),
             "its cell formats are too many to read, so dates show as numbers", 1),
            ("4 million empty rows", lambda p: write_xlsx(p, [HEADER_ROW] + list(repeated(b"<row/>", 4_000_000))),
             f"has more than {limits.MAX_ROWS:,} rows", 0),
            ("one cell in the last row and column", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>']),
             f"has more than {limits.MAX_ROWS:,} rows", 0),
            ("3 million empty cells in a row", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2">'] + list(repeated(b"<c/>", 3_000_000)) + [b"</row>"]),
             f"has more than {limits.MAX_CELLS:,} cells; rows from 2 on were not read", 0),
            ("a column past the last read", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2">' + inline("A2", "S1") + inline("IW2", "far") + b"</row>"]),
             "has cells beyond column 256 (IV); they were not read", 1),
            ("one long string in every cell", lambda p: write_xlsx(
                p, [HEADER_ROW] + [b"<row>" + ten_refs + b"</row>"] * 400, [b"<si><t>" + d + b"</t></si>"]),
             f"holds more text than a shot list takes ({limits.MAX_TOTAL_CHARS:,} characters); "
             "rows from 10 on were not read", 8),
            ("4 million shared strings", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row r="2">' + inline("A2", "S1") + b'<c r="B2" t="s"><v>3999999</v></c></row>'],
                list(repeated(b"<si/>", 4_000_000))),
             "references to text the file does not hold are left empty in 1 cell: B2", 1),
            ("entities that expand a billion times", lambda p: write_xlsx(
                p, [HEADER_ROW, b'<row><c t="inlineStr"><is><t>&a9;</t></is></c></row>'], sheet_head=b'<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a0 "aaaaaaaaaa">'
                + b"".join(b'<!ENTITY a%d "%s">' % (i, b"&a%d;" % (i - 1) * 10) for i in range(1, 10))
                + b"]>"),
             "could not read", None),
            ("10,001 parts", lambda p: write_parts(p, 10_001),
             "holds more parts than a workbook has; it was not read", None),
            ("CSV of 17 MB", lambda p: write_sparse(p, limits.MAX_CSV_BYTES + 1),
             "is larger than the 16 MB a shot sheet may have; it was not read", None),
            ("CSV of 400,000 rows", lambda p: write_bytes(p, b"Name\n" + b"S\n" * 400_000),
             f"has more than {limits.MAX_ROWS:,} rows", limits.MAX_ROWS - 1),
            # The standard library's separator guess took seconds on text like this.
            ("CSV of quotes and line breaks", lambda p: write_bytes(p, b"Name\n" + b'\n"' * 100_000),
             f"has more than {limits.MAX_ROWS:,} rows", 0),
            ("CSV row of 300,000 columns", lambda p: write_bytes(p, b"Name\n" + b"S" + b",x" * 300_000 + b"\n"),
             "has cells beyond column 256 (IV); they were not read", 1),
            ("CSV cell longer than the cell limit", lambda p: write_bytes(
                p, b"Name,Description\nS1," + b"d" * (limits.MAX_CELL_CHARS + 1) + b"\n"),
             f"text longer than {limits.MAX_CELL_CHARS:,} characters was cut to that length in 1 cell: B2", 1),
        ]
        for name, build, message, count in table:
            with self.subTest(name):
                extension = ".csv" if name.startswith("CSV") else ".xlsx"
                path = self.path(name.replace(" ", "_").replace(",", "") + extension)
                build(path)
                self.assertLess(os.stat(path).st_blocks * 512, 2 * 1024 * 1024, "kept small on disk")
                report = self.read_in_child(path)
                self.assertTrue(any(message in m for m in report["messages"]), report["messages"])
                self.assertEqual(report["count"], count)
                self.assertLessEqual(report["longest"], limits.MAX_CELL_CHARS)
                self.assertLess(report["seconds"], MAX_SECONDS)
                self.assertLess(report["peak_mb"], MAX_PEAK_MB)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_sparse(path, size):
    with open(path, "wb") as f:
        f.write(b"Name\n")
        f.truncate(size)


def write_parts(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for i in range(count):
            archive.writestr(str(i), b"")


if __name__ == "__main__":
    unittest.main()
