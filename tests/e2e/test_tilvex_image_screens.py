"""split, join and show --map, checked against the suite's own model of map entries, console
colours and the drawing of a screen (screen_model.py), never against the program's code."""
import os
import random
import re
import subprocess
import unittest

import png_model
import programs
import screen_model
import tile_model
from folder_case import FolderCase
from programs import NATIVE, TILVEX_IMAGE, run
from test_tilvex_image_output import STOPPING, shim, stoppable

BACKDROP = (16, 32, 48)


def distinct_colours(count, rng):
    colours = set()
    while len(colours) < count:
        colour = tuple(rng.randrange(256) for _ in range(3))
        if colour != BACKDROP:
            colours.add(colour)
    return sorted(colours)


def make_palettes(count, bpp, rng):
    """`count` sub-palettes of 2^bpp colours: the backdrop, then colours no other holds."""
    size = 1 << bpp
    colours = distinct_colours(count * (size - 1), rng)
    flat = []
    for s in range(count):
        flat += [BACKDROP] + colours[s * (size - 1):(s + 1) * (size - 1)]
    return flat


def random_tiles(count, bpp, rng):
    return [[rng.randrange(1 << bpp) for _ in range(64)] for _ in range(count)]


def mirrored(pixels, h, v):
    return tuple(pixels[8 * (7 - y if v else y) + (7 - x if h else x)] for y in range(8) for x in range(8))


def hex_list(colours):
    return ",".join("%02x%02x%02x" % c for c in colours)


def rgb_png(rows):
    return png_model.write(rows, colour=2, channels=3)


def hex_palette(data):
    return [tuple(bytes.fromhex(line)) for line in data.decode().split()]


class ScreenCase(FolderCase):
    def tool(self, *arguments):
        return run(TILVEX_IMAGE, list(arguments), self.folder)

    def ok(self, *arguments):
        done = self.tool(*arguments)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done

    def split_and_render(self, fmt, bpp, width, *options):
        """split screen.png, and the picture its tiles, map and hex palette draw."""
        attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
        done = self.ok("split", "--map-format", fmt, "--palette-out", "pal.hex", "--palette-format", "hex",
                       *attributes, *options, "screen.png", "%dp" % bpp, "tiles.bin", "map.bin")
        entries = screen_model.entries(fmt, self.read("map.bin"), self.read("attr.bin") if attributes else b"")
        base = int(options[options.index("--base") + 1]) if "--base" in options else 0
        rows = screen_model.render(bpp, False, self.read("tiles.bin"), entries, hex_palette(self.read("pal.hex")),
                                   width, base)
        return rows, entries, done

    def screen(self, fmt, bpp, rng, columns=8, rows=4, kinds=12):
        """A random screen of `kinds` known tiles, drawn with sub-palettes and (where the format
        has them) flips; the picture and each cell's value tile."""
        palettes_count = min(screen_model.palettes_addressed(fmt), 3) if bpp < 8 else 1
        palettes = make_palettes(palettes_count, bpp, rng)
        tiles = random_tiles(kinds, bpp, rng)
        flips = "h" in screen_model.MAP_FORMATS[fmt][2]
        tile_bytes = b"".join(tile_model.encode(bpp, False, t) for t in tiles)
        entry_list = [{"tile": rng.randrange(kinds), "palette": rng.randrange(palettes_count),
                       "h": flips and rng.random() < 0.4, "v": flips and rng.random() < 0.4, "priority": 0}
                      for _ in range(columns * rows)]
        picture = screen_model.render(bpp, False, tile_bytes, entry_list, palettes, columns)
        values = [mirrored(tiles[e["tile"]], e["h"], e["v"]) for e in entry_list]
        return picture, palettes, values


