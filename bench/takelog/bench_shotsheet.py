"""Reading a shot sheet: the package's streaming reader against the spreadsheet library's
read-only mode (how sheets were read before), on the same realistic workbook in the same run.

    PYTHONPATH=build/app/python /usr/bin/python3 bench/takelog/bench_shotsheet.py [rows]

Prints the median of several reads of each and their ratio; the machine may be busy, so only
the ratio means much.
"""

import datetime
import os
import statistics
import sys
import tempfile
import time

import openpyxl

import vesk.shotlist


def write_sheet(path, rows):
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet.append(["Name", "Description", "Take", "Location", "Slate", "Camera", "Day", "Notes",
                  "Subject", "Prop", "Lens", "Ready"])
    for i in range(rows):
        sheet.append([f"S{i:05d}", f"Hero {i % 50} walks in from the left", i % 7, f"Stage {i % 3}",
                      i, "A" if i % 2 else "B", datetime.date(2024, 1 + i % 12, 1 + i % 28),
                      "keep the light low" if i % 5 == 0 else None, f"Actor {i % 9}", "sword",
                      35.0 + i % 4, i % 3 == 0])
    workbook.save(path)


def with_library(path):
    workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    try:
        return [list(row) for row in workbook.worksheets[0].iter_rows(values_only=True)]
    finally:
        workbook.close()


def median_seconds(function, path, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function(path)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "plan.xlsx")
        write_sheet(path, rows)
        ours = vesk.shotlist.read_sheet(path).rows
        theirs = with_library(path)
        # The reader stops at its row limit; the library reads every row.
        assert len(theirs) == rows + 1 and len(ours) == min(rows + 1, vesk.shotlist.MAX_ROWS), (len(ours), len(theirs))
        # Interleaved, so that a busy moment of the machine falls on both.
        library = []
        streaming = []
        for _ in range(5):
            library.append(median_seconds(with_library, path, 1))
            streaming.append(median_seconds(vesk.shotlist.read_sheet, path, 1))
        library_s = statistics.median(library)
        streaming_s = statistics.median(streaming)
        print(f"{rows} rows x 12 columns, {os.path.getsize(path) / 1024:.0f} KB")
        print(f"spreadsheet library, read-only: {library_s * 1000:8.1f} ms")
        print(f"streaming reader:               {streaming_s * 1000:8.1f} ms")
        print(f"ratio library / streaming:      {library_s / streaming_s:8.2f}")


if __name__ == "__main__":
    main()
