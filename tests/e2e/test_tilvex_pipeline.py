"""tilvex on inputs long enough to be read, converted and written on threads of their own:
pipes that deliver slowly or a byte at a time, read and write errors together, inputs that
stop sending while the output fails, and a 300 MiB input checked by hash. The bytes, messages and statuses are those of converting one
block after another."""
import fcntl
import hashlib
import os
import random
import select
import shutil
import subprocess
import termios
import threading
import time
import tty
import unittest

import failing_io
import folder_case
import programs
import tile_model

READ_BLOCK = 256 * 1024  # the converter's read block: longer inputs take the threads
COULD_NOT_READ = b"Couldn't read file"
COULD_NOT_WRITE = b"Couldn't write file"


def write_to_terminal(controller, data, stop):
    """Writes `data` to a pseudo-terminal's controller as fast as the terminal takes it, until
    all is written or `stop` is set."""
    os.set_blocking(controller, False)
    view = memoryview(data)
    while view and not stop.is_set():
        try:
            view = view[os.write(controller, view[:4096]):]
        except BlockingIOError:
            time.sleep(0.001)


class PipelineCase(folder_case.FolderCase):
    def start(self, *arguments):
        return subprocess.Popen(programs.command(programs.TILVEX, arguments), cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, process, message, status):
        out, err = process.communicate(timeout=120)
        self.assertEqual((out, err, process.returncode), (message, b"", status))


