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


def indexed_rgb(data):
    """An indexed picture's rows as the colours of its palette."""
    picture = png_model.read(data)
    return [[picture["palette"][i] for i in row] for row in picture["rows"]]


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

    def test_runs_of_one_colour_across_cells_draw_back(self):
        # Runs of 1 to 11 pixels that start and end anywhere in a cell or beyond it, in an RGB
        # picture and in an indexed one whose palette holds two indices of one colour.
        rng = random.Random(31)
        colours = [BACKDROP] + distinct_colours(14, rng)
        rows = []
        for _ in range(16):
            row = []
            while len(row) < 32:
                row += [rng.randrange(15)] * rng.randrange(1, 12)
            rows.append(row[:32])
        picture = [[colours[i] for i in row] for row in rows]
        palette = colours + [colours[3]]
        indexed = [[15 if i == 3 and (x + y) % 2 else i for x, i in enumerate(row)] for y, row in enumerate(rows)]
        for name, data in (("rgb", rgb_png(picture)), ("indexed", png_model.write(indexed, palette=palette))):
            with self.subTest(picture=name):
                self.write("screen.png", data)
                drawn, _, _ = self.split_and_render("snes", 4, 4, "--unique", "--backdrop", "%02x%02x%02x" % BACKDROP)
                self.assertEqual(drawn, picture)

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


