"""tilvex reserves its output's space before writing it, where the final size is known: what
a run leaves behind is still exactly the bytes it wrote, with the file's size and its blocks
on disk (du) those of those bytes, whether it ends, fails on a full file system, or is
stopped by a signal. The outputs go to small tmpfs mounts of their own, which reserve
space and count a file's blocks with no metadata of their own."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

import folder_case
import programs
import tile_model

COULD_NOT_WRITE = b"Couldn't write file"
PAGE = 4096


def mount_failure(folder, size):
    """Mounts a tmpfs of `size` on `folder`; the reason when that cannot be done here."""
    if not programs.NATIVE or os.geteuid() != 0:
        return "needs root on Linux to mount a small tmpfs"
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return None if mounted.returncode == 0 else f"cannot mount a tmpfs here: {mounted.stdout.decode().strip()}"


class OutputSpace(folder_case.FolderCase):
    def setUp(self):
        super().setUp()
        self.mounts = []

    def tearDown(self):
        for folder in self.mounts:
            subprocess.run(["umount", folder])
        super().tearDown()

    def mount(self, size):
        folder = tempfile.mkdtemp(dir=self.folder)
        failure = mount_failure(folder, size)
        if failure:
            self.skipTest(failure)
        self.mounts.append(folder)
        return folder

    def assertHoldsOnlyItsBytes(self, path, expected_prefix):
        """The file is a prefix of the expected output, its size that of its bytes, and its
        blocks no more than those bytes take."""
        with open(path, "rb") as f:
            data = f.read()
        status = os.stat(path)
        self.assertEqual(data, expected_prefix[:len(data)])
        self.assertEqual(status.st_size, len(data))
        self.assertEqual(status.st_blocks * 512, (len(data) + PAGE - 1) // PAGE * PAGE, "blocks past the end")
        return data

    def test_a_full_file_system_keeps_what_fitted_and_no_more(self):
        # The output needs more than the mount holds: the reservation is refused, and the
        # writes fill the mount as they always did. Lengths in whole tiles and with a short
        # last tile, on both of the converter's paths; and an output that fills the mount exactly,
        # whose reservation succeeds.
        data = os.urandom(1 << 20)
        for inmode, outmode, length in (("8l", "8l", 1 << 20), ("2p", "8p", 200000 + 3), ("4p", "2l", 1000001),
                                        ("8p", "2l", 1 << 20)):
            with self.subTest(pair=inmode + outmode):
                mount = self.mount("256k")
                target = os.path.join(mount, "out.bin")
                self.write("in.bin", data[:length])
                done = programs.run(programs.TILVEX, [inmode, outmode, "in.bin", target, "1"], cwd=self.folder)
                model = tile_model.convert(data[:length], int(inmode[0]), inmode[1] == "l", int(outmode[0]),
                                           outmode[1] == "l", 1)
                fits = len(model) <= 256 << 10
                self.assertEqual((done.stdout, done.returncode), (b"", 0) if fits else (COULD_NOT_WRITE, 1))
                written = self.assertHoldsOnlyItsBytes(target, model)
                # What fitted: the whole mount, or the whole output.
                self.assertEqual(len(written), len(model) if fits else 256 << 10)

    @unittest.skipUnless(programs.NATIVE, "POSIX signals")
    def test_a_stopping_signal_gives_back_the_reserved_space(self):
        """Stopped while it writes, tilvex leaves the bytes it wrote and none of the space it
        reserved past them; the signal's status is unchanged."""
        size = 96 << 20
        self.write("in.bin", b"")
        with open(self.path("in.bin"), "wb") as f:
            f.truncate(size)  # zeros, which 8l to 8l with offset 1 turns into ones
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGPIPE):
            with self.subTest(signal=number.name):
                target = os.path.join(self.mount("200m"), "out.bin")
                for _ in range(20):
                    process = subprocess.Popen(programs.command(programs.TILVEX, ["8l", "8l", "in.bin", target, "1"]),
                                               cwd=self.folder, stdout=subprocess.PIPE)
                    while process.poll() is None and (not os.path.exists(target) or os.path.getsize(target) == 0):
                        time.sleep(0.0002)
                    process.send_signal(number)
                    process.communicate()
                    if process.returncode == -number:
                        break
                else:
                    self.skipTest("every run ended before the signal came")
                written = self.assertHoldsOnlyItsBytes(target, b"\x01" * size)
                self.assertLess(len(written), size)


if __name__ == "__main__":
    unittest.main()
