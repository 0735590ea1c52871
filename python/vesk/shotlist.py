"""Reading a shot sheet (.xlsx or .csv) into the shot list.

The first row holds the headers. The "Name" and "Description" columns are found by their header;
the other shot-list fields follow in the order the program is configured with ("ShotListFields"),
each taken from the column whose header matches it (ignoring case). Without that setting every
other column is taken in sheet order. Rows without a name are skipped.
"""

import csv
import datetime
import os

from vesk._hooks import cmd as _cmd
from vesk._hooks import say as _say

NAME_HEADER = "name"
DESCRIPTION_HEADER = "description"
TAKE_HEADER = "take"


class ShotSheetError(Exception):
    """The file cannot be read as a shot sheet; the message says why."""


def load(path, file_filter):
    """Replace the shot list with the shots of the sheet at `path`."""
    _say("shotlist.load", path, file_filter)
    api = _cmd()
    try:
        rows = read_rows(path)
        shots = shots_from_rows(rows, configured_fields(api))
    except ShotSheetError as error:
        print(f"vesk.shotlist: {error}")
        return
    except Exception as error:  # a damaged file must not take the hook down with a traceback
        print(f"vesk.shotlist: could not read {path}: {type(error).__name__}: {error}")
        return
    if api is None:
        print("vesk.shotlist: no application to fill")
        return
    api.clearShotList()
    for shot in shots:
        api.addShot(shot)
    print(f"vesk.shotlist: {len(shots)} shots loaded from {os.path.basename(path)}")


def configured_fields(api):
    """The configured extra fields, or None when the program did not say."""
    if api is None:
        return None
    text = api.currentConfig.get("ShotListFields")
    if text is None:
        return None
    return [part.strip() for part in text.split(",")]


def read_rows(path):
    """Every row of the first sheet as a list of cell values."""
    extension = os.path.splitext(path)[1].lower()
    if extension == ".xls":
        raise ShotSheetError(
            f"{os.path.basename(path)} is an old binary Excel file (.xls), which cannot be read; "
            "open it in a spreadsheet program, save it as .xlsx and load that")
    if extension in (".xlsx", ".xlsm"):
        return _read_xlsx(path)
    if extension in (".csv", ".txt"):
        return _read_csv(path)
    raise ShotSheetError(f"{os.path.basename(path)}: only .xlsx and .csv shot sheets can be read")


def _read_xlsx(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    try:
        sheet = workbook.worksheets[0]
        return [list(row) for row in sheet.iter_rows(values_only=True)]
    finally:
        workbook.close()


def _read_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        sample = f.read(8192)
        f.seek(0)
        try:
            dialect = csv.Sniffer().sniff(sample, delimiters=",;\t")
        except csv.Error:
            dialect = csv.excel
        return [row for row in csv.reader(f, dialect)]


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
    return str(value).strip()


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
