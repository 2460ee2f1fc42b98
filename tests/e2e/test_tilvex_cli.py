"""tilvex from the command line, run as a user runs it: arguments, files, the exact bytes
on standard output, the exit status and the files left behind."""
import os
import random
import subprocess
import threading
import unittest

import folder_case
import programs
import tile_model

USAGE = programs.text(b"usage:\ntilvex [inmode outmode infile outfile [offset]]")


class TilvexCase(folder_case.FolderCase):
    def tilvex(self, *arguments):
        completed = programs.run(programs.TILVEX, arguments, cwd=self.folder)
        self.assertEqual(completed.stderr, b"", "nothing may go to standard error")
        return completed.stdout, completed.returncode

    def assert_outcome(self, arguments, message, status):
        out, code = self.tilvex(*arguments)
        self.assertEqual(out, message, arguments)
        self.assertEqual(code, status, arguments)

    def listing(self):
        return sorted(os.listdir(self.folder))


class ArgumentErrors(TilvexCase):
    def test_wrong_counts_write_the_usage_and_touch_nothing(self):
        self.write("in.bin", b"\x01" * 16)
        for arguments in (["2p"], ["2p", "2p"], ["2p", "2p", "in.bin"],
                          ["2p", "2p", "in.bin", "out.bin", "0", "x"], ["a"] * 7):
            with self.subTest(count=len(arguments)):
                self.assert_outcome(arguments, USAGE, 1)
                self.assertEqual(self.listing(), ["in.bin"])

    def test_mode_texts_are_validated_in_order_before_any_file(self):
        self.write("in.bin", b"\x01" * 16)
        self.write("out.bin", b"keep me")
        cases = [
            ("p2", "2p", b"Invalid input BPP value"),
            ("6p", "2p", b"Invalid input BPP value"),
            ("", "2p", b"Invalid input BPP value"),
            # Only the first failure is reported, in the order inmode's depth, inmode's layout,
            # outmode's depth, outmode's layout.
            ("6x", "zz", b"Invalid input BPP value"),
            ("2x", "9p", b"Invalid input BPP format value"),
            ("9p", "2x", b"Invalid input BPP value"),
            ("2p", "9x", b"Invalid output BPP value"),
            ("2", "2p", b"Invalid input BPP format value"),
            ("2x", "2p", b"Invalid input BPP format value"),
            ("2p", "", b"Invalid output BPP value"),
            ("2pxyz", "9l", b"Invalid output BPP value"),
            ("4L", "8", b"Invalid output BPP format value"),
            ("8P", "3q", b"Invalid output BPP format value"),
        ]
        for inmode, outmode, message in cases:
            with self.subTest(inmode=inmode, outmode=outmode):
                self.assert_outcome([inmode, outmode, "in.bin", "out.bin"], message, 1)
                self.assertEqual(self.read("out.bin"), b"keep me")
                self.assertEqual(self.listing(), ["in.bin", "out.bin"])

    @unittest.skipUnless(programs.WINDOWS, "the Windows start-up expands wildcards")
    def test_wildcards_are_expanded_before_the_count_is_judged(self):
        self.write("only.bin", bytes(range(32)))
        self.assert_outcome(["4p", "2l", "*.bin", "out.dat"], b"", 0)
        self.assertEqual(self.read("out.dat"), tile_model.convert(bytes(range(32)), 4, False, 2, True, 0))
        self.write("second.bin", b"")
        self.write("third.bin", b"")
        self.assert_outcome(["4p", "2l", "*.bin", "out.dat"], USAGE, 1)  # six arguments once expanded

    def test_accepted_mode_spellings(self):
        self.write("in.bin", bytes(range(64)))
        for mode in ("2p", "2P", "3l", "4L", "8p", "8L", "2pxyz"):
            with self.subTest(mode=mode):
                self.assert_outcome([mode, mode, "in.bin", "out.bin"], b"", 0)


