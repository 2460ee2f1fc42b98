"""Pictures that tilvex-image exported, saved again the way editors save them, and imported
back: each comes back exactly, or is refused with the pixel and what to do, the existing
tile file kept. The editors' ways are made here with the PNG model; where ImageMagick or
Pillow is installed, one case runs the real editor."""
import os
import random
import shutil
import subprocess
import unittest

import png_model
import programs
import tile_model
from test_tilvex_image import ImageCase, cells_of, grey, palette_text

COLOURS = ["1a1c2c", "f4f4f4", "5d275d", "b13e53", "ef7d57", "ffcd75", "a7f070", "38b764",
           "257179", "29366f", "3b5dc9", "41a6f6", "73eff7", "94b0c2", "566c86", "333c57"]
RGB = [tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4)) for colour in COLOURS]


def renumbered(picture):
    """What an editor that drops unused entries and orders the rest by use makes of an
    indexed picture: the new palette and rows."""
    counts = {}
    for row in picture["rows"]:
        for value in row:
            counts[value] = counts.get(value, 0) + 1
    order = sorted(counts, key=lambda value: (-counts[value], value))
    new_index = {value: index for index, value in enumerate(order)}
    rows = [[new_index[value] for value in row] for row in picture["rows"]]
    return [picture["palette"][value] for value in order], rows


def as_colours(picture, alpha=None):
    """The rows as RGB triples (or RGBA with `alpha` for each value)."""
    palette = picture["palette"]
    if alpha is None:
        return [[palette[value] for value in row] for row in picture["rows"]]
    return [[palette[value] + (alpha(value),) for value in row] for row in picture["rows"]]


def texts_of(picture):
    return [(key, text) for key, text in picture["texts"].items()]


class ExportedPicture(ImageCase):
    """A 4p tile file of 20 tiles exported five to a row with the palette above."""

    def setUp(self):
        super().setUp()
        generator = random.Random(18)
        self.data = bytes(generator.randrange(256) for _ in range(32 * 20))
        self.write("tiles.bin", self.data)
        self.write("keep.bin", b"keep me")

    def export(self, mode="4p", palette=",".join(COLOURS), data=None, warning=""):
        if data is not None:
            self.write("tiles.bin", data)
        options = ["--palette", palette] if palette else []
        out, err, code = self.run_image("export", "-c", "5", *options, mode, "tiles.bin", "out.png")
        self.assertEqual((code, out), (0, b""))
        self.assertEqual(err.decode().replace("\r\n", "\n"), warning and f"tilvex-image: out.png: warning: {warning}\n")
        return png_model.read(self.read("out.png"))

    def imports(self, png, *options, mode="4p", data=None):
        self.write("in.png", png)
        out, err, code = self.run_image("import", *options, "in.png", mode, "back.bin")
        self.assertEqual((code, out, err), (0, b"", b""))
        self.assertEqual(self.read("back.bin"), self.data if data is None else data)

    def refused(self, png, *reasons, options=(), mode="4p"):
        self.write("in.png", png)
        text = self.fails(["import", *options, "in.png", mode, "keep.bin"], 1, "tilvex-image: in.png: ", *reasons)
        self.assertEqual(self.read("keep.bin"), b"keep me")
        self.assertLessEqual(set(self.listing()), {"in.png", "keep.bin", "out.png", "tiles.bin", "back.bin"})
        return text


