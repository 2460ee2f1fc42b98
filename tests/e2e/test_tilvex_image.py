"""tilvex-image run as a user runs it: pictures it writes decoded here and held against the
tile model, pictures made here imported, every refusal with the existing file kept, the
terminal drawing, and the usage errors."""
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import textwrap
import unittest
import zlib

import folder_case
import png_model
import programs
import screen_model
import tile_model
from terminal import Terminal

FORMATS = [f"{bpp}{layout}" for bpp, layout in tile_model.FORMATS]


def grey(bpp):
    top = (1 << bpp) - 1
    return [(round(v * 255 / top),) * 3 for v in range(top + 1)]


def palette_text(colours):
    """The Palette text export records: the colours as rrggbb, separated by commas."""
    return ",".join("%02x%02x%02x" % tuple(colour) for colour in colours)


def tiles_of(data, mode, offset=0):
    """The pixel tiles of a tile file as the picture shows them: a short last tile completed
    with zero bytes, the offset added modulo 2^bpp."""
    bpp, linear = int(mode[0]), mode[1] == "l"
    size = tile_model.tile_size(bpp)
    tiles = []
    for start in range(0, len(data), size):
        chunk = data[start:start + size].ljust(size, b"\0")
        tiles.append([(p + offset) % (1 << bpp) for p in tile_model.decode(bpp, linear, chunk)])
    return tiles