class FileErrors(TilvexCase):
    def test_missing_input_creates_an_empty_output_but_keeps_an_existing_one(self):
        self.assert_outcome(["2p", "4p", "missing.bin", "new.bin"], b"Couldn't open file", 1)
        self.assertEqual(self.read("new.bin"), b"")
        self.write("out.bin", b"old contents")
        self.assert_outcome(["2p", "4p", "missing.bin", "out.bin"], b"Couldn't open file", 1)
        self.assertEqual(self.read("out.bin"), b"old contents")

    def test_output_in_a_missing_folder(self):
        self.write("in.bin", b"\x01" * 16)
        self.assert_outcome(["2p", "4p", "in.bin", "no/such/out.bin"], b"Couldn't open file", 1)
        self.assertEqual(self.read("in.bin"), b"\x01" * 16)

    @unittest.skipUnless(programs.NATIVE, "POSIX device")
    def test_full_disk_is_reported_whatever_the_output_length(self):
        # Outputs of one tile, and just past each buffer the converter writes through, so
        # that a short write is caught where it happens and not only at the final close.
        for output_length in (16, (1 << 16) + 16, (1 << 18) + 16, (1 << 20) + 16, (1 << 22) + 16):
            with self.subTest(output_length=output_length):
                self.write("in.bin", os.urandom(output_length))
                self.assert_outcome(["2l", "2l", "in.bin", "/dev/full"], b"Couldn't write file", 1)

    def test_input_that_is_a_directory_keeps_the_output(self):
        os.mkdir(self.path("folder"))
        if programs.WINDOWS:  # Windows does not open a folder as a file
            self.assert_outcome(["2p", "4p", "folder", "out.bin"], b"Couldn't open file", 1)
            self.assertEqual(self.read("out.bin"), b"")
        else:  # POSIX opens it, but it cannot be read: known before the output is emptied
            self.write("out.bin", b"old contents")
            self.assert_outcome(["2p", "4p", "folder", "out.bin"], b"Couldn't read file", 1)
            self.assertEqual(self.read("out.bin"), b"old contents")

    def test_same_file_is_refused_and_the_input_stays_intact(self):
        data = os.urandom(100)
        self.write("tiles.bin", data)
        os.mkdir(self.path("sub"))
        os.link(self.path("tiles.bin"), self.path("hard.bin"))
        os.symlink("tiles.bin", self.path("soft.bin"))
        spellings = ["tiles.bin", "./tiles.bin", "sub/../tiles.bin", self.path("tiles.bin"), "hard.bin", "soft.bin"]
        for output in spellings:
            for offset in ([], ["100"]):
                with self.subTest(output=output, offset=offset):
                    self.assert_outcome(["2p", "2p", "tiles.bin", output] + offset,
                                        b"Input and output are the same file", 1)
                    self.assertEqual(self.read("tiles.bin"), data)

    @unittest.skipUnless(programs.NATIVE, "Linux mount namespaces")
    def test_files_of_two_file_systems_with_one_inode_number_are_not_the_same(self):
        # Two fresh tmpfs mounts, in a mount namespace of the test's own, each give their first
        # file inode 2: only the device tells the two files apart.
        for name in ("a", "b"):
            os.mkdir(self.path(name))
        script = ('mount -t tmpfs none a && mount -t tmpfs none b && printf "\\001\\002\\003\\004" > a/in.bin '
                  '&& : > b/out.bin && stat -c %i a/in.bin b/out.bin && "$@" 2p 2l a/in.bin b/out.bin; '
                  'echo "status $?"; od -An -tx1 b/out.bin')
        try:
            completed = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh"] + programs.command(programs.TILVEX, []),
                                       cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        except FileNotFoundError:
            self.skipTest("no unshare here")
        lines = completed.stdout.decode().splitlines()
        if completed.returncode != 0 or len(lines) < 3:
            self.skipTest(f"a mount namespace with tmpfs is not permitted here: {completed.stderr.decode().strip()}")
        self.assertEqual(lines[0], lines[1], "both files should have one inode number")
        self.assertEqual(lines[2], "status 0")
        expected = tile_model.convert(b"\x01\x02\x03\x04", 2, False, 2, True, 0)
        self.assertEqual(bytes.fromhex("".join(lines[3:])), expected)


