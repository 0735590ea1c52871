"""Shot sheets loaded through the package's hook, as the program's Load action runs it."""

import contextlib
import io
import os
import tempfile
import unittest

import VeskApp


class ShotSheetTest(unittest.TestCase):
    def setUp(self):
        self.api = VeskApp.VeskPython()
        VeskApp.cmd = self.api
        import vesk.shotlist
        self.shotlist = vesk.shotlist
        self.events = []
        self.api.doClearShotList.connect(lambda: self.events.append("clear"))
        self.api.doAddShot.connect(lambda fields: self.events.append(fields))
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        del VeskApp.cmd
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def load(self, path):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.shotlist.load(path, "Spreadsheet (*.xlsx *.csv)")
        return out.getvalue()

    def write_xlsx(self, name, rows):
        import openpyxl
        workbook = openpyxl.Workbook()
        for row in rows:
            workbook.active.append(row)
        workbook.save(self.path(name))
        return self.path(name)

    def test_xlsx_fills_the_list_in_the_configured_field_order(self):
        self.api.currentConfig = {"ShotListFields": "Location, Slate, Camera"}
        path = self.write_xlsx("day1.xlsx", [
            ["Slate", "Name", "Take", "Description", "location"],
            [12, "S010", 3, "Hero enters", "Stage A"],
            [None, None, None, "no name: skipped", None],
            [13.0, "S020", None, None, "Stage B"],
        ])
        printed = self.load(path)
        self.assertEqual(self.events, [
            "clear",
            ["S010", "Hero enters", "Stage A", "12", ""],
            ["S020", "", "Stage B", "13", ""],
        ])
        self.assertIn("2 shots loaded from day1.xlsx", printed)

    def test_without_configured_fields_the_sheet_order_is_kept(self):
        path = self.path("plan.csv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Name;Notes;Description\nS1;quiet;first, with a comma\n")
        self.load(path)
        self.assertEqual(self.events, ["clear", ["S1", "first, with a comma", "quiet"]])

    def test_unreadable_sheets_give_a_message_and_keep_the_list(self):
        broken = self.path("broken.xlsx")
        with open(broken, "wb") as f:
            f.write(b"PK\x03\x04 this is not a workbook")
        old = self.path("old.xls")
        with open(old, "wb") as f:
            f.write(b"\xd0\xcf\x11\xe0")
        no_name = self.write_xlsx("noname.xlsx", [["Shot", "Description"], ["S1", "x"]])

        self.assertIn("could not read", self.load(broken))
        self.assertIn("save it as .xlsx", self.load(old))
        self.assertIn("no \"Name\" column", self.load(no_name))
        self.assertIn("could not read", self.load(self.path("missing.csv")))
        self.assertEqual(self.events, [])


if __name__ == "__main__":
    unittest.main()
