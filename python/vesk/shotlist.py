"""Reading a shot sheet (.xlsx or .csv) into the shot list.

The first row holds the headers. The "Name" and "Description" columns are found by their header;
the other shot-list fields follow in the order the program is configured with ("ShotListFields"),
each taken from the column whose header matches it (ignoring case). Without that setting every
other column is taken in sheet order. Rows without a name are skipped.

Shot sheets come from production offices and other machines, so reading is bounded: the parts
of an .xlsx are checked for their unpacked size before anything is unpacked, and rows, columns,
cells and the length of a cell are capped, each with a message saying what was left out. The
sheet is read on a thread of its own, so the program does not wait for it; the shot list is
filled on the main thread when reading is done.
"""

import codecs
import csv
import datetime
import io
import math
import os
import posixpath
import queue
import re
import struct
import threading
import zipfile
import xml.etree.ElementTree as ElementTree

from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say

NAME_HEADER = "name"
DESCRIPTION_HEADER = "description"
TAKE_HEADER = "take"

# A shot sheet plans some hundreds or thousands of shots; these leave room for far more.
MAX_ROWS = 10_000                       # sheet rows read, the header row included
MAX_COLUMNS = 256                       # columns read (A to IV)
MAX_CELL_CHARS = 256 * 1024             # a longer cell is cut
MAX_TOTAL_CHARS = 16 * 1024 * 1024      # text of the whole sheet
MAX_CELLS = 500_000                     # cells of an .xlsx looked at, empty ones included
MAX_CSV_BYTES = 16 * 1024 * 1024
MAX_PART_BYTES = 32 * 1024 * 1024       # unpacked size of one part of an .xlsx that is read
MAX_PARTS_BYTES = 64 * 1024 * 1024      # of all parts read together
MAX_SMALL_PART_BYTES = 4 * 1024 * 1024  # workbook, relationships, styles
MAX_ZIP_ENTRIES = 10_000
PROGRESS_ROWS = 2_000                   # a line on the console every this many rows
MAX_LISTED_CELLS = 10                   # cells named in one message

# A cell starting with one of these reads as a formula in a spreadsheet program; leading white
# space that keeps it from doing so stays.
FORMULA_STARTS = "=+-@"


class ShotSheetError(Exception):
    """The file cannot be read as a shot sheet; the message says why."""


# ---------------------------------------------------------------------------------------------
# Loading (the program's Load action runs this on the main thread)

_lock = threading.Lock()
_newest = 0                  # number of the newest load; an older one finishing later is dropped
_finished = queue.Queue()    # (number, function) to run on the main thread
_courier = None


def load(path, file_filter):
    """Replace the shot list with the shots of the sheet at `path`.

    Returns at once with the thread that reads the sheet. When it is done, the shot list is
    cleared and filled through `cmd` on the main thread (with `cmd.clearShotList()` and
    `cmd.addShot()`), together with the messages of the reading.
    """
    _say("shotlist.load", path, file_filter)
    api = _cmd()
    if api is None:
        print("vesk.shotlist: no application to fill")
        return None
    fields = configured_fields(api)
    global _newest
    with _lock:
        _newest += 1
        number = _newest
    post = _main_thread_poster()
    thread = threading.Thread(target=_read_and_post, args=(number, path, fields, api, post),
                              name="vesk.shotlist", daemon=True)
    thread.start()
    return thread


def _main_thread_poster():
    """A function that, called on any thread, runs the finished loads on the main thread.

    A private API object carries the call: a Python function connected to one of its signals
    runs on the main thread whichever thread emits it (in the program; in a plain interpreter
    without an application it runs at once). So the shot list is filled on the main thread,
    whatever kind of connection the window makes to `cmd`. The object is kept for the life of
    the module: one that went away inside its own call would be deleted while in use.
    """
    global _courier
    with _lock:
        if _courier is None:
            import VeskApp
            _courier = VeskApp.VeskPython()
            _courier.doClearShotList.connect(_run_finished)
        courier = _courier
    return courier.doClearShotList.emit