class ExistingFilesKept(TilvexCase):
    """A run that fails before its conversion begins leaves every existing file as it was;
    a successful run leaves exactly the converted bytes."""

    def test_an_input_name_that_fails_to_open_never_costs_the_file_it_also_names(self):
        data = os.urandom(64)
        self.write("in.bin", data)
        # A name under a plain file never opens here; Windows drops a trailing "." from a
        # path, so that in.bin/. opens in.bin itself, which the same-file guard then refuses.
        cases = [("in.bin/", b"Couldn't open file"),
                 ("in.bin/.", b"Input and output are the same file" if programs.WINDOWS else b"Couldn't open file")]
        for input_name, message in cases:
            with self.subTest(input_name=input_name):
                self.assert_outcome(["4p", "2l", input_name, "in.bin"], message, 1)
                self.assertEqual(self.read("in.bin"), data)

    @unittest.skipUnless(programs.NATIVE, "POSIX permissions")
    def test_a_write_only_file_named_as_both_is_kept(self):
        data = os.urandom(64)
        self.write("wo.bin", data)
        os.chmod(self.path("wo.bin"), 0o222)
        as_user = None
        if os.geteuid() == 0:  # permissions do not bind root: run as an unprivileged user
            nobody = 65534
            try:
                os.chmod(self.folder, 0o777)
                probe = subprocess.run(programs.command(programs.TILVEX, []), preexec_fn=lambda: os.setuid(nobody),
                                       input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            except (OSError, subprocess.SubprocessError):
                self.skipTest("no unprivileged user to run as")
            if probe.returncode != 1:
                self.skipTest("the program cannot run as an unprivileged user here")
            as_user = nobody
        completed = subprocess.run(programs.command(programs.TILVEX, ["4p", "2l", "wo.bin", "wo.bin"]),
                                   cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=(lambda: os.setuid(as_user)) if as_user is not None else None)
        self.assertEqual((completed.stdout, completed.returncode), (b"Couldn't open file", 1))
        os.chmod(self.path("wo.bin"), 0o644)
        self.assertEqual(self.read("wo.bin"), data)

    def test_success_into_a_longer_existing_output_leaves_only_the_conversion(self):
        data = os.urandom(32 * 3)
        self.write("in.bin", data)
        self.write("out.bin", b"\xee" * 10000)
        self.assert_outcome(["4p", "2l", "in.bin", "out.bin", "1"], b"", 0)
        self.assertEqual(self.read("out.bin"), tile_model.convert(data, 4, False, 2, True, 1))

    @unittest.skipUnless(programs.NATIVE, "POSIX devices and FIFOs")
    def test_outputs_that_are_not_plain_files(self):
        data = os.urandom(32 * 40 + 9)
        self.write("in.bin", data)
        self.assert_outcome(["4p", "8p", "in.bin", os.devnull, "2"], b"", 0)
        os.mkfifo(self.path("pipe"))
        received = []

        def drain():
            with open(self.path("pipe"), "rb") as f:
                received.append(f.read())

        reader = threading.Thread(target=drain)
        reader.start()
        self.assert_outcome(["4p", "8p", "in.bin", "pipe", "2"], b"", 0)
        reader.join()
        self.assertEqual(received, [tile_model.convert(data, 4, False, 8, False, 2)])


class BadInputs(TilvexCase):
    """Inputs that a careless converter could crash on, hang on, or lose a file over."""

    @unittest.skipIf(not programs.NATIVE or os.geteuid() == 0, "permissions do not bind root")
    def test_unreadable_input_and_read_only_folder(self):
        self.write("secret.bin", b"\x01" * 16)
        os.chmod(self.path("secret.bin"), 0)
        self.assert_outcome(["2p", "4p", "secret.bin", "out.bin"], b"Couldn't open file", 1)
        os.mkdir(self.path("locked"), 0o500)
        self.write("in.bin", b"\x01" * 16)
        self.assert_outcome(["2p", "4p", "in.bin", "locked/out.bin"], b"Couldn't open file", 1)

    @unittest.skipUnless(programs.NATIVE, "POSIX FIFO")
    def test_input_from_a_fifo_is_streamed(self):
        os.mkfifo(self.path("pipe"))
        data = os.urandom(32 * 50 + 5)

        def feed():
            with open(self.path("pipe"), "wb") as f:
                f.write(data)

        writer = threading.Thread(target=feed)
        writer.start()
        self.assert_outcome(["4p", "8l", "pipe", "out.bin"], b"", 0)
        writer.join()
        self.assertEqual(self.read("out.bin"), tile_model.convert(data, 4, False, 8, True, 0))

    def test_lengths_around_one_tile(self):
        generator = random.Random(7)
        for length in (0, 1, 15, 16, 17, 24, 31, 32, 33):
            with self.subTest(length=length):
                data = bytes(generator.randrange(256) for _ in range(length))
                self.write("in.bin", data)
                self.assert_outcome(["2p", "3l", "in.bin", "out.bin", "3"], b"", 0)
                self.assertEqual(self.read("out.bin"), tile_model.convert(data, 2, False, 3, True, 3))

    def test_bytes_above_0x7f_in_arguments(self):
        self.write("in.bin", bytes(range(64)))
        self.assert_outcome(["\udcb2p", "2p", "in.bin", "out.bin"], b"Invalid input BPP value", 1)
        self.assert_outcome(["2\udcf0", "2p", "in.bin", "out.bin"], b"Invalid input BPP format value", 1)
        self.assert_outcome(["8l", "8l", "in.bin", "out.bin", "\udcff\udc80"], b"", 0)  # no number: offset 0
        self.assertEqual(self.read("out.bin"), bytes(range(64)))
        if programs.NATIVE:  # any bytes make a file name here
            name = os.fsdecode(b"caf\xe9.bin")
            self.assert_outcome(["8l", "8l", "in.bin", name], b"", 0)
            self.assertEqual(self.read(name), bytes(range(64)))

    @unittest.skipIf(programs.LAUNCHER or programs.SANITIZED, "measured on the plain program")
    def test_a_huge_sparse_input_in_constant_memory(self):
        def peak_memory(size):
            """Converts a sparse file of `size` bytes; gives the peak resident set in KiB
            (through GNU time, which forks from a small process), the least of three runs,
            since the kernel's count of resident pages varies by some pages from run to run."""
            with open(self.path("sparse.bin"), "wb") as f:
                f.truncate(size)
            peaks = []
            for _ in range(3):
                completed = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", self.path("peak.txt"),
                                            programs.TILVEX, "8p", "2l", "sparse.bin", os.devnull], cwd=self.folder,
                                           stdout=subprocess.PIPE)
                self.assertEqual((completed.stdout, completed.returncode), (b"", 0))
                with open(self.path("peak.txt")) as f:
                    peaks.append(int(f.read().split()[-1]))
            return min(peaks)

        small = peak_memory(1 << 20)
        huge = peak_memory(3 << 30)
        # Any memory kept per tile would show as tens of MiB here; the margin only covers the
        # kernel's count, which varies by up to some 160 KiB between runs of the same input.
        self.assertLessEqual(huge - small, 256, f"{small} KiB for 1 MiB, {huge} KiB for 3 GiB")
        self.assertLess(huge, 4096)