class SplitRendersBack(ScreenCase):
    def test_random_screens_in_every_map_format(self):
        rng = random.Random(24)
        for fmt in screen_model.MAP_FORMATS:
            bpp = 2 if fmt in ("byte", "gbc", "sms") else 4
            flips = "h" in screen_model.MAP_FORMATS[fmt][2]
            for given in (False, True):
                with self.subTest(fmt=fmt, given=given):
                    picture, palettes, values = self.screen(fmt, bpp, rng)
                    self.write("screen.png", rgb_png(picture))
                    options = ["--unique"] + (["--flips"] if flips else [])
                    options += ["--palette", hex_list(palettes)] if given else ["--backdrop", "102030"]
                    rows, entries, _ = self.split_and_render(fmt, bpp, 8, *options)
                    self.assertEqual(rows, picture)
                    # Every cell's values known: the tile count is that of distinct tiles,
                    # mirrors counted once with --flips.
                    if given:
                        classes = {min(mirrored(v, h, w) for h in (0, 1) for w in (0, 1)) if flips else v
                                   for v in values}
                        self.assertEqual(len(self.read("tiles.bin")) // (8 * bpp), len(classes))

    def test_tiles_without_unique_and_with_base_and_priority(self):
        rng = random.Random(5)
        picture, palettes, _ = self.screen("snes", 4, rng, kinds=3)
        self.write("screen.png", rgb_png(picture))
        rows, entries, _ = self.split_and_render("snes", 4, 8, "--base", "100", "--priority", "--backdrop", "102030")
        self.assertEqual(rows, picture)
        self.assertEqual(len(self.read("tiles.bin")), 32 * 32)
        self.assertEqual([e["tile"] for e in entries], list(range(100, 132)))
        self.assertTrue(all(e["priority"] == 1 for e in entries))
        rows, entries, _ = self.split_and_render("snes", 4, 8, "--unique", "--backdrop", "102030")
        self.assertEqual(rows, picture)
        self.assertLess(len(self.read("tiles.bin")) // 32, 32)

    def test_column_major_numbers_tiles_down_the_columns_and_join_draws_it_back(self):
        """The map stays row by row; the tiles follow the picture's columns, each distinct tile
        numbered where it first appears in that order with --unique."""
        rng = random.Random(39)
        columns, rows = 5, 3
        picture, palettes, values = self.screen("snes", 4, rng, columns=columns, rows=rows, kinds=4)
        self.write("screen.png", rgb_png(picture))
        column_order = [y * columns + x for x in range(columns) for y in range(rows)]
        numbers = {}
        for cell in column_order:
            numbers.setdefault(values[cell], len(numbers))
        for unique in (False, True):
            with self.subTest(unique=unique):
                options = ["--column-major", "--palette", hex_list(palettes)] + (["--unique"] if unique else [])
                rendered, entries, _ = self.split_and_render("snes", 4, columns, *options)
                self.assertEqual(rendered, picture)
                tiles = self.read("tiles.bin")
                cut = [tuple(tile_model.decode(4, False, tiles[32 * t:32 * t + 32])) for t in range(len(tiles) // 32)]
                if unique:
                    self.assertEqual([e["tile"] for e in entries], [numbers[v] for v in values])
                    self.assertEqual(cut, sorted(numbers, key=numbers.get))
                else:
                    self.assertEqual([e["tile"] for e in entries],
                                     [x * rows + y for y in range(rows) for x in range(columns)])
                    self.assertEqual(cut, [values[cell] for cell in column_order])
                self.ok("join", "--map-format", "snes", "--width", str(columns), "--palette", hex_list(palettes),
                        "4p", "tiles.bin", "map.bin", "back.png")
                back = png_model.read(self.read("back.png"))
                self.assertEqual([[tuple(back["palette"][i]) for i in row] for row in back["rows"]],
                                 [[tuple(c) for c in row] for row in picture])

    def test_made_palettes_backdrop_first_then_colours_by_first_appearance(self):
        red, green, blue, white = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
        cell_a = [[BACKDROP] * 8 for _ in range(8)]
        cell_a[0][1], cell_a[3][3] = green, red
        cell_b = [[blue] * 8 for _ in range(8)]
        cell_b[7][7] = white
        rows = [cell_a[y] + cell_b[y] for y in range(8)]
        self.write("screen.png", rgb_png(rows))
        self.ok("split", "--palette-out", "pal.hex", "--palette-format", "hex", "screen.png", "4p", "t", "m")
        self.assertEqual(hex_palette(self.read("pal.hex")), [BACKDROP, green, red, blue, white] + [BACKDROP] * 11)
        # The colour of the first fully transparent pixel is the backdrop when there is one.
        transparent = [[(9, 9, 9, 255)] * 8 for _ in range(8)]
        transparent[2][5] = (1, 2, 3, 0)
        transparent[4][4] = (7, 7, 7, 0)
        self.write("alpha.png", png_model.write(transparent, colour=6, channels=4))
        self.ok("split", "--palette-out", "pal.hex", "--palette-format", "hex", "alpha.png", "2p", "t", "m")
        self.assertEqual(hex_palette(self.read("pal.hex")), [(1, 2, 3), (9, 9, 9), (1, 2, 3), (1, 2, 3)])
        self.assertEqual(tile_model.decode(2, False, self.read("t"))[2 * 8 + 5], 0)
        self.ok("split", "--backdrop", "#090909", "--palette-out", "pal.hex", "--palette-format", "hex", "alpha.png",
                "2p", "t", "m")
        self.assertEqual(hex_palette(self.read("pal.hex"))[0], (9, 9, 9))


class Packing(ScreenCase):
    # Colour sets of three (a 2 bpp sub-palette's room besides the backdrop) whose fewest
    # sub-palettes are 4, where first-fit, in this order or largest first, takes 5.
    SETS = [{1, 4, 5}, {3, 4}, {0, 4}, {1, 3}, {2, 4, 5}, {0, 2}]

    def picture_of_sets(self, sets):
        colours = distinct_colours(6, random.Random(1))
        cells = []
        for colour_set in sets:
            members = sorted(colour_set)
            cell = [[colours[members[(8 * y + x) % len(members)]] for x in range(8)] for y in range(8)]
            cell[0][0] = BACKDROP
            cells.append(cell)
        return [sum((cell[y] for cell in cells), []) for y in range(8)]

    def test_the_fewest_where_first_fit_takes_one_too_many(self):
        picture = self.picture_of_sets(self.SETS)
        self.write("screen.png", rgb_png(picture))
        rows, entries, done = self.split_and_render("snes", 2, 6, "--verbose")
        self.assertEqual(rows, picture)
        self.assertEqual(len(self.read("pal.hex").split()), 4 * 4)
        self.assertEqual(max(e["palette"] for e in entries), 3)
        self.assertIn(b"the fewest, proved by an exhaustive search", done.stderr)
        # Sub-palettes are numbered by the first cell that uses them.
        seen = []
        for e in entries:
            if e["palette"] not in seen:
                seen.append(e["palette"])
        self.assertEqual(seen, sorted(seen))

    def test_too_many_palettes_names_how_many_were_needed(self):
        self.write("screen.png", rgb_png(self.picture_of_sets(self.SETS)))
        for options, limit in ((["--map-format", "sms"], "2"), (["--map-format", "snes", "--palettes", "3"], "3")):
            with self.subTest(options=options):
                done = self.tool("split", *options, "screen.png", "2p", "t", "m")
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"need 4 sub-palettes", done.stderr)
                self.assertIn(("at most %s may be made" % limit).encode(), done.stderr)
                self.assertFalse(os.path.exists(self.path("t")) or os.path.exists(self.path("m")))

    def test_a_search_beyond_its_budget_says_so_and_still_renders_back(self):
        rng = random.Random(7)
        colours = distinct_colours(56, rng)
        cells = []
        for _ in range(64):
            members = rng.sample(colours, 4)
            cell = [[members[(x + y) % 4] for x in range(8)] for y in range(8)]
            cell[0][0] = BACKDROP
            cells.append(cell)
        picture = [sum((cells[8 * r + c][y] for c in range(8)), []) for r in range(8) for y in range(8)]
        self.write("screen.png", rgb_png(picture))
        first = self.split_and_render("gba", 4, 8, "--verbose")
        self.assertEqual(first[0], picture)
        self.assertIn(b"ran out of its budget", first[2].stderr)
        palette = self.read("pal.hex")
        again = self.split_and_render("gba", 4, 8, "--verbose")
        self.assertEqual(self.read("pal.hex"), palette)
        self.assertEqual(first[1], again[1])


class Refusals(ScreenCase):
    def assert_refused(self, arguments, status, *texts):
        self.write("tiles.bin", b"old tiles")
        self.write("map.bin", b"old map")
        done = self.tool(*arguments)
        self.assertEqual(done.returncode, status, done.stderr)
        for text in texts:
            self.assertIn(text.encode(), done.stderr)
        self.assertEqual(self.read("tiles.bin"), b"old tiles")
        self.assertEqual(self.read("map.bin"), b"old map")
        self.assertFalse(os.path.exists(self.path("pal.bin")))

    def test_each_refusal_names_the_cell_and_leaves_the_files(self):
        rng = random.Random(3)
        many = [[(x * 30, y * 30, 0) for x in range(8)] for y in range(8)]
        self.write("many.png", rgb_png([[BACKDROP] * 8 + row for row in many]))
        noise = [[rng.choice([(0, 0, 0), (255, 255, 255)]) for _ in range(8 * 17)] for _ in range(8 * 16)]
        self.write("noise.png", rgb_png(noise))
        self.write("odd.png", rgb_png([[BACKDROP] * 250 for _ in range(224)]))
        alpha = [[(0, 0, 0, 255)] * 8 for _ in range(8)]
        alpha[3][6] = (0, 0, 0, 128)
        self.write("alpha.png", png_model.write(alpha, colour=6, channels=4))
        two = [[(0, 0, 0)] * 8 + [(255, 255, 255)] * 8 for _ in range(8)]
        self.write("two.png", rgb_png(two))
        past = [[0] * 16 for _ in range(8)]
        past[5][12] = 2  # the palette has 2 entries: index 2 is no colour, not black
        self.write("past.png", png_model.write(past, depth=8, palette=[(0, 0, 0), (255, 255, 255)]))
        cases = [
            (["past.png", "2p"], 1, "the picture is damaged: the pixel at (12, 5) is palette index 2, and its palette "
                                    "(PLTE) has 2 entries"),
            (["--palette", "000000,ffffff", "past.png", "2p"], 1, "the pixel at (12, 5) is palette index 2"),
            (["many.png", "4p"], 1, "the cell at column 1, row 0 (pixels 8, 0) holds 64 colours besides the backdrop"),
            (["--map-format", "byte", "noise.png", "1p" if False else "2p"], 1,
             "needs tile number 256", "a byte entry holds tile numbers 0 to 255"),
            (["--map-format", "byte", "--unique", "--base", "250", "noise.png", "2p"], 1,
             "needs tile number 256 (--base 250 included)"),
            (["--map-format", "sms", "--unique", "--base", "511", "two.png", "2p"], 1,
             "the cell at column 1, row 0 (pixels 8, 0) needs tile number 512"),
            (["odd.png", "4p"], 1, "is 250 x 224 pixels", "width 248 or 256, height 224"),
            (["alpha.png", "4p"], 1, "the pixel at (6, 3) is partly transparent (alpha 128 of 255)"),
            (["--palette", "000000,ff0000,00ff00,0000ff", "two.png", "2p"], 1,
             "the cell at column 1, row 0 (pixels 8, 0) fits no sub-palette", "its colours: #ffffff",
             "the closest, sub-palette 0, lacks #ffffff"),
            (["--map-format", "word", "--unique", "--flips", "two.png", "4p"], 2, "has no flip bits"),
            (["--map-format", "byte", "--priority", "two.png", "4p"], 2, "has no priority bit"),
            (["--map-format", "gbc", "two.png", "4p"], 2, "needs --attributes"),
            (["--flips", "--map-format", "snes", "two.png", "4p"], 2, "give --unique with it"),
            (["--map-format", "snes", "--palettes", "9", "two.png", "4p"], 2, "addresses 8 sub-palettes"),
        ]
        for arguments, status, *texts in cases:
            with self.subTest(arguments=arguments):
                self.assert_refused(["split", "--palette-out", "pal.bin", *arguments, "tiles.bin", "map.bin"], status,
                                    *texts)

    def test_an_output_that_is_an_input_or_another_output_is_refused(self):
        self.write("two.png", rgb_png([[(0, 0, 0)] * 8 for _ in range(8)]))
        for arguments in (["two.png", "4p", "tiles.bin", "tiles.bin"], ["two.png", "4p", "two.png", "map.bin"],
                          ["--palette-out", "map.bin", "two.png", "4p", "tiles.bin", "map.bin"]):
            with self.subTest(arguments=arguments):
                before = self.read("two.png")
                self.assert_refused(["split", *arguments], 1, "is the same file as")
                self.assertEqual(self.read("two.png"), before)
        if NATIVE:
            os.link(self.path("map.bin"), self.path("linked.bin"))
            self.assertEqual(self.tool("join", "4p", "tiles.bin", "map.bin", "linked.bin").returncode, 1)


class SeveralOutputs(ScreenCase):
    """split's outputs are all made, written and synced before the first is put in place."""
    OLD = {"tiles.bin": b"old tiles", "map.bin": b"old map", "attr.bin": b"old attributes"}

    def setUp(self):
        super().setUp()
        self.write("two.png", rgb_png([[(0, 0, 0)] * 8 + [(255, 255, 255)] * 8 for _ in range(8)]))
        for name, data in self.OLD.items():
            self.write(name, data)
        self.before = sorted(os.listdir(self.folder))

    def split_with_shim(self, arguments, **settings):
        """split run with the output suite's shim, given its TVI_SHIM_* `settings`: the completed
        run and the lines the shim logged (what, name)."""
        if shim() is None:
            self.skipTest("needs a C compiler for the shim and a program run directly")
        log = self.folder + ".log"  # beside the folder, whose entries are compared
        if os.path.exists(log):
            os.remove(log)
        self.addCleanup(lambda: os.path.exists(log) and os.remove(log))
        # A sanitized build's runtime would refuse a library loaded before it.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        environment = dict(os.environ, LD_PRELOAD=shim(), TVI_SHIM_LOG=log, ASAN_OPTIONS=asan,
                           **{"TVI_SHIM_" + key: str(int(value)) for key, value in settings.items()})
        done = subprocess.run(programs.command(TILVEX_IMAGE, ["split", *arguments]), cwd=self.folder,
                              env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=stoppable,
                              timeout=120)
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = [line.split(" ", 1) for line in f.read().splitlines()]
        return done, lines

    def assert_as_before(self, *new):
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(self.before + list(new)))
        for name, data in self.OLD.items():
            self.assertEqual(self.read(name), data, name)

    def test_a_failure_before_placing_leaves_every_target_and_no_temporary(self):
        missing = os.path.join("missing", "map.bin")
        done = self.tool("split", "--palette-out", "pal.bin", "two.png", "4p", "tiles.bin", missing)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, programs.text(f"tilvex-image: {missing}: cannot create: No such file or "
                                                    f"directory\n".encode()))
        self.assert_as_before()
        if not NATIVE:
            return
        # The third output's sync finds the disk full, after the first two were synced.
        done, log = self.split_with_shim(["--palette-out", "pal.bin", "two.png", "4p", "tiles.bin", "map.bin"],
                                         FAIL_SYNC=3)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"tilvex-image: pal.bin: cannot write: No space left on device\n")
        self.assertEqual([what for what, _ in log], ["temporary", "sync"] * 3)
        self.assert_as_before()

    def test_a_failure_while_placing_names_the_outputs_already_replaced(self):
        for failing, replaced in ((2, "tiles.bin"), (3, "tiles.bin, new.map")):
            with self.subTest(failing=failing):
                done, log = self.split_with_shim(["--palette-out", "new.pal", "two.png", "4p", "tiles.bin",
                                                  "new.map"], FAIL_RENAME=failing)
                self.assertEqual(done.returncode, 1)
                failed = ["tiles.bin", "new.map", "new.pal"][failing - 1]
                self.assertEqual(done.stderr, f"tilvex-image: {failed}: cannot write: Input/output error; already "
                                              f"replaced: {replaced}\n".encode())
                self.assertEqual([what for what, _ in log], ["temporary", "sync"] * 3 + ["rename"] * failing)
                kept = replaced.split(", ")
                self.assertEqual(sorted(os.listdir(self.folder)),
                                 sorted(set(self.before) | set(kept)))
                self.assertNotEqual(self.read("tiles.bin"), self.OLD["tiles.bin"])
                for name in kept[1:]:
                    os.remove(self.path(name))
                self.write("tiles.bin", self.OLD["tiles.bin"])

    def test_a_stopping_signal_removes_every_temporary_held(self):
        if not NATIVE:
            self.skipTest("POSIX signals")
        # Raised as the fourth temporary is made: tiles, map, attributes and palette are all held.
        arguments = ["--map-format", "gbc", "--attributes", "attr.bin", "--palette-out", "pal.bin", "two.png", "4p",
                     "tiles.bin", "map.bin"]
        for sig in STOPPING:
            with self.subTest(signal=sig.name):
                done, log = self.split_with_shim(arguments, RAISE=sig, RAISE_AT=4)
                self.assertEqual(done.returncode, -sig, done.stderr)
                self.assertEqual([what for what, _ in log], ["temporary", "sync"] * 3 + ["temporary"])
                self.assertFalse([name for _, name in log if os.path.exists(name)])
                self.assert_as_before()


    def test_a_stopping_signal_between_renames_leaves_every_new_output(self):
        if not NATIVE:
            self.skipTest("POSIX signals")
        # Four outputs renamed into place (three over old files, one new); the signal comes
        # right after the first, second or third rename, and is acted on once the last is in.
        arguments = ["--map-format", "gbc", "--attributes", "attr.bin", "--palette-out", "pal.bin", "two.png", "4p",
                     "tiles.bin", "map.bin"]
        outputs = ["tiles.bin", "map.bin", "attr.bin", "pal.bin"]
        done, _ = self.split_with_shim(arguments)
        self.assertEqual(done.returncode, 0, done.stderr)
        new = {name: self.read(name) for name in outputs}
        for sig in STOPPING:
            for after in (1, 2, 3):
                with self.subTest(signal=sig.name, after=after):
                    for name, data in self.OLD.items():
                        self.write(name, data)
                    if os.path.exists(self.path("pal.bin")):
                        os.remove(self.path("pal.bin"))
                    done, log = self.split_with_shim(arguments, RAISE_ON_RENAME=sig, RAISE_ON_RENAME_AT=after)
                    self.assertEqual((done.returncode, done.stderr), (-sig, b""))
                    self.assertEqual([what for what, _ in log], ["temporary", "sync"] * 4 + ["rename"] * 4)
                    self.assertEqual({name: self.read(name) for name in outputs}, new)
                    self.assertEqual(sorted(os.listdir(self.folder)), sorted(self.before + ["pal.bin"]))


