"""tilvex-image given pictures made to take a machine's memory or time: each is refused in
the tool's own words, or read, with the peak memory of the run under 64 MiB and the
existing tile file kept when it is refused. The time of each run is printed beside its
figure of memory (it is no test result: a slow machine is no fault of the tool's); what
keeps it in proportion is shown by where each picture is refused."""
import os
import random
import resource
import signal
import subprocess
import sys
import time
import unittest
import zlib

import folder_case
import png_model
import programs

MEMORY_LIMIT_KIB = 64 * 1024
# Peak memory is a figure of the program itself: not under an emulator, valgrind or
# sanitizers, which add their own. A Windows build is measured under Wine, whose own memory
# (some 16 MiB) the figure then holds too, against the same limit.
UNDER_WINE = programs.WINDOWS and [os.path.basename(part) for part in programs.LAUNCHER] == ["wine"]
MEASURED = ((programs.NATIVE and not programs.LAUNCHER) or UNDER_WINE) and not programs.SANITIZED and \
    os.path.exists("/usr/bin/time")

TEXT_LIMIT = 2 << 20  # the most one text may inflate to, and the longest chunk other than pixels
TEXTS = 16  # the most text chunks
MAX_HEIGHT = 1_000_000


def grey_picture(width, height):
    return png_model.write([[0] * width for _ in range(height)], depth=8, colour=0)


def with_bad_pixel_crc():
    picture = bytearray(grey_picture(8, 8))
    picture[-16] ^= 0xFF  # the last byte of the IDAT chunk's CRC
    return bytes(picture)