class SavedByAnEditor(ExportedPicture):
    def test_pictures_that_come_back_exactly(self):
        picture = self.export()
        palette, rows = renumbered(picture)
        self.assertNotEqual(palette, picture["palette"])  # the case shows something
        cases = [
            ("renumbered, text after the pixels", png_model.write(rows, depth=4, palette=palette,
                                                                  after=texts_of(picture)), []),
            ("renumbered, text dropped", png_model.write(rows, depth=4, palette=palette),
             ["--palette", ",".join(COLOURS), "--count", "20"]),
            ("entries added after the palette", png_model.write(picture["rows"], depth=8, palette=RGB + [(1, 1, 1)] * 9,
                                                                texts=texts_of(picture)), []),
            ("RGB", png_model.write(as_colours(picture), colour=2, channels=3, texts=texts_of(picture)), []),
            ("RGB, 16 bits", png_model.write([[tuple(257 * c for c in p) for p in row] for row in as_colours(picture)],
                                             depth=16, colour=2, channels=3, texts=texts_of(picture)), []),
            ("RGBA, value 0 transparent", png_model.write(
                [[(0, 0, 0, 0) if value == 0 else RGB[value] + (255,) for value in row] for row in picture["rows"]],
                colour=6, channels=4, texts=texts_of(picture)), []),
            ("indexed with tRNS, the entry of value 0 transparent", png_model.write(
                rows, depth=4, palette=palette, transparency=[255] * palette.index(RGB[0]) + [0],
                after=texts_of(picture)), []),
        ]
        for name, png, options in cases:
            with self.subTest(name):
                self.imports(png, *options)

    def test_text_chunks_wherever_they_stand(self):
        picture = self.export()
        palette, rows = renumbered(picture)
        tiles, record = picture["texts"]["Tiles"], picture["texts"]["Palette"]
        self.assertEqual(record, palette_text(RGB))
        for kind in ("tEXt", "zTXt", "iTXt", "iTXt-plain"):
            layouts = {
                "before": dict(texts=[("Comment", "saved", kind), ("Tiles", tiles, kind), ("Palette", record, kind)]),
                "after": dict(after=[("Software", "editor"), ("Palette", record, kind), ("Tiles", tiles, kind)]),
                "split": dict(texts=[("Palette", record, kind)], after=[("Tiles", tiles, kind)]),
            }
            for where, layout in layouts.items():
                with self.subTest(kind=kind, where=where):
                    self.imports(png_model.write(rows, depth=4, palette=palette, **layout))

    def test_grey_exports_saved_as_8_and_16_bit_grey(self):
        for mode in ("3p", "4p"):
            bpp = int(mode[0])
            data = bytes(random.Random(bpp).randrange(256) for _ in range(tile_model.tile_size(bpp) * 20))
            picture = self.export(mode, palette=None, data=data)
            ramp = [level for level, _, _ in grey(bpp)]
            for depth, scale in ((8, 1), (16, 257)):
                rows = [[ramp[value] * scale for value in row] for row in picture["rows"]]
                for name, texts, options in (("text kept", texts_of(picture), []), ("text dropped", [], ["-n", "20"])):
                    with self.subTest(mode=mode, depth=depth, texts=name):
                        self.imports(png_model.write(rows, depth=depth, colour=0, texts=texts), *options, mode=mode,
                                     data=data)

    def test_a_recoloured_palette_comes_back_by_index_only(self):
        picture = self.export()
        recoloured = [(255 - r, 255 - g, 255 - b) for r, g, b in picture["palette"]]
        png = png_model.write(picture["rows"], depth=4, palette=recoloured, texts=texts_of(picture))
        first = picture["rows"][0][0]
        text = self.refused(png, "the colour #%02x%02x%02x at (0, 0) is not in the palette" % recoloured[first],
                            "--palette")
        self.assertNotIn("--by-index", text)  # the same refusal comes of a reordered palette, where it is wrong
        self.imports(png, "--by-index")

    def test_colours_that_have_no_value_are_refused_at_their_pixel(self):
        picture = self.export()
        colours = as_colours(picture)
        colours[9][13] = (1, 2, 3)
        half = as_colours(picture, alpha=lambda value: 255)
        half[4][30] = half[4][30][:3] + (128,)
        cases = [
            ("off the palette", png_model.write(colours, colour=2, channels=3, texts=texts_of(picture)),
             ["the colour #010203 at (13, 9) is not in the palette; give the palette it was exported with"]),
            ("half transparent", png_model.write(half, colour=6, channels=4, texts=texts_of(picture)),
             ["the pixel at (30, 4) is partly transparent (alpha 128"]),
            ("grey off the ramp", png_model.write([[7] * 40] * 32, colour=0), ["#070707 at (0, 0)", "grey ramp"]),
        ]
        for name, png, reasons in cases:
            with self.subTest(name):
                self.refused(png, *reasons)

    def test_a_palette_that_lists_a_colour_twice(self):
        twice = COLOURS[:]
        twice[9] = twice[3]
        picture = self.export(palette=",".join(twice), warning="the palette lists #b13e53 as entries 3 and 9: the picture "
                                                               "cannot be read back by colour once an editor merges them")
        self.imports(self.read("out.png"))  # indices kept: they tell the entries apart
        self.imports(png_model.write(picture["rows"], depth=8, palette=picture["palette"], after=texts_of(picture)))
        first = next((x, y) for y, row in enumerate(picture["rows"]) for x, value in enumerate(row) if value in (3, 9))
        palette, rows = renumbered(picture)
        for name, png in (("RGB", png_model.write(as_colours(picture), colour=2, channels=3, texts=texts_of(picture))),
                          ("renumbered", png_model.write(rows, depth=4, palette=palette, texts=texts_of(picture)))):
            with self.subTest(name):
                self.refused(png, "the colour #%s at (%d, %d) is entries 3 and 9 of the palette" % ((twice[3],) + first))

    def test_by_index_on_a_picture_that_is_not_indexed(self):
        picture = self.export()
        png = png_model.write(as_colours(picture), colour=2, channels=3, texts=texts_of(picture))
        self.refused(png, "--by-index", "not indexed", options=["--by-index"])