class PaletteFormats(ScreenCase):
    COLOURS = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (0x9d, 0x5b, 0x33)]

    def split_with(self, fmt):
        cell = [[self.COLOURS[(8 * y + x) % 6] for x in range(8)] for y in range(8)]
        self.write("screen.png", rgb_png(cell))
        return self.ok("split", "--palette-out", "pal", "--palette-format", fmt, "screen.png", "8p", "t", "m")

    def test_bytes_of_known_colours_and_read_back(self):
        for fmt in screen_model.COLOUR_FORMATS:
            with self.subTest(fmt=fmt):
                done = self.split_with(fmt)
                expected = b"".join(screen_model.colour_bytes(fmt, c) for c in self.COLOURS)
                size = screen_model.COLOUR_FORMATS[fmt][0]
                data = self.read("pal")
                self.assertEqual(len(data), 256 * size)  # unused entries are the backdrop
                self.assertEqual(data[:6 * size], expected)
                self.assertEqual(data[6 * size:], screen_model.colour_bytes(fmt, self.COLOURS[0]) * 250)
                self.assertIn(b"warning: the %s format changes 1 of the picture's colours" % fmt.encode(), done.stderr)
                # Read back: join draws with the console's colours, widened.
                self.write("m1", b"\0\0")
                self.ok("join", "--palette", "%s:pal" % fmt, "--count", "1", "8p", "t", "m1", "back.png")
                palette = png_model.read(self.read("back.png"))["palette"]
                self.assertEqual(palette[:6], [screen_model.console_colour(fmt, c) for c in self.COLOURS])
        self.assertEqual(screen_model.colour_bytes("md", (255, 0, 0)), b"\x00\x0e")
        self.assertEqual(screen_model.colour_bytes("pce", (0, 255, 0)), b"\xc0\x01")

    def test_text_forms_read_back_exactly(self):
        for fmt in ("gpl", "jasc", "hex"):
            with self.subTest(fmt=fmt):
                done = self.split_with(fmt)
                self.assertEqual(done.stderr, b"")
                self.write("m1", b"\0\0")
                self.ok("join", "--palette", "@pal", "--count", "1", "8p", "t", "m1", "back.png")
                self.assertEqual(png_model.read(self.read("back.png"))["palette"][:6], self.COLOURS)

    def test_colours_that_become_one_are_named(self):
        cell = [[(0, 0, 0)] * 4 + [(0x40, 0x40, 0x40)] * 2 + [(0x7f, 0x7f, 0x7f)] * 2 for _ in range(8)]
        self.write("screen.png", rgb_png(cell))
        done = self.ok("split", "--palette-out", "pal", "--palette-format", "sms", "screen.png", "2p", "t", "m")
        self.assertIn(b"warning: in the sms format 1 pairs of the picture's colours become one "
                      b"(#404040 and #7f7f7f)", done.stderr)