@unittest.skipUnless(os.path.exists(programs.TILVEX_IMAGE), "tilvex-image is not built here")
class HostileCase(folder_case.FolderCase):
    def setUp(self):
        super().setUp()
        self.write("keep.bin", b"keep me")

    def run_measured(self, *arguments):
        """Runs tilvex-image; its status, standard error and peak memory in KiB (None where
        it is not measured here)."""
        command = programs.command(programs.TILVEX_IMAGE, arguments)
        figures = self.path("time.txt")
        if MEASURED:
            command = ["/usr/bin/time", "-f", "%M", "-o", figures] + command
        begin = time.monotonic()
        completed = subprocess.run(command, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
        seconds = time.monotonic() - begin
        peak = None
        if MEASURED:
            with open(figures) as f:
                peak = int(f.read().split()[-1])
        memory = f"{peak} KiB" if peak is not None else "memory not measured"
        print(f"\n    {' '.join(arguments)}: {memory}, {seconds:.2f} s", file=sys.stderr, end="")
        return completed.returncode, completed.stderr.decode(), peak

    def assert_refused(self, picture, reason, *options):
        self.write("in.png", picture)
        status, err, peak = self.run_measured("import", *options, "in.png", "8l", "keep.bin")
        self.assertEqual(status, 1, err)
        self.assertIn("tilvex-image: in.png: the picture" + reason, err)
        self.assertEqual(self.read("keep.bin"), b"keep me")
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.png", "keep.bin"] + (["time.txt"] if MEASURED else []))
        return peak

    def assert_within_memory(self, peak):
        if peak is not None:
            self.assertLess(peak, MEMORY_LIMIT_KIB)


class PicturesThatWouldTakeTheMachine(HostileCase):
    def test_refused_before_they_cost_memory(self):
        inflated_too_far = "'s zTXt chunk holds a text that inflates to more than 2097152 bytes; at most 2097152"
        rows = [
            ("200 zTXt chunks of 8 MB", png_model.with_inflating_texts(200, 7_900_000), inflated_too_far),
            ("990 zTXt chunks of 8 MB", png_model.with_inflating_texts(990, 7_900_000), inflated_too_far),
            ("200 zTXt chunks of 2 MiB", png_model.with_inflating_texts(200, TEXT_LIMIT - 100),
             f" has more than {TEXTS} text chunks; at most {TEXTS}"),
            ("a chunk declaring 2^31 - 1 bytes", png_model.with_declared_chunk(),
             "'s zTXt chunk is 2147483647 bytes long; at most 2097152"),
            ("a header of 8192 x 2^24", png_model.with_header(8192, 1 << 24),
             " is 16777216 pixels high; at most 1000000"),
            ("a text inflating one byte too far", png_model.with_inflating_texts(1, TEXT_LIMIT + 1), inflated_too_far),
            ("an iTXt inflating one byte too far", png_model.with_inflating_texts(1, TEXT_LIMIT + 1, b"iTXt"),
             "'s iTXt chunk holds a text that inflates to more than 2097152 bytes"),
        ]
        if programs.NATIVE:
            rows.append(("a pixel stream of 256 MiB for 72 bytes", png_model.with_overlong_pixels(256 << 20),
                         " is damaged: its pixel data goes on after the last row"))
        for name, picture, reason in rows:
            with self.subTest(name):
                self.assert_within_memory(self.assert_refused(picture, reason))

    def test_the_most_a_picture_may_hold_is_read_within_the_memory(self):
        rows = [
            # The limit counts the text alone, not the key and header before it.
            (f"{TEXTS} zTXt chunks of 2 MiB", png_model.with_inflating_texts(TEXTS, TEXT_LIMIT)),
            ("an iTXt of 2 MiB", png_model.with_inflating_texts(1, TEXT_LIMIT, b"iTXt")),
            ("a chunk passed over, of 2 MiB", png_model.with_chunks((b"iCCP", bytes(TEXT_LIMIT)))),
            ("a pixel stream with a little after the last row", png_model.with_overlong_pixels(72 + 50_000)),
            # No part of the picture, but a file that a reader holding the whole file would
            # hold in memory.
            ("64 MiB after the end chunk", png_model.with_chunks() + bytes(64 << 20)),
        ]
        for name, picture in rows:
            with self.subTest(name):
                self.write("in.png", picture)
                status, err, peak = self.run_measured("import", "--count", "1", "--palette", "grey", "in.png", "8l",
                                                      "out.bin")
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.read("out.bin"), bytes(64))
                self.assert_within_memory(peak)

    def test_a_picture_as_large_as_the_limit_is_written_within_the_memory(self):
        # Tiles that do not compress make a picture file of 64 MiB, which a writer keeping
        # the picture until its end would hold whole.
        tiles = random.Random(7).randbytes(64 << 20)
        self.write("tiles.bin", tiles)
        status, err, peak = self.run_measured("export", "8l", "tiles.bin", "big.png")
        self.assertEqual(status, 0, err)
        self.assertRegex(err, r"^tilvex-image: big\.png: warning: the picture is 524288 pixels tall, .*"
                              r"--columns 512 makes it fit\r?\n$")
        self.assert_within_memory(peak)
        status, err, peak = self.run_measured("import", "big.png", "8l", "back.bin")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("back.bin"), tiles)
        if not UNDER_WINE:  # Wine's imaging component keeps the whole decoded picture, 64 MiB here
            self.assert_within_memory(peak)


# An indexed 8l picture of two tiles, the first of value 1, the second of 2, with a palette
# of the first greys, a transparency chunk and text chunks before and after its pixels.
PALETTE = [(v, v, v) for v in range(4)]
RECORD = ",".join("%02x%02x%02x" % colour for colour in PALETTE)
TWO_TILES = bytes([1] * 64 + [2] * 64)


def two_tiles(texts=(("Tiles", "2"),), after=(("Palette", RECORD),)):
    rows = [[1] * 8 + [2] * 8 for _ in range(8)]
    return png_model.write(rows, depth=8, palette=PALETTE, transparency=[255] * 4, texts=texts, after=after)


def chunk_at(picture, kind, nth=0):
    """The start and end of the nth chunk of a kind."""
    return [(start, end) for found, start, end in png_model.spans(picture) if found == kind][nth]