def _run_finished():
    while True:
        try:
            number, function = _finished.get_nowait()
        except queue.Empty:
            return
        with _lock:
            newest = number == _newest
        function(newest)


def _read_and_post(number, path, fields, api, post):
    name = os.path.basename(path)
    shots, messages = read_shots(path, fields, progress=_progress_printer(name))

    def fill(newest):
        for message in messages:
            print(f"vesk.shotlist: {message}")
        if shots is None:
            return
        if not newest:
            print(f"vesk.shotlist: {name} was read after a newer shot sheet was asked for; it is not used")
            return
        api.clearShotList()
        for shot in shots:
            api.addShot(shot)
        print(f"vesk.shotlist: {len(shots)} shots loaded from {name}")

    _finished.put((number, fill))
    post()


def read_shots(path, fields, progress=None):
    """(shots, messages): the shots of the sheet at `path` ([name, description, extra...]), or
    None when it cannot be read, and what to tell the operator about the reading."""
    name = os.path.basename(path)
    try:
        sheet = read_sheet(path, progress)
        return shots_from_rows(sheet.rows, fields), sheet.notes
    except ShotSheetError as error:
        return None, [str(error)]
    except MemoryError:
        return None, [f"{name} needs more memory than there is; it was not read"]
    except Exception as error:  # a damaged file must not end in a traceback
        return None, [f"could not read {path}: {type(error).__name__}: {error}"]


def _progress_printer(name):
    def progress(rows):
        print(f"vesk.shotlist: reading {name}: {rows:,} rows so far")
    return progress


def configured_fields(api):
    """The configured extra fields, or None when the program did not say."""
    if api is None:
        return None
    text = api.currentConfig.get("ShotListFields")
    if text is None:
        return None
    return [part.strip() for part in text.split(",")]


# ---------------------------------------------------------------------------------------------
# Reading

class Sheet:
    """The rows of a sheet as lists of cell texts, and what the reader has to say about them."""

    def __init__(self, rows, notes):
        self.rows = rows
        self.notes = notes


def read_sheet(path, progress=None):
    """Every row of the first sheet, as cell texts, with the reader's notes.

    `progress(rows)` is called every PROGRESS_ROWS rows. Raises ShotSheetError when the file
    cannot be read as a shot sheet.
    """
    name = os.path.basename(path)
    extension = os.path.splitext(path)[1].lower()
    if extension == ".xls":
        raise ShotSheetError(
            f"{name} is an old binary Excel file (.xls), which cannot be read; "
            "open it in a spreadsheet program, save it as .xlsx and load that")
    budget = _Budget(name, progress)
    if extension in (".xlsx", ".xlsm"):
        rows = _XlsxReader(path, budget).read()
    elif extension in (".csv", ".txt"):
        rows = _read_csv(path, budget)
    else:
        raise ShotSheetError(f"{name}: only .xlsx and .csv shot sheets can be read")
    return Sheet(rows, budget.notes())


class _Budget:
    """Counts what a sheet may still hold and collects what was left out."""

    def __init__(self, name, progress):
        self.name = name
        self.progress = progress
        self.chars = 0
        self.full = False        # the text limit was reached: no further rows
        self.cut_cells = []
        self.more_rows = False
        self.too_many_cells = None
        self.wide = False
        self.stopped_at_row = None
        self.other = []

    def text(self, value, cell):
        """value without NUL characters, cut to MAX_CELL_CHARS; cell is its (row, column)."""
        if "\x00" in value:
            value = value.replace("\x00", "")
        if len(value) > MAX_CELL_CHARS:
            value = value[:MAX_CELL_CHARS]
            self.cut_cells.append(cell)
        return value

    def add(self, chars):
        """Counts text read; False once the sheet holds too much of it."""
        self.chars += chars
        if self.chars > MAX_TOTAL_CHARS:
            self.full = True
            return False
        return True

    def notes(self):
        notes = list(self.other)
        if self.cut_cells:
            notes.append(f"text longer than {MAX_CELL_CHARS:,} characters was cut to that length in "
                         f"{_cells(self.cut_cells)}")
        if self.wide:
            notes.append(f"{self.name} has cells beyond column {MAX_COLUMNS} ({_column_letters(MAX_COLUMNS)}); "
                         "they were not read")
        if self.full:
            notes.append(f"{self.name} holds more text than a shot list takes ({MAX_TOTAL_CHARS:,} characters); "
                         f"rows from {self.stopped_at_row:,} on were not read")
        elif self.too_many_cells is not None:
            notes.append(f"{self.name} has more than {MAX_CELLS:,} cells; "
                         f"rows from {self.too_many_cells:,} on were not read")
        elif self.more_rows:
            notes.append(f"{self.name} has more than {MAX_ROWS:,} rows; only the first {MAX_ROWS:,} were read")
        return notes