class Join(ScreenCase):
    def test_an_indexed_picture_whose_palette_is_every_sub_palette(self):
        tiles = random_tiles(4, 2, random.Random(2))
        self.write("tiles.bin", b"\xAA" * 5 + b"".join(tile_model.encode(2, False, t) for t in tiles))
        entries = [(2, 1, 1, 0), (3, 0, 0, 1), (4, 2, 1, 1), (5, 1, 0, 0), (2, 0, 0, 0)]
        data = b"".join(screen_model.pack_entry("snes", t, p, h, v)[0] for t, p, h, v in entries)
        self.write("map.bin", b"\x11\x22\x33" + data + b"\xff\xff")
        palette = distinct_colours(16, random.Random(4))
        self.ok("join", "--map-format", "snes", "--palette", hex_list(palette), "--width", "2", "--skip", "5",
                "--map-skip", "3", "--count", "5", "--base", "2", "2p", "tiles.bin", "map.bin", "out.png")
        picture = png_model.read(self.read("out.png"))
        self.assertEqual(picture["colour"], 3)
        self.assertEqual(picture["palette"], palette[:12])  # sub-palettes 0 to 2, the highest the map names
        self.assertEqual((picture["width"], picture["height"]), (16, 24))
        for cell, (tile, pal, h, v) in enumerate(entries):
            cx, cy = cell % 2, cell // 2
            expected = [4 * pal + value for value in mirrored(tiles[tile - 2], h, v)]
            got = [picture["rows"][8 * cy + y][8 * cx + x] for y in range(8) for x in range(8)]
            self.assertEqual(got, expected, cell)
        self.assertEqual({picture["rows"][16 + y][8 + x] for y in range(8) for x in range(8)}, {0})

    def test_without_a_palette_every_sub_palette_is_the_grey_ramp(self):
        self.write("tiles.bin", tile_model.encode(2, False, [3] * 64))
        self.write("map.bin", screen_model.pack_entry("gba", 0, 1)[0])
        self.ok("join", "--map-format", "gba", "2p", "tiles.bin", "map.bin", "out.png")
        ramp = [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]
        self.assertEqual(png_model.read(self.read("out.png"))["palette"], ramp * 2)

    def test_palette_grey_is_the_ramp_of_the_mode_for_every_command(self):
        self.write("tiles.bin", tile_model.encode(2, False, [v % 4 for v in range(64)]))
        self.write("map.bin", screen_model.pack_entry("gba", 0, 0)[0])
        for spelling in ("grey", "gray"):
            with self.subTest(spelling=spelling):
                self.ok("join", "--map-format", "gba", "2p", "tiles.bin", "map.bin", "default.png")
                self.ok("join", "--map-format", "gba", "--palette", spelling, "2p", "tiles.bin", "map.bin", "out.png")
                self.assertEqual(self.read("out.png"), self.read("default.png"))
                shown = self.ok("show", "--map", "map.bin", "--map-format", "gba", "--width", "1", "--palette",
                                spelling, "2p", "tiles.bin").stdout
                self.assertEqual(shown, self.ok("show", "--map", "map.bin", "--map-format", "gba", "--width", "1",
                                                "2p", "tiles.bin").stdout)
                self.ok("export", "2p", "tiles.bin", "default.png")
                self.ok("export", "--palette", spelling, "2p", "tiles.bin", "out.png")
                self.assertEqual(self.read("out.png"), self.read("default.png"))
                # split takes the ramp as the palette given: the joined picture, read by index
                self.ok("split", "--map-format", "gba", "--palette", spelling, "default.png", "2p", "back.bin",
                        "back.map")
                self.assertEqual(self.read("back.bin"), self.read("tiles.bin"))
        # one sub-palette: a map that addresses another is refused, as for any palette of four
        self.write("map.bin", screen_model.pack_entry("gba", 0, 1)[0])
        done = self.tool("join", "--map-format", "gba", "--palette", "grey", "2p", "tiles.bin", "map.bin", "o.png")
        self.assertEqual(done.returncode, 1)
        self.assertIn("names sub-palette 1; the palette holds sub-palettes 0 to 0", done.stderr.decode())

    def test_entries_that_cannot_be_drawn_name_the_cell(self):
        self.write("tiles.bin", tile_model.encode(4, False, [1] * 64) * 2)
        cases = [("gba", [0, 1, 2], [], "column 2, row 0 (entry 2) names tile 2, past the end of tiles.bin"),
                 ("gba", [5, 4], ["--base", "5"], "column 1, row 0 (entry 1) names tile 4, below --base 5"),
                 ("pce", [0, 0x3000], ["--palette", ",".join(["102030"] * 32)],
                  "column 1, row 0 (entry 1) names sub-palette 3; the palette holds sub-palettes 0 to 1")]
        for fmt, words, options, text in cases:
            with self.subTest(text=text):
                self.write("map.bin", b"".join(w.to_bytes(2, "little") for w in words))
                done = self.tool("join", "--map-format", fmt, *options, "4p", "tiles.bin", "map.bin", "out.png")
                self.assertEqual(done.returncode, 1)
                self.assertIn(text.encode(), done.stderr)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_gbc_attributes_give_bank_palette_and_flips(self):
        tiles = random_tiles(257, 2, random.Random(9))
        self.write("tiles.bin", b"".join(tile_model.encode(2, False, t) for t in tiles))
        map_byte, attribute = screen_model.pack_entry("gbc", 256, 5, 1, 0, 1)
        self.write("map.bin", map_byte)
        self.write("attr.bin", attribute)
        self.assertEqual(attribute, bytes([0b10101101]))
        self.ok("join", "--map-format", "gbc", "--attributes", "attr.bin", "2p", "tiles.bin", "map.bin", "out.png")
        rows = png_model.read(self.read("out.png"))["rows"]
        self.assertEqual([rows[y][x] for y in range(8) for x in range(8)],
                         [20 + value for value in mirrored(tiles[256], 1, 0)])
        # --map-skip passes over as many attribute bytes as map bytes: unskipped, the
        # attribute byte before would give sub-palette 2 and no flip.
        self.write("map.bin", b"\x07" + map_byte)
        self.write("attr.bin", b"\x02" + attribute)
        self.ok("join", "--map-format", "gbc", "--attributes", "attr.bin", "--map-skip", "1", "2p", "tiles.bin",
                "map.bin", "skipped.png")
        self.assertEqual(png_model.read(self.read("skipped.png"))["rows"], rows)

    def test_every_map_format_draws_the_highest_tiles_its_field_holds(self):
        # Tile 0 draws 0, the field's top bit alone 1, its highest number 2, any other 3: a
        # field read narrower or wider than the format's draws another value.
        encoded = [tile_model.encode(2, False, [v] * 64) for v in range(4)]
        for fmt in screen_model.MAP_FORMATS:
            with self.subTest(fmt=fmt):
                highest = screen_model.max_tile(fmt)
                top = (highest + 1) // 2
                values = {0: 0, top: 1, highest: 2}
                self.write("tiles.bin", b"".join(encoded[values.get(n, 3)] for n in range(highest + 1)))
                pieces = [screen_model.pack_entry(fmt, tile) for tile in (top, highest, 0)]
                self.write("map.bin", b"".join(m for m, _ in pieces))
                self.write("attr.bin", b"".join(a for _, a in pieces))
                attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                self.ok("join", "--map-format", fmt, *attributes, "--width", "3", "2p", "tiles.bin", "map.bin",
                        "out.png")
                rows = png_model.read(self.read("out.png"))["rows"]
                self.assertEqual([rows[0][8 * cell] for cell in range(3)], [1, 2, 0])

    def test_sub_palettes_up_to_the_last_index_a_picture_holds(self):
        five = "planes:0,1;2,3;4"
        self.write("t5.bin", tile_model.encode_format(five, [i % 32 for i in range(64)]))
        # At 5 bpp sub-palette 7 is indices 224 to 255, the last a picture holds.
        self.write("map.bin", screen_model.pack_entry("gba", 0, 7)[0])
        self.ok("join", "--map-format", "gba", five, "t5.bin", "map.bin", "out.png")
        picture = png_model.read(self.read("out.png"))
        self.assertEqual(len(picture["palette"]), 256)
        self.assertEqual(picture["rows"][1][:8], [224 + v for v in range(8, 16)])
        # show --map draws sub-palette 15, indices 480 to 511, which no picture holds.
        colours = distinct_colours(512, random.Random(6))
        self.write("pal.txt", hex_list(colours).encode())
        self.write("map.bin", screen_model.pack_entry("gba", 0, 15)[0])
        done = self.ok("show", "--map", "map.bin", "--map-format", "gba", "--width", "1", "--palette", "@pal.txt",
                       five, "t5.bin")
        first = done.stdout.decode().splitlines()[0]
        drawn = re.findall(r"\x1b\[38;2;(\d+);(\d+);(\d+)m\x1b\[48;2;(\d+);(\d+);(\d+)m", first)
        self.assertEqual([(tuple(map(int, d[:3])), tuple(map(int, d[3:]))) for d in drawn],
                         [(colours[480 + x], colours[488 + x]) for x in range(8)])

    def test_a_short_palette_ends_its_last_sub_palette_in_the_grey_ramp(self):
        self.write("tiles.bin", tile_model.encode(2, False, [0, 1, 2, 3] * 16))
        self.write("map.bin", screen_model.pack_entry("gba", 0, 1)[0])
        given = distinct_colours(5, random.Random(8))
        self.ok("join", "--map-format", "gba", "--palette", hex_list(given), "2p", "tiles.bin", "map.bin", "out.png")
        ramp = [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]
        self.assertEqual(png_model.read(self.read("out.png"))["palette"], given + ramp[1:])

    def test_files_and_entries_refused_before_anything_is_drawn(self):
        def words(*values):
            return b"".join(v.to_bytes(2, "little") for v in values)

        five, seven = "planes:0,1;2,3;4", "planes:0,1;2,3;4,5;6"
        self.write("t2.bin", bytes(16))
        self.write("t4.bin", bytes(64))
        self.write("t5.bin", bytes(40))
        self.write("t7.bin", bytes(56))
        self.write("two.bin", bytes(2))
        self.write("one.bin", bytes(1))
        self.write("odd.bin", bytes(3))
        self.write("pce.bin", words(0x2000))
        self.write("gba5.bin", words(0x7000, 0x8000))
        self.write("gba7.bin", words(0x1000, 0x2000))
        self.write("tall.bin", bytes(125001))
        os.mkdir(self.path("dir"))
        gbc = ["--map-format", "gbc", "--attributes"]
        cell = "the entry of the cell at column %d, row 0 (entry %d) names "
        plain = "is not a plain file (its length "
        cases = [
            # join, show --map: the given palette's last sub-palette, and one past it.
            (["--map-format", "pce", "--palette", ",".join(["102030"] * 32)], "4p", "t4.bin", "pce.bin",
             "pce.bin: " + cell % (0, 0) + "sub-palette 2; the palette holds sub-palettes 0 to 1", True),
            (gbc + ["one.bin"], "2p", "t2.bin", "two.bin",
             "one.bin: holds 1 attribute bytes from --map-skip on, one a cell; the 2 map entries taken need one each",
             True),
            (gbc + ["one.bin", "--count", "2"], "2p", "t2.bin", "two.bin",
             "one.bin: holds 1 attribute bytes from --map-skip on, one a cell; the 2 map entries taken need one each",
             True),
            (gbc + ["two.bin", "--map-skip", "1"], "2p", "t2.bin", "odd.bin",
             "two.bin: holds 1 attribute bytes from --map-skip on, one a cell; the 2 map entries taken need one each",
             True),
            (["--map-format", "word"], "4p", "t4.bin", "odd.bin",
             "odd.bin: ends inside an entry: 3 bytes from --map-skip on, 2 a word entry; give --count to take the "
             "whole entries", True),
            (["--map-format", "word", "--count", "2"], "4p", "t4.bin", "odd.bin",
             "odd.bin: holds 1 entries from --map-skip on; --count asks for 2", True),
            ([], "4p", "dir", "two.bin", "dir: " + plain + "fixes which tile numbers it holds)", True),
            ([], "4p", "t4.bin", "dir", "dir: " + plain + "fixes how many entries are drawn)", True),
            (gbc + ["dir"], "2p", "t2.bin", "two.bin", "dir: " + plain + "must cover the map's entries)", True),
            # join alone: indices past 255, and a picture too tall.
            (["--map-format", "gba"], five, "t5.bin", "gba5.bin",
             "gba5.bin: " + cell % (1, 1) + "sub-palette 8, whose values at 5 bpp are indices 256 to 287, past the "
             "256 colours of an indexed picture (show --map draws it)", False),
            (["--map-format", "gba"], seven, "t7.bin", "gba7.bin",
             "gba7.bin: " + cell % (1, 1) + "sub-palette 2, whose values at 7 bpp are indices 256 to 383, past the "
             "256 colours of an indexed picture (show --map draws it)", False),
            (["--map-format", "byte", "--width", "1"], "4p", "t4.bin", "tall.bin",
             "out.png: too many map rows for one picture; take fewer entries with --count", False),
        ]
        if NATIVE:
            os.mkfifo(self.path("fifo"))
            cases += [([], "4p", "/dev/zero", "two.bin", "/dev/zero: " + plain + "fixes which tile numbers it holds)",
                       True),
                      ([], "4p", "t4.bin", "/dev/zero", "/dev/zero: " + plain + "fixes how many entries are drawn)",
                       True),
                      ([], "4p", "t4.bin", "fifo", "fifo: " + plain + "fixes how many entries are drawn)", True)]
        before = sorted(os.listdir(self.folder))
        for options, mode, tiles, map_file, line, shown in cases:
            runs = [["join", *options, mode, tiles, map_file, "out.png"]]
            runs += [["show", "--map", map_file, *options, mode, tiles]] if shown else []
            for arguments in runs:
                with self.subTest(arguments=arguments):
                    done = run(TILVEX_IMAGE, arguments, self.folder, timeout=30)
                    left = sorted(set(os.listdir(self.folder)) - set(before))
                    for name in left:  # so that the next row starts from the same folder
                        os.remove(self.path(name))
                    self.assertEqual((done.returncode, done.stderr, done.stdout),
                                     (1, programs.text(("tilvex-image: %s\n" % line).encode()), b""))
                    self.assertEqual(left, [])