def with_bad_crc(picture, kind, nth=0):
    _, end = chunk_at(picture, kind, nth)
    return picture[:end - 1] + bytes([picture[end - 1] ^ 0xFF]) + picture[end:]


def with_private_chunk(picture):
    """A chunk of the picture's own (prVt) between the trailing texts and the end chunk."""
    return picture[:-12] + png_model._chunk(b"prVt", b"an editor's own data") + picture[-12:]


def interlaced_picture(colour, depth, width=16, height=16):
    """A picture of two colours in a checkerboard of one-pixel squares, every pass of its
    Adam7 layout holding some of both, of the colour type and depth given."""
    top = (1 << depth) - 1
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    palette = [(0, 0, 0), (255, 255, 255)] if colour == 3 else None
    light = 1 if colour == 3 else top

    def pixel(x, y):
        value = light if (x + y) % 2 else 0
        return {0: value, 3: value, 4: (value, top), 2: (value,) * 3, 6: (value,) * 3 + (top,)}[colour]
    rows = [[pixel(x, y) for x in range(width)] for y in range(height)]
    return png_model.write(rows, depth=depth, colour=colour, palette=palette, channels=channels, interlaced=True)


class InterlacedPictures(HostileCase):
    """Every command that reads a picture refuses an interlaced one by its header, in the
    same words, before it reads a row or touches a file."""

    FORMS = [("grey", 0, depth) for depth in (1, 2, 4, 8, 16)] + \
        [("indexed", 3, depth) for depth in (1, 2, 4, 8)] + \
        [(name, colour, depth) for name, colour in (("grey and alpha", 4), ("rgb", 2), ("rgba", 6))
         for depth in (8, 16)]

    def assert_every_reader_refuses(self, picture):
        self.write("in.png", picture)
        runs = [("import", "in.png", "8l", "keep.bin"),
                ("patch", "--count", "1", "in.png", "8l", "keep.bin"),
                ("split", "in.png", "8l", "tiles.bin", "map.bin")]
        for arguments in runs:
            with self.subTest(arguments[0]):
                status, err, peak = self.run_measured(*arguments)
                self.assertEqual((status, err.replace("\r\n", "\n")),
                                 (1, "tilvex-image: in.png: the picture is interlaced: save it without interlacing\n"))
                self.assertEqual(self.read("keep.bin"), b"keep me")
                self.assertEqual(sorted(os.listdir(self.folder)),
                                 ["in.png", "keep.bin"] + (["time.txt"] if MEASURED else []))
                self.assert_within_memory(peak)

    def test_every_colour_type_and_depth(self):
        for name, colour, depth in self.FORMS:
            with self.subTest(f"{name}, {depth} bits"):
                self.assert_every_reader_refuses(interlaced_picture(colour, depth))

    def test_rows_longer_than_a_row_of_the_band(self):
        # 8192 pixels of 16-bit red, green, blue and alpha: 65,536 bytes a row as stored,
        # twice what a row of read pixels takes.
        self.assert_every_reader_refuses(interlaced_picture(6, 16, width=8192, height=8))


