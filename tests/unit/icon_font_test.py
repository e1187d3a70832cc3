"""The icon font that the build generated: what the pages rely on, in all five forms.

Run with the system's Python (fontTools from python3-fonttools, fontforge for the script).
Environment: KORMAL_FONT_DIR (the build's generated fonts), KORMAL_FONTS_CSS (fonts.css),
KORMAL_ICON_FONT_SCRIPT and KORMAL_ICON_FONT_GLYPHS (to generate the font again).
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from fontTools.ttLib import TTFont

FONT_DIR = os.environ["KORMAL_FONT_DIR"]
FORMS = ("ttf", "woff", "woff2", "svg", "eot")
TICK = 0xED1A
SVG = "{http://www.w3.org/2000/svg}"


def path(form):
    return os.path.join(FONT_DIR, "Tessivane." + form)


def read(file_path):
    with open(file_path, "rb") as file:
        return file.read()


def glyph_classes():
    """{class name: code point} of the glyph classes in fonts.css."""
    with open(os.environ["KORMAL_FONTS_CSS"], encoding="utf-8") as file:
        css = file.read()
    found = re.findall(r'\.(tn-[a-z0-9_-]+):before\s*\{\s*content:\s*"\\([0-9a-f]+)";', css)
    return {name: int(code, 16) for name, code in found}


class TrueTypeForms(unittest.TestCase):
    def check_font(self, font):
        self.assertEqual(sorted(tag for tag in font.keys() if tag != "GlyphOrder"),
                         sorted(["OS/2", "cmap", "gasp", "glyf", "head", "hhea", "hmtx", "loca",
                                 "maxp", "name", "post"]))
        self.assertEqual(font["head"].unitsPerEm, 1024)
        self.assertEqual((font["hhea"].ascent, font["hhea"].descent), (960, -64))
        os2 = font["OS/2"]
        self.assertEqual((os2.sTypoAscender, os2.sTypoDescender), (960, -64))
        self.assertEqual((os2.usWinAscent, os2.usWinDescent), (960, 64))
        self.assertTrue(os2.fsSelection & 0x40, "regular")
        names = font["name"]
        self.assertEqual(names.getDebugName(1), "Tessivane")
        self.assertEqual(names.getDebugName(2), "Regular")
        self.assertEqual(names.getDebugName(5), "Version 1.0")

        cmap = font.getBestCmap()
        glyphs, metrics = font["glyf"], font["hmtx"].metrics
        self.assertEqual(metrics[cmap[0x20]][0], 512)
        self.assertEqual(glyphs[cmap[0x20]].numberOfContours, 0, "the space is empty")
        self.assertEqual(cmap[TICK], "navigate_check")
        tick = glyphs[cmap[TICK]]
        self.assertGreater(tick.numberOfContours, 0)
        tick.recalcBounds(glyphs)
        # Inside the em box, between the descent and the ascent.
        self.assertTrue(0 <= tick.xMin < tick.xMax <= metrics[cmap[TICK]][0])
        self.assertTrue(-64 <= tick.yMin < tick.yMax <= 960)
        # Every class of fonts.css names a glyph with an outline at its code point.
        for name, code_point in glyph_classes().items():
            self.assertIn(code_point, cmap, name)
            self.assertEqual("tn-" + cmap[code_point], name)
            self.assertGreater(glyphs[cmap[code_point]].numberOfContours, 0, name)
        self.assertTrue(all(c == 0x20 or 0xE900 <= c <= 0xEFD3 for c in cmap if c >= 0x20))

    def test_truetype_woff_and_woff2_carry_the_same_font(self):
        flavours = {"ttf": None, "woff": "woff", "woff2": "woff2"}
        fonts = {}
        for form, flavour in flavours.items():
            with self.subTest(form=form):
                font = TTFont(path(form))
                self.assertEqual(font.flavor, flavour)
                self.check_font(font)
                fonts[form] = font
        reference = fonts["ttf"]
        for form in ("woff", "woff2"):
            self.assertEqual(fonts[form].getBestCmap(), reference.getBestCmap(), form)
            self.assertEqual(fonts[form]["hmtx"].metrics, reference["hmtx"].metrics, form)


class OtherForms(unittest.TestCase):
    def test_svg_font(self):
        root = ElementTree.parse(path("svg")).getroot()
        font = root.find(f"{SVG}defs/{SVG}font")
        self.assertEqual(font.get("id"), "Tessivane")
        self.assertEqual(font.get("horiz-adv-x"), "1024")
        face = font.find(f"{SVG}font-face")
        self.assertEqual((face.get("units-per-em"), face.get("ascent"), face.get("descent")),
                         ("1024", "960", "-64"))
        missing = font.find(f"{SVG}missing-glyph")
        self.assertIsNotNone(missing)
        self.assertEqual(missing.get("horiz-adv-x", font.get("horiz-adv-x")), "1024")
        glyphs = {g.get("unicode"): g for g in font.findall(f"{SVG}glyph") if g.get("unicode")}
        self.assertEqual(glyphs[" "].get("horiz-adv-x"), "512")
        tick = glyphs[chr(TICK)]
        self.assertEqual(tick.get("glyph-name"), "navigate_check")
        self.assertTrue(tick.get("d"))
        self.assertNotIn(b" By ", read(path("svg")), "no name of whoever built it")

    def test_eot_embeds_the_truetype_font(self):
        eot, ttf = read(path("eot")), read(path("ttf"))
        eot_size, data_size, version, flags = struct.unpack_from("<IIII", eot)
        self.assertEqual(eot_size, len(eot))
        self.assertEqual(struct.unpack_from("<H", eot, 34)[0], 0x504C, "magic number")
        self.assertEqual(flags & 0x4, 0, "not compressed")
        self.assertEqual(data_size, len(ttf))
        self.assertTrue(eot.endswith(ttf))
        self.assertIn("Tessivane".encode("utf-16-le"), eot)


class Reproducible(unittest.TestCase):
    def test_generating_again_gives_the_same_bytes(self):
        # In another time zone too: fontforge writes local times into the SVG form.
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, os.environ["KORMAL_ICON_FONT_SCRIPT"],
                            os.environ["KORMAL_ICON_FONT_GLYPHS"], folder],
                           check=True, capture_output=True, env={**os.environ, "TZ": "Asia/Tokyo"})
            self.assertEqual(sorted(os.listdir(folder)), sorted(f"Tessivane.{f}" for f in FORMS))
            for form in FORMS:
                self.assertEqual(read(os.path.join(folder, "Tessivane." + form)), read(path(form)),
                                 form)


if __name__ == "__main__":
    unittest.main()