def _count(n, thing):
    return f"{n:,} {thing}" + ("" if n == 1 else "s")


def _cells(cells):
    """"2 cells: B3, B4" for [(3, 2), (4, 2)], naming at most MAX_LISTED_CELLS of them."""
    listed = ", ".join(_cell_name(row, column) for row, column in cells[:MAX_LISTED_CELLS])
    if len(cells) > MAX_LISTED_CELLS:
        listed += f" and {len(cells) - MAX_LISTED_CELLS:,} more"
    return f"{_count(len(cells), 'cell')}: {listed}"


def _column_letters(column):
    letters = ""
    while column > 0:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def clean_text(text):
    """A cell's text as the shot list shows it: without NUL characters and surrounding white
    space, except white space before a formula-looking start ("\\t=x" stays as it is)."""
    if "\x00" in text:
        text = text.replace("\x00", "")
    stripped = text.strip()
    if stripped[:1] and stripped[0] in FORMULA_STARTS and text[:1] != stripped[:1]:
        return text.rstrip()
    return stripped


def cell_text(value):
    """A cell value as the shot list shows it."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    return clean_text(str(value))


# ---------------------------------------------------------------------------------------------
# CSV

_BOMS = (
    (codecs.BOM_UTF32_LE, "utf-32-le", "UTF-32"),
    (codecs.BOM_UTF32_BE, "utf-32-be", "UTF-32"),
    (codecs.BOM_UTF8, "utf-8", None),
    (codecs.BOM_UTF16_LE, "utf-16-le", "UTF-16"),
    (codecs.BOM_UTF16_BE, "utf-16-be", "UTF-16"),
)


def _decode(data, budget):
    for bom, encoding, shown in _BOMS:
        if data.startswith(bom):
            if shown:
                budget.other.append(f"{budget.name} was read as {shown}")
            return data[len(bom):].decode(encoding, errors="replace")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        budget.other.append(f"{budget.name} is not UTF-8; it was read as Windows-1252 (Western European)")
        return data.decode("cp1252", errors="replace")


def _delimiter(text):
    """The separator of the header line: the most frequent of comma, semicolon and tab outside
    double quotes (a comma when there is none). Looked at in one pass: the standard library's
    sniffer takes seconds on some short texts."""
    counts = {",": 0, ";": 0, "\t": 0}
    quoted = False
    for char in text[:65536]:
        if char == '"':
            quoted = not quoted
        elif quoted:
            continue
        elif char in counts:
            counts[char] += 1
        elif char in "\r\n" and any(counts.values()):
            break
    return max(counts, key=lambda c: counts[c]) if any(counts.values()) else ","


def _read_csv(path, budget):
    size = os.path.getsize(path)
    if size > MAX_CSV_BYTES:
        raise ShotSheetError(f"{budget.name} is larger than the {MAX_CSV_BYTES // 2**20} MB "
                             "a shot sheet may have; it was not read")
    with open(path, "rb") as f:
        text = _decode(f.read(MAX_CSV_BYTES + 1), budget)
    text = text.replace("\x00", "")
    delimiter = _delimiter(text)
    # The default limit (128 KiB) would refuse the whole sheet for one long cell; a field can be
    # no longer than the file, and cells are cut to MAX_CELL_CHARS below. Raised only, as other
    # code shares the setting.
    if csv.field_size_limit() < MAX_CSV_BYTES:
        csv.field_size_limit(MAX_CSV_BYTES)
    rows = []
    for number, row in enumerate(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter), start=1):
        if number > MAX_ROWS:
            budget.more_rows = True
            break
        if len(row) > MAX_COLUMNS:
            budget.wide = True
            del row[MAX_COLUMNS:]
        cells = [budget.text(value, (number, column)) for column, value in enumerate(row, 1)]
        cells = [clean_text(value) for value in cells]
        if not budget.add(sum(len(c) for c in cells)):
            budget.stopped_at_row = number
            break
        rows.append(cells)
        if budget.progress and number % PROGRESS_ROWS == 0:
            budget.progress(number)
    return rows


# ---------------------------------------------------------------------------------------------
# XLSX
#
# Read straight from the archive with a streaming XML parser rather than through a spreadsheet
# library, so that every element a file holds is counted as it streams past: a library builds
# whatever the file describes (millions of empty cells, a gigabyte string) before anyone can
# look at it.

_REL_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
_STRICT_REL_ID = "{http://purl.oclc.org/ooxml/officeDocument/relationships}id"
# Number formats that show a date or a time, by their built-in id.
_DATE_FORMAT_IDS = frozenset(range(14, 23)) | frozenset(range(45, 48))
_MAX_FORMAT_CODE = 256
_MERGE_CELL = re.compile(rb'<(?:[A-Za-z_][\w.-]*:)?mergeCell\s[^>]*?\bref\s*=\s*["\']([A-Z]{1,3}[0-9]{1,7}:[A-Z]{1,3}[0-9]{1,7})["\']')


_local_names = {}


def _local(tag):
    """An element's name without its namespace (transitional and strict files alike)."""
    name = _local_names.get(tag)
    if name is None:
        name = tag.rsplit("}", 1)[-1]
        if len(_local_names) < 1000:
            _local_names[tag] = name
    return name