class RoundTrip(ScreenCase):
    def test_join_then_split_unique_flips_draws_the_same_picture(self):
        rng = random.Random(11)
        for fmt, bpp in (("snes", 4), ("md", 4), ("sms", 4), ("gba", 2), ("gbc", 2)):
            with self.subTest(fmt=fmt):
                palettes_count = min(screen_model.palettes_addressed(fmt), 4)
                palette = make_palettes(palettes_count, bpp, rng)
                tiles = random_tiles(6, bpp, rng)
                self.write("tiles.bin", b"".join(tile_model.encode(bpp, False, t) for t in tiles))
                pieces = [screen_model.pack_entry(fmt, rng.randrange(6), rng.randrange(palettes_count),
                                                  rng.randrange(2), rng.randrange(2)) for _ in range(48)]
                self.write("map.bin", b"".join(m for m, _ in pieces))
                self.write("attr.bin", b"".join(a for _, a in pieces))
                attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                common = ["--map-format", fmt, "--palette", hex_list(palette), *attributes]
                mode = "%dp" % bpp
                self.ok("join", *common, "--width", "8", mode, "tiles.bin", "map.bin", "first.png")
                common2 = [("attr2.bin" if word == "attr.bin" else word) for word in common]
                self.ok("split", *common2, "--unique", "--flips", "first.png", mode, "tiles2.bin", "map2.bin")
                self.ok("join", *common2, "--width", "8", mode, "tiles2.bin", "map2.bin", "second.png")
                first = png_model.read(self.read("first.png"))
                second = png_model.read(self.read("second.png"))
                self.assertEqual(first["rows"], second["rows"])
                self.assertEqual(first["palette"], second["palette"])
                self.assertLessEqual(len(self.read("tiles2.bin")), len(self.read("tiles.bin")))

    def test_join_with_a_description_then_import_gives_back_the_tiles(self):
        # The Mode text holds the whole description, however long, so that import reads the
        # picture as written.
        rng = random.Random(13)
        for mode in ("planes:0,1,2,3;4,5,6,7", "planes:1,0;3,2;5,4;7,6"):
            with self.subTest(mode=mode):
                tiles = bytes(rng.randrange(256) for _ in range(3 * 64))
                self.write("tiles.bin", tiles)
                self.write("map.bin", b"".join(screen_model.pack_entry("gba", t, 0)[0] for t in range(3)))
                self.ok("join", "--map-format", "gba", "--width", "3", mode, "tiles.bin", "map.bin", "out.png")
                self.assertEqual(png_model.read(self.read("out.png"))["texts"]["Mode"], mode)
                self.ok("import", "out.png", mode, "back.bin")
                self.assertEqual(self.read("back.bin"), tiles)