def pillow_python():
    """A Python that can import PIL: the test interpreter, or the system's."""
    for python in ("python3", "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import PIL"], capture_output=True).returncode == 0:
            return python
    return None


def imagemagick():
    convert = shutil.which("convert")
    if convert and subprocess.run([convert, "-version"], capture_output=True).returncode == 0:
        return convert
    return None


class RealEditors(ExportedPicture):
    """Export, change two pixels in the editor, save the default way, import, compare."""

    def edited_tiles(self, changes, bpp):
        """The tile file the edit stands for: pixels (x, y) set to value v."""
        picture = png_model.read(self.read("out.png"))
        rows = [row[:] for row in picture["rows"]]
        for x, y, value in changes:
            rows[y][x] = value
        return b"".join(tile_model.encode(bpp, False, tile) for tile in cells_of(rows)[:20])

    def check(self, edit_command, changes, *options, mode="4p", palette=",".join(COLOURS)):
        self.export(mode, palette=palette, data=self.data[:20 * tile_model.tile_size(int(mode[0]))])
        completed = subprocess.run(edit_command, cwd=self.folder, capture_output=True)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        out, err, code = self.run_image("import", *options, "edited.png", mode, "back.bin")
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(self.read("back.bin"), self.edited_tiles(changes, int(mode[0])))
        return png_model.read(self.read("edited.png"))

    @unittest.skipUnless(imagemagick(), "ImageMagick is not installed (Debian: imagemagick)")
    def test_imagemagick(self):
        changes = [(3, 1, 5), (38, 30, 12)]
        draw = " ".join(f"fill #{COLOURS[value]} color {x},{y} point" for x, y, value in changes)
        saved = self.check([imagemagick(), "out.png", "-draw", draw, "edited.png"], changes)
        self.assertNotEqual(saved["palette"], RGB)  # the editor renumbered the entries
        self.check([imagemagick(), "out.png", "edited.png"], [])  # saved again, no edit

    @unittest.skipUnless(imagemagick(), "ImageMagick is not installed (Debian: imagemagick)")
    def test_imagemagick_on_a_grey_export(self):
        changes = [(3, 3, 5), (21, 30, 0)]
        ramp = grey(3)
        draw = " ".join("fill #%02x%02x%02x color %d,%d point" % (ramp[value] + (x, y)) for x, y, value in changes)
        saved = self.check([imagemagick(), "out.png", "-draw", draw, "edited.png"], changes, mode="3p", palette=None)
        self.assertEqual((saved["colour"], saved["depth"]), (0, 8))  # saved as 8-bit grey

    @unittest.skipUnless(pillow_python(), "Pillow is not installed (Debian: python3-pil)")
    def test_pillow(self):
        changes = [(0, 0, 15), (17, 22, 2)]
        script = "from PIL import Image\nimage = Image.open('out.png')\n" + "".join(
            f"image.putpixel(({x}, {y}), {value})\n" for x, y, value in changes) + "image.save('edited.png')\n"
        # Pillow keeps the palette's order and drops the texts: the cells are counted by hand
        # and the indices taken
        saved = self.check([pillow_python(), "-c", script], changes, "--count", "20", "--by-index")
        self.assertEqual(saved["texts"], {})


if __name__ == "__main__":
    unittest.main()