@unittest.skipUnless(programs.NATIVE, "POSIX FIFOs and terminals")
class SlowPipes(PipelineCase):
    def feed_fifo(self, pieces, pause_after=None):
        """Starts a thread that writes `pieces` to the FIFO "pipe", sleeping a little between
        them and a whole second after piece number `pause_after`."""
        os.mkfifo(self.path("pipe"))

        def feed():
            with open(self.path("pipe"), "wb", buffering=0) as f:
                for number, piece in enumerate(pieces):
                    f.write(piece)
                    if number == pause_after:
                        time.sleep(1)
                    elif number % 16 == 0:
                        time.sleep(0.001)

        writer = threading.Thread(target=feed)
        writer.start()
        return writer

    def test_a_fifo_fed_slowly_with_a_pause_of_a_second(self):
        generator = random.Random(3)
        data = os.urandom(READ_BLOCK + 40000 + 5)
        pieces, at = [], 0
        while at < len(data):
            size = generator.randrange(1, 20000)
            pieces.append(data[at:at + size])
            at += size
        writer = self.feed_fifo(pieces, pause_after=len(pieces) // 2)
        self.finish(self.start("3l", "2p", "pipe", "out.bin", "5"), b"", 0)
        writer.join()
        self.assertEqual(self.read("out.bin"), tile_model.convert(data, 3, True, 2, False, 5))

    def test_a_fifo_that_delivers_one_byte_at_a_time(self):
        # The first block arrives whole; after it, every read gives a byte or a few.
        data = os.urandom(READ_BLOCK + 3000)
        writer = self.feed_fifo([data[:READ_BLOCK]] + [data[i:i + 1] for i in range(READ_BLOCK, len(data))])
        self.finish(self.start("8l", "4p", "pipe", "out.bin", "1"), b"", 0)
        writer.join()
        self.assertEqual(self.read("out.bin"), tile_model.convert(data, 8, True, 4, False, 1))

    def feed_terminal(self, data):
        """A pseudo-terminal in raw mode as the input: `data` goes in, and once tilvex has read
        all of it (or stopped reading), closing the other side makes its next read fail."""
        controller, terminal = os.openpty()
        tty.setraw(terminal)
        name = os.ttyname(terminal)
        done = threading.Event()

        def feed():
            write_to_terminal(controller, data, done)
            # What was written is read before the hang-up, unless tilvex has stopped reading.
            while not done.is_set():
                waiting = bytearray(4)
                fcntl.ioctl(terminal, termios.FIONREAD, waiting)
                if int.from_bytes(waiting, "little") == 0:
                    break
                time.sleep(0.01)
            time.sleep(0.1)
            os.close(controller)

        writer = threading.Thread(target=feed)
        writer.start()

        def stop():
            done.set()
            writer.join()
            os.close(terminal)

        return name, stop

    def test_a_read_error_after_everything_before_it_is_written(self):
        data = os.urandom(3 * READ_BLOCK + 100)
        name, stop = self.feed_terminal(data)
        try:
            self.finish(self.start("4p", "2l", name, "out.bin", "2"), COULD_NOT_READ, 1)
        finally:
            stop()
        whole = len(data) // 32 * 32
        self.assertEqual(self.read("out.bin"), tile_model.convert(data[:whole], 4, False, 2, True, 2))

    def test_a_write_error_is_reported_before_a_later_read_error(self):
        # Every chunk's write fails on /dev/full before the input's read fails; only the last
        # chunk, written after a read error, would leave the read error the one reported.
        for length, message in ((2 * READ_BLOCK, COULD_NOT_WRITE), (100, COULD_NOT_READ)):
            with self.subTest(length=length):
                name, stop = self.feed_terminal(os.urandom(length))
                try:
                    self.finish(self.start("2p", "8p", name, "/dev/full"), message, 1)
                finally:
                    stop()


    def stalled_input(self, kind, data, resume):
        """An input that sends `data`, then nothing until `resume` is set: the FIFO "pipe"
        that then sends more ("pausing") or only ends ("silent"), or a terminal that stays
        open. Gives its name and the thread that feeds it."""
        if kind == "terminal":
            controller, terminal = os.openpty()
            tty.setraw(terminal)
            name = os.ttyname(terminal)
        else:
            os.mkfifo(self.path("pipe"))
            name = "pipe"

        def feed():
            if kind == "terminal":
                write_to_terminal(controller, data, resume)
                resume.wait()
                os.close(controller)
                os.close(terminal)
                return
            with open(self.path("pipe"), "wb", buffering=0) as f:
                f.write(data)
                resume.wait()
                if kind == "pausing":
                    try:
                        f.write(data)
                    except BrokenPipeError:
                        pass

        writer = threading.Thread(target=feed)
        writer.start()
        return name, writer

    def test_a_write_error_ends_the_run_while_the_input_waits(self):
        """The output fails on a full device while the input, having sent more than the first
        block, sends nothing more: the write error is reported then, as when every step runs
        after the other, and not when (or if ever) the input moves again. The time limit only
        keeps a hang from holding the suite."""
        limit = 30
        for kind in ("pausing", "silent", "terminal"):
            with self.subTest(kind=kind):
                resume = threading.Event()
                name, writer = self.stalled_input(kind, os.urandom(READ_BLOCK + 100), resume)
                process = self.start("2p", "8p", name, "/dev/full")
                try:
                    out, err = process.communicate(timeout=limit)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.communicate()
                    self.fail(f"still waiting for the input {limit} s after the write error")
                finally:
                    resume.set()
                    writer.join()
                    if kind != "terminal":
                        os.unlink(self.path("pipe"))
                self.assertEqual((out, err, process.returncode), (COULD_NOT_WRITE, b"", 1))


    def test_a_terminal_is_not_read_past_the_end_of_the_input(self):
        """A terminal that reads by lines: the input ends with the end-of-file character, and
        the next line and another end follow, meant for whoever reads after tilvex. They are
        left unread whether the input ends in the first block or after it."""
        for length in (640, READ_BLOCK + 6400):
            with self.subTest(length=length):
                controller, terminal = os.openpty()
                tty.setraw(terminal)
                attributes = termios.tcgetattr(terminal)
                attributes[3] |= termios.ICANON
                termios.tcsetattr(terminal, termios.TCSANOW, attributes)
                line = bytes(range(0x30, 0x6f)) + b"\n"  # 64 bytes: two tiles of 4p
                data = line * (length // 64)
                end = attributes[6][termios.VEOF]

                def feed():
                    os.set_blocking(controller, False)
                    view = memoryview(data + end + b"next\n" + end)
                    while view:
                        try:
                            view = view[os.write(controller, view[:1024]):]
                        except BlockingIOError:
                            time.sleep(0.001)

                writer = threading.Thread(target=feed)
                writer.start()
                process = None
                try:
                    process = self.start("4p", "2l", os.ttyname(terminal), "out.bin", "1")
                    out, err = process.communicate(timeout=60)
                    writer.join()
                    ready, _, _ = select.select([terminal], [], [], 5)
                    left = os.read(terminal, 100) if ready else b""
                finally:
                    if process and process.poll() is None:
                        process.kill()
                        process.communicate()
                    writer.join()
                    os.close(controller)
                    os.close(terminal)
                self.assertEqual((out, err, process.returncode, left), (b"", b"", 0, b"next\n"))
                self.assertEqual(self.read("out.bin"), tile_model.convert(data, 4, False, 2, True, 1))


@unittest.skipUnless(programs.WINDOWS and shutil.which("x86_64-w64-mingw32-gcc"), "Windows named pipes")
class StalledNamedPipe(PipelineCase):
    def test_a_write_error_ends_the_run_while_the_input_waits(self):
        """A named pipe sends more than the first block and then nothing; the output, another
        named pipe, is closed after 64 KiB. The write error is reported then, not when the
        input moves again. The time limit only keeps a hang from holding the suite."""
        helper = self.path("stalling_pipes.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", helper,
                        os.path.join(programs.HERE, "stalling_pipes_windows.c")], check=True)
        name = f"tilvex-stall-{os.getpid()}"
        pipes = subprocess.Popen(programs.command(helper, [name, str(READ_BLOCK + 100)]), stdout=subprocess.PIPE)
        try:
            self.assertEqual(pipes.stdout.readline().strip(), b"ready")
            process = self.start("2p", "8p", rf"\\.\pipe\{name}-in", rf"\\.\pipe\{name}-out")
            limit = 60
            try:
                out, err = process.communicate(timeout=limit)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                self.fail(f"still waiting for the input {limit} s after the write error")
            self.assertEqual((out, err, process.returncode), (COULD_NOT_WRITE, b"", 1))
        finally:
            try:
                pipes.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                pipes.kill()
                pipes.communicate()


@unittest.skipUnless(failing_io.library(), "needs a C compiler and the plain native program")
class NoReadAfterTheEnd(PipelineCase):
    def test_the_read_that_ends_the_input_is_the_last(self):
        """Once a read gives nothing or fails, the input is not read again: on a terminal the
        next read would take input meant for whoever reads after tilvex. The input ends (or
        fails) inside the first block, read on the calling thread, and after it, on the
        reading thread."""
        data = os.urandom(3 * READ_BLOCK + 96)
        self.write("in.bin", data)
        for fail_after in (None, 3200, READ_BLOCK + 6400):
            with self.subTest(fail_after=fail_after):
                faults = {"WATCH_READS_OF": self.path("in.bin")}
                if fail_after is not None:
                    faults["FAIL_READ_AFTER"] = fail_after
                completed = programs.run(programs.TILVEX, ["4p", "2l", "in.bin", "out.bin", "3"], cwd=self.folder,
                                         env=failing_io.environment(**faults))
                message, status = (b"", 0) if fail_after is None else (COULD_NOT_READ, 1)
                self.assertEqual((completed.stdout, completed.stderr, completed.returncode), (message, b"", status))
                read = data[:fail_after]
                self.assertEqual(self.read("out.bin"), tile_model.convert(read, 4, False, 2, True, 3))


class LongInputs(PipelineCase):
    def test_a_300_mib_sparse_input_matches_the_model_by_hash(self):
        """Mostly a hole, read as zeros, with random tiles at the start, across the first
        block boundary and at the end, where a short tile closes the file."""
        size = (64 if programs.SANITIZED or programs.LAUNCHER or programs.WINDOWS else 300) << 20
        size += 7
        tile = 32
        generator = random.Random(11)
        islands = {0: 4096, READ_BLOCK - 320: 640, size - 1031: 1031}  # tile-aligned starts
        islands = {start: bytes(generator.randrange(256) for _ in range(length)) for start, length in islands.items()}
        with open(self.path("sparse.bin"), "wb") as f:
            f.truncate(size)
            for start, data in islands.items():
                f.seek(start)
                f.write(data)

        expected = hashlib.sha256()
        zero_tile = tile_model.convert(bytes(tile), 4, False, 3, True, 1)
        zero_run = zero_tile * 32768
        at = 0
        for start in sorted(islands):
            tiles = (start - at) // tile
            for _ in range(tiles // 32768):
                expected.update(zero_run)
            expected.update(zero_tile * (tiles % 32768))
            expected.update(tile_model.convert(islands[start], 4, False, 3, True, 1))
            at = start + len(islands[start])

        self.finish(self.start("4p", "3l", "sparse.bin", "out.bin", "1"), b"", 0)
        written = hashlib.sha256()
        with open(self.path("out.bin"), "rb") as f:
            while block := f.read(1 << 22):
                written.update(block)
        self.assertEqual(os.path.getsize(self.path("out.bin")), (size + tile - 1) // tile * 24)
        self.assertEqual(written.hexdigest(), expected.hexdigest())


if __name__ == "__main__":
    unittest.main()
