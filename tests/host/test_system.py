"""The fake PASE `system` of the simulated host, run as a program without sshd. The host's
absolute paths (/tmp/...) lie under a temporary root folder (KORMAL_SIMHOST_ROOT)."""

import io
import json
import os
import re
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

import make_package
import simhost

PACKAGE = "kormal-2.1.214.savf"
NOTFOUND = "CPD0030: Command {0} in library {1} not found.\nCPF0006: Errors occurred in command.\n"

# The installation's commands, as the installer sends them.
BATCH_1 = [
    'system -v -q "CRTLIB VORPKGTMP"',
    'system -v  "CLRLIB VORPKGTMP"',
    "system -v -q \"RMDIR DIR('/tmp/install') SUBTREE(*all)\"",
    f"system -v \"CPYFRMSTMF FROMSTMF('/tmp/{PACKAGE}') "
    "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') MBROPT(*REPLACE)\"",
    "system -v -q \"RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') "
    "OBJ(('/dist/kormal/package/*' *INCLUDE '/tmp/install')) CRTPRNDIR(*YES) ALWOBJDIF(*ALL)\"",
    "system -v \"CPYFRMSTMF FROMSTMF('/tmp/install/service/service.savf') "
    "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') MBROPT(*REPLACE)\"",
]
BATCH_2 = ['system -v -q "RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) '
           'SAVF(VORPKGTMP/SERVICE) RSTLIB(VORPKGTMP)"']
INSTALL = ("system -s \"VORPKGTMP/KORMALINST LIB(KORM214) VORLIB(RAVELINT) "
           "IFSPATH('/brenmoor/korm214') TESSIVANE(null) INSTPATH('/tmp') VERSION('2.1.214') "
           "CORP(*NO) NEWSVR(*YES) NEWNAME('KORM214') NEWNBR(5250)\"")


