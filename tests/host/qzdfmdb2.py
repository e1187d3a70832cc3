"""SQL of the simulated IBM i: statements run on SQLite, printed as QSYS/QZDFMDB2 prints them.

Every library with tables has one SQLite database (LIB.LIB/tables.sqlite under the host's QSYS
folder). A statement sees the libraries it names, attached read-only under their own names, and the
catalogue views QSYS2.TABLES and QSYS2.COLUMNS, built afresh from every library's database.
"""

import re
import sqlite3
from pathlib import Path

# The server table of a Ravelint library, with the widths that IBM i declares for its columns.
SVR00_COLUMNS = {
    "SVNAME": "CHAR(10)",
    "SVAPLB": "CHAR(10)",
    "SVPATH": "VARCHAR(128)",
    "SVWCFG": "VARCHAR(256)",
    "SVPORT": "INTEGER",
}

# Printed width of a character column, by column name; other columns print as wide as their values.
COLUMN_WIDTHS = {
    "TABLE_SCHEMA": 128,
    "TABLE_NAME": 128,
    "TABLE_TYPE": 11,
    "COLUMN_NAME": 128,
    "SVNAME": 10,
    "SVAPLB": 10,
    "SVPATH": 128,
    "SVWCFG": 256,
}
# INTEGER columns print right-aligned in 11 positions (sign and ten digits).
INTEGER_WIDTH = 11

DATABASE = "tables.sqlite"

# IBM i names: 1 to 10 characters, the first a letter (national letters such as Æ, Ø and Å
# included), $, # or @.
SCHEMA_REFERENCE = re.compile(r"(?<![\w$#@.'])((?:[^\W\d_]|[$#@])[\w$#@]{0,9})\s*\.\s*[A-Za-z\"]")


class SqlError(Exception):
    def __init__(self, sqlstate, native, message):
        super().__init__(message)
        self.sqlstate = sqlstate
        self.native = native
        self.message = message


def library_database(qsys, library):
    return Path(qsys) / f"{library.upper()}.LIB" / DATABASE


def error_report(error):
    """The CLI error report: four lines, the message on the fourth."""
    return (
        " **** CLI ERROR *****\n"
        f"         SQLSTATE: {error.sqlstate}\n"
        f"NATIVE ERROR CODE: {error.native}\n"
        f"{error.message}\n"
    )


def heading_of(name, position):
    # Db2 names an expression column by its position.
    if re.fullmatch(r"[A-Za-z_][\w$#@]*", name):
        return name.upper()
    return f"{position:05d}"


def format_result(names, rows):
    """The printed result of a query: blank line, headings, dashes, rows, blank line, count."""
    headings = [heading_of(name, i + 1) for i, name in enumerate(names)]
    columns = []
    for i, heading in enumerate(headings):
        values = [row[i] for row in rows]
        present = [v for v in values if v is not None]
        numeric = bool(present) and all(isinstance(v, (int, float)) for v in present)
        texts = ["-" if v is None else str(v) for v in values]
        if numeric:
            width = max([INTEGER_WIDTH, len(heading)] + [len(t) for t in texts])
        else:
            width = max([COLUMN_WIDTHS.get(heading, 0), len(heading)] + [len(t) for t in texts])
        columns.append((heading, width, numeric, texts))

    def line(cells):
        return "  ".join(cells)

    out = ["", line(h.ljust(w) for h, w, _, _ in columns), line("-" * w for _, w, _, _ in columns)]
    for r in range(len(rows)):
        out.append(line(t[r].rjust(w) if numeric else t[r].ljust(w) for _, w, numeric, t in columns))
    out.append("")
    out.append(f"  {len(rows)} RECORD(S) SELECTED.")
    return "\n".join(out) + "\n"


