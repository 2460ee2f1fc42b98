"""Compressed tiles: streams of every format made by the suite's own encoder, shown and
exported as the same tiles stored raw; damaged streams refused naming their offset; find
on a ROM of blocks among random bytes, and on random bytes alone."""
import os
import random
import re

import compression_model
import png_model
from test_tilvex_image import HELP_HINT, ImageCase

KINDS = list(compression_model.TYPES)


def tile_bytes(count, seed=35):
    """`count` 4 bpp tiles of few byte values, with runs and repeats, that every format
    compresses (and Huffman's tree layout holds)."""
    r = random.Random(seed)
    values = [r.randrange(256) for _ in range(20)]
    tiles = []
    for n in range(count):
        if n > 2 and r.random() < 0.3:
            tiles.append(tiles[r.randrange(n)])
            continue
        tile = bytearray()
        while len(tile) < 32:
            tile += bytes([r.choice(values)]) * r.choice((1, 1, 2, 5))
        tiles.append(bytes(tile[:32]))
    return b"".join(tiles)


class CompressedTiles(ImageCase):
    def test_every_format_shows_and_exports_as_its_raw_tiles(self):
        data = tile_bytes(40)
        self.write("raw.bin", data)
        junk = random.Random(1).randbytes(0x40)
        raw_options = ["--columns", "8", "--first", "3"]
        shown = self.succeeds("show", *raw_options, "gba", "raw.bin")
        self.succeeds("export", *raw_options, "gba", "raw.bin", "raw.png")
        raw = png_model.read(self.read("raw.png"))
        for kind in KINDS:
            with self.subTest(kind=kind):
                stream = compression_model.encode(kind, data)
                self.assertEqual(compression_model.decode(stream), (data, len(stream)))
                self.assertLess(len(stream), len(data))
                self.write("rom.bin", junk + stream + b"\xff" * 100)
                options = raw_options + ["--compression", kind, "--skip", "0x40"]
                self.assertEqual(self.succeeds("show", *options, "gba", "rom.bin"), shown)
                self.succeeds("export", *options, "gba", "rom.bin", "out.png")
                made = png_model.read(self.read("out.png"))
                self.assertEqual(made["rows"], raw["rows"])
                self.assertEqual(made["texts"], dict(raw["texts"], Compression=f"{kind} 0x40 {len(stream)}"))

    def test_a_last_token_past_the_stated_size_is_cut_there(self):
        # rle: a run of 10 zero bytes in a stream that states 8, one 1 bpp tile
        self.write("cut.bin", bytes([0x30, 8, 0, 0, 0x87, 0x00]) + b"\xff" * 8)
        self.succeeds("export", "--compression", "rle", "1bpp", "cut.bin", "cut.png")
        made = png_model.read(self.read("cut.png"))
        self.assertEqual(made["texts"]["Tiles"], "1")
        self.assertEqual(made["texts"]["Compression"], "rle 0x0 6")

    def test_damaged_streams_are_refused_naming_their_offset(self):
        good = compression_model.encode("lz77", bytes(range(64)) * 2)
        huff = compression_model.encode("huff8", bytes(range(16)) * 4)
        lie = bytearray(compression_model.encode("rle", bytes(64)))
        lie[1:4] = (64 + 4096).to_bytes(3, "little")
        cases = [
            ("lz77", b"\x99" + good[1:], "no lz77 stream at 0x10: its header's type byte is not the format's"),
            ("huff4", huff, "no huff4 stream at 0x10: its header's type byte is not the format's"),
            ("lz11", b"\x11\x40", "no lz11 stream at 0x10: the file ends inside its 4-byte header"),
            ("rle", b"\x30\0\0\0\x05abcdef", "the rle stream at 0x10 is damaged: its header states a size of 0"),
            ("lz77", good[:-3], "the lz77 stream at 0x10 is damaged: the stream ends before its stated size "
                                f"(at 0x{0x10 + len(good) - 4:x}, 100 of the 128 bytes its header states made)"),
            ("rle", bytes(lie), "the rle stream at 0x10 is damaged: the stream ends before its stated size "
                                f"(at 0x{0x10 + len(lie):x}, 64 of the 4160 bytes its header states made)"),
            ("lz77", b"\x10\x40\0\0\x80\x00\x00", "the lz77 stream at 0x10 is damaged: a copy reaches back before "
                                                  "the start of the output (at 0x15, 0 of the 64 bytes"),
            ("lz11", b"\x11\x40\0\0\x01abcdefg\x20\x07", "the lz11 stream at 0x10 is damaged: a copy reaches back "
                                                         "before the start of the output (at 0x1c, 7 of the 64"),
            ("huff8", b"\x28\x40\0\0\x01\x3f\0\0" + bytes(8), "the huff8 stream at 0x10 is damaged: a node of its "
                                                              "Huffman tree points outside the tree (at 0x15,"),
            ("lz11", b"\x11\xff\xff\xff\x00abcdefgh", "the lz11 stream at 0x10 is damaged: the stream ends before "
                                                      "its stated size (at 0x1d, 8 of the 16777215 bytes"),
        ]
        for kind, stream, reason in cases:
            for command in ("show", "export"):
                with self.subTest(kind=kind, reason=reason, command=command):
                    self.write("rom.bin", bytes(0x10) + stream)
                    pictures = ["out.png"] if command == "export" else []
                    out, err, code = self.run_image(command, "--compression", kind, "--skip", "16", "gba",
                                                    "rom.bin", *pictures)
                    self.assertEqual((code, out), (1, b""), err)
                    self.assertTrue(err.decode().startswith(f"tilvex-image: rom.bin: {reason}"), err)
                    self.assertEqual(err.count(b"\n"), 1, err)
                    self.assertFalse(os.path.exists(self.path("out.png")))

    def test_usage_errors(self):
        self.write("rom.bin", bytes(64))
        cases = [
            (["show", "--compression", "zip", "gba", "rom.bin"],
             "--compression: takes a compression: lz77, lz11, rle, huff4, huff8, none (find: a comma list of them)"),
            (["show", "--compression", "lz77,rle", "gba", "rom.bin"],
             "--compression: takes one compression outside find"),
            (["find", "--compression", "lz77,", "rom.bin"],
             "--compression: takes a compression: lz77, lz11, rle, huff4, huff8, none (find: a comma list of them)"),
            (["find", "--min-size", "100", "--max-size", "99", "rom.bin"], "--min-size: is larger than --max-size"),
            (["find", "--max-size", "16777216", "rom.bin"],
             "--max-size: takes a number of bytes up to 16777215, decimal or hexadecimal after 0x"),
            (["find"], "too few arguments: the command needs the ROM to search"),
            (["find", "gba", "rom.bin", "more"], "more: one argument too many"),
            (["find", "gbx", "rom.bin"], "gbx: is no tile format"),
            (["show", "--map-compression", "lz77", "gba", "rom.bin"],
             "--map-compression: applies to show only with --map"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                out, err, code = self.run_image(*arguments)
                self.assertEqual((code, out), (2, b""), err)
                first, rest = err.decode().replace("\r\n", "\n").split("\n", 1)
                self.assertTrue(first.startswith("tilvex-image: " + reason), first)
                self.assertEqual(rest, HELP_HINT)


def writing_inputs():
    """Tile data of every kind a compressor meets: random bytes, all zero, a repeated tile
    with small changes, the sample font's real tiles and tile-like bytes of few values."""
    r = random.Random(36)
    tile = bytes(r.randrange(256) for _ in range(32))
    repeated = b"".join(tile[:n % 32] + bytes([n % 7]) + tile[n % 32 + 1:] for n in range(96))
    with open(os.path.join(SAMPLES, "font_4p.bin"), "rb") as sample:
        font = sample.read()
    return {"random": r.randbytes(2048), "zero": bytes(4096), "repeated": repeated, "font": font * 3,
            "tiles": tile_bytes(96)}


SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")


class CompressedWriting(ImageCase):
    """import --compression: streams the suite's decoder reads back to the tiles, as small
    as the suite's optimal parse (LZ, run-length) and optimal code (Huffman) make them."""

    def compressed(self, data, kind, *options):
        self.write("raw.bin", data)
        self.succeeds("export", "gba", "raw.bin", "raw.png")
        self.succeeds("import", "--compression", kind, *options, "raw.png", "gba", "out.bin")
        stream = self.read("out.bin")
        self.assertEqual(compression_model.decode(stream), (data, len(stream)))
        return stream

    def test_every_format_round_trips_at_the_smallest_size(self):
        for name, data in writing_inputs().items():
            for kind in KINDS:
                with self.subTest(data=name, kind=kind):
                    stream = self.compressed(data, kind)
                    if kind in ("lz77", "lz11"):
                        smallest = compression_model.optimal_lz_size(data, kind)
                    elif kind == "rle":
                        smallest = compression_model.optimal_rle_size(data)
                    else:
                        smallest = compression_model.huffman_size(data, kind)
                    self.assertEqual(len(stream), smallest)

    def test_vram_safe_streams_copy_nothing_from_one_byte_back(self):
        for name, data in writing_inputs().items():
            for kind in ("lz77", "lz11"):
                with self.subTest(data=name, kind=kind):
                    stream = self.compressed(data, kind, "--vram-safe")
                    self.assertNotIn(1, [distance for _, distance in compression_model.copies(stream)])
                    self.assertEqual(len(stream), compression_model.optimal_lz_size(data, kind, vram_safe=True))
        # all-zero tiles are one run: the plain stream takes distance 1, the safe one cannot
        plain = compression_model.copies(self.compressed(bytes(4096), "lz77"))
        self.assertIn(1, [distance for _, distance in plain])

    def test_larger_inputs_are_never_larger_than_a_greedy_parse(self):
        # 256 byte values: a Huffman tree too wide for a table laid out level by level
        r = random.Random(7)
        data = tile_bytes(1024, seed=8) + r.randbytes(4096) + writing_inputs()["font"] * 16
        for kind in KINDS:
            with self.subTest(kind=kind):
                stream = self.compressed(data, kind)
                if kind.startswith("huff"):
                    self.assertEqual(len(stream), compression_model.huffman_size(data, kind))
                else:
                    self.assertLessEqual(len(stream), len(compression_model.encode(kind, data)))


class CompressedPatch(ImageCase):
    """patch --compression: the picture's tiles compressed into the old stream's space (its
    header to the last byte its decoder takes), the rest of that space zero, every other
    byte of the ROM as it was."""

    def rom_with(self, stream, after=b""):
        before = random.Random(2).randbytes(0x40)
        after = after or random.Random(3).randbytes(100)  # the next data right after the stream
        self.write("rom.gba", before + stream + after)
        return before, after

    def picture_of(self, data, name="new.png"):
        self.write("tiles.bin", data)
        self.succeeds("export", "gba", "tiles.bin", name)

    def test_the_new_stream_goes_in_the_old_ones_space(self):
        data = tile_bytes(40)
        for kind in KINDS:
            with self.subTest(kind=kind):
                old = compression_model.encode(kind, data)
                before, after = self.rom_with(old)
                self.picture_of(data)
                out = self.succeeds("patch", "--compression", kind, "--skip", "0x40", "new.png", "gba", "rom.gba")
                rom = self.read("rom.gba")
                self.assertEqual(len(rom), len(before) + len(old) + len(after))
                self.assertEqual((rom[:0x40], rom[0x40 + len(old):]), (before, after))
                made, took = compression_model.decode(rom[0x40:])
                self.assertEqual(made, data)
                self.assertLessEqual(took, len(old))
                self.assertEqual(rom[0x40 + took:0x40 + len(old)], bytes(len(old) - took))
                self.assertEqual(out.decode().strip(),
                                 f"rom.gba: the {kind} stream at 0x40 takes {took} of its {len(old)} bytes")

    def test_a_picture_exported_from_a_stream_goes_back_where_it_records(self):
        # an edit that blanks the first row of tiles makes a smaller stream; the picture as it
        # was exported then goes back into the space the picture records, larger than the
        # stream the first patch left
        data = tile_bytes(40, seed=5)
        old = compression_model.encode("lz77", data)
        before, after = self.rom_with(old)
        self.succeeds("export", "--compression", "lz77", "--skip", "0x40", "gba", "rom.gba", "block.png")
        picture = png_model.read(self.read("block.png"))
        rows = [[0] * len(row) if y < 8 else row for y, row in enumerate(picture["rows"])]
        self.write("edited.png", png_model.write(rows, depth=picture["depth"], palette=picture["palette"],
                                                 texts=list(picture["texts"].items())))
        self.succeeds("import", "edited.png", "gba", "edited.bin")
        sizes = []
        for name, tiles in (("edited.png", self.read("edited.bin")), ("block.png", data)):
            with self.subTest(picture=name):
                out = self.succeeds("patch", name, "gba", "rom.gba").decode().replace("\r\n", "\n")
                rom = self.read("rom.gba")
                made, took = compression_model.decode(rom[0x40:])
                self.assertEqual(made, tiles)
                self.assertEqual((rom[:0x40], rom[0x40 + took:]), (before, bytes(len(old) - took) + after))
                self.assertEqual(out, f"rom.gba: the lz77 stream at 0x40 takes {took} of its {len(old)} bytes\n")
                sizes.append(took)
        self.assertLess(sizes[0], sizes[1])

    def test_a_stream_that_does_not_fit_or_changes_the_tile_count_is_refused(self):
        old = compression_model.encode("lz77", bytes(1024))
        self.rom_with(old)
        rom = self.read("rom.gba")
        noise = random.Random(4).randbytes(1024)
        self.picture_of(noise)
        new = compression_model.optimal_lz_size(noise, "lz77")
        self.fails(["patch", "--compression", "lz77", "--skip", "0x40", "new.png", "gba", "rom.gba"], 1,
                   f"rom.gba: the new lz77 stream takes {new} bytes, more than the {len(old)} the old one at 0x40 "
                   "takes; nothing was changed")
        self.picture_of(bytes(1056))
        self.fails(["patch", "--compression", "lz77", "--skip", "0x40", "new.png", "gba", "rom.gba"], 1,
                   "rom.gba: the picture has 33 tiles and the lz77 stream at 0x40 holds 32: a patch keeps the "
                   "block's size; nothing was changed")
        self.fails(["patch", "--compression", "lz77", "--skip", "0x41", "new.png", "gba", "rom.gba"], 1,
                   "rom.gba: no lz77 stream at 0x41")
        self.assertEqual(self.read("rom.gba"), rom)

    def test_an_old_vram_safe_stream_gets_a_vram_safe_one(self):
        self.picture_of(bytes(4096))
        self.succeeds("import", "--compression", "lz11", "--vram-safe", "new.png", "gba", "safe.bin")
        safe = self.read("safe.bin")
        distances = lambda stream: {distance for _, distance in compression_model.copies(stream)}
        for options, kept_safe in (([], True), (["--no-vram-safe"], False)):
            with self.subTest(options=options):
                self.rom_with(safe)
                out = self.succeeds("patch", "--compression", "lz11", *options, "--skip", "0x40", "new.png", "gba",
                                    "rom.gba")
                stream = self.read("rom.gba")[0x40:]
                self.assertEqual(compression_model.decode(stream)[0], bytes(4096))
                self.assertEqual(1 in distances(stream), not kept_safe)
                self.assertEqual("VRAM-safe as the old one was" in out.decode(), kept_safe)
        # an old stream that copies from 1 byte back gets the smaller one
        self.rom_with(compression_model.encode("lz11", bytes(4096)))
        self.succeeds("patch", "--compression", "lz11", "--skip", "0x40", "new.png", "gba", "rom.gba")
        self.assertIn(1, distances(self.read("rom.gba")[0x40:]))


class CompressedScreens(ImageCase):
    """join and show --map with their tiles, map and palette each compressed: the same
    picture and the same drawing as from the raw files."""

    def setUp(self):
        super().setUp()
        r = random.Random(5)
        self.tiles = tile_bytes(40)
        self.map = b"".join(r.randrange(40).to_bytes(2, "little") for _ in range(64))
        self.palette = b"".join(r.randrange(0x8000).to_bytes(2, "little") for _ in range(16))
        self.write("tiles.bin", self.tiles)
        self.write("map.bin", self.map)
        self.write("pal.bin", self.palette)

    def test_each_file_compressed_draws_the_raw_screen(self):
        raw = ["--width", "8", "--palette", "bgr555:pal.bin", "gba", "tiles.bin", "map.bin"]
        self.succeeds("join", *raw, "raw.png")
        shown = self.succeeds("show", "--map", "map.bin", *raw[:4], "gba", "tiles.bin")
        expected = png_model.read(self.read("raw.png"))
        for n, kind in enumerate(KINDS):
            tiles_kind, map_kind, palette_kind = kind, KINDS[(n + 1) % 5], KINDS[(n + 2) % 5]
            with self.subTest(tiles=tiles_kind, map=map_kind, palette=palette_kind):
                self.write("t.lz", b"\0" * 8 + compression_model.encode(tiles_kind, self.tiles))
                self.write("m.lz", b"\0" * 4 + compression_model.encode(map_kind, self.map))
                self.write("p.lz", compression_model.encode(palette_kind, self.palette))
                options = ["--width", "8", "--palette", "bgr555:p.lz", "--skip", "8", "--compression", tiles_kind,
                           "--map-skip", "4", "--map-compression", map_kind, "--palette-compression", palette_kind]
                self.succeeds("join", *options, "gba", "t.lz", "m.lz", "out.png")
                made = png_model.read(self.read("out.png"))
                self.assertEqual((made["rows"], made["palette"]), (expected["rows"], expected["palette"]))
                self.assertEqual(self.succeeds("show", "--map", "m.lz", *options, "gba", "t.lz"), shown)

    def test_a_damaged_map_or_palette_stream_is_refused_naming_its_file_and_offset(self):
        self.write("m.lz", b"\0" * 4 + compression_model.encode("lz77", self.map)[:-2])
        self.write("p.lz", b"\x10" + compression_model.encode("rle", self.palette)[1:])
        cases = [
            (["--map-skip", "4", "--map-compression", "lz77", "gba", "tiles.bin", "m.lz"],
             "tilvex-image: m.lz: the lz77 stream at 0x4 is damaged: the stream ends before its stated size"),
            (["--palette", "bgr555:p.lz", "--palette-compression", "rle", "gba", "tiles.bin", "map.bin"],
             "tilvex-image: p.lz: no rle stream at 0x0: its header's type byte is not the format's"),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                out, err, code = self.run_image("join", *arguments, "out.png")
                self.assertEqual((code, out), (1, b""), err)
                self.assertTrue(err.decode().startswith(message), err)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_palette_compression_needs_a_palette_file(self):
        out, err, code = self.run_image("join", "--palette", "000000,ffffff", "--palette-compression", "lz77", "gba",
                                        "tiles.bin", "map.bin", "out.png")
        self.assertEqual((code, out, err.decode().replace("\r\n", "\n")),
                         (2, b"", "tilvex-image: --palette-compression: needs --palette to name a palette file\n"
                          + HELP_HINT))


    def test_split_writes_each_output_as_the_stream_asked_for(self):
        self.succeeds("join", "--width", "8", "--palette", "bgr555:pal.bin", "gba", "tiles.bin", "map.bin", "s.png")
        raw = ["--palette-out", "p.bin", "s.png", "gba", "t.bin", "m.bin"]
        self.succeeds("split", *raw)
        plain = {name: self.read(name) for name in ("t.bin", "m.bin", "p.bin")}
        for n, kind in enumerate(KINDS):
            kinds = {"t.bin": kind, "m.bin": KINDS[(n + 1) % 5], "p.bin": KINDS[(n + 2) % 5]}
            with self.subTest(**kinds):
                self.succeeds("split", "--compression", kinds["t.bin"], "--map-compression", kinds["m.bin"],
                              "--palette-compression", kinds["p.bin"], *raw)
                for name, made in plain.items():
                    stream = self.read(name)
                    self.assertEqual(stream[0], compression_model.TYPES[kinds[name]])
                    self.assertEqual(compression_model.decode(stream), (made, len(stream)))
        self.succeeds("split", "--compression", "lz77", "--vram-safe", *raw)
        self.assertNotIn(1, [distance for _, distance in compression_model.copies(self.read("t.bin"))])
        out, err, code = self.run_image("split", "--palette-compression", "lz77", "s.png", "gba", "t.bin", "m.bin")
        self.assertEqual((code, out), (2, b""))
        self.assertTrue(err.decode().startswith(
            "tilvex-image: --palette-compression: compresses split's --palette-out, and none is given"), err)


def find_lines(out):
    return out.decode().replace("\r\n", "\n").splitlines()


class Find(ImageCase):
    def test_every_block_among_random_bytes_is_found_with_its_sizes(self):
        r = random.Random(7)
        rom = bytearray(r.randbytes(1 << 20))
        expected = []
        at = 0x1000
        for n, kind in enumerate(KINDS * 2):
            data = tile_bytes(8 + 7 * n, seed=n)
            stream = compression_model.encode(kind, data)
            rom[at:at + len(stream)] = stream
            expected.append((at, kind, len(stream), len(data)))
            at = (at + len(stream) + r.randrange(64, 4096)) // 4 * 4
        self.write("rom.bin", bytes(rom))
        lines = find_lines(self.succeeds("find", "rom.bin"))
        for offset, kind, packed, size in expected:
            self.assertIn(f"0x{offset:08x} {kind} {packed} {size}", lines)
        with_tiles = find_lines(self.succeeds("find", "gba", "rom.bin"))
        for offset, kind, packed, size in expected:
            self.assertIn(f"0x{offset:08x} {kind} {packed} {size} {size // 32}", with_tiles)
        only = find_lines(self.succeeds("find", "--compression", "lz11,huff4", "rom.bin"))
        self.assertEqual({line.split()[1] for line in only}, {"lz11", "huff4"})
        for offset, kind, packed, size in expected:
            if kind in ("lz11", "huff4"):
                self.assertIn(f"0x{offset:08x} {kind} {packed} {size}", only)
        sizes = find_lines(self.succeeds("find", "--min-size", "1000", "--max-size", "0x800", "rom.bin"))
        for offset, kind, packed, size in expected:
            self.assertEqual(f"0x{offset:08x} {kind} {packed} {size}" in sizes, 1000 <= size <= 0x800, size)

    def test_only_offsets_that_are_multiples_of_4_are_tried(self):
        stream = compression_model.encode("lz77", tile_bytes(4))
        for offset, found in ((0x20, True), (0x22, False)):
            with self.subTest(offset=offset):
                self.write("rom.bin", bytes([0xff]) * offset + stream + bytes([0xff]) * 16)
                out, err, code = self.run_image("find", "--compression", "lz77", "rom.bin")
                if found:
                    self.assertEqual((code, find_lines(out)), (0, [f"0x{offset:08x} lz77 {len(stream)} 128"]))
                else:
                    self.assertEqual((code, out, err.replace(b"\r\n", b"\n")),
                                     (1, b"", b"tilvex-image: rom.bin: no compressed stream found\n"))

    def test_overlapping_blocks_are_both_listed(self):
        """An lz77 block held in the verbatim run of a run-length block, at an aligned offset:
        a find inside another never hides it, nor the other."""
        inner = compression_model.encode("lz77", tile_bytes(2))
        run = (b"xyz" + inner).ljust(128, b"\xee")
        outer = compression_model.header("rle", 128 + 66) + b"\x7f" + run + b"\xbf\x00"
        self.assertEqual(compression_model.decode(outer)[0], run + bytes(66))
        self.write("rom.bin", outer + bytes(8))
        self.assertEqual(find_lines(self.succeeds("find", "rom.bin")),
                         [f"0x00000000 rle {len(outer)} 194", f"0x00000008 lz77 {len(inner)} 64"])

    def test_random_bytes_give_fewer_than_one_false_find_a_mebibyte(self):
        mebibytes = 32
        self.write("random.bin", random.Random(35).randbytes(mebibytes << 20))
        out, err, code = self.run_image("find", "random.bin")
        self.assertIn(code, (0, 1), err)
        finds = find_lines(out)
        for line in finds:
            self.assertRegex(line, r"^0x[0-9a-f]{8} (lz77|lz11|rle|huff4|huff8) \d+ \d+$")
        self.assertLess(len(finds), mebibytes, finds)


if __name__ == "__main__":
    import unittest
    unittest.main()