class ColorOffset(TilvexCase):
    def test_offset_texts(self):
        data = bytes(range(64))
        self.write("in.bin", data)
        accepted = {"ff": 255, "FF": 255, "0x10": 16, "10": 16, "zz": 0, "  7": 7, "+a": 10, "1fz9": 31, "-0": 0,
                    "00000000ff": 255, "1g": 1, "": 0, "0x": 0, "-FFFFFF01": 255}
        for text, value in accepted.items():
            with self.subTest(offset=text):
                self.assert_outcome(["8l", "8l", "in.bin", "out.bin", text], b"", 0)
                self.assertEqual(self.read("out.bin"), bytes((b + value) & 0xFF for b in data))
        for text in ("100", "-1", "100000010", "ffffffff", "123456789abcdef"):
            with self.subTest(offset=text):
                self.write("out.bin", b"old")
                self.assert_outcome(["8l", "8l", "in.bin", "out.bin", text], b"Invalid color offset", 1)
                self.assertEqual(self.read("out.bin"), b"old")
                self.assert_outcome(["8l", "8l", "in.bin", "new.bin", text], b"Invalid color offset", 1)
                self.assertEqual(self.read("new.bin"), b"")
                os.remove(self.path("new.bin"))

    def test_zero_pixels_receive_the_offset_and_sums_wrap(self):
        self.write("in.bin", bytes(16))
        self.assert_outcome(["2p", "2p", "in.bin", "out.bin", "1"], b"", 0)
        self.assertEqual(self.read("out.bin"), b"\xff\x00" * 8)
        self.write("in.bin", bytes([250]) * 64)
        self.assert_outcome(["8l", "8l", "in.bin", "out.bin", "a"], b"", 0)
        self.assertEqual(self.read("out.bin"), bytes([4]) * 64)