class TileSharing(ScreenCase):
    """One shape drawn in several made sub-palettes is one tile: the model counts the shapes
    (and their mirrors) the screen was drawn from."""

    def shapes_screen(self, fmt, bpp, shapes, columns, rows, mirrors, rng):
        size = 1 << bpp
        if fmt in screen_model.FREE_COLOUR_ZERO:
            colours = distinct_colours(4 * size, rng)
            palettes = [colours[i] for i in range(4 * size)]
        else:
            palettes = make_palettes(4, bpp, rng)
        tiles = random_tiles(shapes, bpp, rng)
        # Every shape in every sub-palette once, the rest at random.
        entry_list = [{"tile": t, "palette": p} for t in range(shapes) for p in range(4)]
        entry_list += [{"tile": rng.randrange(shapes), "palette": rng.randrange(4)}
                       for _ in range(columns * rows - len(entry_list))]
        rng.shuffle(entry_list)
        for e in entry_list:
            e.update(h=mirrors and rng.random() < 0.5, v=mirrors and rng.random() < 0.5, priority=0)
        tile_bytes = b"".join(tile_model.encode(bpp, False, t) for t in tiles)
        picture = screen_model.render(bpp, False, tile_bytes, entry_list, palettes, columns)
        drawn = {mirrored(tiles[e["tile"]], e["h"], e["v"]) for e in entry_list}
        return picture, len(drawn)

    def test_shapes_in_four_sub_palettes_are_one_tile_each(self):
        rng = random.Random(39)
        cases = [("gba", 4, 24, 16, 12), ("gbc", 2, 24, 16, 12), ("snes", 2, 64, 32, 32)]
        for fmt, bpp, shapes, columns, rows in cases:
            for mirrors in (False, True):
                with self.subTest(fmt=fmt, shapes=shapes, mirrors=mirrors):
                    picture, drawn = self.shapes_screen(fmt, bpp, shapes, columns, rows, mirrors, rng)
                    self.write("screen.png", rgb_png(picture))
                    flips = ["--flips"] if mirrors else []
                    if fmt not in screen_model.FREE_COLOUR_ZERO:
                        flips += ["--backdrop", "102030"]
                    back, entries, _ = self.split_and_render(fmt, bpp, columns, "--unique", *flips)
                    self.assertEqual(back, picture)
                    self.assertEqual(len({e["palette"] for e in entries}), 4)
                    self.assertEqual(len(self.read("tiles.bin")) // (8 * bpp), shapes)
                    if mirrors:  # without --flips each mirror drawn is a tile of its own
                        self.split_and_render(fmt, bpp, columns, "--unique", *flips[1:])
                        self.assertEqual(len(self.read("tiles.bin")) // (8 * bpp), drawn)


    def test_a_shape_in_swapped_colours_of_one_sub_palette_stays_two_tiles(self):
        # One shape in colours (a, b) and (b, a) of one sub-palette cannot be one tile; drawn
        # in (c, d) of another sub-palette, it is the tile of the first.
        a, b, c, d, e, f = distinct_colours(6, random.Random(42))
        shape = [(x * x + y) % 3 for y in range(8) for x in range(8)]

        def cell(colours):
            return [[colours[shape[8 * y + x]] for x in range(8)] for y in range(8)]

        cells = [cell((BACKDROP, a, b)), cell((BACKDROP, b, a)), cell((BACKDROP, c, d)), cell((BACKDROP, e, f)),
                 cell((BACKDROP, d, c))]
        picture = [sum((one[y] for one in cells), []) for y in range(8)]
        self.write("screen.png", rgb_png(picture))
        back, entries, _ = self.split_and_render("snes", 2, 5, "--unique", "--backdrop", "102030")
        self.assertEqual(back, picture)
        self.assertEqual(len(self.read("tiles.bin")) // 16, 2)


class ColourZero(ScreenCase):
    def test_free_colour_zero_formats_use_every_entry(self):
        # Two cells of four colours, none shared: one sub-palette each where value 0 is free;
        # refused where the backdrop takes value 0 of every sub-palette, or --backdrop is given.
        colours = distinct_colours(8, random.Random(36))
        rows = [[colours[4 * (x // 8) + (x + y) % 4] for x in range(16)] for y in range(8)]
        self.write("screen.png", rgb_png(rows))
        backdrop = ["--backdrop", "%02x%02x%02x" % colours[0]]
        cases = [("gbc", [], None), ("sms", [], None), ("snes", [], "holds 4 colours besides the backdrop"),
                 ("gba", [], "holds 4 colours besides the backdrop"),
                 ("gbc", backdrop, "holds 4 colours besides the backdrop"),
                 ("byte", [], "holds 8 colours, which need at least 2 sub-palettes of 4")]
        for fmt, options, refusal in cases:
            with self.subTest(fmt=fmt, options=options):
                if refusal is None:
                    drawn, entries, _ = self.split_and_render(fmt, 2, 2, *options)
                    self.assertEqual(drawn, rows)
                    self.assertEqual(len({e["palette"] for e in entries}), 2)
                    continue
                attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                done = self.tool("split", "--map-format", fmt, *attributes, *options, "screen.png", "2p", "tiles.bin",
                                 "map.bin")
                self.assertEqual(done.returncode, 1)
                self.assertIn(refusal.encode(), done.stderr)
        # A free format's cell of four colours, one sub-palette: all four entries, no padding.
        self.write("one.png", rgb_png([row[:8] for row in rows]))
        self.ok("split", "--map-format", "byte", "--palette-out", "pal.hex", "--palette-format", "hex", "one.png",
                "2p", "t", "m")
        self.assertEqual(sorted(hex_palette(self.read("pal.hex"))), sorted(colours[:4]))

    def test_a_given_palettes_entry_0_where_the_backdrop_is_shared(self):
        # Sub-palette 1's own entry 0 (junk) is shown only where value 0 is free; the backdrop,
        # entry 0 of sub-palette 0, is value 0 of every sub-palette where it is shared.
        palette = make_palettes(2, 2, random.Random(37))
        junk = (1, 254, 77)
        palette[4] = junk
        for fmt in ("snes", "gbc"):
            for under in (BACKDROP, junk):
                with self.subTest(fmt=fmt, under=under):
                    cell = [[(under, palette[5], palette[6], palette[7])[(x * y) % 4] for x in range(8)]
                            for y in range(8)]
                    self.write("screen.png", rgb_png(cell))
                    shown_zero = BACKDROP if fmt not in screen_model.FREE_COLOUR_ZERO else junk
                    attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                    done = self.tool("split", "--map-format", fmt, *attributes, "--palette", hex_list(palette),
                                     "screen.png", "2p", "t", "m")
                    if under != shown_zero:
                        self.assertIn(b"fits no sub-palette", done.stderr)
                        continue
                    self.assertEqual(done.returncode, 0, done.stderr)
                    entries = screen_model.entries(fmt, self.read("m"), self.read("attr.bin") if attributes else b"")
                    self.assertEqual(entries[0]["palette"], 1)
                    self.assertEqual(tile_model.decode(2, False, self.read("t")),
                                     [(x * y) % 4 for y in range(8) for x in range(8)])

    def test_transparency_takes_value_0_alone(self):
        # Hidden colour black under the transparent pixels, and opaque black pixels: only the
        # transparent ones are value 0; entry 0 is the first transparent pixel's colour.
        black, white = (0, 0, 0, 255), (255, 255, 255, 255)
        cell = [[black if (x + y) % 3 == 0 else white for x in range(8)] for y in range(8)]
        cell[0][1] = cell[5][5] = (0, 0, 0, 0)
        self.write("alpha.png", png_model.write(cell, colour=6, channels=4))
        for fmt in ("snes", "gbc"):
            with self.subTest(fmt=fmt):
                attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                self.ok("split", "--map-format", fmt, *attributes, "--palette-out", "pal.hex", "--palette-format",
                        "hex", "alpha.png", "2p", "t", "m")
                values = tile_model.decode(2, False, self.read("t"))
                palette = hex_palette(self.read("pal.hex"))
                self.assertEqual(palette[0], (0, 0, 0))
                for y in range(8):
                    for x in range(8):
                        if cell[y][x][3] == 0:
                            self.assertEqual(values[8 * y + x], 0)
                        else:
                            self.assertNotEqual(values[8 * y + x], 0)
                            self.assertEqual(palette[values[8 * y + x]], cell[y][x][:3])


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
        # SETS has four cells no two of which share a sub-palette: the bound refuses before
        # any search. The six pairs of four colours share none of them either, yet any three
        # cells may, so only the search proves that they need three.
        pairs = [{a, b} for a in range(4) for b in range(a + 1, 4)]
        cases = [(self.SETS, ["--map-format", "sms"], "need at least 3 sub-palettes", "2"),
                 (self.SETS, ["--map-format", "snes", "--palettes", "3"], "need at least 4 sub-palettes", "3"),
                 (pairs, ["--map-format", "snes", "--palettes", "2"], "need 3 sub-palettes of 3 (the fewest", "2")]
        for sets, options, needed, limit in cases:
            with self.subTest(options=options, needed=needed):
                self.write("screen.png", rgb_png(self.picture_of_sets(sets)))
                done = self.tool("split", *options, "screen.png", "2p", "t", "m")
                self.assertEqual(done.returncode, 1)
                self.assertIn(needed.encode(), done.stderr)
                self.assertIn(("at most %s may be made" % limit).encode(), done.stderr)
                self.assertFalse(os.path.exists(self.path("t")) or os.path.exists(self.path("m")))
        self.write("screen.png", rgb_png(self.picture_of_sets(pairs)))
        self.ok("split", "--map-format", "snes", "--palettes", "3", "screen.png", "2p", "t", "m")

    def test_sixteen_colour_groups_mixed_in_pairs_fill_sixteen(self):
        # Sixteen sub-palettes of 15 are each a set of 8 and one of 7, and many pairs hold a
        # colour of each. The cells give the pairs first, each group's in turn, so that the
        # search and first-fit from the smallest would mix them and need more than 16; the
        # groups, packed whole, fill the 16 exactly, which is the lower bound.
        colours = distinct_colours(240, random.Random(8))
        groups = [colours[15 * g:15 * g + 15] for g in range(16)]
        sets = [[g[a], g[8 + b]] for a in range(8) for b in range(7) for g in groups]
        sets += [g[8:] for g in groups] + [g[:8] for g in groups]
        cells = []
        for members in sets:
            cells.append([BACKDROP] + [members[i % len(members)] for i in range(63)])
        cells += [[BACKDROP] * 64] * (-len(cells) % 32)
        picture = [[cells[32 * (y // 8) + c][8 * (y % 8) + x] for c in range(32) for x in range(8)]
                   for y in range(8 * len(cells) // 32)]
        self.write("screen.png", rgb_png(picture))
        rows, entries, done = self.split_and_render("gba", 4, 32, "--verbose")
        self.assertEqual(rows, picture)
        self.assertIn(b"in 16 sub-palettes: the fewest, its colour groups packed whole", done.stderr)

    def test_regions_of_colours_take_a_sub_palette_each_at_most(self):
        # Regions of cells, each cell a few colours of its region: the model's groups are the
        # regions, so the picture needs as many sub-palettes as regions at most.
        rng = random.Random(40)
        cases = [("gba", 8, 15, 5, 16), ("md", 4, 12, 4, 24), ("gba", 16, 15, 6, 8), ("gba", 10, 10, 4, 12)]
        for fmt, regions, colours_each, per_cell, cells_each in cases:
            with self.subTest(fmt=fmt, regions=regions, colours=colours_each):
                colours = distinct_colours(regions * colours_each, rng)
                cells = []
                for r in range(regions):
                    region = colours[r * colours_each:(r + 1) * colours_each]
                    for c in range(cells_each):
                        # A chain through the region first, so that its colours are one group.
                        members = [region[c % colours_each], region[(c + 1) % colours_each]]
                        members += rng.sample(region, per_cell - 2)
                        cells.append([BACKDROP] + [members[i % len(members)] for i in range(63)])
                rng.shuffle(cells)
                cells += [[BACKDROP] * 64] * (-len(cells) % 16)
                groups = screen_model.colour_groups(set(cell) - {BACKDROP} for cell in cells)
                self.assertEqual(len(groups), regions)
                picture = [[cells[16 * (y // 8) + c][8 * (y % 8) + x] for c in range(16) for x in range(8)]
                           for y in range(8 * len(cells) // 16)]
                self.write("screen.png", rgb_png(picture))
                rows, entries, _ = self.split_and_render(fmt, 4, 16, "--palettes", str(regions), "--backdrop",
                                                         "102030")
                self.assertEqual(rows, picture)
                self.assertLessEqual(len({e["palette"] for e in entries}), len(groups))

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
             "needs tile number 256 or more (--base 250 included)"),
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


class EarlyRefusals(ScreenCase):
    """Refusals that the picture's header, or the rows read so far, already make certain:
    the pictures below hold one valid band of eight rows at most, so a run that read on
    would end on their damage instead."""

    @staticmethod
    def first_band(width, height, cell):
        """A picture that declares `height` rows but holds only its first band of cells,
        cell(k) giving the 64 RGB pixels of cell k."""
        cells = [cell(k) for k in range(width // 8)]
        raw = bytearray()
        for y in range(8):
            raw.append(0)
            for pixels in cells:
                raw += b"".join(bytes(p) for p in pixels[8 * y:8 * y + 8])
        header = png_model.struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        return (png_model.SIGNATURE + png_model._chunk(b"IHDR", header) +
                png_model._chunk(b"IDAT", png_model.zlib.compress(bytes(raw))) + png_model._chunk(b"IEND", b""))

    @staticmethod
    def pattern(k):
        """Cell k's pixels: black, then k's bits in black and white; every k a pattern of its own."""
        return [(0, 0, 0)] + [(255, 255, 255) if k >> i & 1 else (0, 0, 0) for i in range(63)]

    # The pictures stop after their first band; Wine's imaging component decodes the whole
    # picture when it opens it, so there they are refused as damaged before any limit is seen.
    @unittest.skipIf(programs.UNDER_WINE, "the imaging component under Wine reads the whole picture at its opening")
    def test_tile_limits_refused_before_the_rows_that_pass_them_are_read(self):
        self.write("tall.png", png_model.with_header(8192, 1000000, colour=2))
        self.write("band.png", self.first_band(2400, 64, self.pattern))
        cases = [
            (["--map-format", "word", "tall.png"], "the cell at column 0, row 64 (pixels 0, 512) needs tile number "
             "65536; a word entry holds tile numbers 0 to 65535"),
            (["--map-format", "snes", "--unique", "--base", "1024", "tall.png"],
             "the cell at column 0, row 0 (pixels 0, 0) needs tile number 1024 (--base 1024 included)"),
            (["--map-format", "byte", "--unique", "band.png"],
             "the cell at column 256, row 0 (pixels 2048, 0) needs tile number 256 or more; a byte entry holds tile "
             "numbers 0 to 255"),
            (["--map-format", "byte", "--unique", "--base", "200", "band.png"],
             "the cell at column 56, row 0 (pixels 448, 0) needs tile number 256 or more (--base 200 included)"),
        ]
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                done = self.tool("split", *arguments, "2p", "t", "m")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().count("\n"), 1, done.stderr)
                self.assertIn(text.encode(), done.stderr)
        # Cells alike but for their colours may share a tile, so they are read to the end: the
        # band's damage is what stops this one.
        def alike(k):
            return ([(k % 17 + 1, 0, 0)] * 4 + [(0, k // 17 + 1, 0)] * 4) * 8

        self.write("alike.png", self.first_band(2400, 64, alike))
        # With --flips, 100 patterns each with its horizontal and vertical mirror are 100 tiles.
        def mirrors(k):
            return list(mirrored(self.pattern(k // 3 * 2654435761 % (1 << 63)), k % 3 == 1, k % 3 == 2))

        self.write("mirrors.png", self.first_band(2400, 64, mirrors))
        for arguments in (["--base", "1000", "alike.png", "4p"], ["--flips", "--base", "900", "mirrors.png", "2p"]):
            with self.subTest(arguments=arguments):
                done = self.tool("split", "--map-format", "snes", "--unique", *arguments, "t", "m")
                self.assertEqual(done.returncode, 1)
                self.assertNotIn(b"tile number", done.stderr)
        done = self.tool("split", "--map-format", "snes", "--unique", "--base", "900", "mirrors.png", "2p", "t", "m")
        self.assertIn(b"needs tile number 1024 or more", done.stderr)

    def test_gbc_numbers_tiles_256_to_511_with_the_bank_bit(self):
        for cells, refused in ((300, False), (520, True)):
            with self.subTest(cells=cells):
                self.write("screen.png", rgb_png([[(0, 0, 0)] * (8 * 20)] * (8 * (cells // 20))))
                done = self.tool("split", "--map-format", "gbc", "--attributes", "attr.bin", "screen.png", "2p",
                                 "tiles.bin", "map.bin")
                if refused:
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(b"the cell at column 12, row 25 (pixels 96, 200) needs tile number 512",
                                  done.stderr)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                entries = screen_model.entries("gbc", self.read("map.bin"), self.read("attr.bin"))
                self.assertEqual([e["tile"] for e in entries], list(range(cells)))


class EntryBits(ScreenCase):
    def test_priority_at_each_formats_own_bit(self):
        rng = random.Random(13)
        for fmt in ("snes", "md", "sms", "gbc"):
            with self.subTest(fmt=fmt):
                bpp = 2 if fmt in ("gbc", "sms") else 4
                picture, _, _ = self.screen(fmt, bpp, rng)
                self.write("screen.png", rgb_png(picture))
                rows, entries, _ = self.split_and_render(fmt, bpp, 8, "--unique", "--priority", "--backdrop",
                                                         "102030")
                self.assertEqual(rows, picture)
                self.assertEqual({e["priority"] for e in entries}, {1})


class GivenPalettes(ScreenCase):
    def test_entries_of_a_given_palette(self):
        red, green = (255, 0, 0), (0, 255, 0)
        # A colour listed twice is its first entry: the backdrop that pads sub-palette 0 is
        # value 0, never the padding's 2.
        cell = [[BACKDROP, red, green, BACKDROP] * 2 for _ in range(8)]
        self.write("twice.png", rgb_png(cell))
        self.ok("split", "--palette", hex_list([BACKDROP, red, BACKDROP, green]), "twice.png", "2p", "t", "m")
        self.assertEqual(tile_model.decode(2, False, self.read("t")), [0, 1, 3, 0] * 16)
        # 8 bpp: a colour held only at entry 255 at 8 bits a channel; at the 5 bits of bgr555
        # (the default form) it is black, entry 0.
        palette = [(i, i, i) for i in range(255)] + [(1, 2, 3)]
        self.write("pal.hex", "\n".join("%02x%02x%02x" % c for c in palette).encode())
        self.write("last.png", rgb_png([[(1, 2, 3), (0, 0, 0)] * 4 for _ in range(8)]))
        for form, value in (("hex", 255), ("bgr555", 0)):
            self.ok("split", "--palette", "@pal.hex", "--palette-format", form, "last.png", "8p", "t", "m")
            self.assertEqual(tile_model.decode(8, False, self.read("t")), [value, 0] * 32)

    def test_an_indexed_picture_read_by_index_takes_one_sub_palette_a_cell(self):
        palette = distinct_colours(8, random.Random(6))
        for indices, refused in (([4, 5, 7, 4], False), ([1, 5, 1, 1], True)):
            with self.subTest(indices=indices):
                rows = [[0] * 8 + indices * 2 for _ in range(8)]
                self.write("indexed.png", png_model.write(rows, palette=palette))
                done = self.tool("split", "--map-format", "snes", "--palette", hex_list(palette), "indexed.png", "2p",
                                 "t", "m")
                if refused:
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(b"the cell at column 1, row 0 (pixels 8, 0) holds palette indices of sub-palettes "
                                  b"0 and 1", done.stderr)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([e["palette"] for e in screen_model.entries("snes", self.read("m"))], [0, 1])
                self.assertEqual(tile_model.decode(2, False, self.read("t")[16:]), [0, 1, 3, 0] * 16)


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


class ConsoleDepth(ScreenCase):
    """Colours matched, packed and made tiles at the depth of --palette-format (bgr555 unless
    named), where two colours the console shows as one are one."""

    def split_console(self, form, width, *options):
        """split screen.png, `width` cells a row, with --palette-format `form`; the picture its
        outputs draw."""
        done = self.ok("split", "--palette-out", "pal", "--palette-format", form, *options, "screen.png", "4p",
                       "tiles.bin", "map.bin")
        palette = screen_model.colours_of_bytes(form, self.read("pal"))
        entries = screen_model.entries("word", self.read("map.bin"))
        return screen_model.render(4, False, self.read("tiles.bin"), entries, palette, width), done

    def test_a_cell_of_colours_that_are_fewer_at_the_consoles_depth(self):
        rng = random.Random(35)
        colours = []
        for c in distinct_colours(40, rng):
            if all(not screen_model.same_at_depth("bgr555", c, o) for o in colours + [BACKDROP]):
                colours.append(c)
        colours = colours[:15]
        twin = (colours[3][0] ^ 1, colours[3][1] ^ 2, colours[3][2] ^ 4)  # below bgr555's five bits
        self.assertTrue(screen_model.same_at_depth("bgr555", twin, colours[3]))
        cell = [[([BACKDROP] + colours + [twin])[(8 * y + x) % 17] for x in range(8)] for y in range(8)]
        twin_cell = [[twin if c == colours[3] else c for c in row] for row in cell]
        self.write("screen.png", rgb_png([a + b for a, b in zip(cell, twin_cell)]))
        drawn, done = self.split_console("bgr555", 2, "--unique")
        shown = [[screen_model.console_colour("bgr555", c) for c in row] for row in [a + b for a, b in
                                                                                    zip(cell, twin_cell)]]
        self.assertEqual(drawn, shown)
        self.assertEqual(len(self.read("tiles.bin")), 32)  # the two cells are one tile
        self.assertIn(b"warning: in the bgr555 format 1 pairs of the picture's colours become one (#%02x%02x%02x and "
                      b"#%02x%02x%02x)" % (colours[3] + twin), done.stderr)
        # At 8 bits a channel the cell holds 16 colours besides the backdrop.
        done = self.tool("split", "--palette-format", "hex", "screen.png", "4p", "tiles.bin", "map.bin")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"holds 16 colours besides the backdrop", done.stderr)

    def test_a_given_palette_matched_at_the_consoles_depth(self):
        rng = random.Random(36)
        palette = make_palettes(1, 4, rng)
        # Every picture colour a little off its palette entry, below what each form keeps.
        for form, off in (("bgr555", 7), ("gg", 15), ("md", 31)):
            with self.subTest(form=form):
                near = [tuple(c & ~off | rng.randrange(off + 1) for c in colour) for colour in palette]
                rows = [[near[rng.randrange(16)] for x in range(32)] for y in range(8)]
                self.write("screen.png", rgb_png(rows))
                self.write("given.hex", "\n".join("%02x%02x%02x" % c for c in palette).encode())
                drawn, _ = self.split_console(form, 4, "--palette", "@given.hex")
                self.assertEqual(drawn, [[screen_model.console_colour(form, c) for c in row] for row in rows])
                refused = self.tool("split", "--palette", "@given.hex", "--palette-format", "hex", "screen.png", "4p",
                                    "tiles.bin", "map.bin")
                self.assertEqual(refused.returncode, 1)
                self.assertIn(b"fits no sub-palette", refused.stderr)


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
        # Sub-palettes 0 to 2, the highest the map names, each with the backdrop at value 0.
        self.assertEqual(picture["palette"], screen_model.shown_palette("snes", 2, palette[:12]))
        self.assertEqual((picture["width"], picture["height"]), (16, 24))
        for cell, (tile, pal, h, v) in enumerate(entries):
            cx, cy = cell % 2, cell // 2
            expected = [4 * pal + value for value in mirrored(tiles[tile - 2], h, v)]
            got = [picture["rows"][8 * cy + y][8 * cx + x] for y in range(8) for x in range(8)]
            self.assertEqual(got, expected, cell)
        self.assertEqual({picture["rows"][16 + y][8 + x] for y in range(8) for x in range(8)}, {0})

    def test_value_0_drawn_as_the_console_shows_it_and_transparent_on_request(self):
        # Three sub-palettes whose entries 0 all differ: the shared formats draw the backdrop
        # (entry 0 of sub-palette 0) at value 0 of each, the free ones their own entry 0.
        palette = distinct_colours(12, random.Random(41))
        self.write("tiles.bin", tile_model.encode(2, False, [(x + y) % 4 for y in range(8) for x in range(8)]))
        for fmt in ("snes", "gba", "md", "pce", "gbc", "sms"):
            for transparent in ([], ["--transparent"]):
                with self.subTest(fmt=fmt, transparent=transparent):
                    used = [p % screen_model.palettes_addressed(fmt) for p in (0, 1, 2)]
                    entries = [screen_model.pack_entry(fmt, 0, p) for p in used]
                    self.write("map.bin", b"".join(e[0] for e in entries))
                    self.write("attr.bin", b"".join(e[1] for e in entries))
                    attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                    self.ok("join", "--map-format", fmt, *attributes, *transparent, "--palette", hex_list(palette),
                            "--width", "3", "2p", "tiles.bin", "map.bin", "out.png")
                    picture = png_model.read(self.read("out.png"))
                    held = 4 * (max(used) + 1)
                    self.assertEqual(picture["palette"], screen_model.shown_palette(fmt, 2, palette[:held]))
                    alpha = bytes(0 if i % 4 == 0 else 255 for i in range(held - 3)) if transparent else b""
                    self.assertEqual(picture["alpha"], alpha)
                    if transparent:  # the picture split again: value 0 is transparency
                        self.ok("split", "--map-format", fmt, *attributes, "--unique", "out.png", "2p", "t2", "m2")
                        self.assertEqual(len(self.read("t2")), 16)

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
        shown = screen_model.shown_palette("gba", 5, colours)
        self.assertEqual([(tuple(map(int, d[:3])), tuple(map(int, d[3:]))) for d in drawn],
                         [(shown[480 + x], shown[488 + x]) for x in range(8)])

    def test_a_short_palette_ends_its_last_sub_palette_in_the_grey_ramp(self):
        self.write("tiles.bin", tile_model.encode(2, False, [0, 1, 2, 3] * 16))
        self.write("map.bin", screen_model.pack_entry("gba", 0, 1)[0])
        given = distinct_colours(5, random.Random(8))
        self.ok("join", "--map-format", "gba", "--palette", hex_list(given), "2p", "tiles.bin", "map.bin", "out.png")
        ramp = [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]
        self.assertEqual(png_model.read(self.read("out.png"))["palette"],
                         screen_model.shown_palette("gba", 2, given + ramp[1:]))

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


class Layouts(ScreenCase):
    """--map-layout and --map-width: split places every cell where the model's layout puts it
    and pads with tile 0 of sub-palette 0; join and show --map read the map back the same way."""

    def assert_same_pixels(self, got, want):
        """The count of pixels that differ (a diff of whole pictures would take minutes)."""
        self.assertEqual((len(got), len(got[0])), (len(want), len(want[0])))
        self.assertEqual(sum(a != b for row, other in zip(got, want) for a, b in zip(row, other)), 0)

    def test_each_layout_places_every_cell_and_draws_back(self):
        rng = random.Random(33)
        blocks = ["--map-layout", "blocks"]
        cases = [
            ("gba", 64, 32, blocks, None),
            ("gba", 32, 64, blocks, None),
            ("gba", 64, 64, blocks, None),
            ("gba", 30, 20, ["--map-width", "32"], 32),  # a 240-pixel screen's rows padded to 32
            ("gba", 30, 20, blocks, None),  # the same screen in one block
            ("snes", 40, 3, blocks + ["--map-width", "70"], 70),  # three blocks a row
            ("gbc", 5, 2, ["--map-layout", "rows", "--map-width", "7"], 7),
        ]
        for fmt, columns, rows, options, map_width in cases:
            layout = "blocks" if "blocks" in options else "rows"
            with self.subTest(fmt=fmt, columns=columns, rows=rows, options=options):
                bpp = 2 if fmt == "gbc" else 4
                picture, _, _ = self.screen(fmt, bpp, rng, columns=columns, rows=rows)
                self.write("screen.png", rgb_png(picture))
                attributes = ["--attributes", "attr.bin"] if fmt == "gbc" else []
                common = ["--map-format", fmt, *attributes, *options]
                self.ok("split", *common, "--unique", "--flips", "--backdrop", "102030", "--palette-out", "pal.hex",
                        "--palette-format", "hex", "screen.png", "%dp" % bpp, "tiles.bin", "map.bin")
                stored = screen_model.entries(fmt, self.read("map.bin"), self.read("attr.bin") if attributes else b"")
                places, total = screen_model.map_places(columns, rows, layout, map_width)
                self.assertEqual(len(stored), total)
                cells = [stored[place] for place in places]
                padding = [stored[i] for i in sorted(set(range(total)) - set(places))]
                blank = screen_model.entries(fmt, *screen_model.pack_entry(fmt, 0))[0]
                self.assertEqual(sum(entry != blank for entry in padding), 0)
                palette = hex_palette(self.read("pal.hex"))
                self.assert_same_pixels(
                    screen_model.render(bpp, False, self.read("tiles.bin"), cells, palette, columns), picture)
                # join: every cell of the picture, with --count where the blocks pad rows.
                count = ["--count", str(columns * rows)] if layout == "blocks" and rows % 32 else []
                self.ok("join", *common, "--width", str(columns), *count, "--palette", "@pal.hex", "%dp" % bpp,
                        "tiles.bin", "map.bin", "back.png")
                self.assert_same_pixels(indexed_rgb(self.read("back.png")), picture)
                # show --map draws what the same entries draw laid out plainly, row by row.
                map_bytes, attribute_bytes = self.read("map.bin"), self.read("attr.bin") if attributes else b""
                size = screen_model.MAP_FORMATS[fmt][0]
                self.write("plain.bin", b"".join(map_bytes[size * p:size * p + size] for p in places))
                self.write("plain_attr.bin", bytes(attribute_bytes[p] for p in places) if attributes else b"")
                shown = self.ok("show", "--map", "map.bin", *common, "--width", str(columns), *count, "--palette",
                                "@pal.hex", "%dp" % bpp, "tiles.bin").stdout
                plain = ["--map-format", fmt] + (["--attributes", "plain_attr.bin"] if attributes else [])
                drawn = self.ok("show", "--map", "plain.bin", *plain, "--width", str(columns), "--palette",
                                "@pal.hex", "%dp" % bpp, "tiles.bin").stdout
                self.assertTrue(shown == drawn, "show --map draws another screen")

    def test_refused_layouts_name_the_option_or_the_file(self):
        self.write("wide.png", rgb_png([[(0, 0, 0)] * 8 * 30 for _ in range(8)]))
        self.write("t.bin", bytes(32))
        self.write("one.bin", bytes(2 * 1024))
        self.write("short.bin", bytes(2 * 1000))
        self.write("far.bin", bytes(2 * 33) + screen_model.pack_entry("gba", 5)[0] + bytes(2 * 990))
        split = ["split", "--map-format", "gba"]
        join = ["join", "--map-format", "gba", "--width", "30"]
        cases = [
            (split + ["--map-width", "20", "wide.png", "4p", "o.bin", "m.bin"], 1,
             "tilvex-image: wide.png: is 30 cells a row, more than --map-width 20 entries a map row\n"),
            (join + ["--map-width", "29", "4p", "t.bin", "one.bin", "o.png"], 2,
             "tilvex-image: --map-width: 29 entries a map row are fewer than --width, 30 cells a row\n"),
            (["show", "--map", "one.bin", "--width", "8", "--map-width", "4", "4p", "t.bin"], 2,
             "tilvex-image: --map-width: 4 entries a map row are fewer than --width, 8 cells a row\n"),
            (join + ["--map-layout", "columns", "4p", "t.bin", "one.bin", "o.png"], 2,
             "tilvex-image: --map-layout: takes rows or blocks (of 32 x 32 entries)\n"),
            (join + ["--map-width", "0", "4p", "t.bin", "one.bin", "o.png"], 2,
             "tilvex-image: --map-width: takes a number of entries a map row from 1 to 65535\n"),
            (["show", "--map-layout", "blocks", "4p", "t.bin"], 2, "--map-layout: applies to show only with --map"),
            (join + ["--map-layout", "blocks", "4p", "t.bin", "short.bin", "o.png"], 1,
             "tilvex-image: short.bin: holds 1000 entries from --map-skip on, not whole blocks of 32 rows of 32 "
             "entries a map row; give --count to take the cells it holds\n"),
            (join + ["--map-width", "32", "4p", "t.bin", "short.bin", "o.png"], 1,
             "tilvex-image: short.bin: holds 1000 entries from --map-skip on, not whole rows of 32 entries a map "
             "row; give --count to take the cells it holds\n"),
            (join + ["--map-layout", "blocks", "--count", "60", "4p", "t.bin", "far.bin", "o.png"], 1,
             "tilvex-image: far.bin: the entry of the cell at column 1, row 1 (entry 33) names tile 5, past the end "
             "of t.bin (1 tiles from --skip on, numbered from 0)\n"),
            (join + ["--map-layout", "blocks", "--count", "939", "4p", "t.bin", "short.bin", "o.png"], 1,
             "tilvex-image: short.bin: holds 1000 entries from --map-skip on; the 939 cells of --count need 1001 "
             "in this layout\n"),
        ]
        for arguments, status, text in cases:
            with self.subTest(arguments=arguments):
                done = self.tool(*arguments)
                self.assertEqual(done.returncode, status)
                self.assertIn(programs.text(text.encode()), done.stderr)
                self.assertFalse(os.path.exists(self.path("o.png")) or os.path.exists(self.path("m.bin")))
        # 938 cells of 30 a row end at column 7 of row 31, entry 999 of the block.
        self.ok(*join, "--map-layout", "blocks", "--count", "938", "4p", "t.bin", "short.bin", "o.png")


class FlipAxes(ScreenCase):
    """--flips x, y or xy: a cell is matched with the mirrors of those axes only."""

    def test_one_axis_matches_only_its_mirrors(self):
        rng = random.Random(7)
        tile = tuple(random_tiles(1, 4, rng)[0])
        palette = make_palettes(1, 4, rng)
        mirrors = [mirrored(tile, h, v) for h, v in ((0, 0), (1, 0), (0, 1), (1, 1))]
        entries = [{"tile": i, "palette": 0, "h": 0, "v": 0, "priority": 0} for i in range(4)]
        tiles = b"".join(tile_model.encode(4, False, list(m)) for m in mirrors)
        picture = screen_model.render(4, False, tiles, entries, palette, 4)
        self.write("pic.png", rgb_png(picture))
        # The tiles and each cell's (tile, h, v), by the axes allowed.
        x = ([mirrors[0], mirrors[2]], [(0, 0, 0), (0, 1, 0), (1, 0, 0), (1, 1, 0)])
        y = ([mirrors[0], mirrors[1]], [(0, 0, 0), (1, 0, 0), (0, 0, 1), (1, 0, 1)])
        xy = ([mirrors[0]], [(0, 0, 0), (0, 1, 0), (0, 0, 1), (0, 1, 1)])
        cases = [(["--flips", "x"], x), (["--flips=x"], x), (["--flips", "y"], y), (["--flips=y"], y),
                 (["--flips", "xy"], xy), (["--flips"], xy)]  # bare, before the picture: the picture stays a file
        for flips, (want_tiles, want_entries) in cases:
            with self.subTest(flips=flips):
                self.ok("split", "--map-format", "gba", "--unique", "--palette", hex_list(palette), *flips, "pic.png",
                        "4p", "tiles.bin", "map.bin")
                self.assertEqual(self.read("tiles.bin"), b"".join(tile_model.encode(4, False, list(t))
                                                                  for t in want_tiles))
                got = [(e["tile"], e["h"], e["v"]) for e in screen_model.entries("gba", self.read("map.bin"))]
                self.assertEqual(got, want_entries)
                self.ok("join", "--map-format", "gba", "--width", "4", "--palette", hex_list(palette), "4p",
                        "tiles.bin", "map.bin", "back.png")
                self.assertEqual(indexed_rgb(self.read("back.png")), picture)
        for flips, text in ((["--flips=z"], "--flips=z: takes x (horizontal mirrors), y (vertical mirrors) or xy"),
                            (["--flips", "z"], "m.bin: one argument too many")):
            with self.subTest(flips=flips):
                done = self.tool("split", "--map-format", "gba", "--unique", *flips, "pic.png", "4p", "t.bin", "m.bin")
                self.assertEqual(done.returncode, 2)
                self.assertIn(text.encode(), done.stderr)


class KeptTiles(ScreenCase):
    """--tiles-in: the kept tiles keep their numbers and open TILES as they were; new distinct
    tiles follow them."""

    def test_kept_tiles_are_reused_and_new_ones_appended(self):
        rng = random.Random(9)
        a, b, c, new, other = (tuple(t) for t in random_tiles(5, 4, rng))
        palette = make_palettes(1, 4, rng)
        kept = b"".join(tile_model.encode(4, False, list(t)) for t in (a, b, a, c))  # a kept twice
        self.write("font.bin", kept)
        values = [c, new, mirrored(b, 1, 0), a, new, mirrored(other, 0, 1), b, other]
        cells = [{"tile": i, "palette": 0, "h": 0, "v": 0, "priority": 0} for i in range(len(values))]
        drawn = screen_model.render(4, False, b"".join(tile_model.encode(4, False, list(v)) for v in values), cells,
                                    palette, 4)
        self.write("pic.png", rgb_png(drawn))
        encode = lambda *tiles: b"".join(tile_model.encode(4, False, list(t)) for t in tiles)  # noqa: E731
        cases = [
            # A kept tile mirrored is reused with its flip; a new one mirrored too.
            (["--flips"], encode(new, mirrored(other, 0, 1)),
             [(3, 0, 0), (4, 0, 0), (1, 1, 0), (0, 0, 0), (4, 0, 0), (5, 0, 0), (1, 0, 0), (5, 0, 1)]),
            ([], encode(new, mirrored(b, 1, 0), mirrored(other, 0, 1), other),
             [(3, 0, 0), (4, 0, 0), (5, 0, 0), (0, 0, 0), (4, 0, 0), (6, 0, 0), (1, 0, 0), (7, 0, 0)]),
        ]
        for options, appended, want in cases:
            with self.subTest(options=options):
                self.ok("split", "--map-format", "gba", "--unique", "--palette", hex_list(palette), "--tiles-in",
                        "font.bin", *options, "pic.png", "4p", "tiles.bin", "map.bin")
                self.assertEqual(self.read("tiles.bin"), kept + appended)
                stored = screen_model.entries("gba", self.read("map.bin"))
                self.assertEqual([(e["tile"], e["h"], e["v"]) for e in stored], want)
                self.assertEqual(screen_model.render(4, False, self.read("tiles.bin"), stored, palette, 4), drawn)
                self.ok("join", "--map-format", "gba", "--width", "4", "--palette", hex_list(palette), "4p",
                        "tiles.bin", "map.bin", "back.png")
                self.assertEqual(indexed_rgb(self.read("back.png")), drawn)
        # The whole set kept again: the same picture adds nothing and names the same tiles.
        self.ok("split", "--map-format", "gba", "--unique", "--palette", hex_list(palette), "--tiles-in", "tiles.bin",
                "pic.png", "4p", "again.bin", "map2.bin")
        self.assertEqual(self.read("again.bin"), self.read("tiles.bin"))
        self.assertEqual(self.read("map2.bin"), self.read("map.bin"))

    def test_refused_tile_sets(self):
        self.write("pic.png", rgb_png([[(0, 0, 0)] * 8 for _ in range(8)]))
        self.write("part.bin", bytes(33))
        split = ["split", "--map-format", "gba", "--unique"]
        cases = [
            (["split", "--tiles-in", "part.bin", "pic.png", "4p", "t.bin", "m.bin"], 2,
             "--tiles-in: reuses the tiles of FILE among the distinct ones: give --unique with it"),
            (split + ["--tiles-in", "part.bin", "pic.png", "4p", "t.bin", "m.bin"], 1,
             "part.bin: holds 33 bytes; a tile set in 4p is whole tiles of 32 bytes, at most 65536"),
            (split + ["--tiles-in", "none.bin", "pic.png", "4p", "t.bin", "m.bin"], 1, "none.bin: cannot open"),
            (split + ["--tiles-in", "part.bin", "pic.png", "4p", "part.bin", "m.bin"], 1,
             "part.bin: is the same file as the input part.bin"),
        ]
        for arguments, status, text in cases:
            with self.subTest(arguments=arguments):
                done = self.tool(*arguments)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(text.encode(), done.stderr)
                self.assertFalse(os.path.exists(self.path("m.bin")))
                self.assertEqual(self.read("part.bin"), bytes(33))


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


def nes_free_indices():
    """Master-palette indices whose colour no other entry shares, black left out."""
    colours = screen_model.NES_MASTER
    return [i for i, c in enumerate(colours) if colours.count(c) == 1]


class NesScreens(ScreenCase):
    BLACK = (0, 0, 0)

    def picture(self, rng, columns, rows, palettes, kinds=6):
        """A picture of `columns` x `rows` cells: each 16x16 area in one of `palettes` (lists of 3
        colours, the backdrop black), the first areas taking each in turn; every cell one of
        `kinds` patterns whose top-left pixel is the backdrop. The rows, and the sub-palette of
        each area."""
        patterns = [[0] + [rng.randrange(4) for _ in range(63)] for _ in range(kinds)]
        area_columns = (columns + 1) // 2
        areas = {}
        picture = [[None] * (8 * columns) for _ in range(8 * rows)]
        for cy in range(rows):
            for cx in range(columns):
                area = (cy // 2) * area_columns + cx // 2
                if area not in areas:
                    areas[area] = area if area < len(palettes) else rng.randrange(len(palettes))
                colours = [self.BLACK] + palettes[areas[area]]
                pattern = rng.choice(patterns)
                for y in range(8):
                    for x in range(8):
                        picture[8 * cy + y][8 * cx + x] = colours[pattern[8 * y + x]]
        return picture, areas

    def palettes(self, rng, count):
        free = rng.sample(nes_free_indices(), 3 * count)
        return [[screen_model.NES_MASTER[i] for i in free[3 * s:3 * s + 3]] for s in range(count)]

    def split_nes(self, *options, picture="screen.png"):
        return self.tool("split", "--map-format", "nes", "--palette-out", "pal.bin", *options, picture, "nes",
                         "tiles.bin", "map.bin")

    def assertPicture(self, got, expected):
        """Pictures compared pixel by pixel, the first difference named (a whole diff of two
        screens would take minutes)."""
        self.assertEqual((len(got), len(got[0]) if got else 0), (len(expected), len(expected[0])))
        for y, (row, want) in enumerate(zip(got, expected)):
            if row != want:
                x = next(x for x, (a, b) in enumerate(zip(row, want)) if a != b)
                self.fail("pixel (%d, %d) is %s, not %s" % (x, y, row[x], want[x]))

    def padded(self, picture, across, down, fill):
        rows = [row + [fill] * (256 * across - len(row)) for row in picture]
        return rows + [[fill] * (256 * across) for _ in range(240 * down - len(rows))]

    def test_areas_in_four_sub_palettes_draw_back_through_the_model_and_join(self):
        rng = random.Random(34)
        for columns, rows, options in ((4, 2, []), (8, 6, ["--pad-tiles"]), (32, 30, ["--unique"]),
                                       (64, 30, ["--unique", "--base", "7"]), (40, 34, ["--unique"])):
            with self.subTest(columns=columns, rows=rows, options=options):
                picture, _ = self.picture(rng, columns, rows, self.palettes(rng, 4))
                self.write("screen.png", rgb_png(picture))
                done = self.split_nes("--verbose", *options)
                self.assertEqual(done.returncode, 0, done.stderr)
                needed = 4 if columns * rows >= 16 else (columns // 2) * (rows // 2)
                self.assertIn(b"in %d sub-palettes for its 16x16 areas: the fewest" % needed, done.stderr)
                across, down = (columns + 31) // 32, (rows + 29) // 30
                nametables, tiles, palette = self.read("map.bin"), self.read("tiles.bin"), self.read("pal.bin")
                self.assertEqual(len(nametables), 1024 * across * down)
                self.assertEqual(len(palette), 16)
                self.assertEqual([palette[i] for i in (0, 4, 8, 12)], [0x0F] * 4)
                if "--pad-tiles" in options:
                    self.assertEqual(len(tiles) % 4096, 0)
                base = int(options[options.index("--base") + 1]) if "--base" in options else 0
                expected = self.padded(picture, across, down, self.BLACK)
                self.assertPicture(screen_model.nes_render(tiles, nametables, palette, across, base=base), expected)
                self.ok("join", "--map-format", "nes", "--width", str(32 * across), "--base", str(base),
                        "--palette", "nes:pal.bin", "nes", "tiles.bin", "map.bin", "back.png")
                back = png_model.read(self.read("back.png"))
                self.assertPicture([[back["palette"][v] for v in row] for row in back["rows"]], expected)

    def test_the_sixteen_bytes_pad_a_short_sub_palette_with_its_last_colour(self):
        # One area of two colours besides the backdrop, in order of first appearance.
        red, blue = screen_model.NES_MASTER[0x16], screen_model.NES_MASTER[0x11]
        rows = [[self.BLACK] * 16 for _ in range(16)]
        rows[3][4], rows[9][9] = blue, red
        self.write("screen.png", rgb_png(rows))
        done = self.split_nes()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("pal.bin"), bytes([0x0F, 0x11, 0x16, 0x16] + [0x0F] * 12))
        # --backdrop names another universal backdrop; the top-left black is then a colour.
        done = self.split_nes("--backdrop", "%02x%02x%02x" % blue)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("pal.bin"), bytes([0x11, 0x0F, 0x16, 0x16] + [0x11] * 12))

    def test_a_master_palette_file_and_shared_colours(self):
        rng = random.Random(7)
        master = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(64)]
        for black in (0x0D, 0x0F, 0x1D):
            master[black] = self.BLACK
        master[0x31] = master[0x21]
        data = b"".join(bytes(c) for c in master)
        self.write("custom.pal", data)
        self.write("emphasis.pal", data + bytes(rng.randrange(256) for _ in range(7 * 192)))
        rows = [[self.BLACK] * 16 for _ in range(16)]
        rows[1][1], rows[2][2], rows[3][3] = master[0x31], master[0x05], master[0x3A]
        self.write("screen.png", rgb_png(rows))
        for name in ("custom.pal", "emphasis.pal"):
            with self.subTest(name=name):
                done = self.split_nes("--nes-palette", name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("pal.bin"), bytes([0x0F, 0x21, 0x05, 0x3A] + [0x0F] * 12))
                self.ok("join", "--map-format", "nes", "--nes-palette", name, "--palette", "nes:pal.bin", "nes",
                        "tiles.bin", "map.bin", "back.png")
                back = png_model.read(self.read("back.png"))
                drawn = [[back["palette"][v] for v in row[:16]] for row in back["rows"][:16]]
                self.assertPicture(drawn, rows)
        # The built-in palette has none of these colours; its nearest entry is named.
        done = self.split_nes()
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(), r"the colour #[0-9a-f]{6}, first in the cell at column 0, row 0 "
                                               r"\(pixels 0, 0\), is no entry of the NES master palette; the nearest "
                                               r"is \$[0-9A-F]{2} \(#[0-9a-f]{6}\)")
        self.write("short.pal", data[:100])
        done = self.split_nes("--nes-palette", "short.pal")
        self.assertEqual((done.returncode, done.stderr),
                         (1, programs.text(b"tilvex-image: short.pal: holds 100 bytes; a master palette file holds "
                                           b"192 (64 colours of 3 bytes, RGB) or 1536 (8 emphasis sets of 192, the "
                                           b"first taken)\n")))

    def test_refusals_name_the_colour_or_the_area_and_leave_no_output(self):
        rng = random.Random(3)
        five, _ = self.picture(rng, 10, 2, self.palettes(rng, 5))
        self.write("five.png", rgb_png(five))
        a, b, c, d = self.palettes(rng, 2)[0] + self.palettes(rng, 1)[0][:1]
        # Each cell fits a sub-palette, but not the two cells of one area together.
        disagree = [[self.BLACK] * 16 for _ in range(8)]
        disagree[1][1], disagree[2][2], disagree[3][3], disagree[4][12] = a, b, c, d
        self.write("disagree.png", rgb_png(disagree))
        # The second area has no backdrop pixel: one of its colours as the backdrop fits it.
        movable = [[self.BLACK] * 16 + [a] * 16 for _ in range(16)]
        movable[5][20], movable[6][21], movable[7][22] = b, c, d
        self.write("movable.png", rgb_png(movable))
        off = [[self.BLACK] * 8 for _ in range(8)]
        off[4][4] = (250, 57, 3)
        self.write("off.png", rgb_png(off))
        area = "the 16x16 area at column %d, row 0 of areas (pixels %d, 0)"
        for name, expected in (
                ("five.png", r"its 16x16 areas' colours need at least 5 sub-palettes of 3 besides the backdrop; at most 4 may be made: 5 areas "
                             r"hold colours no two of which fit one sub-palette together, such as %s and %s"
                 % (re.escape(area % (0, 0)), re.escape(area % (1, 16)))),
                ("disagree.png", re.escape(area % (0, 0)) + r" holds 4 colours besides the backdrop #000000; its four "
                                 r"cells share one sub-palette of 3: (#[0-9a-f]{6}(, )?){4}$"),
                ("movable.png", re.escape(area % (1, 16)) + r" holds 4 colours .* \(--backdrop %02x%02x%02x would "
                                r"fit\)$" % a),
                ("off.png", r"the colour #fa3903, first in the cell at column 0, row 0 \(pixels 0, 0\), is no entry of "
                            r"the NES master palette; the nearest is \$16 \(#f83800\)")):
            with self.subTest(name=name):
                done = self.split_nes(picture=name)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(done.stderr.decode().strip(), r"^tilvex-image: %s: %s" % (re.escape(name), expected))
                for output in ("tiles.bin", "map.bin", "pal.bin"):
                    self.assertFalse(os.path.exists(self.path(output)))
        done = self.split_nes("--backdrop", "%02x%02x%02x" % a, picture="movable.png")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertPicture([row[:32] for row in screen_model.nes_render(
            self.read("tiles.bin"), self.read("map.bin"), self.read("pal.bin"))[:16]], movable)

    def test_a_given_palette_places_each_area_whole(self):
        red, blue, white = (screen_model.NES_MASTER[i] for i in (0x16, 0x11, 0x30))
        self.write("given.pal", bytes([0x0F, 0x16, 0x30, 0x30, 0x0F, 0x11, 0x30, 0x30] + [0x0F] * 8))
        rows = [[self.BLACK] * 32 for _ in range(16)]
        rows[1][1], rows[9][9], rows[2][20], rows[10][28] = red, white, blue, white
        self.write("screen.png", rgb_png(rows))
        done = self.split_nes("--palette", "nes:given.pal")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("map.bin")[960], 0b0100)
        self.assertPicture(screen_model.nes_render(self.read("tiles.bin"), self.read("map.bin"), self.read("pal.bin")),
                           self.padded(rows, 1, 1, self.BLACK))
        rows[3][3] = blue  # the first area now holds red and blue, in no sub-palette together
        self.write("screen.png", rgb_png(rows))
        done = self.split_nes("--palette", "nes:given.pal")
        self.assertEqual((done.returncode, done.stderr.decode().replace("\r\n", "\n")),
                         (1, "tilvex-image: screen.png: the 16x16 area at column 0, row 0 of areas (pixels 0, 0) fits "
                             "no sub-palette of the palette (its four cells share one); its colours: #000000, #f83800, "
                             "#0078f8, #fcfcfc\n"))
        # An indexed picture whose palette is the one given is read by index: an area's cells
        # name one sub-palette, whatever their colours.
        colours = screen_model.nes_colours(self.read("given.pal"))
        indices = [[0] * 16 for _ in range(16)]
        indices[1][1], indices[9][9] = 1, 6
        self.write("indexed.png", png_model.write(indices, depth=4, colour=3, palette=colours))
        done = self.split_nes("--palette", "nes:given.pal", picture="indexed.png")
        self.assertEqual((done.returncode, done.stderr.decode().replace("\r\n", "\n")),
                         (1, "tilvex-image: indexed.png: the 16x16 area at column 0, row 0 of areas (pixels 0, 0) "
                             "holds palette indices of more than one sub-palette; its four cells share one\n"))
        indices[9][9] = 2
        self.write("indexed.png", png_model.write(indices, depth=4, colour=3, palette=colours))
        done = self.split_nes("--palette", "nes:given.pal", picture="indexed.png")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("map.bin")[960], 0)

    def test_usage_errors(self):
        self.write("screen.png", rgb_png([[self.BLACK] * 8 for _ in range(8)]))
        for arguments, message in (
                (["split", "--map-format", "nes", "--unique", "--flips", "screen.png", "nes", "t", "m"],
                 "--flips: the map format nes has no flip bits"),
                (["split", "--map-format", "nes", "--palette-out", "p", "--palette-format", "md", "screen.png", "nes",
                  "t", "m"], "--palette-format: md is another console's form"),
                (["split", "--map-format", "byte", "--palette-out", "p", "--palette-format", "nes", "screen.png", "2p",
                  "t", "m"], "--palette-format nes: is the NES background's palette: give --map-format nes"),
                (["split", "--map-format", "nes", "--palettes", "5", "screen.png", "nes", "t", "m"],
                 "--palettes: a nes entry addresses 4 sub-palettes"),
                (["split", "--map-format", "nes", "screen.png", "4p", "t", "m"],
                 "--map-format nes: takes a MODE of 2 bpp"),
                (["join", "--map-format", "nes", "--width", "40", "nes", "t", "m", "o.png"],
                 "--width: with the map format nes counts the cells of whole nametables"),
                (["join", "--map-format", "nes", "--count", "4", "nes", "t", "m", "o.png"],
                 "--count: does not apply to the map format nes")):
            with self.subTest(arguments=arguments):
                done = self.tool(*arguments)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.decode().startswith("tilvex-image: " + message), done.stderr)
                self.assertFalse(os.path.exists(self.path("t")))