class WidePictures(ScreenCase):
    """split and join take pictures up to 65,535 pixels wide (8191 cells a row); export and
    import keep 8192."""

    def test_the_widest_screen_splits_and_joins_back(self):
        rng = random.Random(40)
        palette = [(0, 0, 0), (200, 30, 30), (30, 200, 30), (30, 30, 200)]
        kinds = random_tiles(6, 2, rng)
        cells = [kinds[rng.randrange(6)] for _ in range(8191)]
        rows = [[v for cell in cells for v in cell[8 * y:8 * y + 8]] for y in range(8)]
        self.write("wide.png", png_model.write(rows, depth=2, palette=palette))
        self.ok("split", "--unique", "--map-format", "snes", "--palette", hex_list(palette), "wide.png", "2p",
                "tiles.bin", "map.bin")
        self.assertEqual(len(self.read("map.bin")), 2 * 8191)
        self.ok("join", "--map-format", "snes", "--width", "8191", "--palette", hex_list(palette), "2p", "tiles.bin",
                "map.bin", "back.png")
        back = png_model.read(self.read("back.png"))
        self.assertEqual((back["width"], back["height"]), (65528, 8))
        self.assertEqual([[tuple(back["palette"][i]) for i in row] for row in back["rows"]],
                         [[palette[i] for i in row] for row in rows])
        done = self.tool("import", "wide.png", "2p", "out.bin")
        self.assertEqual((done.returncode, done.stderr.decode().strip()),
                         (1, "tilvex-image: wide.png: the picture is 65528 pixels wide; at most 8192"))

    def test_wider_is_refused_by_its_header(self):
        self.write("wider.png", png_model.with_header(65536, 8))
        for arguments, status, reason in (
                (["split", "wider.png", "2p", "t.bin", "m.bin"], 1,
                 "tilvex-image: wider.png: the picture is 65536 pixels wide; at most 65535"),
                (["join", "--width", "8192", "2p", "t.bin", "m.bin", "out.png"], 2,
                 "tilvex-image: --width: takes a number of cells from 1 to 8191")):
            with self.subTest(arguments=arguments):
                done = self.tool(*arguments)
                self.assertEqual((done.returncode, done.stderr.decode().splitlines()[0]), (status, reason))
        self.assertEqual(sorted(os.listdir(self.folder)), ["wider.png"])