_REFERENCE = re.compile(r"([A-Z]{1,3})([0-9]{1,7})")
_column_numbers = {}


def _split_reference(reference):
    """(row, column) of "B12"; None when it is not a cell reference."""
    match = _REFERENCE.fullmatch(reference)
    if match is None:
        return None
    letters = match.group(1)
    column = _column_numbers.get(letters)
    if column is None:
        column = 0
        for char in letters:
            column = column * 26 + ord(char) - ord("A") + 1
        if len(_column_numbers) < 20_000:
            _column_numbers[letters] = column
    return int(match.group(2)), column


def _cell_name(row, column):
    return f"{_column_letters(column)}{row}"


class _XlsxReader:
    def __init__(self, path, budget):
        self.path = path
        self.budget = budget
        self.archive = None
        self.unpacked = 0
        self.strings = []
        self.cut_strings = set()
        self.date_styles = set()
        self.epoch = None

    def read(self):
        _check_zip_directory(self.path, self.budget.name)
        try:
            archive = zipfile.ZipFile(self.path)
        except zipfile.BadZipFile:
            raise ShotSheetError(f"could not read {self.path}: it is not an .xlsx workbook") from None
        with archive:
            self.archive = archive
            workbook = next((target for kind, target in self._relationships("").values()
                             if kind.endswith("/officeDocument")), "xl/workbook.xml")
            sheet, strings, styles = self._workbook(workbook)
            if strings:
                self._shared_strings(strings)
            if styles:
                try:
                    self._styles(styles)
                except ShotSheetError:
                    # Workbooks bloated with cell formats exist; only the dates need them.
                    self.date_styles.clear()
                    self.budget.other.append(f"{self.budget.name}: its cell formats are too many to read, "
                                             "so dates show as numbers")
            return self._sheet(sheet)

    # -- parts

    def _open(self, name, limit, again=False):
        """A part to read, when the archive has it; `again` for a part read before, which
        counts once."""
        try:
            info = self.archive.getinfo(name)
        except KeyError:
            return None
        counted = 0 if again else info.file_size
        if info.file_size > limit or self.unpacked + counted > MAX_PARTS_BYTES:
            raise ShotSheetError(
                f"{self.budget.name}: its part {name} would unpack to {info.file_size / 2**20:.1f} MB, "
                "more than a shot sheet may hold; it was not read")
        self.unpacked += counted
        return self.archive.open(info)

    def _elements(self, name, limit, keep_inside=()):
        """(element, parent) at the end of every element of a part, the parent None for the
        root; nothing when the archive has no such part.

        Finished elements are dropped from their parent at once, so that memory holds one
        branch of the document. An element named in keep_inside keeps its children, which are
        not handed out on their own: it reads them when it ends.
        """
        stream = self._open(name, limit)
        if stream is None:
            return
        with stream:
            stack = []
            keeping = 0      # depth of the element that keeps its children, 0 for none
            for event, element in ElementTree.iterparse(stream, events=("start", "end")):
                if event == "start":
                    stack.append(element)
                    if not keeping and _local(element.tag) in keep_inside:
                        keeping = len(stack)
                    continue
                depth = len(stack)
                stack.pop()
                if keeping and depth > keeping:
                    continue     # read by the element that keeps it
                parent = stack[-1] if stack else None
                yield element, parent
                if keeping == depth:
                    keeping = 0
                if parent is not None:
                    parent.remove(element)

    def _relationships(self, part):
        """{id: (type, target part)} of a part's relationships ("" for the package's own)."""
        folder, base = part.rsplit("/", 1) if "/" in part else ("", part)
        rels = f"{folder}/_rels/{base}.rels" if folder else f"_rels/{base}.rels"
        found = {}
        for element, _ in self._elements(rels, MAX_SMALL_PART_BYTES):
            if _local(element.tag) != "Relationship" or element.get("TargetMode") == "External":
                continue
            target = element.get("Target", "")
            if target.startswith("/"):
                target = target[1:]
            elif folder:
                target = f"{folder}/{target}"
            found[element.get("Id")] = (element.get("Type", ""), posixpath.normpath(target))
            if len(found) > MAX_ZIP_ENTRIES:
                break
        return found

    def _workbook(self, workbook):
        relationships = self._relationships(workbook)
        sheet = None
        for element, _ in self._elements(workbook, MAX_SMALL_PART_BYTES):
            tag = _local(element.tag)
            if tag == "workbookPr" and element.get("date1904", "").lower() in ("1", "true"):
                self.epoch = datetime.datetime(1904, 1, 1)
            elif tag == "sheet" and sheet is None:
                kind, target = relationships.get(element.get(_REL_ID) or element.get(_STRICT_REL_ID), ("", None))
                if kind.endswith("/worksheet"):
                    sheet = target
        if sheet is None:
            raise ShotSheetError(f"{self.budget.name} has no worksheet")
        strings = styles = None
        for kind, target in relationships.values():
            if kind.endswith("/sharedStrings"):
                strings = target
            elif kind.endswith("/styles"):
                styles = target
        return sheet, strings, styles

    def _shared_strings(self, part):
        for element, _ in self._elements(part, MAX_PART_BYTES, keep_inside=("si",)):
            if _local(element.tag) != "si":
                continue
            if len(self.strings) >= MAX_CELLS:
                break
            text = _rich_text(element)
            if len(text) > MAX_CELL_CHARS:
                text = text[:MAX_CELL_CHARS]
                self.cut_strings.add(len(self.strings))
            self.strings.append(text)

    def _styles(self, part):
        """The cell formats that show a number as a date or a time."""
        try:
            from openpyxl.styles.numbers import is_date_format
        except ImportError:
            is_date_format = None
        date_formats = {str(i) for i in _DATE_FORMAT_IDS}
        index = 0
        for element, parent in self._elements(part, MAX_SMALL_PART_BYTES):
            tag = _local(element.tag)
            if tag == "numFmt":
                code = element.get("formatCode", "")
                if is_date_format and len(code) <= _MAX_FORMAT_CODE and is_date_format(code):
                    date_formats.add(element.get("numFmtId"))
            elif tag == "xf" and parent is not None and _local(parent.tag) == "cellXfs":
                if element.get("numFmtId", "0") in date_formats:
                    self.date_styles.add(str(index))
                index += 1

    # -- the sheet

    def _sheet(self, part):
        budget = self.budget
        cells = {}           # row -> {column: text}
        formulas_shown = []
        formulas_empty = []
        missing_strings = []
        row_element = None   # the row being read and its number
        row = 0
        column = 0
        looked_at = 0
        found = False
        for element, parent in self._elements(part, MAX_PART_BYTES, keep_inside=("c",)):
            found = True
            tag = _local(element.tag)
            if tag == "sheetData":
                break
            if tag != "c" and tag != "row":
                continue
            this_row = parent if tag == "c" else element
            if this_row is not row_element:
                row_element = this_row
                number = this_row.get("r")
                row = int(number) if number and number.isdigit() and len(number) <= 7 else row + 1
                column = 0
                if budget.progress and row % PROGRESS_ROWS == 0:
                    budget.progress(row)
            if row > MAX_ROWS:
                budget.more_rows = True
                break
            if tag == "row":
                continue
            looked_at += 1
            if looked_at > MAX_CELLS:
                # This row and every later one are not read.
                for later in [r for r in cells if r >= row]:
                    del cells[later]
                budget.too_many_cells = row
                break
            reference = element.get("r")
            position = _split_reference(reference) if reference else None
            cell_row, column = position if position else (row, column + 1)
            if cell_row > MAX_ROWS:
                budget.more_rows = True
                continue
            if column > MAX_COLUMNS:
                budget.wide = True
                continue
            cell = (cell_row, column)
            value = self._value(element, cell, formulas_shown, formulas_empty, missing_strings)
            value = clean_text(budget.text(value, cell)) if value else ""
            if not value:
                continue
            if not budget.add(len(value)):
                # Too much text: this row and every later one are not read.
                for later in [r for r in cells if r >= cell_row]:
                    del cells[later]
                budget.stopped_at_row = cell_row
                break
            cells.setdefault(cell_row, {})[column] = value
        if not found:
            raise ShotSheetError(f"{budget.name}: its first worksheet is missing")
        if formulas_shown:
            budget.other.append("formulas saved without their computed value are shown as written in "
                                + _cells(formulas_shown))
        if formulas_empty:
            budget.other.append("formulas saved without their computed value or their text are left empty in "
                                + _cells(formulas_empty))
        if missing_strings:
            budget.other.append("references to text the file does not hold are left empty in "
                                + _cells(missing_strings))
        if cells:
            _fill_merged(cells, self._merged_ranges(part))
        return [[row_cells.get(c, "") for c in range(1, max(row_cells) + 1)]
                for _, row_cells in sorted(cells.items())]

    def _merged_ranges(self, part):
        """The merged ranges of a sheet ("A2:A4"). They follow the cells, which may not all have
        been parsed: the part is searched for them as bytes, which is fast to the end."""
        ranges = []
        tail = b""
        with self._open(part, MAX_PART_BYTES, again=True) as stream:
            while len(ranges) <= MAX_ROWS:
                chunk = stream.read(1 << 20)
                if not chunk:
                    break
                text = tail + chunk
                matched_to = 0
                for match in _MERGE_CELL.finditer(text):
                    ranges.append(match.group(1).decode("ascii"))
                    matched_to = match.end()
                # A reference cut by the chunk's end is found again with the next chunk.
                tail = text[max(matched_to, len(text) - 256):]
        return ranges

    def _value(self, element, cell, formulas_shown, formulas_empty, missing_strings):
        kind = element.get("t", "n")
        value_text = formula = inline = None
        for child in element:
            tag = _local(child.tag)
            if tag == "v":
                value_text = child.text
            elif tag == "f":
                formula = child
            elif tag == "is":
                inline = child
        if kind == "inlineStr":
            return _rich_text(inline) if inline is not None else ""
        if not value_text:
            if formula is None:
                return ""
            # Saved without calculating: the cell has its formula and no value.
            if formula.text:
                formulas_shown.append(cell)
                return "=" + formula.text
            formulas_empty.append(cell)
            return ""
        if kind == "s":
            index = value_text.strip()
            if not index.isdigit() or not index.isascii() or int(index) >= len(self.strings):
                missing_strings.append(cell)
                return ""
            if int(index) in self.cut_strings:
                self.budget.cut_cells.append(cell)
            return self.strings[int(index)]
        if kind == "b":
            return "TRUE" if value_text.strip() == "1" else "FALSE"
        if kind in ("str", "e", "d"):
            return value_text
        return self._number(value_text, element.get("s"))

    def _number(self, text, style):
        try:
            number = float(text)
        except ValueError:
            return text
        if not math.isfinite(number):
            return text
        if style in self.date_styles:
            try:
                from openpyxl.utils.datetime import WINDOWS_EPOCH, from_excel
                return cell_text(from_excel(number, self.epoch or WINDOWS_EPOCH))
            except (ImportError, OverflowError, ValueError):
                pass
        return cell_text(number)