class DamageUpToTheEndChunk(HostileCase):
    def imports(self, picture, *options):
        self.write("in.png", picture)
        status, err, _ = self.run_measured("import", *options, "in.png", "8l", "out.bin")
        self.assertEqual(status, 0, err)
        tiles = self.read("out.bin")
        os.remove(self.path("out.bin"))
        return tiles, err

    def test_every_chunk_is_held_against_its_check_sum(self):
        picture = with_private_chunk(two_tiles())
        self.assertEqual(self.imports(picture), (TWO_TILES, ""))
        for kind, nth in ((b"IHDR", 0), (b"PLTE", 0), (b"tRNS", 0), (b"tEXt", 0), (b"IDAT", 0), (b"tEXt", 1),
                          (b"prVt", 0), (b"IEND", 0)):
            with self.subTest(kind=kind, nth=nth):
                self.assert_refused(with_bad_crc(picture, kind, nth),
                                    f" is damaged: its {kind.decode()} chunk fails its check sum (CRC)")

    def test_a_file_cut_anywhere_before_its_end_chunk(self):
        picture = two_tiles(texts=(), after=(("Palette", RECORD), ("Tiles", "2")))
        pixels_end = chunk_at(picture, b"IDAT")[1]
        tiles_start, tiles_end = chunk_at(picture, b"tEXt", 1)
        rows = [
            ("without its end chunk", picture[:-12], "after its tEXt chunk"),
            ("inside the trailing Tiles text", picture[:(tiles_start + tiles_end) // 2], "inside its tEXt chunk"),
            ("between chunks, after the pixels", picture[:pixels_end], "after its IDAT chunk"),
            ("inside the length of the end chunk", picture[:-10], "after its tEXt chunk"),
            ("inside the end chunk's check sum", picture[:-2], "inside its IEND chunk"),
        ]
        for name, cut, where in rows:
            with self.subTest(name):
                self.assert_refused(cut, " is damaged: the file ends " + where)

    def test_what_follows_the_end_chunk_is_not_read(self):
        # A Tiles text of one tile, a chunk that fails its check sum and the start of another.
        failing = png_model._chunk(b"prVt", b"x")[:-1] + b"?"
        tiles, err = self.imports(two_tiles(texts=(), after=()) + png_model.text_chunk("Tiles", "1") + failing + b"\0\0")
        self.assertEqual(tiles, TWO_TILES)
        self.assertIn("warning: the picture has no Tiles text", err)

    def test_texts_of_one_key(self):
        reversed_record = ",".join(reversed(RECORD.split(",")))
        rows = [
            ("two Tiles texts alike, plain and compressed", [("Tiles", "2")], [("Tiles", "2", "zTXt")], None),
            ("two Tiles texts that differ", [("Tiles", "1")], [("Tiles", "2")],
             " is damaged: it has two Tiles texts that differ"),
            ("two Palette texts that differ", [("Tiles", "1"), ("Palette", RECORD)], [("Palette", reversed_record)],
             " is damaged: it has two Palette texts that differ"),
            # The method byte of an iTXt counts only where its text is compressed.
            ("an uncompressed iTXt with a method byte", [("Tiles", "2", "iTXt-plain", 1)], [], None),
            ("a zTXt of an unknown method", [("Tiles", "1", "zTXt", 1)], [],
             " is damaged: its zTXt chunk is compressed by an unknown method (1)"),
            ("a zTXt of an unknown method after the pixels", [], [("Tiles", "1", "zTXt", 8)],
             " is damaged: its zTXt chunk is compressed by an unknown method (8)"),
            ("a compressed iTXt of an unknown method, of a key not read", [("Tiles", "1")],
             [("Comment", "words", "iTXt", 2)], " is damaged: its iTXt chunk is compressed by an unknown method (2)"),
        ]
        for name, texts, after, reason in rows:
            with self.subTest(name):
                picture = two_tiles(texts=texts, after=after)
                if reason is None:
                    self.assertEqual(self.imports(picture, "--palette", "grey"), (TWO_TILES, ""))
                else:
                    self.assert_refused(picture, reason)



class MapsThatWouldTakeTheMachine(HostileCase):
    """join and show --map read the tiles a map names and the map a row of cells at a time,
    whatever the files' sizes. The large files are sparse: they take no room on the disk."""
    def sparse(self, name, size):
        with open(self.path(name), "wb") as f:
            f.truncate(size)

    def test_only_what_the_map_names_is_read(self):
        self.sparse("tiles.bin", 512 << 20)
        self.sparse("huge.map", 300_000_000)
        self.write("one.map", bytes(2))
        # Tiles 0 and 65535 of 8 bpp: the most tiles a map can name, 4 MiB of them.
        self.write("far.map", (0).to_bytes(2, "little") + (65535).to_bytes(2, "little"))
        rows = [
            (["join", "4p", "tiles.bin", "huge.map", "out.png"], 1,
             "tilvex-image: out.png: too many map rows for one picture; take fewer entries with --count\n"),
            (["join", "4p", "tiles.bin", "one.map", "out.png"], 0, ""),
            (["show", "--map", "one.map", "4p", "tiles.bin"], 0, ""),
            (["join", "--width", "2", "8l", "tiles.bin", "far.map", "out.png"], 0, ""),
            (["show", "--map", "far.map", "--width", "2", "8l", "tiles.bin"], 0, ""),
        ]
        for arguments, status, err in rows:
            with self.subTest(arguments=arguments):
                got, text, peak = self.run_measured(*arguments)
                self.assertEqual((got, text.replace("\r\n", "\n")), (status, err))
                self.assert_within_memory(peak)

    @unittest.skipUnless(programs.NATIVE and not programs.LAUNCHER and not programs.SANITIZED,
                         "a limit on the program's own address space")
    def test_memory_that_cannot_be_had_is_a_message(self):
        self.sparse("tiles.bin", 65536 * 64)
        self.write("far.map", (0).to_bytes(2, "little") + (65535).to_bytes(2, "little"))
        outcomes = []
        # From the least address space in which the program starts at all to one in which
        # it succeeds, in steps of 128 KiB: each run succeeds or says why, never aborts.
        for step in range(16, 1024):
            limit = step << 17

            def limit_memory(limit=limit):
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

            done = subprocess.run(programs.command(programs.TILVEX_IMAGE,
                                                   ["join", "--width", "2", "8l", "tiles.bin", "far.map", "out.png"]),
                                  cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=limit_memory, timeout=120)
            if done.returncode == 127 and not outcomes:
                continue  # the loader could not map the program's libraries
            outcomes.append((limit, done.returncode, done.stderr.decode()))
            if done.returncode == 0:
                break
        self.assertTrue(outcomes and outcomes[-1][1] == 0, outcomes[-1:])
        unsaid = [(limit, status, err) for limit, status, err in outcomes[:-1]
                  if status != 1 or not err.startswith("tilvex-image: ") or err.count("\n") != 1 or err[-1] != "\n"]
        self.assertEqual(unsaid, [])
        self.assertIn("tilvex-image: tiles.bin: out of memory\n", [err for _, _, err in outcomes])
        self.assertEqual(sorted(os.listdir(self.folder)), ["far.map", "keep.bin", "out.png", "tiles.bin"])


class LimitsInTheToolsWords(HostileCase):
    def test_sizes_chunks_and_texts_at_their_limits(self):
        text = (b"tEXt", b"Comment\0words")
        rows = [
            ("8200 wide", png_model.with_header(8200, 8), " is 8200 pixels wide; at most 8192"),
            ("one row too many", png_model.with_header(8, MAX_HEIGHT + 8), " is 1000008 pixels high; at most 1000000"),
            ("a chunk passed over, one byte too long", png_model.with_chunks((b"iCCP", bytes(TEXT_LIMIT + 1))),
             "'s iCCP chunk is 2097153 bytes long; at most 2097152"),
            ("one text too many", png_model.with_chunks(*[text] * (TEXTS + 1)),
             f" has more than {TEXTS} text chunks; at most {TEXTS}: save it again without the editor's comments and "
             "metadata, or with no texts at all and the options its texts gave"),
        ]
        for name, picture, reason in rows:
            with self.subTest(name):
                self.assert_refused(picture, reason)
        self.write("texts.png", png_model.with_chunks(*[text] * TEXTS))
        status, err, _ = self.run_measured("import", "--count", "1", "--palette", "grey", "texts.png", "8l", "out.bin")
        self.assertEqual((status, err), (0, ""))

    def test_damage_is_named(self):
        good = grey_picture(8, 8)
        rows = [
            ("cut inside a chunk", good[:45], " is damaged: the file ends inside its IDAT chunk"),
            ("cut after the header", good[:33], " is damaged: the file ends after its IHDR chunk"),
            ("a wrong check sum", with_bad_pixel_crc(), " is damaged: its IDAT chunk fails its check sum (CRC)"),
            ("a damaged text", png_model.with_chunks((b"zTXt", b"Tiles\0\0not a stream")),
             " is damaged: its zTXt chunk's compressed text does not inflate"),
            ("a text with no key", png_model.with_chunks((b"tEXt", b"no key"), before_pixels=False),
             " is damaged: its tEXt chunk is invalid"),
        ]
        if programs.NATIVE:
            # The imaging component says only that it cannot decode these.
            rows += [
                ("an end chunk before the pixels", png_model.with_chunks((b"IEND", b"")),
                 " is damaged: its IEND chunk is out of place"),
                ("a bit depth of 3", png_model.with_header(8, 8, depth=3),
                 " is damaged: its header (IHDR) holds no valid picture"),
                ("half the rows", png_model.with_chunks()[:33] + png_model._chunk(b"IDAT", zlib.compress(bytes(36)))
                 + png_model._chunk(b"IEND", b""), " is damaged: its pixel data ends before the last row"),
                ("pixel data that does not inflate", png_model.with_chunks()[:33] +
                 png_model._chunk(b"IDAT", b"\x78\x9c" + b"\xff" * 20) + png_model._chunk(b"IEND", b""),
                 " is damaged: its pixel data is no valid compressed stream"),
            ]
        else:
            rows.append(("an end chunk before the pixels", png_model.with_chunks((b"IEND", b"")),
                         " is damaged: the imaging component cannot decode it"))
        for name, picture, reason in rows:
            with self.subTest(name):
                self.assert_refused(picture, reason)

    def test_export_and_import_share_one_height(self):
        with open(self.path("tiles.bin"), "wb") as f:
            f.truncate(16 * (MAX_HEIGHT // 8 + 1))  # 2 bpp tiles of zeros, one a row
        self.write("old.png", b"old picture")
        status, err, _ = self.run_measured("export", "--columns", "1", "2p", "tiles.bin", "old.png")
        self.assertEqual(status, 1)
        self.assertIn("tilvex-image: old.png: the picture is 1000008 pixels high; at most 1000000 (take fewer tiles "
                      "with --count, or more columns with --columns)", err)
        self.assertEqual(self.read("old.png"), b"old picture")
        status, err, _ = self.run_measured("export", "-c", "1", "-n", str(MAX_HEIGHT // 8), "2p", "tiles.bin", "tall.png")
        self.assertEqual(status, 0, err)
        self.assertRegex(err, r"^tilvex-image: tall\.png: warning: the picture is 1000000 pixels tall, .*"
                              r"--columns 62 makes it fit\r?\n$")
        status, err, _ = self.run_measured("import", "tall.png", "2p", "back.bin")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("back.bin"), bytes(16 * (MAX_HEIGHT // 8)))

    @unittest.skipUnless(programs.NATIVE, "a limit on the size of files that the program writes")
    def test_a_write_failure_is_named(self):
        self.write("tiles.bin", random.Random(3).randbytes(64 * 1024))  # a picture of 64 KiB that does not compress
        self.write("old.png", b"old picture")

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails instead of ending the program
            resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))

        completed = subprocess.run(programs.command(programs.TILVEX_IMAGE, ["export", "8l", "tiles.bin", "old.png"]),
                                   cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=limit_file_size, timeout=120)
        self.assertEqual(completed.returncode, 1)
        self.assertIn("tilvex-image: old.png: cannot write: File too large", completed.stderr.decode())
        self.assertEqual(self.read("old.png"), b"old picture")
        self.assertEqual(sorted(os.listdir(self.folder)), ["keep.bin", "old.png", "tiles.bin"])


if __name__ == "__main__":
    unittest.main()
