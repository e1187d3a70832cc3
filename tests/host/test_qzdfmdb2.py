"""QZDFMDB2 of the simulated host: the installer's statements on a small catalogue, printed the
way the installer reads them (blank line, headings, dashes, rows from the fourth line on)."""

import tempfile
import unittest
from pathlib import Path

import qzdfmdb2
import simhost

CATALOGUE = {
    "RAVELINT": {"svr00": [
        {"SVNAME": "RAVELINT", "SVAPLB": "RAVELINT", "SVPATH": "/ravelint",
         "SVWCFG": "/ravelint/conf/webconfig.xml", "SVPORT": 0},
        {"SVNAME": "TESSIVANE", "SVAPLB": "TESSIVANE", "SVPATH": "/tessivane",
         "SVWCFG": "/tessivane/conf/webconfig.xml", "SVPORT": 8080},
        {"SVNAME": "ALPHA", "SVAPLB": "ALPHA", "SVWCFG": "/alpha/webconfig.xml", "SVPORT": 81},
        {"SVNAME": "NOWEB", "SVAPLB": "NOWEB", "SVWCFG": "/noweb/server.xml", "SVPORT": 82},
        {"SVNAME": "NOPORT", "SVAPLB": "NOPORT", "SVWCFG": "/noport/webconfig.xml"},
        {"svname": "TWICE", "svaplb": "TWICE", "svwcfg": "/a/webconfig.xml", "svport": 90},
        {"svname": "TWICE", "svaplb": "TWICE", "svwcfg": "/b/webconfig.xml", "svport": 91},
    ]},
    "RAVTEST": {"svr00": [
        {"SVNAME": "RAVTEST", "SVAPLB": "RAVTEST", "SVPATH": "/ravtest",
         "SVWCFG": "/ravtest/conf/webconfig.xml"},
    ]},
    "APPDATA": {},
}

LIBRARY_LIST = ("select table_schema from qsys2.tables where table_name like 'SVR00' and "
                "table_type = 'BASE TABLE' and table_schema in ( select table_schema from "
                "qsys2.columns where table_schema = table_schema and COLUMN_NAME = 'SVWCFG' ) "
                "order by table_schema ASC")


def server_list(library):
    return (f"select SVNAME from {library}.svr00 where SVAPLB <> '{library}' and SVWCFG like "
            f"'%webconfig.xml%' and SVPORT > 0 order by SVNAME asc")


def result(heading, width, rows, numeric=False):
    """What QZDFMDB2 prints for a one-column result."""
    lines = ["", heading.ljust(width), "-" * width]
    lines += [row.rjust(width) if numeric else row.ljust(width) for row in rows]
    return "\n".join(lines + ["", f"  {len(rows)} RECORD(S) SELECTED."]) + "\n"


def error(sqlstate, native, message):
    return (f" **** CLI ERROR *****\n         SQLSTATE: {sqlstate}\nNATIVE ERROR CODE: {native}\n"
            f"{message}\n")


class QueryOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.qsys = Path(cls.folder.name) / "qsys"
        simhost.build_catalogue(cls.qsys, CATALOGUE)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_statements_of_the_installer(self):
        cases = [
            ("library list: only libraries with svr00 and its SVWCFG column, ascending",
             LIBRARY_LIST, result("TABLE_SCHEMA", 128, ["RAVELINT", "RAVTEST"])),
            ("server list: not the library's own row, web servers with a port, ascending",
             server_list("RAVELINT"),
             result("SVNAME", 10, ["ALPHA", "TESSIVANE", "TWICE", "TWICE"])),
            ("server list of a library in lower case: Db2 folds the schema name",
             server_list("ravtest"), result("SVNAME", 10, [])),
            ("library check: the path of the library's own row",
             "select svpath from RAVELINT.svr00 where svaplb = 'RAVELINT' ",
             result("SVPATH", 128, ["/ravelint"])),
            ("library check of a library whose own row is missing",
             "select svpath from RAVELINT.svr00 where svaplb = 'RAVTEST' ",
             result("SVPATH", 128, [])),
            ("count query: an expression column is named by its position",
             "select count(1) from RAVELINT.svr00 where svname = 'TWICE' ",
             result("00001", 11, ["2"], numeric=True)),
            ("count query of an unknown server",
             "select count(1) from RAVELINT.svr00 where svname = 'NOSUCH' ",
             result("00001", 11, ["0"], numeric=True)),
            ("port query: numbers right-aligned",
             "select svport from RAVELINT.svr00 where svname = 'TESSIVANE' ",
             result("SVPORT", 11, ["8080"], numeric=True)),
            ("LIKE compares case-sensitively, as on Db2",
             "select SVNAME from RAVELINT.svr00 where SVWCFG like '%WEBCONFIG%'",
             result("SVNAME", 10, [])),
            ("a library that does not exist",
             "select count(1) from NOLIB.svr00 where svname = 'X' ",
             error("42704", -204, "SVR00 in NOLIB type *FILE not found.")),
            ("a library without svr00",
             "select svport from APPDATA.svr00 where svname = 'X' ",
             error("42704", -204, "SVR00 in APPDATA type *FILE not found.")),
            ("an empty library name",
             "select svpath from .svr00 where svaplb = '' ",
             error("42601", -104, 'Token . was not valid. Valid tokens: <END-OF-STATEMENT>.')),
            ("a server name that ends the quoted text early",
             "select count(1) from RAVELINT.svr00 where svname = 'A'B' ",
             error("42601", -104, "Token B was not valid. Valid tokens: <END-OF-STATEMENT>.")),
            ("anything but a query",
             "delete from RAVELINT.svr00",
             error("42601", -104, "Token delete was not valid. Valid tokens: SELECT.")),
        ]
        for name, statement, expected in cases:
            with self.subTest(name):
                self.assertEqual(qzdfmdb2.run_statement(self.qsys, statement), expected)

    def test_national_letters_in_names(self):
        with tempfile.TemporaryDirectory() as folder:
            qsys = Path(folder) / "qsys"
            simhost.build_catalogue(qsys, {"ØRSTED": {"svr00": [
                {"SVNAME": "ØRSTED", "SVAPLB": "ØRSTED", "SVWCFG": "/ø/webconfig.xml"},
                {"SVNAME": "ÆRØSKØBING", "SVAPLB": "APP", "SVWCFG": "/æ/webconfig.xml",
                 "SVPORT": 7070},
                {"SVNAME": "ÅLBORG", "SVAPLB": "APP", "SVWCFG": "/å/webconfig.xml",
                 "SVPORT": 7071},
            ]}, "RAVELINT": CATALOGUE["RAVELINT"]})
            cases = [
                ("the library list", LIBRARY_LIST,
                 result("TABLE_SCHEMA", 128, ["RAVELINT", "ØRSTED"])),
                ("the server list: ten characters fill the column", server_list("ØRSTED"),
                 result("SVNAME", 10, ["ÅLBORG", "ÆRØSKØBING"])),
                ("a schema in lower case is folded, national letters too",
                 "select count(1) from ørsted.svr00 where svname = 'ÆRØSKØBING' ",
                 result("00001", 11, ["1"], numeric=True)),
                ("the port of a server",
                 "select svport from ØRSTED.svr00 where svname = 'ÅLBORG' ",
                 result("SVPORT", 11, ["7071"], numeric=True)),
            ]
            for name, statement, expected in cases:
                with self.subTest(name):
                    self.assertEqual(qzdfmdb2.run_statement(qsys, statement), expected)

    def test_error_report_has_the_message_on_its_fourth_line(self):
        report = qzdfmdb2.run_statement(self.qsys, "select svport from NOLIB.svr00")
        pieces = report.split("\n")
        self.assertEqual(len(pieces), 5)
        self.assertEqual(pieces[3], "SVR00 in NOLIB type *FILE not found.")

    def test_statements_cannot_change_the_catalogue(self):
        before = qzdfmdb2.run_statement(self.qsys, server_list("RAVELINT"))
        qzdfmdb2.run_statement(self.qsys, "select 1 from RAVELINT.svr00; delete from "
                                          "RAVELINT.svr00")
        self.assertEqual(qzdfmdb2.run_statement(self.qsys, server_list("RAVELINT")), before)

    def test_catalogue_rejects_unknown_columns(self):
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaisesRegex(simhost.HostError, "no column SVCOLOUR"):
                simhost.build_catalogue(folder, {"LIB": {"svr00": [{"SVCOLOUR": "red"}]}})


if __name__ == "__main__":
    unittest.main()
