"""tilvex-image on tiles inside a larger file: --skip for show and export, patch putting
edited tiles back in place, the same-file refusals, and the options each command takes."""
import os
import random
import shutil
import signal
import stat
import subprocess
import unittest

import png_model
import programs
import tile_model
from test_tilvex_image import ImageCase, cells_of, tiles_of, picture_of


class Rom(ImageCase):
    def setUp(self):
        super().setUp()
        self.rom = bytes(random.Random(64).randrange(256) for _ in range(1000))
        self.write("rom.bin", self.rom)


class Skip(Rom):
    def test_show_and_export_start_at_the_byte_given(self):
        for skip in ("17", "0x11", "0X3A", "100", "0"):
            start = int(skip, 0)
            self.write("slice.bin", self.rom[start:])
            with self.subTest(skip=skip):
                shown, err, code = self.run_image("show", "--skip", skip, "-c", "3", "4p", "rom.bin")
                self.assertEqual(code, 0, err)
                self.assertEqual(shown, self.run_image("show", "-c", "3", "4p", "slice.bin")[0])
                out, err, code = self.run_image("export", "-s", skip, "--first", "2", "-n", "5", "2l", "rom.bin",
                                                "out.png")
                self.assertEqual((code, out), (0, b""), err)
                picture = png_model.read(self.read("out.png"))
                self.assertEqual(picture["rows"], picture_of(tiles_of(self.rom[start:], "2l")[2:7], 16))

    def test_past_the_end_there_are_no_tiles(self):
        for command in (["show"], ["export"]):
            with self.subTest(command=command[0]):
                files = ["rom.bin", "out.png"] if command == ["export"] else ["rom.bin"]
                self.fails(command + ["--skip", "1000", "2p"] + files, 1, "rom.bin: no tiles")
                self.fails(command + ["--skip", "0xffffffffffffffff", "2p"] + files, 1, "rom.bin: no tiles")
        self.assertNotIn("out.png", self.listing())


