"""Pictures that tilvex-image exported, saved again the way editors save them, and imported
back: each comes back exactly, or is refused with the pixel and what to do, the existing
tile file kept. The editors' ways are made here with the PNG model; where ImageMagick,
Pillow, netpbm or zopflipng is installed, one case runs the real tool."""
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
                for name, texts, options in (("text kept", texts_of(picture), []), ("text dropped", [], ["-n", "20", "--palette", "grey"])):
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
        cases = [
            ("off the palette", png_model.write(colours, colour=2, channels=3, texts=texts_of(picture)),
             ["the colour #010203 at (13, 9) is not in the palette; give the palette it was exported with"]),
            ("grey off the ramp", png_model.write([[7] * 40] * 32, colour=0), ["#070707 at (0, 0)", "grey ramp"]),
        ]
        for alpha in (1, 64, 127, 128, 254):
            half = as_colours(picture, alpha=lambda value: 255)
            half[4][30] = half[4][30][:3] + (alpha,)
            cases.append((f"alpha {alpha}", png_model.write(half, colour=6, channels=4, texts=texts_of(picture)),
                          [f"the pixel at (30, 4) is partly transparent (alpha {alpha} of 255)"]))
        for name, png, reasons in cases:
            with self.subTest(name):
                text = self.refused(png, *reasons)
                self.assertNotIn("--by-index", text)  # no picture here is indexed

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
                # no palette tells the two entries apart: the remedy is a new export
                text = self.refused(png, "the colour #%s at (%d, %d) is entries 3 and 9 of the palette" %
                                    ((twice[3],) + first), "export the tiles again with a palette that lists each "
                                                           "colour once")
                self.assertNotIn("--palette", text)
                self.assertNotIn("--by-index", text)  # the record says what the indices were: they are moved

    def test_indexed_pixels_of_no_colour_or_partly_transparent(self):
        """An index past the palette (PLTE) is damage, not black, by colour and by index; a
        tRNS entry between 0 and 255 is refused where a pixel uses it, and only there."""
        picture = self.export()
        rows = [row[:] for row in picture["rows"]]
        short = [row[:] for row in rows]
        short[6][17] = 16  # the palette has 16 entries
        alpha = [255] * 16
        alpha[rows[3][11]] = 128
        first = next((x, y) for y, row in enumerate(rows) for x, value in enumerate(row) if value == rows[3][11])
        beside = [255] * 16 + [128]  # an entry after the palette that no pixel uses
        texts = texts_of(picture)
        past = "the picture is damaged: the pixel at (17, 6) is palette index 16, and its palette (PLTE) has 16 entries"
        for options in ([], ["--by-index"]):
            with self.subTest(options=options):
                self.refused(png_model.write(short, depth=8, palette=picture["palette"], texts=texts), past,
                             options=options)
                self.refused(png_model.write(rows, depth=4, palette=picture["palette"], transparency=alpha,
                                             texts=texts), "the pixel at (%d, %d) is partly transparent (alpha 128 of "
                                                           "255)" % first, options=options)
                self.imports(png_model.write(rows, depth=8, palette=picture["palette"] + [(1, 1, 1)],
                                             transparency=beside, texts=texts), *options)
        renumbered_palette, renumbered_rows = renumbered(picture)
        renumbered_rows[6][17] = len(renumbered_palette)
        self.refused(png_model.write(renumbered_rows, depth=8, palette=renumbered_palette, texts=texts),
                     f"the pixel at (17, 6) is palette index {len(renumbered_palette)}, and its palette (PLTE) has "
                     f"{len(renumbered_palette)} entries")

    def test_by_index_on_a_picture_that_is_not_indexed(self):
        picture = self.export()
        png = png_model.write(as_colours(picture), colour=2, channels=3, texts=texts_of(picture))
        self.refused(png, "--by-index", "not indexed", options=["--by-index"])


NO_RECORD = ("the picture carries no palette record, which an editor dropped: give the palette it was exported with "
             "(--palette), or --by-index if it was drawn with its own palette")


RAMP_TAKEN = ("warning: the picture has no palette record (an editor dropped its texts): it is read in the grey ramp "
              "of 2p (--palette gives the palette it was exported with, --palette grey says the ramp%s)")