def _build_catalogue(connection, qsys):
    connection.execute("ATTACH DATABASE ':memory:' AS qsys2")
    connection.execute("CREATE TABLE qsys2.tables (table_schema, table_name, table_type)")
    connection.execute("CREATE TABLE qsys2.columns (table_schema, table_name, column_name)")
    for folder in sorted(Path(qsys).glob("*.LIB")):
        database = folder / DATABASE
        if not database.is_file():
            continue
        schema = folder.name[: -len(".LIB")]
        source = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        try:
            objects = source.execute(
                "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view')").fetchall()
            for name, kind in objects:
                connection.execute(
                    "INSERT INTO qsys2.tables VALUES (?, ?, ?)",
                    (schema, name.upper(), "BASE TABLE" if kind == "table" else "VIEW"))
                for column in source.execute(f'PRAGMA table_info("{name}")').fetchall():
                    connection.execute("INSERT INTO qsys2.columns VALUES (?, ?, ?)",
                                       (schema, name.upper(), column[1].upper()))
        finally:
            source.close()


def _translate_error(error):
    text = str(error)
    missing = re.match(r"no such table: (?:(\w+)\.)?(\w+)", text)
    if missing:
        library = (missing.group(1) or "*LIBL").upper()
        return SqlError("42704", -204, f"{missing.group(2).upper()} in {library} type *FILE not found.")
    column = re.match(r"no such column: (\S+)", text)
    if column:
        return SqlError("42703", -206,
                        f"Column or global variable {column.group(1).upper()} not found.")
    token = re.match(r'near "(.*)": syntax error', text)
    if token:
        return SqlError("42601", -104, f"Token {token.group(1)} was not valid. Valid tokens: "
                        "<END-OF-STATEMENT>.")
    if "incomplete input" in text or "unrecognized token" in text:
        return SqlError("42601", -104,
                        "Token <END-OF-STATEMENT> was not valid. Valid tokens: ) ,.")
    return SqlError("58004", -901, "SQL system error.")


def run_statement(qsys, statement):
    """Runs one SELECT statement and returns what QZDFMDB2 prints on standard output."""
    try:
        if not statement.strip().lower().startswith("select"):
            raise SqlError("42601", -104, f"Token {statement.split()[0] if statement.split() else ''}"
                           " was not valid. Valid tokens: SELECT.")
        connection = sqlite3.connect(":memory:", uri=True)
        try:
            # Db2 compares LIKE patterns case-sensitively.
            connection.execute("PRAGMA case_sensitive_like = ON")
            _build_catalogue(connection, qsys)
            attached = set()
            for name in SCHEMA_REFERENCE.findall(statement):
                library = name.upper()
                database = library_database(qsys, library)
                if library in attached or library == "QSYS2" or not database.is_file():
                    continue
                # Under the name as written: SQLite folds the case of ASCII letters only, and
                # Db2 folds that of national letters too.
                connection.execute("ATTACH DATABASE ? AS " + f'"{name}"',
                                   (f"file:{database}?mode=ro",))
                attached.add(library)
            cursor = connection.execute(statement)
            names = [d[0] for d in cursor.description]
            rows = cursor.fetchall()
        finally:
            connection.close()
    except SqlError as error:
        return error_report(error)
    except (sqlite3.Error, sqlite3.Warning) as error:
        return error_report(_translate_error(error))
    return format_result(names, rows)


def create_server_table(qsys, library, rows):
    """Creates LIB's `svr00` with the given rows (keys are column names, any case)."""
    database = library_database(qsys, library)
    database.parent.mkdir(parents=True, exist_ok=True)
    connection = sqlite3.connect(database)
    try:
        connection.execute("CREATE TABLE svr00 (" + ", ".join(
            f"{name} {kind}" for name, kind in SVR00_COLUMNS.items()) + ")")
        for row in rows:
            values = {key.upper(): value for key, value in row.items()}
            unknown = set(values) - set(SVR00_COLUMNS)
            if unknown:
                raise ValueError(f"svr00 of {library} has no column {', '.join(sorted(unknown))}")
            connection.execute(
                "INSERT INTO svr00 VALUES (?, ?, ?, ?, ?)",
                tuple(values.get(name, 0 if name == "SVPORT" else "") for name in SVR00_COLUMNS))
        connection.commit()
    finally:
        connection.close()