class Patch(Rom):
    def edit(self, skip, count, changes):
        """Exports `count` 4p tiles at byte `skip`, sets pixels (x, y) to values in the
        picture, and gives the bytes those tiles are then."""
        self.succeeds("export", "-s", str(skip), "-n", str(count), "-c", "4", "4p", "rom.bin", "part.png")
        picture = png_model.read(self.read("part.png"))
        rows = [row[:] for row in picture["rows"]]
        for x, y, value in changes:
            rows[y][x] = value
        self.write("part.png", png_model.write(rows, depth=4, palette=picture["palette"],
                                               texts=list(picture["texts"].items())))
        return b"".join(tile_model.encode(4, False, tile) for tile in cells_of(rows)[:count])

    def test_writes_the_tiles_in_place_and_keeps_every_other_byte(self):
        os.chmod(self.path("rom.bin"), 0o640)
        tiles = self.edit(0x65, 6, [(1, 2, 7), (30, 5, 0)])
        self.succeeds("patch", "--skip", "0x65", "part.png", "4p", "rom.bin")
        self.assertNotEqual(tiles, self.rom[0x65:0x65 + 6 * 32])
        self.assertEqual(self.read("rom.bin"), self.rom[:0x65] + tiles + self.rom[0x65 + 6 * 32:])
        if programs.NATIVE:
            self.assertEqual(stat.S_IMODE(os.stat(self.path("rom.bin")).st_mode), 0o640)
        self.assertEqual(self.listing(), ["part.png", "rom.bin"])

    def test_up_to_the_last_byte(self):
        tiles = self.edit(1000 - 64, 2, [(9, 1, 3)])
        self.succeeds("patch", "-s", "936", "part.png", "4p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), self.rom[:936] + tiles)

    def test_refusals_change_and_create_nothing(self):
        self.edit(0, 6, [])
        cases = [
            (["-s", "809"], "rom.bin", "bytes 809 to 1000 (0x329 to 0x3e8), past the end of the file, which is 1000 "
                                       "bytes: --count 5 writes the tiles that fit"),
            (["-s", "990"], "rom.bin", "not one tile fits after --skip: check --skip and MODE"),
            (["-s", "5000"], "rom.bin", "--skip 5000 (0x1388) is at or past the end of the file, which is 1000 bytes"),
            (["-s", "18446744073709551615"], "rom.bin",
             "--skip 18446744073709551615 (0xffffffffffffffff) is at or past the end of the file, which is 1000 bytes"),
            ([], "missing.bin", "missing.bin: cannot open the tile file to patch"),
        ] + ([(["-s", "0"], ".", "not a regular file")] if programs.NATIVE else [])
        for options, target, reason in cases:
            with self.subTest(options=options, target=target):
                self.fails(["patch", *options, "part.png", "4p", target], 1, "tilvex-image: ", reason)
                self.assertEqual(self.read("rom.bin"), self.rom)
                self.assertEqual(self.listing(), ["part.png", "rom.bin"])

    def test_the_remedy_of_a_patch_past_the_end_works(self):
        tiles = self.edit(0, 6, [(2, 2, 9)])
        self.fails(["patch", "-s", "809", "part.png", "4p", "rom.bin"], 1, "--count 5 writes the tiles that fit")
        self.succeeds("patch", "-s", "809", "--count", "5", "part.png", "4p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), self.rom[:809] + tiles[:160] + self.rom[969:])

    def test_a_count_past_the_tiles_text_is_refused(self):
        tiles = self.edit(0, 10, [])  # 10 tiles in three rows of four: two cells past them
        cases = [
            (["--count", "12"], "--count 12 runs past the 10 tiles of its Tiles text, and the cells after them are "
                                "no tiles of the export: --count 10 takes them all"),
            (["--first", "2", "--count", "9"], "--count 9 from --first on runs past the 10 tiles of its Tiles text"
                                               ", and the cells after them are no tiles of the export: --count 8 "
                                               "takes the rest"),
            (["--first", "10", "--count", "1"], "--first 10 starts at or past the 10 tiles of its Tiles text"),
        ]
        for options, reason in cases:
            with self.subTest(options=options):
                self.fails(["patch", *options, "part.png", "4p", "rom.bin"], 1, "part.png: " + reason,
                           "nothing was changed")
                self.assertEqual(self.read("rom.bin"), self.rom)
        self.succeeds("patch", "--first", "2", "--count", "8", "part.png", "4p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), self.rom[:32 * 2] + tiles[64:] + self.rom[320:])

    def test_a_mode_record_of_another_depth_is_refused_either_way(self):
        """A 2p picture patched as snes4 (4p) would write twice its bytes, and a 4p one as 2p
        half; the same depth in another layout is taken."""
        self.succeeds("export", "-n", "4", "2p", "rom.bin", "two.png")
        self.succeeds("export", "-n", "4", "4p", "rom.bin", "four.png")
        for picture, mode, reason in (
                ("two.png", "snes4", "exported as 2p, 2 bits a pixel, and is patched as 4p, 4 bits, whose tiles take "
                                     "more bytes: give MODE 2p, as it was exported; nothing was changed"),
                ("four.png", "2p", "exported as 4p, 4 bits a pixel, and is patched as 2p, 2 bits, whose tiles take "
                                   "fewer bytes: give MODE 4p")):
            with self.subTest(picture=picture):
                self.fails(["patch", picture, mode, "rom.bin"], 1, reason)
                self.assertEqual(self.read("rom.bin"), self.rom)
        self.succeeds("patch", "two.png", "2p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), self.rom)
        # import keeps its warning for the shallower record, and reads the record's colours alone
        out, err, code = self.run_image("import", "two.png", "snes4", "back.bin")
        self.assertEqual(code, 0, err)
        self.assertIn("warning: the picture was exported as 2p", err.decode())
        rgb = png_model.read(self.read("two.png"))
        rows = [[rgb["palette"][value] for value in row] for row in rgb["rows"]]
        self.write("rgb.png", png_model.write(rows, colour=2, channels=3, texts=list(rgb["texts"].items())))
        out, err, code = self.run_image("import", "rgb.png", "4p", "rgb.bin")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("rgb.bin"), self.read("back.bin"))
        self.fails(["patch", "rgb.png", "snes4", "rom.bin"], 1, "exported as 2p")

    @unittest.skipUnless(shutil.which("convert"), "ImageMagick is not installed (Debian: imagemagick)")
    def test_a_cropped_picture_is_taken_with_count(self):
        tiles = self.edit(0, 12, [(5, 5, 1)])
        completed = subprocess.run(["convert", "part.png", "-crop", "32x16+0+0", "+repage", "cropped.png"],
                                   cwd=self.folder, capture_output=True)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(png_model.read(self.read("cropped.png"))["texts"]["Tiles"], "12")
        reason = "its Tiles text names 12 tiles, more than the 8 cells the picture holds (it was cut down, or is " \
                 "damaged): --count 8 takes the cells it holds"
        for command, target in (("import", "keep.bin"), ("patch", "rom.bin")):
            with self.subTest(command=command):
                self.fails([command, "cropped.png", "4p", target], 1, reason)
                self.assertEqual(self.read("rom.bin"), self.rom)
        self.succeeds("import", "--count", "8", "cropped.png", "4p", "back.bin")
        self.assertEqual(self.read("back.bin"), tiles[:256])
        self.succeeds("patch", "--count", "8", "-s", "64", "cropped.png", "4p", "rom.bin")
        self.assertEqual(self.read("rom.bin"), self.rom[:64] + tiles[:256] + self.rom[320:])

    def test_a_picture_refused_by_import_is_refused_by_patch(self):
        self.write("off.png", png_model.write([[(1, 2, 3)] * 8] * 8, colour=2, channels=3, texts=[("Tiles", "1")]))
        self.fails(["patch", "--palette", "grey", "off.png", "4p", "rom.bin"], 1, "off.png: the colour #010203 at (0, 0)")
        self.assertEqual(self.read("rom.bin"), self.rom)
        self.assertEqual(self.listing(), ["off.png", "rom.bin"])


    @unittest.skipUnless(programs.NATIVE, "stops the program at a fixed point with SIGSTOP")
    def test_a_tile_file_changed_while_it_is_patched_is_left_as_the_other_program_made_it(self):
        # The program stops itself (a hook only the suite sets) just before it compares the
        # tile file with the one it read; the change is made then, and the program let go.
        tiles = self.edit(0x20, 2, [(1, 1, 5)])
        rom = self.path("rom.bin")

        def append():
            with open(rom, "ab") as f:
                f.write(b"appended meanwhile")

        def overwrite():  # the same size
            with open(rom, "r+b") as f:
                f.write(b"X")

        def replace():
            self.write("fresh.bin", b"a new file by that name")
            os.replace(self.path("fresh.bin"), rom)

        def retime():  # only its times
            os.utime(rom, ns=(1, 1))

        for placement, linked in (("renamed", False), ("written in place", True)):
            for change in (append, overwrite, replace, retime, None):
                with self.subTest(placement=placement, change=change and change.__name__):
                    self.write("rom.bin", self.rom)
                    if os.path.exists(self.path("link.bin")):
                        os.remove(self.path("link.bin"))
                    if linked:
                        os.link(rom, self.path("link.bin"))
                    before = self.listing()
                    process = subprocess.Popen(
                        programs.command(programs.TILVEX_IMAGE, ["patch", "-s", "0x20", "part.png", "4p", "rom.bin"]),
                        cwd=self.folder, env=dict(os.environ, TILVEX_IMAGE_TEST_STOP_BEFORE_COMPARING="1"),
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    _, status = os.waitpid(process.pid, os.WUNTRACED)
                    self.assertTrue(os.WIFSTOPPED(status), "the program did not stop before it compared")
                    if change:
                        change()
                    expected = self.read("rom.bin") if change else self.rom[:0x20] + tiles + self.rom[0x20 + 64:]
                    os.kill(process.pid, signal.SIGCONT)
                    out, err = process.communicate(timeout=60)
                    if change:
                        self.assertEqual((process.returncode, out), (1, b""), err)
                        self.assertIn(b"tilvex-image: rom.bin: was changed by another program while it was patched; "
                                      b"it is left as that program made it: patch it again", err)
                    else:
                        self.assertEqual((process.returncode, out, err), (0, b"", b""))
                    self.assertEqual(self.read("rom.bin"), expected)
                    self.assertEqual(self.listing(), before)


class SameFile(Rom):
    def test_an_output_that_is_the_input_or_the_palette_is_refused(self):
        self.succeeds("export", "-n", "4", "4p", "rom.bin", "pic.png")
        picture = self.read("pic.png")
        self.write("palette.txt", b"000000 ffffff\n")
        self.write("colours.bin", b"\x00\x00\xff\x7f")
        os.link(self.path("rom.bin"), self.path("hard.bin"))
        os.symlink("pic.png", self.path("soft.png"))
        os.link(self.path("palette.txt"), self.path("hard.txt"))
        os.symlink("palette.txt", self.path("soft.txt"))
        cases = [
            (["export", "4p", "rom.bin", "rom.bin"], "rom.bin: is the same file as rom.bin"),
            (["export", "4p", "rom.bin", "hard.bin"], "hard.bin: is the same file as rom.bin"),
            (["import", "pic.png", "4p", "soft.png"], "soft.png: is the same file as pic.png"),
            (["patch", "soft.png", "4p", "pic.png"], "pic.png: is the same file as soft.png"),
            (["export", "-p", "@palette.txt", "4p", "rom.bin", "palette.txt"],
             "palette.txt: is the same file as the palette palette.txt"),
            (["import", "-p", "@palette.txt", "pic.png", "4p", "palette.txt"],
             "palette.txt: is the same file as the palette palette.txt"),
            (["import", "-p", "@./palette.txt", "pic.png", "4p", "palette.txt"],
             "palette.txt: is the same file as the palette ./palette.txt"),
            (["patch", "-p", "@hard.txt", "pic.png", "4p", "palette.txt"],
             "palette.txt: is the same file as the palette hard.txt"),
            (["export", "-p", "@soft.txt", "4p", "rom.bin", "palette.txt"],
             "palette.txt: is the same file as the palette soft.txt"),
            (["export", "-p", "bgr555:colours.bin", "4p", "rom.bin", "colours.bin"],
             "colours.bin: is the same file as the palette colours.bin"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                self.fails(arguments, 1, "tilvex-image: " + reason)
                self.assertEqual(self.read("rom.bin"), self.rom)
                self.assertEqual(self.read("pic.png"), picture)
                self.assertEqual(self.read("palette.txt"), b"000000 ffffff\n")
                self.assertEqual(self.read("colours.bin"), b"\x00\x00\xff\x7f")
        self.assertEqual(self.listing(), ["colours.bin", "hard.bin", "hard.txt", "palette.txt", "pic.png", "rom.bin",
                                          "soft.png", "soft.txt"])


class Options(Rom):
    def test_options_that_do_not_apply_are_usage_errors(self):
        cases = [
            (["import", "--columns", "4", "a.png", "4p", "t.bin"], "--columns: does not apply to import"),
            (["patch", "-c", "4", "a.png", "4p", "t.bin"], "-c: does not apply to patch"),
            (["import"] + ["-n", "1"] * (13 if programs.WINDOWS else 20) + ["--columns=4", "a.png", "4p", "t.bin"],
             "--columns=4: does not apply to import"),
            (["import", "--skip", "4", "a.png", "4p", "t.bin"], "--skip: does not apply to import"),
            (["show", "--by-index", "4p", "t.bin"], "--by-index: does not apply to show"),
            (["--by-index", "export", "4p", "t.bin", "a.png"], "--by-index: does not apply to export"),
            (["show", "--skip", "12x", "4p", "t.bin"], "--skip: takes a number of bytes"),
            (["show", "--skip", "0x", "4p", "t.bin"], "--skip: takes a number of bytes"),
            (["show", "--skip", "0x10000000000000000", "4p", "t.bin"], "--skip: takes a number of bytes"),
            (["show", "--first", "18446744073709551616", "4p", "t.bin"], "--first: takes a decimal number"),
            (["show", "--offset", "100000000", "4p", "t.bin"], "--offset: takes a hexadecimal number from 0 to ff"),
            (["patch", "a.png", "4p"], "too few arguments"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                text = self.fails(arguments, 2, reason)
                self.assertTrue(text.startswith("tilvex-image: " + reason.split(":")[0]), text)
                self.assertRegex(text, r"\r?\nTry 'tilvex-image --help' for more information\.\r?\n$")

    def test_no_arguments_is_one_message_with_one_prefix(self):
        text = self.fails([], 2)
        self.assertRegex(text, r"^tilvex-image: needs a command \(show, export, import, patch, split, join, find, formats\)\r?\n"
                               r"Try 'tilvex-image --help' for more information\.\r?\n$")

    def test_the_largest_numbers_are_numbers(self):
        self.fails(["show", "--first", "18446744073709551615", "2p", "rom.bin"], 1, "rom.bin: no tiles")
        out, err, code = self.run_image("show", "--count", "18446744073709551615", "2p", "rom.bin")
        self.assertEqual((code, out.count(b"\n")), (0, 4 * 4), err)  # 63 tiles in 4 rows of 16

    def test_show_labels_rows_by_their_first_tile(self):
        out = self.succeeds("show", "--first", "3", "-c", "4", "-n", "9", "2p", "rom.bin")
        lines = out.split(b"\n")[:-1]
        self.assertEqual([line[:7] for line in lines[::4]], [b"     3 ", b"     7 ", b"    11 "])

    def test_count_past_the_end_takes_the_tiles_there_are_and_says_so(self):
        self.write("six.bin", self.rom[:6 * 16])
        out, err, code = self.run_image("export", "--first", "2", "--count", "10", "2p", "six.bin", "out.png")
        self.assertEqual((code, out), (0, b""))
        self.assertIn("warning: 10 tiles asked for, 4 there", err.decode())
        self.assertEqual(png_model.read(self.read("out.png"))["texts"]["Tiles"], "4")
        out, err, code = self.run_image("show", "--first", "2", "--count", "10", "-c", "4", "2p", "six.bin")
        self.assertEqual((code, err.decode().strip()),
                         (0, "tilvex-image: six.bin: warning: 10 tiles asked for, 4 there from --first on; those "
                             "are taken"))
        self.assertEqual(out, self.run_image("show", "--first", "2", "-c", "4", "2p", "six.bin")[0])
        out, err, code = self.run_image("import", "--first", "1", "--count", "10", "out.png", "2p", "back.bin")
        self.assertEqual((code, out), (0, b""))
        self.assertIn("warning: 10 tiles asked for, 3 there", err.decode())
        self.assertEqual(self.read("back.bin"), self.rom[3 * 16:6 * 16])
        for first in ("6", "8"):
            with self.subTest(first=first):
                self.fails(["export", "--first", first, "2p", "six.bin", "none.png"], 1, "six.bin: no tiles")
                self.fails(["import", "--first", str(int(first) - 2), "out.png", "2p", "none.bin"], 1,
                           "out.png: no tiles")
        self.assertNotIn("none.png", self.listing())
        self.assertNotIn("none.bin", self.listing())

    @unittest.skipUnless(programs.NATIVE and os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_standard_output_that_fails_is_reported(self):
        with open("/dev/full", "wb") as full:
            completed = programs.subprocess.run(programs.command(programs.TILVEX_IMAGE, ["show", "2p", "rom.bin"]),
                                                cwd=self.folder, stdout=full, stderr=programs.subprocess.PIPE)
        self.assertEqual(completed.returncode, 1)
        self.assertIn(b"tilvex-image: standard output: cannot write: No space left on device", completed.stderr)


def can_mount_a_small_file_system():
    """Root, with unshare to mount a tmpfs where only the test sees it."""
    if not programs.NATIVE or os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


class FilesThatAreNotRegular(Rom):
    @unittest.skipUnless(programs.NATIVE, "FIFOs are a POSIX matter")
    def test_a_fifo_is_refused_without_waiting_for_a_writer(self):
        os.mkfifo(self.path("fifo"))
        cases = [
            (["import", "fifo", "4p", "out.bin"], "fifo: is not a regular file"),
            (["patch", "fifo", "4p", "rom.bin"], "fifo: is not a regular file"),
            (["export", "4p", "fifo", "out.png"], "fifo: is not a plain file"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                self.fails(arguments, 1, "tilvex-image: " + reason)
        self.assertEqual(self.listing(), ["fifo", "rom.bin"])

    @unittest.skipUnless(can_mount_a_small_file_system(), "needs root and unshare to mount a small tmpfs")
    def test_a_disk_that_fills_while_the_tiles_are_written(self):
        self.write("big.png", png_model.write([[v % 256 for v in range(512)]] * 256, depth=8, palette=[(0, 0, 0)] * 256,
                                              texts=[("Tiles", "2048")]))  # 128 KiB of 8l tiles
        os.mkdir(self.path("small"))
        script = 'mount -t tmpfs -o size=64k tmpfs small && "$@"; status=$?; ls -A small; exit $status'
        completed = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh"] + programs.command(
            programs.TILVEX_IMAGE, ["import", "--by-index", "big.png", "8l", "small/tiles.bin"]), cwd=self.folder,
            capture_output=True)
        self.assertEqual(completed.returncode, 1, completed.stderr)
        self.assertEqual(completed.stdout, b"")  # nothing left in the file system
        self.assertEqual(completed.stderr,
                         b"tilvex-image: small/tiles.bin: cannot write: No space left on device\n")


if __name__ == "__main__":
    unittest.main()
