#!/usr/bin/python3
"""Generates the icon font Tessivane in its five forms from the SVG glyphs of a folder.

    /usr/bin/python3 tools/make_icon_font.py GLYPH_FOLDER OUTPUT_FOLDER

Writes Tessivane.ttf, .woff, .woff2, .svg and .eot into OUTPUT_FOLDER. Debian's fontforge module
(python3-fontforge, which only /usr/bin/python3 has) builds the TrueType, WOFF and SVG forms;
woff2_compress (woff2) and mkeot (eot-utils) make the WOFF2 and EOT forms from the TrueType one.
Every run gives the same bytes.

A glyph is the file NAME.svg of GLYPH_FOLDER, listed with its code point in GLYPHS. Its canvas
(the view box) is one em high, 1024 units, with the baseline 64 units above the bottom edge, and
as wide as the glyph's advance; the outlines are filled paths.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

# Fixes the time stamps that fontforge writes into the font (the SVG form's in local time),
# wherever and whenever this runs.
os.environ["SOURCE_DATE_EPOCH"] = "0"
os.environ["TZ"] = "UTC"
time.tzset()

try:
    import fontforge
except ImportError:
    sys.exit("make_icon_font.py needs Debian's python3-fontforge: run it with /usr/bin/python3")

FAMILY = "Tessivane"
EM = 1024
ASCENT = 960
DESCENT = 64
SPACE_WIDTH = 512
NOTDEF_WIDTH = EM  # also the SVG form's default advance

# (name, code point): the glyph classes of fonts.css are "tn-" + name.
GLYPHS = (
    ("navigate_check", 0xED1A),
)

FORMS = ("ttf", "woff", "woff2", "svg", "eot")


def canvas_width(path):
    """The advance of a glyph drawing: its canvas width. The canvas must be "0 0 W 1024"."""
    box = ElementTree.parse(path).getroot().get("viewBox", "").split()
    if len(box) != 4 or float(box[0]) != 0 or float(box[1]) != 0 or float(box[3]) != EM:
        raise SystemExit(f"{path}: the view box must be 0 0 WIDTH {EM}, not {box}")
    return round(float(box[2]))


def build_font(glyph_folder):
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.is_quadratic = True
    font.fontname = font.familyname = font.fullname = FAMILY
    font.version = "1.0"
    font.copyright = ""
    font.os2_stylemap = 0x40  # regular
    # The same line metrics on every platform, not derived from the outlines.
    for metric, value in (("hhea_ascent", ASCENT), ("hhea_descent", -DESCENT),
                          ("os2_typoascent", ASCENT), ("os2_typodescent", -DESCENT),
                          ("os2_winascent", ASCENT), ("os2_windescent", DESCENT)):
        setattr(font, metric, value)
        setattr(font, metric + "_add", False)
    font.hhea_linegap = 0
    font.os2_typolinegap = 0

    font.createChar(-1, ".notdef").width = NOTDEF_WIDTH
    font.createChar(0x20, "space").width = SPACE_WIDTH
    for name, code_point in GLYPHS:
        path = os.path.join(glyph_folder, name + ".svg")
        glyph = font.createChar(code_point, name)
        # Unscaled: the canvas maps one to one onto the em, its top edge on the ascent.
        glyph.importOutlines(path, scale=False)
        glyph.width = canvas_width(path)
        if not glyph.foreground:
            raise SystemExit(f"{path}: no outline")
        glyph.correctDirection()
    return font


def generate(font, folder):
    ttf = os.path.join(folder, FAMILY + ".ttf")
    # Without the "opentype" flag: it would add a GDEF table that an icon font has no use for.
    for form in ("ttf", "woff", "svg"):
        font.generate(os.path.join(folder, f"{FAMILY}.{form}"), flags=("no-FFTM-table",))

    # fontforge signs the SVG form with the name of whoever ran it.
    svg = os.path.join(folder, FAMILY + ".svg")
    with open(svg, encoding="utf-8") as file:
        text = file.read()
    text = re.sub(r"(<metadata>\n[^\n]*\n) By [^\n]*\n", r"\1", text, count=1)
    with open(svg, "w", encoding="utf-8") as file:
        file.write(text)

    run(["woff2_compress", ttf])
    with open(os.path.join(folder, FAMILY + ".eot"), "wb") as eot:
        eot.write(run(["mkeot", ttf]))


def run(command):
    """Runs a tool quietly and gives its standard output; its messages show only on failure."""
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        sys.stderr.buffer.write(done.stderr)
        raise SystemExit(f"{command[0]} failed with status {done.returncode}")
    return done.stdout


def main(argv):
    if len(argv) != 3:
        sys.exit(f"usage: {argv[0]} GLYPH_FOLDER OUTPUT_FOLDER")
    glyph_folder, output = argv[1], argv[2]
    for tool in ("woff2_compress", "mkeot"):
        if not shutil.which(tool):
            sys.exit(f"make_icon_font.py needs {tool} (Debian packages woff2 and eot-utils)")
    font = build_font(glyph_folder)
    os.makedirs(output, exist_ok=True)
    # Made aside and moved into place one by one, so that the folder never holds half a font.
    with tempfile.TemporaryDirectory(prefix="icon-font-") as work:
        generate(font, work)
        for form in FORMS:
            name = f"{FAMILY}.{form}"
            part = os.path.join(output, f".{name}.part")
            shutil.copyfile(os.path.join(work, name), part)
            os.replace(part, os.path.join(output, name))


if __name__ == "__main__":
    main(sys.argv)
