"""The simulated IBM i behind the PASE `system` utility: CL commands on a small object store.

Libraries are folders STATE/qsys/NAME.LIB holding their objects as files NAME.TYPE (save files
are NAME.FILE, tables live in tables.sqlite). Completion messages go to standard output with exit
status 0, escape messages (after their diagnostics) to standard error with exit status 255, each
as `ID: text.` on a line of its own.
"""

import fnmatch
import io
import json
import os
import re
import shutil
import sys
import tarfile
import time
import traceback
from pathlib import Path

import qzdfmdb2

BUILTIN_LIBRARIES = {"QSYS", "QSYS2", "QGPL", "QTEMP"}
# A letter may be a national letter (Æ, Ø, Å, ...): a CCSID that gives the variant characters
# national forms makes such names, and PASE prints them in UTF-8.
NAME = re.compile(r"(?:[^\W\d_]|[$#@])(?:[^\W\d_]|[0-9$#@_.]){0,9}")
INSTALL_PDF = "/tmp/kormal_install.pdf"
FILLER_LINE = "Grüße aus dem Hauptspeicher – €100 ✓\n"


class Escape(Exception):
    """A CL escape message, with the diagnostics that came before it."""

    def __init__(self, message, *diagnostics):
        super().__init__(message)
        self.messages = list(diagnostics) + [message]


def command_error(*diagnostics):
    return Escape("CPF0006: Errors occurred in command.", *diagnostics)


# ---------------------------------------------------------------------------------------------
# CL syntax


def split_tokens(text):
    """Splits CL text at blanks outside parentheses and quotes."""
    tokens, current, depth, quote = [], "", 0, None
    for ch in text:
        if quote:
            current += ch
            if ch == quote:
                quote = None
            continue
        if ch in "'\"":
            quote = ch
        elif ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth < 0:
                raise command_error("CPD0013: A matching parenthesis not found.")
        elif ch.isspace() and depth == 0:
            if current:
                tokens.append(current)
            current = ""
            continue
        current += ch
    if quote:
        raise command_error("CPD0011: String ends with a quote not matched.")
    if depth:
        raise command_error("CPD0013: A matching parenthesis not found.")
    if current:
        tokens.append(current)
    return tokens


def parse_value(raw):
    """A parameter value as a list of elements: texts (quoted ones unquoted, others upper-cased)
    and nested lists for parenthesised elements."""
    elements = []
    for token in split_tokens(raw):
        if token.startswith("(") and token.endswith(")"):
            elements.append(parse_value(token[1:-1]))
        elif len(token) >= 2 and token[0] == token[-1] == "'":
            elements.append(token[1:-1].replace("''", "'"))
        else:
            elements.append(token.upper())
    return elements


class Command:
    def __init__(self, text):
        tokens = split_tokens(text)
        if not tokens:
            raise command_error("CPD0004: Command name not specified.")
        qualified = tokens[0].upper()
        self.library, _, self.name = qualified.rpartition("/")
        self.positional, self.keywords = [], {}
        for token in tokens[1:]:
            keyword = re.match(r"([A-Za-z][A-Za-z0-9]*)\((.*)\)$", token, re.S)
            if keyword:
                self.keywords[keyword.group(1).upper()] = parse_value(keyword.group(2))
            else:
                self.positional.append(parse_value(token))

    def bind(self, names):
        """Assigns positional values to parameter names; refuses keywords the command lacks."""
        if len(self.positional) > len(names):
            raise command_error(
                "CPD0072: Parameters exceed the number of positional parameters allowed.")
        for name, value in zip(names, self.positional):
            self.keywords.setdefault(name, value)
        for keyword in self.keywords:
            if keyword not in names:
                raise command_error(f"CPD0043: Keyword {keyword} not valid for this command.")

    def value(self, keyword, default=None):
        elements = self.keywords.get(keyword)
        if not elements:
            if default is None:
                raise command_error(f"CPD0071: Parameter {keyword} required.")
            return default
        first = elements[0]
        return first if isinstance(first, str) else " ".join(map(str, first))