class Host:
    """A state folder with the host's files, and a root folder for the host's absolute paths."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.state = Path(self.folder.name) / "state"
        self.root = Path(self.folder.name) / "root"
        (self.root / "tmp").mkdir(parents=True)
        simhost.prepare_state(self.state, {"RAVELINT": {"svr00": []}, "APPDATA": {}})

    def close(self):
        self.folder.cleanup()

    def knobs(self, knobs):
        simhost.write_knobs(self.state, knobs)

    def shell(self, command, raw=False):
        """Runs a command line as the host's shell would, in the host's /tmp."""
        environment = dict(os.environ, KORMAL_SIMHOST_ROOT=str(self.root),
                           PATH=f"{self.state / 'bin'}:/usr/bin:/bin")
        done = subprocess.run(["/bin/sh", "-c", command], cwd=self.root / "tmp",
                              env=environment, capture_output=True)
        if raw:
            return done.returncode, done.stdout, done.stderr
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def put_package(self, data=None):
        (self.root / "tmp" / PACKAGE).write_bytes(data or make_package.package_bytes("2.1.214"))


class HostTest(unittest.TestCase):
    def setUp(self):
        self.host = Host()
        self.addCleanup(self.host.close)

    def run_all(self, commands):
        # Each starts in the host's /tmp, as after the installer's "cd /tmp && ".
        return [self.host.shell(f"{command}\n") for command in commands]


class ClCommands(HostTest):
    def test_messages_streams_and_exit_statuses(self):
        cases = [
            ('system "CRTLIB NEWLIB"', 0, "CPC2102: Library NEWLIB created.\n", ""),
            ('system -v "CRTLIB NEWLIB"', 255, "CRTLIB NEWLIB\n",
             "CPF2111: Library NEWLIB already exists.\n"),
            ('system -v -q "CRTLIB NEWLIB"', 255, "CRTLIB NEWLIB\n", ""),
            ('system -vq "CRTLIB LIB(OTHER)"', 0, "CRTLIB LIB(OTHER)\n", ""),
            ('system -i "CRTLIB 1BAD"', 255, "",
             "CPD0078: Value '1BAD' for parameter LIB not a valid name.\n"
             "CPF0006: Errors occurred in command.\n"),
            ('system "clrlib newlib"', 0, "CPC2198: Library NEWLIB cleared.\n", ""),
            ('system "CLRLIB NOLIB"', 255, "", "CPF2110: Library NOLIB not found.\n"),
            ("system 'CHKOBJ OBJ(RAVELINT) objtype(*LIB)'", 0, "", ""),
            ("system 'CHKOBJ OBJ(QGPL) objtype(*LIB)'", 0, "", ""),
            ("system 'CHKOBJ OBJ(NOLIB) objtype(*LIB)'", 255, "",
             "CPF9801: Object NOLIB in library QSYS not found.\n"),
            ("system \"RMDIR DIR('/tmp/none') SUBTREE(*ALL)\"", 255, "",
             "CPFA0A9: Object not found.  Object is /tmp/none.\n"),
            ('system "DLTLIB NEWLIB"', 255, "", NOTFOUND.format("DLTLIB", "*LIBL")),
            ('system "CRTLIB NEWLIB COLOUR(RED)"', 255, "",
             "CPD0043: Keyword COLOUR not valid for this command.\n"
             "CPF0006: Errors occurred in command.\n"),
            ('system "CRTLIB LIB(NEWLIB"', 255, "",
             "CPD0013: A matching parenthesis not found.\nCPF0006: Errors occurred in command.\n"),
            ("system \"CALL QSYS/NOPGM PARM('x')\"", 255, "",
             "CPF9811: Program NOPGM in library QSYS not found.\n"),
            ("system", 1, "", "Usage: system [-beEhiknOqsv] CLcommand\n"),
        ]
        for command, status, out, err in cases:
            with self.subTest(command):
                self.assertEqual(self.host.shell(command), (status, out, err))

    def test_rmdir_removes_a_whole_tree(self):
        (self.host.root / "tmp/install/service").mkdir(parents=True)
        (self.host.root / "tmp/install/service/file").write_text("x")
        self.assertEqual(self.host.shell("system \"RMDIR DIR('/tmp/install') SUBTREE(*all)\""),
                         (0, "CPCA08D: Directory removed.\n", ""))
        self.assertFalse((self.host.root / "tmp/install").exists())

    def test_query_prints_on_standard_output_only(self):
        status, out, err = self.host.shell(
            "system \"call QSYS/QZDFMDB2 'select count(1) from NOLIB.svr00 where svname = "
            "''X'' '\"")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.split("\n")[3], "SVR00 in NOLIB type *FILE not found.")

    def test_national_letters_in_names_stay_utf8_through_cl_and_sql(self):
        simhost.build_catalogue(self.host.state / "qsys", {"ØRSTED": {"svr00": [
            {"SVNAME": "ØRSTED", "SVAPLB": "ØRSTED", "SVWCFG": "/ø/webconfig.xml", "SVPORT": 0},
            {"SVNAME": "ÆRØSKØBING", "SVAPLB": "APP", "SVWCFG": "/æ/webconfig.xml", "SVPORT": 7070},
            {"SVNAME": "ÅLBORG", "SVAPLB": "APP", "SVWCFG": "/å/webconfig.xml", "SVPORT": 7071},
        ]}})
        servers = ("select SVNAME from ØRSTED.svr00 where SVAPLB <> ''ØRSTED'' and SVWCFG like "
                   "''%webconfig.xml%'' and SVPORT > 0 order by SVNAME asc")
        cases = [
            ('system "CRTLIB ÆBLE"', 0, "CPC2102: Library ÆBLE created.\n", ""),
            ('system "CRTLIB æble"', 255, "", "CPF2111: Library ÆBLE already exists.\n"),
            ("system 'CHKOBJ OBJ(ØRSTED) objtype(*LIB)'", 0, "", ""),
            ("system 'CHKOBJ OBJ(ÅLBORG) objtype(*LIB)'", 255, "",
             "CPF9801: Object ÅLBORG in library QSYS not found.\n"),
            ('system "CRTLIB Æ×"', 255, "",
             "CPD0078: Value 'Æ×' for parameter LIB not a valid name.\n"
             "CPF0006: Errors occurred in command.\n"),
            (f"system \"call QSYS/QZDFMDB2 '{servers}'\"", 0,
             "\nSVNAME    \n----------\nÅLBORG    \nÆRØSKØBING\n\n  2 RECORD(S) SELECTED.\n", ""),
        ]
        for command, status, out, err in cases:
            with self.subTest(command):
                self.assertEqual(self.host.shell(command), (status, out, err))

    def test_every_call_is_recorded_with_its_folder(self):
        self.host.shell('system -v -q "CRTLIB A"')
        calls = [json.loads(line) for line in
                 (self.host.state / "log/system.jsonl").read_text().splitlines()]
        self.assertEqual(calls, [{"argv": ["-v", "-q", "CRTLIB A"],
                                  "cwd": str(self.host.root / "tmp")}])


class Installation(HostTest):
    def test_whole_installation_twice(self):
        self.host.put_package()
        for attempt in ("first", "again over the first"):
            with self.subTest(attempt):
                results = self.run_all(BATCH_1 + BATCH_2 + [INSTALL])
                self.assertEqual([err for _, _, err in results], [""] * 8)
                self.assertEqual(results[1][1],
                                 "CLRLIB VORPKGTMP\nCPC2198: Library VORPKGTMP cleared.\n")
                self.assertEqual(results[3][1], BATCH_1[3][11:-1] + "\n"
                                 "CPCA081: Stream file copied to object.\n")
                self.assertEqual(results[7][0], 0)
                self.assertIn("Kormal 2.1.214 installed.\n", results[7][1])

        install = self.host.root / "tmp/install"
        self.assertEqual((install / "VERSION").read_text(), "2.1.214\n")
        self.assertTrue((install / "www/index.html").is_file())
        self.assertFalse((install / "dist").exists())
        self.assertFalse((self.host.root / "tmp/other").exists())
        library = self.host.state / "qsys/VORPKGTMP.LIB"
        self.assertEqual(sorted(p.name for p in library.iterdir()),
                         ["KORMALINST.CMD", "KORMALINST.PGM", "SERVICE.FILE", "VORPKG.FILE"])

        calls = [json.loads(line) for line in
                 (self.host.state / "log/kormalinst.jsonl").read_text().splitlines()]
        self.assertEqual(len(calls), 2)
        self.assertEqual(calls[0]["parameters"], {
            "LIB": "KORM214", "VORLIB": "RAVELINT", "IFSPATH": "/brenmoor/korm214",
            "TESSIVANE": "NULL", "INSTPATH": "/tmp", "VERSION": "2.1.214", "CORP": "*NO",
            "NEWSVR": "*YES", "NEWNAME": "KORM214", "NEWNBR": "5250"})
        self.assertEqual(calls[0]["command"], INSTALL[11:-1])
        self.assert_valid_pdf((self.host.root / "tmp/kormal_install.pdf").read_bytes())

    def assert_valid_pdf(self, pdf):
        self.assertTrue(pdf.startswith(b"%PDF-1.4\n"))
        self.assertTrue(pdf.endswith(b"%%EOF\n"))
        xref = int(re.search(rb"startxref\n(\d+)\n", pdf).group(1))
        self.assertTrue(pdf[xref:].startswith(b"xref\n"))
        offsets = re.findall(rb"(\d{10}) 00000 n ", pdf[xref:])
        self.assertEqual(len(offsets), 5)
        for number, offset in enumerate(offsets, start=1):
            self.assertTrue(pdf[int(offset):].startswith(f"{number} 0 obj\n".encode()))
        length = int(re.search(rb"/Length (\d+) >>\nstream\n", pdf).group(1))
        stream = pdf.split(b">>\nstream\n", 1)[1]
        self.assertEqual(stream[length:length + 10], b"endstream\n")

    def test_steps_out_of_order_fail_with_escape_messages(self):
        cases = [
            ("restore before the copy", ['system "CRTLIB VORPKGTMP"', BATCH_1[4].replace(
                " -q", "")], "CPF9812: File VORPKG in library VORPKGTMP not found.\n"),
            ("copy into a library that is not there", [BATCH_1[3]],
             "CPFA0A9: Object not found.  Object is /QSYS.LIB/VORPKGTMP.LIB.\n"
             f"CPFA097: Object not copied.  Object is /tmp/{PACKAGE}.\n"),
            ("install command before it is restored",
             ['system "CRTLIB VORPKGTMP"', INSTALL],
             NOTFOUND.format("KORMALINST", "VORPKGTMP")),
            ("restore of objects from a save file that is no save file",
             ['system "CRTLIB VORPKGTMP"', BATCH_1[3],
              BATCH_2[0].replace("SERVICE", "VORPKG").replace(" -q", "")],
             "CPF3782: File VORPKG in VORPKGTMP not a save file.\n"
             "CPF3806: Objects from save file VORPKG in VORPKGTMP not restored.\n"),
        ]
        for name, commands, err in cases:
            with self.subTest(name):
                self.host.put_package(b"not a tar archive" if "no save file" in name else None)
                self.host.shell('system "CLRLIB VORPKGTMP"')
                results = self.run_all(commands)
                self.assertEqual(results[-1][0], 255)
                self.assertEqual(results[-1][2], err)
                self.host.shell("rm -rf " + str(self.host.state / "qsys/VORPKGTMP.LIB"))

    def test_restore_keeps_inside_the_target_folder(self):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w") as archive:
            for name in ("dist/kormal/package/../../../escaped", "dist/kormal/package/kept"):
                info = tarfile.TarInfo(name)
                info.size = 1
                archive.addfile(info, io.BytesIO(b"x"))
        self.host.put_package(buffer.getvalue())
        results = self.run_all(BATCH_1[:5])
        self.assertEqual(results[4][0], 0)
        self.assertTrue((self.host.root / "tmp/install/kept").is_file())
        self.assertEqual(list(self.host.root.rglob("escaped")), [])


class Knobs(HostTest):
    QUERY = ("system \"call QSYS/QZDFMDB2 'select svport from RAVELINT.svr00 where svname = "
             "''X'' '\"")

    def test_output_changes_and_nothing_else(self):
        plain = self.host.shell(self.QUERY, raw=True)
        self.assertEqual(plain[2], b"")
        cases = [
            ("small pieces keep every byte", {"chunk_bytes": 1, "chunk_delay_ms": 0},
             (0, plain[1], b"")),
            ("only standard error", {"stderr_only": True}, (0, b"", plain[1])),
            ("a slow command", {"delay_ms": 20}, plain),
            ("other commands unchanged", {"only": ["CRTLIB"], "stderr_only": True}, plain),
            ("extra text", {"extra_stdout": "more\n", "extra_stderr": "Kaputt: ä\n"},
             (0, plain[1] + b"more\n", "Kaputt: ä\n".encode())),
            ("a forced escape message", {"fail": {"QZDFMDB2": "SQL0901: SQL system error."}},
             (255, b"", b"SQL0901: SQL system error.\n")),
        ]
        for name, knobs, expected in cases:
            with self.subTest(name):
                self.host.knobs(knobs)
                self.assertEqual(self.host.shell(self.QUERY, raw=True), expected)

    def test_an_installation_that_leaves_no_job_log(self):
        self.host.put_package()
        self.host.knobs({"no_joblog": True})
        results = self.run_all(BATCH_1 + BATCH_2 + [INSTALL])
        self.assertEqual([err for _, _, err in results], [""] * 8)
        self.assertIn("Kormal 2.1.214 installed.\n", results[7][1])
        self.assertFalse((self.host.root / "tmp/kormal_install.pdf").exists())

    def test_extra_output_of_a_given_size_is_whole_utf8_lines(self):
        self.host.knobs({"extra_stderr": 100000, "chunk_bytes": 4096})
        status, out, err = self.host.shell('system -q "CRTLIB LIB(EXTRA)"', raw=True)
        self.assertEqual((status, out, len(err)), (0, b"", 100000))
        text = err.decode("utf-8")
        self.assertIn("€", text)
        self.host.knobs({})
        self.assertEqual(self.host.shell('system -q "CRTLIB LIB(EXTRA)"', raw=True),
                         (255, b"", b""))


if __name__ == "__main__":
    unittest.main()