class ShowMap(ScreenCase):
    def test_draws_the_screen_width_cells_a_row(self):
        self.write("tiles.bin", tile_model.encode(2, False, [1] * 32 + [2] * 32))
        self.write("map.bin", screen_model.pack_entry("snes", 0, 1, 0, 1)[0] * 3)
        palette = "000000,111111,222222,333333,000000,ff0000,00ff00,0000ff"
        done = self.ok("show", "--map", "map.bin", "--map-format", "snes", "--width", "2", "--palette", palette,
                       "2p", "tiles.bin")
        lines = done.stdout.decode().splitlines()
        self.assertEqual(len(lines), 8)
        self.assertTrue(lines[0].startswith("     0 ") and lines[4].startswith("     2 "))
        # Flipped vertically: the upper rows draw value 2 (green), the lower value 1 (red).
        self.assertEqual(lines[0].count("\x1b[38;2;0;255;0m\x1b[48;2;0;255;0m"), 16)
        self.assertEqual(lines[3].count("\x1b[38;2;255;0;0m\x1b[48;2;255;0;0m"), 16)
        self.assertEqual(lines[4].count("\x1b[38;2;0;255;0m"), 8)  # the cell after the last: value 0 of 0
        for options in (["--columns", "4"], ["--first", "1"]):
            with self.subTest(options=options):
                done = self.tool("show", "--map", "map.bin", *options, "2p", "tiles.bin")
                self.assertEqual(done.returncode, 2)
        self.assertEqual(self.tool("show", "--width", "4", "2p", "tiles.bin").returncode, 2)


if __name__ == "__main__":
    unittest.main()