# ---------------------------------------------------------------------------------------------
# Output with the knobs applied


class Output:
    def __init__(self, knobs):
        self.chunk = int(knobs.get("chunk_bytes") or 0)
        self.delay = float(knobs.get("chunk_delay_ms") or 0) / 1000.0
        self.stderr_only = bool(knobs.get("stderr_only"))

    def write(self, fd, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        if self.stderr_only:
            fd = 2
        step = self.chunk if self.chunk > 0 else max(len(data), 1)
        for start in range(0, len(data), step):
            piece = data[start:start + step]
            while piece:
                piece = piece[os.write(fd, piece):]
            if self.chunk > 0 and self.delay > 0:
                time.sleep(self.delay)


def filler(size):
    """`size` bytes of text: whole lines with multi-byte characters, padded with ASCII."""
    line = FILLER_LINE.encode("utf-8")
    whole = size // len(line)
    return line * whole + b"." * (size - whole * len(line))


# ---------------------------------------------------------------------------------------------
# The host


class Host:
    def __init__(self, state, root=None, knobs=None):
        self.state = Path(state)
        self.qsys = self.state / "qsys"
        # Lets tests outside the host's own /tmp keep the host's absolute paths in a folder.
        self.root = root
        self.knobs = knobs or {}

    def path(self, host_path):
        if self.root and host_path.startswith("/"):
            return Path(self.root + host_path)
        return Path(host_path)

    def library(self, name):
        return self.qsys / f"{name.upper()}.LIB"

    def library_exists(self, name):
        return name.upper() in BUILTIN_LIBRARIES or self.library(name).is_dir()

    def qsys_object(self, ifs_path):
        """/QSYS.LIB/L.LIB/F.FILE (any case, an optional member) as (library, file)."""
        match = re.fullmatch(r"/QSYS\.LIB/([^/]+)\.LIB/([^/]+)\.FILE(?:/[^/]+\.MBR)?", ifs_path,
                             re.I)
        if not match:
            raise Escape(f"CPFA0A9: Object not found.  Object is {ifs_path}.")
        return match.group(1).upper(), match.group(2).upper()

    def record(self, name, entry):
        log = self.state / "log"
        if log.is_dir():
            with open(log / name, "a", encoding="utf-8") as file:
                file.write(json.dumps(entry) + "\n")

    # -- commands ------------------------------------------------------------------------------

    def crtlib(self, command):
        command.bind(["LIB", "TYPE", "TEXT", "ASP", "ASPDEV", "CRTAUT", "AUT"])
        name = command.value("LIB")
        if not NAME.fullmatch(name):
            raise command_error(f"CPD0078: Value '{name}' for parameter LIB not a valid name.")
        if self.library_exists(name):
            raise Escape(f"CPF2111: Library {name} already exists.")
        self.library(name).mkdir(parents=True)
        return [f"CPC2102: Library {name} created."]

    def clrlib(self, command):
        command.bind(["LIB", "ASPDEV"])
        name = command.value("LIB")
        if not self.library(name).is_dir():
            raise Escape(f"CPF2110: Library {name} not found.")
        for entry in self.library(name).iterdir():
            shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        return [f"CPC2198: Library {name} cleared."]

    def rmdir(self, command):
        command.bind(["DIR", "RMVLNK", "SUBTREE"])
        name = command.value("DIR")
        folder = self.path(name)
        if not folder.is_dir():
            raise Escape(f"CPFA0A9: Object not found.  Object is {name}.")
        if command.value("SUBTREE", "*NONE") == "*ALL":
            shutil.rmtree(folder)
        elif any(folder.iterdir()):
            raise Escape(f"CPFA0AC: Directory {name} not empty.")
        else:
            folder.rmdir()
        return ["CPCA08D: Directory removed."]

    def cpyfrmstmf(self, command):
        command.bind(["FROMSTMF", "TOMBR", "MBROPT", "CVTDTA", "STMFCCSID", "DBFCCSID",
                      "ENDLINFMT", "TABEXPN", "STMFCODPAG", "TOCODPAG"])
        source_name, target_name = command.value("FROMSTMF"), command.value("TOMBR")
        not_copied = f"CPFA097: Object not copied.  Object is {source_name}."
        source = self.path(source_name)
        if not source.is_file():
            raise Escape(not_copied, f"CPFA0A9: Object not found.  Object is {source_name}.")
        library, file = self.qsys_object(target_name)
        if not self.library(library).is_dir():
            raise Escape(not_copied,
                         f"CPFA0A9: Object not found.  Object is /QSYS.LIB/{library}.LIB.")
        target = self.library(library) / f"{file}.FILE"
        if target.exists() and command.value("MBROPT", "*NONE") != "*REPLACE":
            raise Escape(not_copied, f"CPFA0A0: Object already exists.  Object is {target_name}.")
        shutil.copyfile(source, target)
        return ["CPCA081: Stream file copied to object."]

    def save_file(self, library, file):
        path = self.library(library) / f"{file}.FILE"
        if not path.is_file():
            raise Escape(f"CPF9812: File {file} in library {library} not found.")
        try:
            return tarfile.open(path)
        except tarfile.TarError:
            raise Escape(f"CPF3806: Objects from save file {file} in {library} not restored.",
                         f"CPF3782: File {file} in {library} not a save file.")

    def rst(self, command):
        command.bind(["DEV", "OBJ", "SUBTREE", "SYSTEM", "SAVDATE", "SAVTIME", "OPTION",
                      "ALWOBJDIF", "CRTPRNDIR", "PRNDIROWN", "RSTDIR", "OUTPUT", "VOL"])
        library, file = self.qsys_object(command.value("DEV"))
        objects = command.keywords.get("OBJ") or [["*", "*INCLUDE"]]
        create_parents = command.value("CRTPRNDIR", "*NO") == "*YES"
        restored = 0
        with self.save_file(library, file) as archive:
            members = archive.getmembers()
            for selection in objects:
                selection = selection if isinstance(selection, list) else [selection]
                pattern = selection[0]
                include = len(selection) < 2 or selection[1] != "*OMIT"
                new_name = selection[2] if len(selection) > 2 else None
                if not include:
                    continue
                prefix = pattern[:-1] if pattern.endswith("*") else pattern
                for member in members:
                    name = "/" + member.name.lstrip("./")
                    if not name.startswith(prefix) or name == prefix:
                        continue
                    relative = name[len(prefix):].lstrip("/")
                    if ".." in Path(relative).parts:
                        continue
                    base = new_name if new_name else prefix
                    target = self.path(base) / relative
                    if not target.parent.is_dir() and not create_parents:
                        raise Escape("CPF3823: No objects saved or restored.",
                                     f"CPFA0A9: Object not found.  Object is {base}.")
                    if member.isdir():
                        target.mkdir(parents=True, exist_ok=True)
                    elif member.isfile():
                        target.parent.mkdir(parents=True, exist_ok=True)
                        with archive.extractfile(member) as data, open(target, "wb") as out:
                            shutil.copyfileobj(data, out)
                    else:
                        continue
                    restored += 1
        if not restored:
            raise Escape("CPF3823: No objects saved or restored.")
        return [f"CPC370F: {restored} objects restored."]

    def rstobj(self, command):
        command.bind(["OBJ", "SAVLIB", "DEV", "OBJTYPE", "SAVF", "RSTLIB", "MBROPT",
                      "ALWOBJDIF", "OPTION", "VOL"])
        save_library = command.value("SAVLIB")
        if command.value("DEV") != "*SAVF":
            raise Escape("CPF3806: Objects from save file not restored.",
                         "CPD0084: Only DEV(*SAVF) is available on this system.")
        qualified = command.value("SAVF")
        savf_library, _, savf = qualified.rpartition("/")
        savf_library = savf_library or "*LIBL"
        target_library = command.value("RSTLIB", "*SAVLIB")
        if target_library == "*SAVLIB":
            target_library = save_library
        failed = f"CPF3806: Objects from save file {savf} in {savf_library} not restored."
        if not self.library(target_library).is_dir():
            raise Escape(failed, f"CPF2110: Library {target_library} not found.")
        patterns = [p if isinstance(p, str) else p[0] for p in command.keywords.get("OBJ", [])]
        restored = 0
        with self.save_file(savf_library, savf) as archive:
            for member in archive.getmembers():
                library, _, object_name = member.name.upper().partition("/")
                name = object_name.split(".")[0]
                if not member.isfile() or library != save_library or "/" in object_name:
                    continue
                if not any(p == "*ALL" or fnmatch.fnmatchcase(name, p) for p in patterns):
                    continue
                with archive.extractfile(member) as data:
                    (self.library(target_library) / object_name).write_bytes(data.read())
                restored += 1
        if not restored:
            raise Escape(failed, f"CPF3781: Library {save_library} not found.")
        return [f"CPC3703: {restored} objects restored from {save_library} to {target_library}."]

    def chkobj(self, command):
        command.bind(["OBJ", "OBJTYPE", "MBR", "AUT"])
        library, _, name = command.value("OBJ").rpartition("/")
        kind = command.value("OBJTYPE")
        if kind == "*LIB":
            if not self.library_exists(name):
                raise Escape(f"CPF9801: Object {name} in library QSYS not found.")
            return []
        library = library or "*LIBL"
        libraries = [library] if library != "*LIBL" else [
            p.name[:-4] for p in sorted(self.qsys.glob("*.LIB"))]
        if not any((self.library(lib) / f"{name}.{kind.lstrip('*')}").exists()
                   for lib in libraries):
            raise Escape(f"CPF9801: Object {name} in library {library} not found.")
        return []

    def call(self, command, output):
        command.bind(["PGM", "PARM"])
        library, _, program = command.value("PGM").rpartition("/")
        if program == "QZDFMDB2" and library in ("", "QSYS", "*LIBL"):
            parameters = command.keywords.get("PARM") or []
            statement = parameters[0] if parameters and isinstance(parameters[0], str) else ""
            output.write(1, qzdfmdb2.run_statement(self.qsys, statement))
            return []
        raise Escape(f"CPF9811: Program {program} in library {library or '*LIBL'} not found.")

    def install_program(self, command, text, output):
        """The product's install command KORMALINST, as restored from the package."""
        names = ["LIB", "VORLIB", "IFSPATH", "TESSIVANE", "INSTPATH", "VERSION", "CORP",
                 "NEWSVR", "NEWNAME", "NEWNBR"]
        command.bind(names)
        parameters = {name: command.value(name, "") for name in names}
        self.record("kormalinst.jsonl", {"parameters": parameters, "command": text})
        lines = [
            f"Kormal {parameters['VERSION']}: installing into library {parameters['LIB']} and "
            f"folder {parameters['IFSPATH']}.",
            f"Ravelint library {parameters['VORLIB']}, Tessivane server "
            f"{parameters['TESSIVANE']}.",
        ]
        if parameters["NEWSVR"] == "*YES":
            lines.append(f"Ravelint server {parameters['NEWNAME']} set up on port "
                         f"{parameters['NEWNBR']}.")
        lines.append(f"Kormal {parameters['VERSION']} installed.")
        output.write(1, "".join(line + "\n" for line in lines))
        if not self.knobs.get("no_joblog"):
            pdf = self.path(INSTALL_PDF)
            pdf.write_bytes(make_pdf(["Job log of the Kormal installation"] + lines))
        return []

    def run(self, text, output):
        """Runs one CL command; returns its completion messages or raises Escape."""
        command = Command(text)
        handlers = {
            "CRTLIB": self.crtlib, "CLRLIB": self.clrlib, "RMDIR": self.rmdir,
            "RMVDIR": self.rmdir, "CPYFRMSTMF": self.cpyfrmstmf, "RST": self.rst,
            "RSTOBJ": self.rstobj, "CHKOBJ": self.chkobj,
        }
        if not command.library or command.library in ("QSYS", "*LIBL"):
            if command.name in handlers:
                return handlers[command.name](command)
            if command.name == "CALL":
                return self.call(command, output)
        if command.library and (self.library(command.library) / f"{command.name}.CMD").is_file():
            return self.install_program(command, text, output)
        raise command_error(
            f"CPD0030: Command {command.name} in library {command.library or '*LIBL'} not found.")


def command_name(text):
    """The name that the `only` and `fail` knobs use: the command, or the program of a CALL."""
    try:
        command = Command(text)
    except Escape:
        return ""
    if command.name == "CALL":
        target = command.keywords.get("PGM") or (command.positional[:1] or [[""]])[0]
        return str(target[0]).rpartition("/")[2] if target else ""
    return command.name


# ---------------------------------------------------------------------------------------------
# The job log


def make_pdf(lines):
    """A small, valid one-page PDF that shows `lines`."""

    def escape(text):
        text = text.encode("latin-1", "replace").decode("latin-1")
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")

    stream = "BT /F1 11 Tf 50 780 Td 14 TL\n" + "".join(
        f"({escape(line)}) '\n" for line in lines) + "ET\n"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(stream.encode('latin-1'))} >>\nstream\n{stream}endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(out.tell())
        out.write(f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1"))
    xref = out.tell()
    out.write(f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode())
    for offset in offsets:
        out.write(f"{offset:010d} 00000 n \n".encode())
    out.write(f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
              .encode())
    return out.getvalue()


# ---------------------------------------------------------------------------------------------
# The `system` utility


def read_knobs(state):
    try:
        with open(Path(state) / "knobs.json", encoding="utf-8") as file:
            knobs = json.load(file)
        return knobs if isinstance(knobs, dict) else {}
    except (OSError, ValueError):
        return {}


def parse_arguments(argv):
    """`system [-v] [-q] [-s] [-i] ... CL command`: flags may be combined, as in -vq."""
    flags, rest = set(), list(argv)
    while rest and rest[0].startswith("-") and len(rest[0]) > 1:
        argument = rest.pop(0)
        if argument == "--":
            break
        flags.update(argument[1:])
    return flags, " ".join(rest)


def system_main(argv, state, root=None):
    flags, text = parse_arguments(argv)
    knobs = read_knobs(state)
    name = command_name(text)
    if knobs.get("only") and name not in [str(n).upper() for n in knobs["only"]]:
        knobs = {}
    output = Output(knobs)
    host = Host(state, root, knobs)
    host.record("system.jsonl", {"argv": list(argv), "cwd": os.getcwd()})
    if not text.strip():
        output.write(2, "Usage: system [-beEhiknOqsv] CLcommand\n")
        return 1
    if knobs.get("delay_ms"):
        time.sleep(float(knobs["delay_ms"]) / 1000.0)
    if "v" in flags:
        output.write(1, text + "\n")
    status = 0
    try:
        forced = (knobs.get("fail") or {}).get(name)
        if forced:
            raise Escape(forced)
        messages = host.run(text, output)
        if "q" not in flags and messages:
            output.write(1, "".join(m + "\n" for m in messages))
    except Escape as escape:
        status = 255
        if "q" not in flags:
            output.write(2, "".join(m + "\n" for m in escape.messages))
    for fd, key in ((1, "extra_stdout"), (2, "extra_stderr")):
        extra = knobs.get(key)
        if isinstance(extra, str):
            output.write(fd, extra)
        elif isinstance(extra, int) and extra > 0:
            output.write(fd, filler(extra))
    return status


def main():
    state = Path(__file__).resolve().parent.parent
    try:
        # The arguments are UTF-8 whatever the session's locale says.
        argv = [os.fsencode(argument).decode("utf-8", "surrogateescape")
                for argument in sys.argv[1:]]
        return system_main(argv, state, os.environ.get("KORMAL_SIMHOST_ROOT"))
    except BrokenPipeError:
        return 255
    except Exception:
        sys.stderr.write("CPF9999: Function check. Internal error of the simulated host.\n")
        traceback.print_exc()
        return 255