def _rich_text(element):
    """The text of a string item: its own "t" or the "t" of its runs, without phonetic hints."""
    parts = []
    for child in element:
        tag = _local(child.tag)
        if tag == "t":
            parts.append(child.text or "")
        elif tag == "r":
            for run_child in child:
                if _local(run_child.tag) == "t":
                    parts.append(run_child.text or "")
    return "".join(parts).replace("_x005F_", "_")


def _fill_merged(cells, merges):
    """Gives the rows under a merged cell its value, down its first column: a name or a
    description merged over several rows belongs to each of them. Rows with nothing else in
    them stay empty."""
    work = 0
    for reference in merges:
        first, _, last = reference.partition(":")
        top = _split_reference(first)
        bottom = _split_reference(last) if last else None
        if not top or not bottom or bottom[0] <= top[0]:
            continue
        value = cells.get(top[0], {}).get(top[1])
        if not value:
            continue
        for row in range(top[0] + 1, min(bottom[0], MAX_ROWS) + 1):
            work += 1
            if work > 4 * MAX_ROWS:
                return
            if row in cells:
                cells[row].setdefault(top[1], value)


def _check_zip_directory(path, name):
    """Refuses an archive with more parts than a workbook has, before the ZIP reader builds an
    entry for every one of them."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        f.seek(max(0, size - 65557))
        tail = f.read()
    at = tail.rfind(b"PK\x05\x06")
    if at < 0 or len(tail) - at < 22:
        return  # not a ZIP archive: the ZIP reader says so
    _, _, _, entries, directory_size, _ = struct.unpack("<4H2L", tail[at + 4:at + 20])
    if entries > MAX_ZIP_ENTRIES or directory_size > MAX_ZIP_ENTRIES * 1024:
        raise ShotSheetError(f"{name} holds more parts than a workbook has; it was not read")


# ---------------------------------------------------------------------------------------------

def shots_from_rows(rows, fields):
    """[name, description, extra...] for every named row below the header row."""
    rows = [[cell_text(v) for v in row] for row in rows]
    rows = [row for row in rows if any(row)]
    if not rows:
        raise ShotSheetError("the sheet is empty")
    headers = [h.strip().lower() for h in rows[0]]
    if NAME_HEADER not in headers:
        raise ShotSheetError("the first row has no \"Name\" column")
    name_column = headers.index(NAME_HEADER)
    description_column = headers.index(DESCRIPTION_HEADER) if DESCRIPTION_HEADER in headers else None

    if fields is None:
        skip = {name_column, description_column}
        extra_columns = [i for i, h in enumerate(headers) if i not in skip and h != TAKE_HEADER]
    else:
        extra_columns = [headers.index(f.lower()) if f and f.lower() in headers else None for f in fields]

    def at(row, column):
        return row[column] if column is not None and column < len(row) else ""

    shots = []
    for row in rows[1:]:
        name = at(row, name_column)
        if not name:
            continue
        shots.append([name, at(row, description_column)] + [at(row, c) for c in extra_columns])
    return shots