class TextsDropped(ExportedPicture):
    """An editor that drops the texts takes the records of the count, the palette and the
    mode with them: what is left comes back exactly, or is refused naming what to give."""

    def test_indexed_pictures_without_a_palette_record(self):
        picture = self.export()
        palette, rows = renumbered(picture)
        data = bytes(random.Random(3).randrange(256) for _ in range(16 * 20))
        grey_export = self.export("2p", palette=None, data=data)
        ramp = grey_export["palette"]
        order = [0, 3, 2, 1]  # the ramp as a tool that sorts its entries may write it
        reordered = [[order.index(value) for value in row] for row in grey_export["rows"]]
        cases = [  # name, picture, mode, options, tile file or refusal
            ("palette reordered", png_model.write(rows, depth=4, palette=palette), "4p", [], NO_RECORD),
            ("palette kept in order", png_model.write(picture["rows"], depth=4, palette=picture["palette"]), "4p", [],
             NO_RECORD),
            ("drawn with its own palette", png_model.write(picture["rows"], depth=4, palette=picture["palette"]), "4p",
             ["--by-index"], self.data),
            ("grey ramp in order", png_model.write(grey_export["rows"], depth=2, palette=ramp), "2p",
             [RAMP_TAKEN % ""], data),
            ("grey ramp in order, stated", png_model.write(grey_export["rows"], depth=2, palette=ramp), "2p",
             ["--palette", "grey"], data),
            ("grey ramp reordered", png_model.write(reordered, depth=8, palette=[ramp[i] for i in order]), "2p",
             [RAMP_TAKEN.replace("it is read", "its palette is the grey ramp out of order, and it is read")
              % "; --by-index takes the indices, if it was drawn with its own palette"], data),
            ("grey ramp reordered, stated", png_model.write(reordered, depth=8, palette=[ramp[i] for i in order]),
             "2p", ["--palette", "gray"], data),
        ]
        for name, png, mode, expected, result in cases:
            with self.subTest(name):
                self.write("in.png", png)
                options = [option for option in expected if not option.startswith("warning")]
                out, err, code = self.run_image("import", "-n", "20", *options, "in.png", mode, "back.bin")
                if isinstance(result, str):
                    self.assertEqual(code, 1)
                    self.assertEqual(err.decode().strip(), "tilvex-image: in.png: " + result)
                    continue
                warnings = [f"tilvex-image: in.png: {text}" for text in expected if text.startswith("warning")]
                self.assertEqual((code, err.decode().splitlines()), (0, warnings))
                self.assertEqual(self.read("back.bin"), result)

    def test_patch_needs_the_count(self):
        picture = self.export()
        png = png_model.write(picture["rows"], depth=4, palette=picture["palette"],
                              texts=[("Palette", picture["texts"]["Palette"])])
        self.write("in.png", png)
        rom = bytes(range(256)) * 4
        self.write("rom.bin", rom)
        text = self.fails(["patch", "-s", "16", "in.png", "4p", "rom.bin"], 1)
        self.assertEqual(text.strip(), "tilvex-image: in.png: the picture has no Tiles text (an editor dropped it), so "
                                       "how many tiles to write is not known: give their number with --count, and "
                                       "--block again if it was exported with one; nothing was changed")
        self.assertEqual(self.read("rom.bin"), rom)
        self.succeeds("patch", "-s", "16", "--count", "20", "in.png", "4p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), rom[:16] + self.data + rom[16 + len(self.data):])

    def test_pixels_past_the_count(self):
        """The export's 20 tiles fill four rows of five; a fifth row drawn in, or a colour of
        no value there, is named by import and refused by patch."""
        picture = self.export()
        texts = texts_of(picture)
        drawn = [row[:] for row in picture["rows"]] + [[0] * 40 for _ in range(8)]
        drawn[35][17] = 1  # tile 22
        unknown = [[RGB[value] for value in row] for row in drawn]
        unknown[35][17] = RGB[0]
        unknown[38][30] = (1, 2, 3)  # tile 23
        blank = [row[:] for row in drawn]
        blank[35][17] = 0
        reason = ("cells after the 20 tiles of its Tiles text hold pixels other than value 0 (the first at (%d, %d), "
                  "in tile %d); ")
        cases = [
            ("a value drawn", png_model.write(drawn, depth=4, palette=picture["palette"], texts=texts), (17, 35, 22, 23)),
            ("a colour of no value", png_model.write(unknown, colour=2, channels=3, texts=texts), (30, 38, 23, 24)),
            ("nothing drawn", png_model.write(blank, depth=4, palette=picture["palette"], texts=texts), None),
        ]
        rom = bytes(1000)
        for name, png, past in cases:
            with self.subTest(name):
                self.write("in.png", png)
                self.write("rom.bin", rom)
                out, err, code = self.run_image("import", "in.png", "4p", "back.bin")
                warning = [] if past is None else [
                    "tilvex-image: in.png: warning: " + reason % past[:3] + "they are not imported: --count %d takes "
                    "them" % past[3]]
                self.assertEqual((code, err.decode().splitlines()), (0, warning))
                self.assertEqual(self.read("back.bin"), self.data)
                out, err, code = self.run_image("patch", "in.png", "4p", "rom.bin")
                if past is None:
                    self.assertEqual((code, err), (0, b""))
                    self.assertEqual(self.read("rom.bin"), self.data + rom[len(self.data):])
                    continue
                self.assertEqual((code, err.decode().splitlines()), (1, [
                    "tilvex-image: in.png: " + reason % past[:3] + "nothing was changed: --count %d takes them" % past[3]]))
                self.assertEqual(self.read("rom.bin"), rom)
        self.succeeds("import", "--first", "2", "--count", "3", "in.png", "4p", "back.bin")  # left out on purpose

    def test_the_mode_record(self):
        """Compared by bits per pixel: the same depth in another layout is taken silently,
        a shallower record warned of, a deeper one refused where a value does not fit."""
        data = bytes(random.Random(8).randrange(256) for _ in range(24 * 20))
        self.export("3p", palette=None, data=data)
        exported = self.read("out.png")
        small = bytes(range(8)) * 2 + bytes(16 * 19)  # 20 2p tiles, the first holding values 0 to 3 only
        cases = [  # mode of the export, its tiles, mode of the import, outcome
            ("3p", data, "3l", "taken"),
            ("3p", data, "2p", "refused"),
            ("4p", data[:32 * 15], "2p", "refused"),
            ("3p", bytes(24 * 20), "2p", "taken"),  # every value fits
            ("2p", small, "4p", "warning: the picture was exported as 2p, 2 bits a pixel, and is taken as 4p, 4 bits"),
        ]
        for exported_as, tiles, mode, outcome in cases:
            with self.subTest(exported_as=exported_as, mode=mode, tiles=len(tiles)):
                self.export(exported_as, palette=None, data=tiles)
                picture = png_model.read(self.read("out.png"))
                self.assertEqual(picture["texts"]["Mode"], exported_as)
                out, err, code = self.run_image("import", "out.png", mode, "back.bin")
                if outcome == "refused":
                    y, x = next((y, x) for y, row in enumerate(picture["rows"]) for x, v in enumerate(row) if v > 3)
                    colour = "%02x%02x%02x" % picture["palette"][picture["rows"][y][x]]
                    self.assertEqual((code, err.decode().splitlines()), (1, [
                        f"tilvex-image: out.png: the colour #{colour} at ({x}, {y}) is not in the palette of 2p, and "
                        f"the picture was exported as {exported_as}: import it as {exported_as}"]))
                    continue
                warnings = [] if outcome == "taken" else ["tilvex-image: out.png: " + outcome]
                self.assertEqual((code, err.decode().splitlines()), (0, warnings))
                bpp = int(mode[0])
                expected = b"".join(tile_model.encode(bpp, mode[1] == "l", tile) for tile in cells_of(picture["rows"])[:20])
                self.assertEqual(self.read("back.bin"), expected)
        self.write("in.png", exported)
        self.fails(["import", "--by-index", "in.png", "2p", "back.bin"], 1,
                   "does not fit in the 2 bits of 2p, and the picture was exported as 3p: import it as 3p")
        for text, reason in (("9q", "its Mode text '9q' is no tile format: the picture is damaged"),):
            picture = png_model.read(exported)
            self.write("in.png", png_model.write(picture["rows"], depth=4, palette=picture["palette"],
                                                 texts=[("Tiles", "20"), ("Mode", text)]))
            self.fails(["import", "in.png", "3p", "back.bin"], 1, reason)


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


def netpbm():
    return all(shutil.which(tool) for tool in ("pngtopnm", "pnmtopng"))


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


    def through_a_tool(self, command):
        """The 4p export of 20 tiles in its own colours, run through a tool that drops the
        texts: refused without the palette, exact with it and the count."""
        self.export()
        completed = subprocess.run(command, shell=True, cwd=self.folder, capture_output=True)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        saved = png_model.read(self.read("edited.png"))
        self.assertEqual((saved["texts"], saved["colour"]), ({}, 3))
        self.assertNotEqual(saved["palette"], RGB)  # the tool reordered the entries
        text = self.fails(["import", "-n", "20", "edited.png", "4p", "keep.bin"], 1)
        self.assertEqual(text.strip(), "tilvex-image: edited.png: " + NO_RECORD)
        self.assertEqual(self.read("keep.bin"), b"keep me")
        self.succeeds("import", "-n", "20", "--palette", ",".join(COLOURS), "edited.png", "4p", "back.bin")
        self.assertEqual(self.read("back.bin"), self.data)

    @unittest.skipUnless(netpbm(), "netpbm is not installed (Debian: netpbm)")
    def test_netpbm(self):
        self.through_a_tool("pngtopnm out.png | pnmtopng > edited.png")

    @unittest.skipUnless(shutil.which("zopflipng"), "zopflipng is not installed (Debian: zopfli)")
    def test_zopflipng(self):
        self.through_a_tool("zopflipng -y out.png edited.png")


def tools_that_drop_the_texts():
    """The real tools here that save a picture again without its texts: name and command
    from out.png to edited.png."""
    tools = []
    if imagemagick():
        tools.append(("convert -strip", f"{imagemagick()} out.png -strip edited.png"))
    if shutil.which("zopflipng"):
        tools.append(("zopflipng", "zopflipng -y out.png edited.png"))
    if netpbm():
        tools.append(("netpbm", "pngtopnm out.png | pnmtopng > edited.png"))
    if pillow_python():
        tools.append(("Pillow to RGB", f"{pillow_python()} -c \"from PIL import Image; "
                                       f"Image.open('out.png').convert('RGB').save('edited.png')\""))
    return tools


# A Game Boy palette, white first: every colour a grey of the 2 bpp ramp, in the other order.
WHITE_FIRST = "ffffff,aaaaaa,555555,000000"


@unittest.skipUnless(tools_that_drop_the_texts(), "none of ImageMagick, zopflipng, netpbm or Pillow is installed")
class ThroughToolsThatDropTheTexts(ExportedPicture):
    """A picture whose palette is greys in another order than the ramp, or whose values were
    exported with an offset, run through real tools that drop the texts: import says once
    what it assumed, patch refuses rather than write other bytes, and the options the
    messages name give the tiles back exactly."""

    def through(self, command):
        completed = subprocess.run(command, shell=True, cwd=self.folder, capture_output=True)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(png_model.read(self.read("edited.png"))["texts"], {})

    def test_a_white_first_palette(self):
        data = self.data[:16 * 20]
        rom = bytes(range(256)) * 2
        for name, command in tools_that_drop_the_texts():
            with self.subTest(name):
                self.export("2p", palette=WHITE_FIRST, data=data)
                self.through(command)
                self.write("rom.bin", rom)
                text = self.fails(["patch", "-n", "20", "-s", "8", "edited.png", "2p", "rom.bin"], 1,
                                  "no palette record", "(--palette)", "--palette grey", "nothing was changed")
                self.assertEqual(len(text.splitlines()), 1)
                self.assertEqual(self.read("rom.bin"), rom)
                out, err, code = self.run_image("import", "-n", "20", "edited.png", "2p", "back.bin")
                self.assertEqual(code, 0)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("warning: the picture has no palette record", lines[0])
                self.assertIn("--palette", lines[0])
                self.succeeds("patch", "-n", "20", "-s", "8", "--palette", WHITE_FIRST, "edited.png", "2p", "rom.bin")
                self.assertEqual(self.read("rom.bin"), rom[:8] + data + rom[8 + len(data):])
                self.succeeds("import", "-n", "20", "--palette", WHITE_FIRST, "edited.png", "2p", "back.bin")
                self.assertEqual(self.read("back.bin"), data)

    def test_a_grey_export_stated_as_the_ramp(self):
        data = self.data[:16 * 20]
        for name, command in tools_that_drop_the_texts():
            with self.subTest(name):
                self.export("2p", palette=None, data=data)
                self.through(command)
                self.write("rom.bin", bytes(len(data)))
                self.fails(["patch", "-n", "20", "edited.png", "2p", "rom.bin"], 1, "--palette grey")
                for spelling in ("grey", "gray"):
                    self.succeeds("patch", "-n", "20", "--palette", spelling, "edited.png", "2p", "rom.bin")
                    self.assertEqual(self.read("rom.bin"), data)
                    self.succeeds("import", "-n", "20", "--palette", spelling, "edited.png", "2p", "back.bin")
                    self.assertEqual(self.read("back.bin"), data)

    def test_an_offset_without_its_record(self):
        for name, command in tools_that_drop_the_texts():
            with self.subTest(name):
                self.succeeds("export", "-c", "5", "-o", "4", "4p", "tiles.bin", "out.png")
                self.through(command)
                self.succeeds("import", "-n", "20", "-o", "4", "--palette", "grey", "edited.png", "4p", "back.bin")
                self.assertEqual(self.read("back.bin"), self.data)


class TheOffsetRecord(ExportedPicture):
    """Export records an offset other than 0; import and patch take it back without
    --offset, and refuse one that differs."""

    def test_taken_back_and_held_against_the_option(self):
        self.export()
        self.assertNotIn("Offset", png_model.read(self.read("out.png"))["texts"])
        self.succeeds("export", "-c", "5", "-o", "0x1c", "4p", "tiles.bin", "out.png")
        saved = png_model.read(self.read("out.png"))
        self.assertEqual(saved["texts"]["Offset"], "1c")
        # an editor that renumbers the entries and keeps the texts
        palette, rows = renumbered(saved)
        self.write("moved.png", png_model.write(rows, depth=4, palette=palette, after=texts_of(saved)))
        rom = bytes(100) + self.data + bytes(100)
        for picture in ("out.png", "moved.png"):
            for options in ([], ["-o", "1c"], ["--offset", "0x1C"]):
                with self.subTest(picture=picture, options=options):
                    self.succeeds("import", *options, picture, "4p", "back.bin")
                    self.assertEqual(self.read("back.bin"), self.data)
                    self.write("rom.bin", bytes(len(rom)))
                    self.succeeds("patch", *options, "-s", "100", picture, "4p", "rom.bin")
                    self.assertEqual(self.read("rom.bin"), bytes(100) + self.data + bytes(100))
            for command in ("import", "patch"):
                with self.subTest(picture=picture, command=command):
                    self.write("rom.bin", rom)
                    target = "keep.bin" if command == "import" else "rom.bin"
                    self.fails([command, "-o", "0", picture, "4p", target], 1,
                               "its Offset text says it was exported with --offset 1c, and --offset 0 was given")
                    self.assertEqual(self.read("keep.bin"), b"keep me")
                    self.assertEqual(self.read("rom.bin"), rom)

    def test_a_damaged_record(self):
        picture = self.export()
        for text in ("", "x", "100", "0x"):
            with self.subTest(text=text):
                self.refused(png_model.write(picture["rows"], depth=4, palette=picture["palette"],
                                             texts=texts_of(picture) + [("Offset", text)]),
                             f"its Offset text '{text}' is no offset: the picture is damaged")


if __name__ == "__main__":
    unittest.main()