def picture_of(tiles, columns):
    columns = min(columns, len(tiles))
    rows = -(-len(tiles) // columns)
    picture = [[0] * (8 * columns) for _ in range(8 * rows)]
    for index, tile in enumerate(tiles):
        cell_x, cell_y = 8 * (index % columns), 8 * (index // columns)
        for y in range(8):
            picture[cell_y + y][cell_x:cell_x + 8] = tile[8 * y:8 * y + 8]
    return picture


def cells_of(picture):
    tiles = []
    for cell_y in range(0, len(picture), 8):
        for cell_x in range(0, len(picture[0]), 8):
            tiles.append([picture[cell_y + y][cell_x + x] for y in range(8) for x in range(8)])
    return tiles


@unittest.skipUnless(os.path.exists(programs.TILVEX_IMAGE), "tilvex-image is not built here")
class ImageCase(folder_case.FolderCase):
    def run_image(self, *arguments):
        completed = programs.run(programs.TILVEX_IMAGE, arguments, cwd=self.folder)
        return completed.stdout, completed.stderr, completed.returncode

    def succeeds(self, *arguments):
        out, err, code = self.run_image(*arguments)
        self.assertEqual((code, err), (0, b""), arguments)
        return out

    def fails(self, arguments, status, *reasons):
        out, err, code = self.run_image(*arguments)
        self.assertEqual(code, status, (arguments, err))
        self.assertEqual(out, b"")
        text = err.decode()
        for reason in reasons:
            self.assertIn(reason, text)
        return text

    def listing(self):
        return sorted(os.listdir(self.folder))


class Export(ImageCase):
    def test_every_format_matches_the_tile_model(self):
        generator = random.Random(13)
        for mode in FORMATS:
            bpp = int(mode[0])
            data = bytes(generator.randrange(256) for _ in range(tile_model.tile_size(bpp) * 21))
            self.write("tiles.bin", data)
            with self.subTest(mode=mode):
                self.succeeds("export", mode, "tiles.bin", "out.png")
                picture = png_model.read(self.read("out.png"))
                self.assertEqual((picture["colour"], picture["depth"]), (3, {2: 2, 3: 4, 4: 4, 8: 8}[bpp]))
                self.assertEqual(picture["palette"], grey(bpp))
                self.assertEqual(picture["texts"], {"Tiles": "21", "Palette": palette_text(grey(bpp)), "Mode": mode})
                self.assertEqual((picture["width"], picture["height"]), (128, 16))
                self.assertEqual(picture["rows"], picture_of(tiles_of(data, mode), 16))
                self.assertEqual(picture["order"][0], b"IHDR")
                self.assertLess(picture["order"].index(b"tEXt"), picture["order"].index(b"IDAT"))

    def test_columns_first_count_and_offset(self):
        data = bytes(range(256)) * 2  # sixteen 4 bpp planar tiles
        self.write("tiles.bin", data)
        cases = [
            (["-c", "3"], 0, None, 3, 0),
            (["--columns=40"], 0, None, 40, 0),
            (["--first", "5", "--count", "4", "--columns", "2"], 5, 4, 2, 0),
            (["-f", "14"], 14, None, 16, 0),
            (["--offset", "0x13", "-n", "1"], 0, 1, 16, 0x13),
            (["-o", "ff"], 0, None, 16, 0xFF),
        ]
        for options, first, count, columns, offset in cases:
            with self.subTest(options=options):
                self.succeeds("export", *options, "4p", "tiles.bin", "out.png")
                tiles = tiles_of(data, "4p", offset)[first:]
                tiles = tiles[:count] if count is not None else tiles
                picture = png_model.read(self.read("out.png"))
                self.assertEqual(picture["rows"], picture_of(tiles, columns))
                self.assertEqual(picture["texts"]["Tiles"], str(len(tiles)))

    def test_palettes(self):
        self.write("tiles.bin", bytes(range(16)))
        self.write("colours.txt", b"ff0000  00FF00\n0000ff,\n")
        expected_start = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
        for palette in ("ff0000,00FF00,0000ff", "@colours.txt"):
            with self.subTest(palette=palette):
                self.succeeds("export", "--palette", palette, "2p", "tiles.bin", "out.png")
                picture = png_model.read(self.read("out.png"))
                self.assertEqual(picture["palette"], expected_start + [(255,) * 3])
                self.assertEqual(picture["texts"]["Palette"], "ff0000,00ff00,0000ff,ffffff")

    def test_a_short_last_tile_is_completed_with_zeros_and_warned_of(self):
        data = bytes(range(1, 41))  # two and a half 2 bpp tiles
        self.write("tiles.bin", data)
        out, err, code = self.run_image("export", "2l", "tiles.bin", "out.png")
        self.assertEqual((code, out), (0, b""))
        self.assertRegex(err.decode(), r"^tilvex-image: tiles\.bin: warning: .*zero bytes\r?\n$")
        picture = png_model.read(self.read("out.png"))
        self.assertEqual(picture["rows"], picture_of(tiles_of(data, "2l"), 16))
        self.assertEqual(picture["texts"]["Tiles"], "3")

    def test_a_picture_taller_than_editors_open_is_warned_of_once(self):
        """Many editors refuse pictures over 16384 pixels tall: the warning names the fewest
        columns that make it fit, or parts with --count where even 1024 columns do not."""
        cases = [
            (2048, ["-c", "1"], None),
            (2049, ["-c", "1"], "--columns 2 makes it fit"),
            (16 * 2048, [], None),
            (16 * 2048 + 1, [], "--columns 17 makes it fit"),
            (1024 * 2048 + 1, ["-c", "1024"],
             "export the tiles in parts of at most 2097152 with --columns 1024, --first and --count"),
        ]
        for tiles, options, remedy in cases:
            with self.subTest(tiles=tiles, options=options):
                with open(self.path("tiles.bin"), "wb") as f:
                    f.truncate(16 * tiles)  # 2p tiles of value 0
                out, err, code = self.run_image("export", *options, "2p", "tiles.bin", "out.png")
                columns = int(options[1]) if options else 16
                height = 8 * -(-tiles // columns)
                expected = "" if remedy is None else (
                    f"tilvex-image: out.png: warning: the picture is {height} pixels tall, and many editors "
                    f"refuse one taller than 16384; {remedy}\n")
                self.assertEqual((code, out, err.decode().replace("\r\n", "\n")), (0, b"", expected))
                header = self.read("out.png")[:33]
                self.assertEqual(struct.unpack(">II", header[16:24]), (8 * columns, height))

    def test_failures_keep_an_existing_picture(self):
        self.write("old.png", b"old picture")
        self.write("empty.bin", b"")
        self.write("tiles.bin", bytes(32))
        cases = [
            (["export", "2p", "missing.bin", "old.png"], "missing.bin: cannot open"),
            (["export", "2p", "empty.bin", "old.png"], "empty.bin: no tiles"),
            (["export", "-f", "2", "2p", "tiles.bin", "old.png"], "tiles.bin: no tiles"),
            (["export", "--count", "0", "2p", "tiles.bin", "old.png"], "tiles.bin: no tiles to export"),
            (["export", "-n", "0", "-c", "4", "4p", "tiles.bin", "old.png"], "tiles.bin: no tiles to export"),
            (["export", "-p", "@missing.txt", "2p", "tiles.bin", "old.png"], "missing.txt: cannot open"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                self.fails(arguments, 1, "tilvex-image: " + reason)
                self.assertEqual(self.read("old.png"), b"old picture")
                self.assertEqual(self.listing(), ["empty.bin", "old.png", "tiles.bin"])


class Import(ImageCase):
    def test_export_then_import_gives_back_the_bytes_in_every_format(self):
        generator = random.Random(5)
        for mode in FORMATS:
            data = bytes(generator.randrange(256) for _ in range(tile_model.tile_size(int(mode[0])) * 37))
            self.write("tiles.bin", data)
            with self.subTest(mode=mode):
                self.succeeds("export", "-c", "5", "-o", "3", mode, "tiles.bin", "out.png")
                self.succeeds("import", "-o", "3", "out.png", mode, "back.bin")
                self.assertEqual(self.read("back.bin"), data)

    def test_pictures_made_elsewhere(self):
        """Pictures with no palette text are read by the grey ramp of the format, whatever
        their depth; indexed ones drawn with a palette of their own give their indices with
        --by-index."""
        generator = random.Random(9)
        picture = [[generator.randrange(4) for _ in range(24)] for _ in range(16)]  # 3 x 2 cells
        expected = b"".join(tile_model.encode(2, False, tile) for tile in cells_of(picture))
        ones = [[v & 1 for v in row] for row in picture]
        expected_ones = b"".join(tile_model.encode(2, False, [3 * v for v in tile]) for tile in cells_of(ones)[5:])
        greys = [[85 * v for v in row] for row in picture]
        cases = [
            ("indexed, 2 bits", png_model.write(picture, depth=2, palette=grey(2)), [], expected),
            ("indexed, 8 bits, other colours", png_model.write(picture, depth=8, palette=[(9, 9, 9)] * 4),
             ["--by-index"], expected),
            ("grey, 2 bits", png_model.write(picture, depth=2, colour=0), [], expected),
            ("grey, 8 bits", png_model.write(greys, depth=8, colour=0), [], expected),
            ("grey, 16 bits", png_model.write([[257 * v for v in row] for row in greys], depth=16, colour=0), [],
             expected),
            ("Tiles text", png_model.write(picture[:8] + [row[:8] + [0] * 16 for row in picture[8:]], depth=4,
                                           palette=grey(2), texts=[("Tiles", "4")]), [], expected[:64]),
            ("count", png_model.write(picture, depth=4, palette=grey(2), texts=[("Tiles", "4")]), ["-n", "2"],
             expected[:32]),
            ("first, 1 bit grey", png_model.write(ones, depth=1, colour=0), ["--first", "5"], expected_ones),
        ]
        for name, png, options, tiles in cases:
            with self.subTest(name):
                self.write("in.png", png)
                out, err, code = self.run_image("import", *options, "in.png", "2p", "out.bin")
                self.assertEqual((code, out), (0, b""), err)
                # One warning line names what the dropped texts said and the options in their place.
                dropped = [text for text, gone in (("no Tiles text", b"Tiles" not in png),
                                                   ("no palette record", "--by-index" not in options)) if gone]
                if dropped:
                    self.assertRegex(err.decode(), r"^tilvex-image: in\.png: warning: the picture has "
                                     + " and ".join(dropped) + r" \(an editor dropped its texts\): [^\n]*\n$")
                else:
                    self.assertEqual(err, b"")
                for option, needed in (("--count", b"Tiles" not in png), ("--palette", "--by-index" not in options)):
                    self.assertEqual(option in err.decode(), needed, option)
                self.assertEqual(self.read("out.bin"), tiles)

    def test_every_grey_of_an_rgb_picture_in_8l(self):
        """All 256 greys, each its own value: colours that share a slot of the lookup's
        cache (0 and 129 do) are each found, never taken for the first one seen."""
        generator = random.Random(256)
        greys = list(range(256)) * 4
        generator.shuffle(greys)
        picture = [[(v, v, v) for v in greys[64 * y:64 * y + 64]] for y in range(16)]  # 8 x 2 cells
        self.write("in.png", png_model.write(picture, colour=2, channels=3, texts=[("Tiles", "16")]))
        self.succeeds("import", "--palette", "grey", "in.png", "8l", "out.bin")
        values = [[pixel[0] for pixel in row] for row in picture]
        self.assertEqual(self.read("out.bin"), b"".join(tile_model.encode(8, True, t) for t in cells_of(values)))

    def test_refusals_keep_the_existing_tile_file(self):
        rgb = png_model.write([[(1, 2, 3)] * 8] * 8, depth=8, colour=2, channels=3)
        grey16 = png_model.write([[0] * 8] * 7 + [[0] * 5 + [0x12FF] + [0] * 2], depth=16, colour=0)
        indexed = [[0] * 8] * 7 + [[0, 0, 0, 4, 0, 0, 0, 0]]
        wide = png_model.write([[0] * 12] * 8, depth=8, colour=0)
        too_deep = png_model.write(indexed, depth=8, palette=grey(3), texts=[("Tiles", "1")])
        good = png_model.write([[0] * 8] * 8, depth=8, colour=0)
        damaged = bytearray(good)
        damaged[-20] ^= 0xFF  # inside the pixel data
        interlaced = bytearray(good)
        interlaced[28] = 1  # the header's interlace method
        interlaced[29:33] = zlib.crc32(bytes(interlaced[12:29])).to_bytes(4, "big")
        cases = [
            ("rgb.png", rgb, "the colour #010203 at (0, 0) is not in the grey ramp"),
            ("grey16.png", grey16, "the colour #121212 at (5, 7) is not in the grey ramp"),
            ("interlaced.png", bytes(interlaced), "is interlaced"),
            ("wide.png", wide, "12 x 8 pixels"),
            ("tall.png", png_model.write([[0] * 8] * 12, depth=8, colour=0), "8 x 12 pixels"),
            ("deep.png", too_deep, "the picture carries no palette record, which an editor dropped: give the palette "
                                   "it was exported with (--palette), or --by-index if it was drawn with its own palette"),
            ("text.png", b"this is no picture", "not a PNG picture"),
            ("short.png", good[:len(good) // 2], "tilvex-image: short.png: "),
            ("damaged.png", bytes(damaged), "tilvex-image: damaged.png: "),
            ("claims.png", png_model.write([[0] * 8] * 8, depth=8, colour=0, texts=[("Tiles", "2")]),
             "its Tiles text names 2 tiles, more than the 1 cell the picture holds (it was cut down, or is "
             "damaged): --count 1 takes the cells it holds"),
        ] + [(f"tiles{number}.png", png_model.write([[0] * 8] * 8, depth=8, colour=0, texts=[("Tiles", text)]),
              f"its Tiles text '{text}' is not a number of tiles: the picture is damaged")
             for number, text in enumerate(["-1", "12x", "", " 1", "18446744073709551616"])]
        self.write("keep.bin", b"keep me")
        for name, png, reason in cases:
            with self.subTest(name):
                self.write(name, png)
                self.fails(["import", name, "2p", "keep.bin"], 1, reason)
                self.assertEqual(self.read("keep.bin"), b"keep me")
                self.assertNotIn(True, [entry.startswith("keep.bin.") for entry in self.listing()])
        self.fails(["import", "--by-index", "deep.png", "2p", "keep.bin"], 1,
                   "pixel value 4 at (3, 7) does not fit in the 2 bits of 2p")
        self.assertEqual(self.read("keep.bin"), b"keep me")


def format_tiles(data, mode, offset=0):
    """tiles_of() for a format given by any name or description."""
    name = tile_model.canonical_name(mode)
    bpp = tile_model.format_bpp(name)
    size = tile_model.tile_size(bpp)
    return [[(p + offset) % (1 << bpp) for p in tile_model.decode_format(name, data[start:start + size].ljust(size, b"\0"))]
            for start in range(0, len(data), size)]


class ConsoleFormats(ImageCase):
    """The formats of the other consoles, an alias in another case, and a description of a
    5 bpp layout (a picture of 8 bits a pixel, a palette of 32)."""
    MODES = [("nes", "nes", 2), ("GBA", "gba", 4), ("1bpp", "1bpp", 1), ("Md", "4l", 4),
             ("planes:0,1;2;3,04", "planes:0,1;2;3,4", 5)]

    def test_export_import_and_patch(self):
        generator = random.Random(23)
        for mode, name, bpp in self.MODES:
            data = bytes(generator.randrange(256) for _ in range(tile_model.tile_size(bpp) * 7))
            self.write("tiles.bin", data)
            with self.subTest(mode=mode):
                self.succeeds("export", "-c", "3", "-o", "1", mode, "tiles.bin", "out.png")
                picture = png_model.read(self.read("out.png"))
                self.assertEqual((picture["colour"], picture["depth"]), (3, {1: 1, 2: 2, 4: 4, 5: 8}[bpp]))
                self.assertEqual(picture["palette"], grey(bpp))
                self.assertEqual(picture["texts"],
                                 {"Tiles": "7", "Palette": palette_text(grey(bpp)), "Mode": name, "Offset": "1"})
                self.assertEqual(picture["rows"], picture_of(format_tiles(data, mode, 1), 3))
                self.succeeds("import", "-o", "1", "out.png", mode, "back.bin")
                self.assertEqual(self.read("back.bin"), data)
                rom = bytes(range(256)) * 2
                self.write("rom.bin", rom)
                self.succeeds("patch", "-o", "1", "-s", "5", "out.png", mode, "rom.bin")
                self.assertEqual(self.read("rom.bin"), rom[:5] + data + rom[5 + len(data):])

    def test_show_draws_the_decoded_values(self):
        cell = re.compile(rb"\x1b\[38;2;(\d+);\d+;\d+m\x1b\[48;2;(\d+);\d+;\d+m\xe2\x96\x80")
        generator = random.Random(7)
        for mode, name, bpp in self.MODES:
            data = bytes(generator.randrange(256) for _ in range(tile_model.tile_size(bpp)))
            self.write("tile.bin", data)
            with self.subTest(mode=mode):
                lines = self.succeeds("show", mode, "tile.bin").split(b"\n")[:4]
                shown = [[int(upper), int(lower)] for line in lines for upper, lower in cell.findall(line)]
                ramp = [colour[0] for colour in grey(bpp)]
                tile = format_tiles(data, mode)[0]
                expected = [[ramp[tile[16 * row + x]], ramp[tile[16 * row + 8 + x]]] for row in range(4) for x in range(8)]
                self.assertEqual(shown, expected)

    def test_the_mode_record_is_compared_by_depth(self):
        """Exported as nes: taken as 2p or vb silently, as 4p with a warning naming the whole
        names; a 1bpp export with a pixel drawn past 1 bit is refused as 1bpp, naming nes."""
        self.write("tiles.bin", bytes(range(32)))
        self.succeeds("export", "nes", "tiles.bin", "nes.png")
        for mode in ("2p", "vb"):
            with self.subTest(mode=mode):
                self.succeeds("import", "nes.png", mode, "back.bin")
        out, err, code = self.run_image("import", "nes.png", "planes:0,1;2", "back.bin")
        self.assertEqual((code, err.decode().strip()), (0, "tilvex-image: nes.png: warning: the picture was exported "
                                                          "as nes, 2 bits a pixel, and is taken as 3p, 3 bits"))
        self.fails(["import", "--by-index", "nes.png", "1bpp", "back.bin"], 1,
                   "does not fit in the 1 bits of 1bpp, and the picture was exported as nes: import it as nes")


class Formats(ImageCase):
    def test_lists_every_name_with_its_depth_bytes_and_layout(self):
        """A line a format (name, other names, bits per pixel, bytes, consoles), the next its
        layout; then how a description is written."""
        lines = self.succeeds("formats").decode().replace("\r\n", "\n").split("\n")
        self.assertEqual(lines[0].split(), ["MODE", "ALSO", "BPP", "BYTES", "CONSOLES"])
        listed = {}
        for number, line in enumerate(lines[1:2 * len(tile_model.NAMED_FORMATS) + 1:2], start=1):
            found = re.fullmatch(r"(\S+) +((?:\S+, )*\S+)? +(\d) +(\d+)(?:  (.+))?", line)
            self.assertIsNotNone(found, line)
            name, also, bpp, size, consoles = found.groups()
            listed[name] = (int(bpp), tuple(also.split(", ")) if also else ())
            self.assertEqual(int(size), 8 * int(bpp))
            self.assertRegex(lines[2 * number], r"^ +\S")  # the layout
            self.assertEqual(consoles is None, name in ("2l", "3l"), line)
        self.assertEqual(listed, tile_model.NAMED_FORMATS)
        self.assertIn("Neo Geo Pocket", lines[2 * tile_model.FORMAT_NAMES.index("ngp") + 1])
        self.assertIn("planes:GROUPS", "\n".join(lines[2 * len(tile_model.NAMED_FORMATS) + 1:]))
        self.assertTrue(all(line == line.rstrip() for line in lines))

    def test_takes_no_arguments_or_options(self):
        for arguments, reason in ((["formats", "2p"], "2p: one argument too many"),
                                  (["formats", "-c", "4"], "-c: does not apply to formats")):
            with self.subTest(arguments=arguments):
                out, err, code = self.run_image(*arguments)
                self.assertEqual((code, out, err.decode().replace("\r\n", "\n")),
                                 (2, b"", f"tilvex-image: {reason}\n{HELP_HINT}"))


def picture_in_blocks(tiles, columns, width, height, column_major=False):
    """The picture of `tiles` in sprite blocks: every width x height tiles that follow each
    other make a block, row by row inside it (column by column with `column_major`); blocks
    fill rows of `columns` tiles (fewer where there are fewer blocks) left to right, top to
    bottom; empty cells hold 0."""
    per_block = width * height
    blocks = -(-len(tiles) // per_block)
    across = min(columns // width, blocks)
    picture = [[0] * (8 * width * across) for _ in range(8 * height * -(-blocks // across))]
    for index, tile in enumerate(tiles):
        block, inside = divmod(index, per_block)
        across_block, down_block = (inside // height, inside % height) if column_major else \
            (inside % width, inside // width)
        cell_x = block % across * width + across_block
        cell_y = block // across * height + down_block
        for y in range(8):
            picture[8 * cell_y + y][8 * cell_x:8 * cell_x + 8] = tile[8 * y:8 * y + 8]
    return picture


def drawn_values(screen, bpp):
    """The pixel values that show drew, by the grey ramp: a line of text is two pixel rows."""
    ramp = [colour[0] for colour in grey(bpp)]
    cell = re.compile(rb"\x1b\[38;2;(\d+);\d+;\d+m\x1b\[48;2;(\d+);\d+;\d+m\xe2\x96\x80")
    rows = []
    for line in screen.split(b"\n")[:-1]:
        pairs = [(ramp.index(int(upper)), ramp.index(int(lower))) for upper, lower in cell.findall(line)]
        rows += [[upper for upper, _ in pairs], [lower for _, lower in pairs]]
    return rows


class Blocks(ImageCase):
    """--block WxH: sprites of several tiles laid out whole, recorded by export and read back."""

    def tiles(self, count, mode="nes"):
        generator = random.Random(count)
        data = bytes(generator.randrange(256) for _ in range(8 * tile_model.format_bpp(mode) * count))
        self.write("tiles.bin", data)
        return data, format_tiles(data, mode)

    def test_export_show_import_and_patch(self):
        """A 1x2 sprite has tile 1 under tile 0; 2x2 with 7 tiles ends in a short block; 3x1
        without --columns takes 15 a row, not 16."""
        cases = [(["-b", "1x2", "-c", "4"], 1, 2, 5, "1x2"), (["--block=2x2", "-c", "4"], 2, 2, 7, "2x2"),
                 (["--block", "3X1"], 3, 1, 40, "3x1"), (["-b", "8x8", "-c", "8"], 8, 8, 65, "8x8"),
                 (["-b", "1x1"], 1, 1, 20, None)]
        for options, width, height, count, record in cases:
            with self.subTest(options=options):
                data, tiles = self.tiles(count)
                self.succeeds("export", *options, "nes", "tiles.bin", "out.png")
                picture = png_model.read(self.read("out.png"))
                columns = int(options[options.index("-c") + 1]) if "-c" in options else 16 // width * width
                expected = picture_in_blocks(tiles, columns, width, height)
                self.assertEqual(picture["rows"], expected)
                self.assertEqual(picture["texts"].get("Block"), record)
                self.assertEqual(picture["texts"]["Tiles"], str(count))
                self.assertEqual(drawn_values(self.succeeds("show", *options, "nes", "tiles.bin"), 2), expected)
                self.succeeds("import", "out.png", "nes", "back.bin")  # the block read from the record
                self.assertEqual(self.read("back.bin"), data)
                rom = bytes(range(256)) * 60
                self.write("rom.bin", rom)
                self.succeeds("patch", "-s", "3", "out.png", "nes", "rom.bin")
                self.assertEqual(self.read("rom.bin"), rom[:3] + data + rom[3 + len(data):])
        data, tiles = self.tiles(2)
        self.succeeds("export", "-b", "1x2", "nes", "tiles.bin", "out.png")
        rows = png_model.read(self.read("out.png"))["rows"]
        self.assertEqual([row[:8] for row in rows[8:16]], [tiles[1][8 * y:8 * y + 8] for y in range(8)])

    def test_column_major_blocks_run_down_their_columns_both_ways(self):
        """Mega Drive sprites: a 2x2 block holds tiles 0, 1 in its left column and 2, 3 in its
        right; 3x2 with 8 tiles ends in a short block; a 1-wide block is the same either way."""
        for block, columns, count in (("2x2", 4, 8), ("3x2", 6, 8), ("4x4", 8, 33), ("1x3", 2, 6)):
            with self.subTest(block=block):
                width, height = int(block[0]), int(block[2])
                options = ["--column-major", "-b", block, "-c", str(columns)]
                data, tiles = self.tiles(count)
                self.succeeds("export", *options, "nes", "tiles.bin", "out.png")
                expected = picture_in_blocks(tiles, columns, width, height, column_major=True)
                self.assertEqual(png_model.read(self.read("out.png"))["rows"], expected)
                self.assertEqual(drawn_values(self.succeeds("show", *options, "nes", "tiles.bin"), 2), expected)
                self.succeeds("import", "--column-major", "out.png", "nes", "back.bin")
                self.assertEqual(self.read("back.bin"), data)
                rom = bytes(range(256)) * 4
                self.write("rom.bin", rom)
                self.succeeds("patch", "--column-major", "-s", "5", "out.png", "nes", "rom.bin")
                self.assertEqual(self.read("rom.bin"), rom[:5] + data + rom[5 + len(data):])
                # The picture records the order (Order: columns), so import needs no option for it.
                self.assertEqual(png_model.read(self.read("out.png"))["texts"].get("Order"),
                                 "columns" if width * height > 1 else None)
                self.succeeds("import", "out.png", "nes", "recorded.bin")
                self.assertEqual(self.read("recorded.bin"), data)
        self.tiles(10)
        out = self.succeeds("show", "--column-major", "-b", "2x2", "-c", "4", "nes", "tiles.bin")
        self.assertEqual(row_starts(out), [0, 1, 8, 9])

    def test_column_major_needs_a_block(self):
        self.tiles(4)
        self.succeeds("export", "nes", "tiles.bin", "plain.png")
        self.succeeds("export", "-b", "2x2", "-c", "2", "nes", "tiles.bin", "rows.png")
        for arguments, status, reason in (
                (["export", "--column-major", "nes", "tiles.bin", "x.png"], 2,
                 "--column-major: orders the tiles of each block, and no --block was given"),
                (["show", "--column-major", "nes", "tiles.bin"], 2,
                 "--column-major: orders the tiles of each block, and no --block was given"),
                (["import", "--column-major", "plain.png", "nes", "tiles.bin"], 1,
                 "plain.png: --column-major orders the tiles of each block, and the picture records no block and no "
                 "--block was given"),
                (["import", "--column-major", "rows.png", "nes", "tiles.bin"], 1,
                 "rows.png: its Block text stands without an Order text, so it was exported with its blocks' tiles "
                 "row by row, and --column-major was given: leave --column-major out")):
            with self.subTest(arguments=arguments):
                self.fails(arguments, status, "tilvex-image: " + reason)
        self.assertEqual(len(self.read("tiles.bin")), 64)
        self.assertFalse(os.path.exists(self.path("x.png")))

    def test_show_labels_each_row_of_tiles_by_its_first(self):
        self.tiles(10)
        out = self.succeeds("show", "-b", "2x2", "-c", "4", "nes", "tiles.bin")
        self.assertEqual(row_starts(out), [0, 2, 8, 10])

    def test_a_picture_without_its_texts_needs_block_again(self):
        data, tiles = self.tiles(6)
        self.succeeds("export", "-b", "1x2", "-c", "2", "nes", "tiles.bin", "out.png")
        rows = png_model.read(self.read("out.png"))["rows"]
        self.write("bare.png", png_model.write(rows, depth=2, palette=grey(2)))
        out, err, code = self.run_image("import", "-b", "1x2", "bare.png", "nes", "back.bin")
        self.assertEqual((code, self.read("back.bin")), (0, data + bytes(32)))  # every cell
        self.assertIn("--count takes fewer; give --block again if it was exported with one", err.decode())
        self.succeeds("import", "-b", "1x2", "-n", "6", "--palette", "grey", "bare.png", "nes", "back.bin")
        self.assertEqual(self.read("back.bin"), data)
        self.succeeds("import", "-n", "6", "--palette", "grey", "bare.png", "nes", "back.bin")
        self.assertEqual(self.read("back.bin"), b"".join(tile_model.encode_format("nes", t) for t in cells_of(rows)[:6]))
        self.fails(["patch", "--palette", "grey", "bare.png", "nes", "back.bin"], 1,
                   "give their number with --count, and --block again if it was exported with one; nothing was changed")

    def test_a_block_that_disagrees_with_the_picture_is_refused(self):
        self.tiles(8)
        self.succeeds("export", "-b", "2x2", "nes", "tiles.bin", "blocks.png")
        self.succeeds("export", "-c", "4", "nes", "tiles.bin", "plain.png")
        rows = png_model.read(self.read("plain.png"))["rows"]
        texts = [("Tiles", "8"), ("Block", "2x2")]
        cases = [
            (["-b", "1x2"], "blocks.png", None, "its Block text says it was exported with --block 2x2, and --block 1x2 "
                                                "was given: leave --block out"),
            (["-b", "2x2"], "plain.png", None, "it has a Tiles text and no Block text, so it was exported without "
                                               "--block, and --block 2x2 was given: leave --block out"),
            ([], "odd.png", png_model.write(rows[:8] + rows[:8] + rows[:8], depth=2, palette=grey(2), texts=texts),
             "the picture is 32 x 24 pixels, which is not a whole number of 2x2 blocks of 16 x 16 pixels"),
            ([], "damaged.png", png_model.write(rows, depth=2, palette=grey(2), texts=[("Block", "2x9")]),
             "its Block text '2x9' is no block of tiles: the picture is damaged"),
        ]
        self.write("keep.bin", b"keep me")
        for options, name, png, reason in cases:
            if png is not None:
                self.write(name, png)
            for command in ("import", "patch"):
                with self.subTest(name=name, command=command):
                    self.fails([command, *options, name, "nes", "keep.bin"], 1, f"tilvex-image: {name}: {reason}")
                    self.assertEqual(self.read("keep.bin"), b"keep me")
        self.succeeds("import", "-b", "2x2", "blocks.png", "nes", "back.bin")
        self.succeeds("import", "-b", "1x1", "plain.png", "nes", "back.bin")

    def test_cells_past_the_count_are_found_in_block_order(self):
        """Five tiles in 2x2 blocks, four a row: the cells of tiles 5 to 7 are past the count.
        Tile 7's cell lies to the right of tile 6's and is drawn in higher up, yet tile 6
        comes first."""
        data, _ = self.tiles(5)
        self.succeeds("export", "-b", "2x2", "-c", "4", "nes", "tiles.bin", "out.png")
        picture = png_model.read(self.read("out.png"))
        rows = [row[:] for row in picture["rows"]]
        rows[8][27] = 3  # tile 7: cell (3, 1), its top line
        rows[13][20] = 1  # tile 6: cell (2, 1), line 5
        self.write("drawn.png", png_model.write(rows, depth=2, palette=picture["palette"],
                                                texts=list(picture["texts"].items())))
        reason = ("cells after the 5 tiles of its Tiles text hold pixels other than value 0 (the first at (20, 13), "
                  "in tile 6); %s: --count 8 takes them")
        out, err, code = self.run_image("import", "drawn.png", "nes", "back.bin")
        self.assertEqual((code, err.decode().strip()),
                         (0, "tilvex-image: drawn.png: warning: " + reason % "they are not imported"))
        self.assertEqual(self.read("back.bin"), data)
        self.write("rom.bin", bytes(200))
        self.fails(["patch", "drawn.png", "nes", "rom.bin"], 1, reason % "nothing was changed")
        self.assertEqual(self.read("rom.bin"), bytes(200))

    def test_rows_fit_whole_blocks(self):
        """Show's tiles a row, from COLUMNS, and the --columns that the tall-picture warning
        names, are multiples of the block's width."""
        self.tiles(40)
        for columns, block, expected in (("40", "3x1", 3), ("40", "8x1", 8), ("87", "4x2", 8), ("87", "1x1", 10)):
            with self.subTest(COLUMNS=columns, block=block):
                completed = programs.run(programs.TILVEX_IMAGE, ["show", "-b", block, "nes", "tiles.bin"],
                                         cwd=self.folder, env=dict(os.environ, COLUMNS=columns))
                self.assertEqual((completed.returncode, completed.stderr), (0, b""))
                starts, height = row_starts(completed.stdout), int(block[2])
                self.assertEqual(starts[height] - starts[0], expected * height)  # a row of blocks
        for tiles, options, remedy in ((2 * 2048 + 1, ["-b", "2x1", "-c", "2"], "--columns 4 makes it fit"),
                                       (2049, ["-b", "1x4", "-c", "1"], "--columns 2 makes it fit"),
                                       (1023 * 2048 + 1, ["-b", "3x1", "-c", "1023"],
                                        "export the tiles in parts of at most 2095104 with --columns 1023, --first "
                                        "and --count")):
            with self.subTest(options=options):
                with open(self.path("zeros.bin"), "wb") as f:
                    f.truncate(16 * tiles)
                out, err, code = self.run_image("export", *options, "nes", "zeros.bin", "out.png")
                self.assertEqual(code, 0)
                self.assertRegex(err.decode(), r"^tilvex-image: out\.png: warning: the picture is \d+ pixels tall, .*; "
                                 + re.escape(remedy) + r"\r?\n$")


class StandardStreams(ImageCase):
    """`-` as the picture read (standard input) and as one output (standard output): each
    gives the bytes the same run gives with files."""

    def piped(self, arguments, stdin=b""):
        completed = programs.run(programs.TILVEX_IMAGE, arguments, cwd=self.folder, stdin=stdin)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""), arguments)
        return completed.stdout

    def test_the_picture_piped_in_and_each_output_piped_out(self):
        generator = random.Random(38)
        self.write("tiles.bin", bytes(generator.randrange(256) for _ in range(16 * 12)))
        self.succeeds("export", "-c", "4", "nes", "tiles.bin", "pic.png")
        picture = self.read("pic.png")
        split = ["--unique", "--palette-format", "hex", "--palette-out", "pal.bin", "--map-format", "gbc", "--attributes", "attr.bin"]
        self.succeeds("split", *split, "pic.png", "2p", "t.bin", "map.bin")
        made = {name: self.read(name) for name in ("t.bin", "map.bin", "attr.bin", "pal.bin")}
        self.succeeds("join", "--map-format", "gbc", "--attributes", "attr.bin", "--width", "4", "2p", "t.bin",
                      "map.bin", "joined.png")
        rom = bytes(range(256))
        cases = [  # arguments, standard input, the file whose bytes standard output holds (or None)
            (["export", "-c", "4", "nes", "tiles.bin", "-"], b"", picture),
            (["import", "-", "nes", "back.bin"], picture, None),
            (["import", "pic.png", "nes", "-"], b"", self.read("tiles.bin")),
            (["import", "-", "nes", "-"], picture, self.read("tiles.bin")),
            (["join", "--map-format", "gbc", "--attributes", "attr.bin", "--width", "4", "2p", "t.bin", "map.bin",
              "-"], b"", self.read("joined.png")),
        ]
        for slot in range(4):
            names = ["t.bin", "map.bin", "attr.bin", "pal.bin"]
            out = names[slot]
            names[slot] = "-"
            arguments = ["split", "--unique", "--palette-format", "hex", "--palette-out", names[3], "--map-format", "gbc", "--attributes",
                         names[2], "-", "2p", names[0], names[1]]
            cases.append((arguments, picture, made[out]))
        for arguments, stdin, expected in cases:
            with self.subTest(arguments=arguments):
                for name, data in made.items():
                    self.write(name, b"old" if arguments[0] == "split" else data)
                out = self.piped(arguments, stdin)
                self.assertEqual(out, expected if expected is not None else b"")
                if arguments[0] == "split":
                    for name, data in made.items():
                        if name not in arguments:
                            continue
                        self.assertEqual(self.read(name), data, name)
        self.assertEqual(self.read("back.bin"), self.read("tiles.bin"))
        self.write("rom.bin", rom)
        self.piped(["patch", "-s", "7", "-", "nes", "rom.bin"], picture)
        self.assertEqual(self.read("rom.bin"), rom[:7] + self.read("tiles.bin") + rom[7 + 192:])

    def test_refusals_of_dash(self):
        self.write("tiles.bin", bytes(64))
        self.write("map.bin", bytes(8))
        self.succeeds("export", "nes", "tiles.bin", "pic.png")
        cases = [
            (["split", "pic.png", "2p", "-", "-"], "standard output takes one output only"),
            (["split", "--palette-out", "-", "pic.png", "2p", "t.bin", "-"], "standard output takes one output only"),
            (["patch", "pic.png", "nes", "-"], "patch changes TILES in place, and standard output cannot be changed so"),
            (["show", "nes", "-"], "standard input is read as the picture (PICTURE.png) only"),
            (["export", "nes", "-", "out.png"], "standard input is read as the picture (PICTURE.png) only"),
            (["join", "2p", "tiles.bin", "-", "out.png"], "standard input is read as the picture (PICTURE.png) only"),
            (["join", "--map-format", "gbc", "--attributes", "-", "2p", "tiles.bin", "map.bin", "out.png"],
             "standard input is read as the picture (PICTURE.png) only"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                err = self.fails(arguments, 2).replace("\r\n", "\n")
                self.assertEqual(err, f"tilvex-image: -: {reason}\n{HELP_HINT}")
        self.assertEqual(sorted(os.listdir(self.folder)), ["map.bin", "pic.png", "tiles.bin"])
        for stdin, reason in ((b"", "not a PNG picture"), (b"\x89PNG\r\n\x1a\n", "")):
            with self.subTest(stdin=stdin):
                completed = programs.run(programs.TILVEX_IMAGE, ["import", "-", "nes", "tiles.bin"], self.folder,
                                         stdin=stdin)
                self.assertEqual(completed.returncode, 1)
                self.assertTrue(completed.stderr.decode().startswith("tilvex-image: standard input: " + reason))
        self.assertEqual(self.read("tiles.bin"), bytes(64))

    @unittest.skipUnless(programs.NATIVE and os.path.exists("/dev/full"), "needs /dev/full")
    def test_standard_output_written_last_names_the_files_already_replaced(self):
        self.write("tiles.bin", bytes(range(64)))
        self.succeeds("export", "nes", "tiles.bin", "pic.png")
        self.succeeds("split", "pic.png", "2p", "want.bin", "want.map")
        self.write("t.bin", b"old")
        with open("/dev/full", "wb") as full:
            completed = subprocess.run(programs.command(programs.TILVEX_IMAGE,
                                                        ["split", "pic.png", "2p", "t.bin", "-"]),
                                       cwd=self.folder, stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((completed.returncode, completed.stderr.decode()),
                         (1, "tilvex-image: standard output: cannot write: No space left on device; already "
                             "replaced: t.bin\n"))
        self.assertEqual(self.read("t.bin"), self.read("want.bin"))


class TheReadmePicture(ImageCase):
    def test_is_what_export_makes_of_the_sample_and_imports_back_to_it(self):
        sample = os.path.join(programs.REPO, "samples", "font_4p.bin")
        palette = os.path.join(programs.REPO, "samples", "palette.txt")
        shown = os.path.join(programs.REPO, "docs", "font.png")
        self.succeeds("export", "--columns", "8", "--palette", "@" + palette, "4p", sample, "font.png")
        with open(shown, "rb") as f:
            committed = png_model.read(f.read())
        made = png_model.read(self.read("font.png"))
        for key in ("width", "height", "depth", "palette", "texts", "rows"):
            self.assertEqual(made[key], committed[key], key)
        self.succeeds("import", shown, "4p", "font.bin")
        with open(sample, "rb") as f:
            self.assertEqual(self.read("font.bin"), f.read())


def readme_command_blocks():
    """The shell commands of the README's tilvex-image section, block by block as written,
    the synopsis left out."""
    with open(os.path.join(programs.REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## tilvex-image\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = [textwrap.dedent(block) for block in re.findall(r"(?m)(?:^    .*\n)+", section)]
    return [block for block in blocks if "[options]" not in block]


class TheReadmeCommands(ImageCase):
    """Run by sh in a folder holding a copy of samples/, tilvex-image found on the PATH. A
    block that ends in `cmp -l` gives the differences its comment names."""

    def test_run_as_written(self):
        shutil.copytree(os.path.join(programs.REPO, "samples"), self.path("samples"))
        os.mkdir(self.path("docs"))
        os.mkdir(self.path("bin"))
        self.write("bin/tilvex-image", ("#!/bin/sh\nexec %s \"$@\"\n" % shlex.join(
            programs.command(programs.TILVEX_IMAGE, []))).encode())
        os.chmod(self.path("bin/tilvex-image"), 0o755)
        env = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"])
        blocks = readme_command_blocks()
        self.assertGreaterEqual(len(blocks), 3)
        for block in blocks:
            if re.search(r"(?m)^convert ", block) and not shutil.which("convert"):
                self.skipTest("ImageMagick is not installed (Debian: imagemagick)")
            with self.subTest(block=block):
                completed = subprocess.run(["sh", "-c", block], cwd=self.folder, env=env, capture_output=True,
                                           timeout=120)
                last = block.strip().splitlines()[-1]
                if last.startswith("cmp -l "):
                    said = re.search(r"# ([\d ]+) and ([\d ]+):", last).groups()
                    self.assertEqual(completed.returncode, 1, completed.stderr)
                    differences = re.findall(r"(?m)^ *(\d+) +(\d+) +(\d+)\r?$", completed.stdout.decode())
                    self.assertEqual([list(triple) for triple in differences], [triple.split() for triple in said])
                else:
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(completed.stderr, b"")
        made, committed = (png_model.read(self.read("docs/font.png")),
                           png_model.read(open(os.path.join(programs.REPO, "docs", "font.png"), "rb").read()))
        for key in ("width", "height", "depth", "palette", "texts", "rows"):
            self.assertEqual(made[key], committed[key], key)
        self.assertEqual(self.read("font.bin"), self.read("samples/font_4p.bin"))


class Show(ImageCase):
    def test_half_blocks_in_the_palette_colours(self):
        # A 2 bpp linear tile whose rows are 0 1 2 3 3 2 1 0, then the same shifted.
        rows = [[(x + y) % 4 for x in range(8)] for y in range(8)]
        self.write("tile.bin", tile_model.encode(2, True, [p for row in rows for p in row]))
        out = self.succeeds("show", "-p", "000000,ff0000,00ff00,0000ff", "2l", "tile.bin")
        lines = out.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines), 5)
        colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
        cell = re.compile(rb"\x1b\[38;2;(\d+);(\d+);(\d+)m\x1b\[48;2;(\d+);(\d+);(\d+)m\xe2\x96\x80")
        for number, line in enumerate(lines[:4]):
            self.assertTrue(line.startswith(b"     0 " if number == 0 else b"       "), line)
            self.assertTrue(line.endswith(b"\x1b[0m"), line)
            cells = [tuple(int(v) for v in match.groups()) for match in cell.finditer(line)]
            expected = [colours[rows[2 * number][x]] + colours[rows[2 * number + 1][x]] for x in range(8)]
            self.assertEqual(cells, expected)

    def test_rows_labels_and_empty_cells(self):
        self.write("tiles.bin", bytes(16 * 5))  # five 2 bpp planar tiles of value 0
        out = self.succeeds("show", "--columns", "2", "--offset", "1", "2p", "tiles.bin")
        lines = out.split(b"\n")[:-1]
        self.assertEqual(len(lines), 12)  # three rows of tiles, four lines each
        self.assertEqual([line[:7] for line in lines[::4]], [b"     0 ", b"     2 ", b"     4 "])
        last = lines[8]
        self.assertEqual(last.count(b"\xe2\x96\x80"), 16)  # the empty cell is drawn too, in colour 0
        self.assertEqual(last.count(b"38;2;85;85;85m"), 8)
        self.assertEqual(last.count(b"38;2;0;0;0m"), 8)

    def test_nothing_to_show(self):
        self.write("empty.bin", b"")
        self.fails(["show", "2p", "empty.bin"], 1, "tilvex-image: empty.bin: no tiles")
        self.fails(["show", "2p", "missing.bin"], 1, "tilvex-image: missing.bin: cannot open")


def row_starts(screen):
    """The labels of the rows of tiles that show drew, as numbers (the digits before the
    first colour of a line); lines a console broke (CR CR LF) are joined first."""
    joined = screen.replace(b"\r\r\n", b"")
    return [int(label) for label in re.findall(rb"(?<![0-9;\[])([0-9]+) \x1b\[38;2;", joined)]


def tiles_a_row(screen):
    starts = row_starts(screen)
    return starts[1] - starts[0]


class ShowFitsItsOutput(ImageCase):
    """Without --columns, show puts as many tiles in a row as fit, each 8 characters after a
    label of 7: in COLUMNS characters where that is a positive number, else in the terminal's
    width, else 16."""

    def setUp(self):
        super().setUp()
        self.write("few.bin", bytes(range(256)) * 6)  # 96 2p tiles
        self.write("many.bin", bytes(range(256)) * 65)  # 1040, for more than 1024 a row

    @unittest.skipUnless(programs.NATIVE, "a Windows console is another case, below")
    def test_in_a_terminal_every_line_fits_its_width(self):
        cases = [(80, {}, [], 9), (200, {}, [], 24), (200, {"COLUMNS": "40"}, [], 4), (80, {}, ["-c", "12"], 12)]
        for width, variables, options, expected in cases:
            with self.subTest(width=width, variables=variables, options=options):
                terminal = Terminal(programs.command(programs.TILVEX_IMAGE, ["show", *options, "2p", "few.bin"]),
                                    cwd=self.folder, env=dict(os.environ, **variables), columns=width)
                self.assertEqual(terminal.finish(), 0, terminal.screen)
                self.assertEqual(tiles_a_row(terminal.screen), expected)
                self.assertEqual(terminal.screen.count("\u2580".encode()), -(-96 // expected) * expected * 32)
                if not options:
                    lines = re.sub(rb"\x1b\[[0-9;]*m", b"", terminal.screen).decode().split("\r\n")
                    self.assertLessEqual(max(len(line) for line in lines), width)

    def test_redirected(self):
        cases = [
            (None, 16), ("40", 4), ("87", 10), ("86", 9), ("3", 1), ("99999999999999999999999", 1024),
            ("0", 16), ("", 16), ("-80", 16), ("80x", 16),
        ]
        for columns, expected in cases:
            with self.subTest(COLUMNS=columns):
                env = dict(os.environ) if columns is None else dict(os.environ, COLUMNS=columns)
                tiles = "many.bin" if expected > 48 else "few.bin"
                completed = programs.run(programs.TILVEX_IMAGE, ["show", "2p", tiles], cwd=self.folder, env=env)
                self.assertEqual((completed.returncode, completed.stderr), (0, b""))
                self.assertEqual(tiles_a_row(completed.stdout), expected)

    def test_columns_wins_over_the_variable(self):
        completed = programs.run(programs.TILVEX_IMAGE, ["show", "--columns", "5", "2p", "few.bin"],
                                 cwd=self.folder, env=dict(os.environ, COLUMNS="200"))
        self.assertEqual(tiles_a_row(completed.stdout), 5)


@unittest.skipUnless(programs.WINDOWS and programs.LAUNCHER, "a Windows console under an emulator")
class ShowOnAWindowsConsole(ImageCase):
    """The drawing on a real console, which turns the bytes it is given into characters by
    its output code page: half blocks arrive only if the tool switched the console to UTF-8.
    The emulator's console passes the escape sequences through, breaking long lines."""

    def test_half_blocks_reach_the_console_as_characters(self):
        self.write("tile.bin", bytes(range(0, 256, 16)))
        program = "Z:" + programs.TILVEX_IMAGE.replace("/", "\\")
        terminal = Terminal(programs.LAUNCHER + ["cmd", "/c", f"{program} show 2p tile.bin"], cwd=self.folder)
        self.assertEqual(terminal.finish(timeout=120), 0)
        screen = terminal.screen.replace(b"\r\r\n", b"")
        self.assertEqual(screen.count("\u2580".encode()), 32, terminal.screen)
        self.assertIn(b"     0 \x1b[38;2;", screen)

    def test_rows_fit_the_width_of_the_console(self):
        self.write("few.bin", bytes(range(256)) * 6)  # 96 2p tiles
        program = "Z:" + programs.TILVEX_IMAGE.replace("/", "\\")
        for width, expected in ((80, 9), (200, 24)):
            with self.subTest(width=width):
                terminal = Terminal(programs.LAUNCHER + ["cmd", "/c", f"{program} show 2p few.bin"], cwd=self.folder,
                                    columns=width)
                self.assertEqual(terminal.finish(timeout=120), 0)
                self.assertEqual(row_starts(terminal.screen), list(range(0, 96, expected)))


HELP_HINT = "Try 'tilvex-image --help' for more information.\n"


# The options each command takes, as the documentation gives them, with a value for each
# that takes one; --help and --version go with every command.
OPTION_VALUES = {
    "--block": "1x1", "--columns": "1", "--first": "0", "--count": "1", "--offset": "0", "--palette": "000000",
    "--subpalette": "0", "--skip": "0", "--by-index": None, "--map": "m.bin", "--map-format": "word",
    "--width": "1", "--base": "0", "--map-skip": "0", "--attributes": "a.bin", "--unique": None, "--flips": None,
    "--map-layout": "blocks", "--map-width": "1", "--tiles-in": "t.bin",
    "--palettes": "1", "--backdrop": "000000", "--palette-out": "p.bin", "--palette-format": "hex",
    "--priority": None, "--verbose": None, "--compression": "none", "--min-size": "64", "--max-size": "64",
    "--vram-safe": None, "--no-vram-safe": None,
    "--map-compression": "none", "--palette-compression": "none",
    "--nes-palette": "n.pal", "--pad-tiles": None,
    "--transparent": None,
    "--column-major": None,
}
TILE_OPTIONS = {"--block", "--first", "--count", "--offset", "--palette", "--subpalette"}
COMMAND_OPTIONS = {
    "show": TILE_OPTIONS | {"--columns", "--skip", "--map", "--map-format", "--width", "--base", "--map-skip",
                            "--attributes", "--compression", "--map-compression", "--palette-compression",
                            "--map-layout", "--map-width", "--nes-palette"},
    "export": TILE_OPTIONS | {"--columns", "--skip", "--compression"},
    "import": TILE_OPTIONS | {"--by-index", "--compression", "--vram-safe"},
    "patch": TILE_OPTIONS | {"--skip", "--by-index", "--compression", "--vram-safe", "--no-vram-safe"},
    "split": {"--palette", "--map-format", "--base", "--attributes", "--unique", "--flips", "--palettes",
              "--backdrop", "--palette-out", "--palette-format", "--priority", "--verbose", "--map-layout",
              "--map-width", "--tiles-in", "--nes-palette", "--pad-tiles", "--compression", "--map-compression",
              "--palette-compression", "--vram-safe"},
    "join": {"--palette", "--map-format", "--width", "--base", "--map-skip", "--attributes", "--skip", "--count",
             "--compression", "--map-compression", "--palette-compression", "--map-layout", "--map-width",
             "--nes-palette", "--transparent"},
    "find": {"--compression", "--min-size", "--max-size"},
    "formats": set(),
}
for _command in ("show", "export", "import", "patch", "split"):
    COMMAND_OPTIONS[_command] = COMMAND_OPTIONS[_command] | {"--column-major"}
COMMAND_ARGUMENTS = {
    "show": "MODE TILES", "export": "MODE TILES PICTURE.png", "import": "PICTURE.png MODE TILES",
    "patch": "PICTURE.png MODE TILES", "split": "PICTURE.png MODE TILES MAP", "join": "MODE TILES MAP PICTURE.png",
    "find": "[MODE] ROM", "formats": "",
}


def listed_options(text):
    """The options a usage text lists, each at the start of its line."""
    return set(re.findall(r"^  (?:-\w, |    )(--[a-z-]+)", text, re.M))


class Usage(ImageCase):
    def help_text(self, *arguments):
        text = self.succeeds(*arguments).decode().replace("\r\n", "\n")
        self.assertLessEqual(max(len(line) for line in text.split("\n")), 78, text)
        return text

    def test_help_is_the_whole_text_in_78_columns(self):
        everything = set(OPTION_VALUES) | {"--help", "--version"}
        for spelling in ("--help", "-h"):
            with self.subTest(spelling):
                text = self.help_text(spelling)
                self.assertTrue(text.startswith("usage: tilvex-image show "), text)
                for command, arguments in COMMAND_ARGUMENTS.items():
                    self.assertRegex(text, rf"tilvex-image {command} *(\[options\] )?{re.escape(arguments)}\n")
                self.assertEqual(listed_options(text), everything)
                for name in tile_model.FORMAT_NAMES + [alias for _, aliases in tile_model.NAMED_FORMATS.values()
                                                       for alias in aliases]:
                    self.assertRegex(text, rf"[\s(]{name}[\s,);]")

    def test_the_names_the_help_lists_are_the_models(self):
        """The map formats, the palette files' binary forms and --palette-format's forms, each
        listed whole from the product's tables, are those of the screen model."""
        text = " ".join(self.help_text("--help").split())

        def listed(after):
            names = re.search(re.escape(after) + r" (.*?) \[", text).group(1)
            return [name for name in re.sub(r" \([^)]*\)", "", names).split(", ")]

        self.assertEqual(listed("(default word):"), list(screen_model.MAP_FORMATS) + ["nes"])
        self.assertEqual(listed("(default bgr555):"),
                         list(screen_model.COLOUR_FORMATS) + ["gpl", "jasc", "hex", "nes"])
        self.assertEqual(listed("is named by it:"),
                         [f"{name}:FILE" for name in screen_model.COLOUR_FORMATS] + ["nes:FILE"])

    def help_options(self):
        """{option: (its value's form, the commands it applies to)} from the whole usage."""
        text = self.help_text("--help").split("\noptions:\n", 1)[1]
        options = {}
        for entry in re.split(r"\n(?=  (?:-\w, |    )--)", text.strip("\n")):
            name, value = re.match(r"  (?:-\w, |    )(--[a-z-]+)(?: (\S+))?", entry).groups()
            commands = re.search(r"\[([a-z ,-]*)\]$", " ".join(entry.split()))
            listed = {c.split()[0] for c in commands.group(1).split(", ")} if commands else set(COMMAND_OPTIONS)
            options[name] = (value or "", listed)
        return options

    def test_the_readme_and_the_man_page_document_every_option_and_no_other(self):
        """The README's table of options holds each option of the usage with its value's form
        and its commands; the man page's OPTIONS section an entry for each; neither names an
        option that is not there, nor leaves out a palette file's form."""
        options = self.help_options()
        with open(os.path.join(programs.REPO, "README.md"), encoding="utf-8") as readme:
            section = readme.read().split("\n## tilvex-image\n", 1)[1].split("\n## ", 1)[0]
        rows = {}
        for name, value, commands in re.findall(r"^\| (?:`-\w`, )?`(--[a-z-]+)(?: ([^`]+))?` \| ([^|]+) \|", section,
                                                re.M):
            rows[name] = (value, set(COMMAND_OPTIONS) if commands == "every command"
                          else {c.split()[0] for c in commands.strip().split(", ")})
        self.assertEqual(rows, options)
        self.assertLessEqual(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", section)), set(options))
        with open(os.path.join(programs.REPO, "docs", "tilvex-image.1"), encoding="utf-8") as man:
            page = man.read()
        described = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
        entries = [re.search(r"\\-\\-((?:[a-z]|\\-)+)", line).group(1).replace("\\-", "-")
                   for line in re.findall(r"^\.TP\n(.*)$", described, re.M)]
        self.assertEqual(sorted("--" + entry for entry in entries), sorted(options))
        mentioned = {"--" + name.replace("\\-", "-") for name in re.findall(r"\\-\\-((?:[a-z]|\\-)+)(?![a-z=])", page)}
        self.assertLessEqual(mentioned, set(options))
        forms = re.findall(r"(\w+):FILE", " ".join(self.help_text("--help").split()))
        self.assertTrue(forms)
        for form in forms:
            self.assertIn(f"`{form}:FILE`", section)
            self.assertIn(f"{form}:\\fIFILE", page)

    def test_a_commands_help_is_its_usage_and_its_options(self):
        for command, options in COMMAND_OPTIONS.items():
            for spelling in ("--help", "-h"):
                with self.subTest(command=command, spelling=spelling):
                    text = self.help_text(command, spelling)
                    usage = f"usage: tilvex-image {command}{' [options]' if options else ''} {COMMAND_ARGUMENTS[command]}"
                    self.assertEqual(text.split("\n")[0], usage.rstrip())
                    self.assertEqual(listed_options(text), options | {"--help", "--version"})

    def test_every_option_that_does_not_apply_is_refused(self):
        for command, options in COMMAND_OPTIONS.items():
            for option in set(OPTION_VALUES) - options:
                with self.subTest(command=command, option=option):
                    value = [] if OPTION_VALUES[option] is None else [OPTION_VALUES[option]]
                    out, err, code = self.run_image(command, option, *value)
                    self.assertEqual((code, out, err.decode().replace("\r\n", "\n")),
                                     (2, b"", f"tilvex-image: {option}: does not apply to {command}\n{HELP_HINT}"))

    def test_version(self):
        with open(os.path.join(programs.REPO, "CMakeLists.txt")) as cmake:
            version = re.search(r"project\(tilvex VERSION (\S+)", cmake.read()).group(1)
        self.assertEqual(self.succeeds("--version"), programs.text(b"tilvex-image %s\n" % version.encode()))

    def test_a_usage_error_is_its_reason_and_the_hint(self):
        self.write("tiles.bin", bytes(16))
        cases = [
            ([], "needs a command (show, export, import, patch, split, join, find, formats)"),
            (["draw", "2p", "tiles.bin"], "draw: is no command (show, export, import, patch, split, join, find, formats)"),
        ] + [
            (arguments, "2x: is no tile format ('tilvex-image formats' lists them)")
            for arguments in (["show", "2x", "tiles.bin"], ["import", "a.png", "2x", "tiles.bin"],
                              ["split", "a.png", "2x", "t.bin", "m.bin"], ["join", "2x", "t.bin", "m.bin", "a.png"])
        ] + [
            (["split", "a.png", "2p", "t.bin"], "too few arguments: the command needs its mode and files"),
            (["show", "2p"], "too few arguments: the command needs its mode and files"),
            (["show", "2p", "tiles.bin", "more"], "more: one argument too many"),
            (["export", "2p", "tiles.bin"], "too few arguments: the command needs its mode and files"),
            (["show", "--columns", "0", "2p", "tiles.bin"], "--columns: takes a number of columns from 1 to 1024"),
            (["show", "-c", "1025", "2p", "tiles.bin"], "-c: takes a number of columns from 1 to 1024"),
            (["show", "--count", "x", "2p", "tiles.bin"], "--count: takes a decimal number"),
            (["show", "--offset", "100", "2p", "tiles.bin"], "--offset: takes a hexadecimal number from 0 to ff"),
            (["show", "--first"], "--first: needs a value"),
            (["show", "--colour", "2", "2p", "tiles.bin"], "--colour: is no option of tilvex-image"),
            (["split", "--unique=1", "a.png", "2p", "t.bin", "m.bin"], "--unique=1: is no option of tilvex-image"),
            (["show", "2p", "tiles.bin", "--", "--help"], "--help: one argument too many"),
            (["import", "-c", "3", "a.png", "2p", "tiles.bin"], "-c: does not apply to import"),
            (["show", "-p", "12345", "2p", "tiles.bin"], "--palette: '12345' is no colour (RRGGBB or #RRGGBB)"),
        ] + [
            (["show", "--block", block, "2p", "tiles.bin"],
             "--block: takes a block of tiles WxH, W and H from 1 to 8 (such as 1x2 or 2x2)")
            for block in ("0x2", "9x1", "2x", "2x2x", "2*2", "", "x2", "12x1")
        ] + [
            (["export", "-b", "2x2", "-c", "3", "2p", "tiles.bin", "out.png"],
             "--columns: 3 is not a multiple of the block's width, 2"),
            (["show", "-b"], "-b: needs a value"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                out, err, code = self.run_image(*arguments)
                self.assertEqual((code, out), (2, b""), err)
                lines = err.decode().replace("\r\n", "\n").split("\n", 1)
                self.assertEqual(lines[0], "tilvex-image: " + reason)
                self.assertEqual(lines[1], HELP_HINT)


if __name__ == "__main__":
    unittest.main()