class Conversion(TilvexCase):
    def test_empty_input_gives_an_empty_output(self):
        self.write("in.bin", b"")
        self.assert_outcome(["4p", "2l", "in.bin", "out.bin"], b"", 0)
        self.assertEqual(self.read("out.bin"), b"")

    def test_eight_bpp_linear_copies_and_offsets_bytes(self):
        data = bytes(range(256)) * 4
        self.write("in.bin", data)
        self.assert_outcome(["8l", "8l", "in.bin", "out.bin"], b"", 0)
        self.assertEqual(self.read("out.bin"), data)
        self.assert_outcome(["8l", "8l", "in.bin", "out.bin", "1"], b"", 0)
        self.assertEqual(self.read("out.bin"), bytes((b + 1) & 0xFF for b in data))

    def test_short_last_tile_is_completed_by_the_previous_tile(self):
        first = bytes(range(1, 33))
        self.write("in.bin", first + b"\xaa" * 16)
        self.assert_outcome(["4l", "4l", "in.bin", "out.bin"], b"", 0)
        self.assertEqual(self.read("out.bin"), first + b"\xaa" * 16 + first[16:])

    def test_short_last_tile_of_eight_bpp_linear_carries_the_offset_twice(self):
        first = bytes(range(64))
        self.write("in.bin", first + b"\x80" * 32)
        self.assert_outcome(["8l", "8l", "in.bin", "out.bin", "1"], b"", 0)
        once = bytes(b + 1 for b in first)
        self.assertEqual(self.read("out.bin"), once + b"\x81" * 32 + bytes(b + 2 for b in first[32:]))

    def test_input_shorter_than_a_tile_is_completed_with_zeros(self):
        self.write("in.bin", b"\xff")
        self.assert_outcome(["2p", "8l", "in.bin", "out.bin"], b"", 0)
        self.assertEqual(self.read("out.bin"), bytes([1] * 8) + bytes(56))

    def test_every_pair_of_formats_matches_the_model(self):
        generator = random.Random(1222)
        for in_bpp, in_layout in tile_model.FORMATS:
            size = tile_model.tile_size(in_bpp)
            for length in (3 * size, 2 * size + size // 2 + 1):
                data = bytes(generator.randrange(256) for _ in range(length))
                self.write("in.bin", data)
                for out_bpp, out_layout in tile_model.FORMATS:
                    offset = generator.choice([0, 1, 0x7F, 0xFF])
                    arguments = [f"{in_bpp}{in_layout}", f"{out_bpp}{out_layout}", "in.bin", "out.bin", f"{offset:x}"]
                    with self.subTest(arguments=arguments, length=length):
                        self.assert_outcome(arguments, b"", 0)
                        expected = tile_model.convert(data, in_bpp, in_layout == "l", out_bpp, out_layout == "l",
                                                      offset)
                        self.assertEqual(self.read("out.bin"), expected)
                        self.assertEqual(len(expected), -(-length // size) * tile_model.tile_size(out_bpp))

    def test_file_names_in_any_script(self):
        os.mkdir(self.path("Zoë"))
        folder = os.path.join("Zoë", "タイル")
        os.mkdir(self.path(folder))
        data = bytes(range(48))
        self.write(os.path.join(folder, "grüße.bin"), data)
        self.assert_outcome(["3l", "8l", os.path.join(folder, "grüße.bin"), os.path.join(folder, "出力.bin")], b"", 0)
        self.assertEqual(self.read(os.path.join(folder, "出力.bin")), tile_model.convert(data, 3, True, 8, True, 0))

    def test_the_sample_conversion(self):
        sample = os.path.join(programs.REPO, "samples", "font_4p.bin")
        with open(sample, "rb") as f:
            data = f.read()
        self.assert_outcome(["4p", "2l", sample, "out.bin", "0"], b"", 0)
        self.assertEqual(self.read("out.bin"), tile_model.convert(data, 4, False, 2, True, 0))


if __name__ == "__main__":
    unittest.main()
