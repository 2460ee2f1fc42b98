"""tilvex without arguments: the dialogue, fed scripts of answers on standard input."""
import os
import pty
import re
import select
import shlex
import subprocess
import tempfile
import time
import unittest

import programs
import tile_model
from terminal import Terminal

P1 = b"Enter input BPP (2, 3, 4, or 8): "
P2 = b"Enter input BPP format (0 for planar, 1 for linear): "
P3 = b"Enter output BPP (2, 3, 4, or 8): "
P4 = b"Enter output BPP format (0 for planar, 1 for linear): "
P5 = b"Enter input filename: "
P6 = b"Enter output filename: "
P7 = b"Enter color offset in hex (if you don't know what this is, enter 0): "
ALL = P1 + P2 + P3 + P4 + P5 + P6 + P7

INPUT = bytes((i * 37 + 11) & 0xFF for i in range(32 * 5 + 7))  # five 4 bpp tiles and a short one


def converted(offset):
    return tile_model.convert(INPUT, 4, False, 2, True, offset)


class DialogueCase(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name
        with open(os.path.join(self.folder, "in.bin"), "wb") as f:
            f.write(INPUT)

    def tearDown(self):
        self._folder.cleanup()

    def files(self):
        return sorted(os.listdir(self.folder))

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def dialogue(self, answers):
        completed = programs.run(programs.TILVEX, [], cwd=self.folder, stdin=answers)
        self.assertEqual(completed.stderr, b"")
        return completed.stdout, completed.returncode


class Scripts(DialogueCase):
    # answers, exact standard output, status, and the output file: its expected contents,
    # or None when no output file may exist.
    CASES = [
        ("main path", b"4\n0\n2\n1\nin.bin\nout.bin\n10\n", ALL, 0, converted(0x10)),
        ("one line", b"4 0 2 1 in.bin out.bin 10\n", ALL, 0, converted(0x10)),
        ("empty lines answer nothing", b"\n\n4\n\n\n0\n \t\n2\n1\n\nin.bin\n\n\nout.bin\n\n10\n", ALL, 0,
         converted(0x10)),
        ("name with a blank", b"4\n0\n2\n1\nin.bin out.bin\n0x1f\n", ALL, 0, converted(0x1F)),
        ("offset ff", b"4 0 2 1 in.bin out.bin ff", ALL, 0, converted(255)),
        ("offset zz gives 0", b"4 0 2 1 in.bin out.bin zz", ALL, 0, converted(0)),
        ("offset missing gives 0", b"4 0 2 1 in.bin out.bin", ALL, 0, converted(0)),
        ("offset 100", b"4 0 2 1 in.bin out.bin 100", ALL + b"Invalid color offset", 1, b""),
        ("offset beyond 32 bits", b"4 0 2 1 in.bin out.bin 100000010", ALL + b"Invalid color offset", 1, b""),
        ("offset -1", b"4 0 2 1 in.bin out.bin -1", ALL + b"Invalid color offset", 1, b""),
        ("bpp 5", b"5\n0\n2\n1\nin.bin\nout.bin\n0\n", P1 + b"Invalid BPP value", 1, None),
        ("bpp word", b"four\n", P1 + b"Invalid BPP value", 1, None),
        ("2abc", b"2abc\n", P1 + P2 + b"Invalid BPP format value", 1, None),
        ("layout -1", b"4 -1", P1 + P2 + b"Invalid BPP format value", 1, None),
        ("layout 2", b"4 2", P1 + P2 + b"Invalid BPP format value", 1, None),
        ("output bpp 0", b"4 1 0", P1 + P2 + P3 + b"Invalid BPP value", 1, None),
        ("output layout 3", b"4 1 8 3", P1 + P2 + P3 + P4 + b"Invalid BPP format value", 1, None),
        ("bpp wrapping to 2", b"4294967298 0 2 1 in.bin out.bin 0", P1 + b"Invalid BPP value", 1, None),
        ("layout wrapping to 1", b"4 4294967297 2 1 in.bin out.bin 0", P1 + P2 + b"Invalid BPP format value", 1,
         None),
        ("missing input", b"4 0 2 1 missing.bin out.bin 0", ALL[:len(P1 + P2 + P3 + P4 + P5)] +
         b"Couldn't open file", 1, None),
        ("output in a missing folder", b"4 0 2 1 in.bin no/out.bin 0", P1 + P2 + P3 + P4 + P5 + P6 +
         b"Couldn't open file", 1, None),
        ("same file", b"4 0 2 1 in.bin ./in.bin 0", P1 + P2 + P3 + P4 + P5 + P6 +
         b"Input and output are the same file", 1, None),
    ]

    def test_scripts(self):
        for name, answers, shown, status, output in self.CASES:
            with self.subTest(name):
                out, code = self.dialogue(answers)
                self.assertEqual(out, shown)
                self.assertEqual(code, status)
                self.assertEqual(self.read("in.bin"), INPUT, "the input must stay intact")
                if output is None:
                    self.assertEqual(self.files(), ["in.bin"])
                else:
                    self.assertEqual(self.read("out.bin"), output)
                    os.remove(os.path.join(self.folder, "out.bin"))

    def test_a_failed_dialogue_keeps_an_existing_output(self):
        cases = [
            ("offset 100", b"4 0 2 1 in.bin out.bin 100", ALL + b"Invalid color offset"),
            ("offset -1", b"4 0 2 1 in.bin out.bin -1", ALL + b"Invalid color offset"),
            ("offset beyond 32 bits", b"4 0 2 1 in.bin out.bin 100000010", ALL + b"Invalid color offset"),
            ("missing input", b"4 0 2 1 missing.bin out.bin 0", P1 + P2 + P3 + P4 + P5 + b"Couldn't open file"),
            ("input name under a file", b"4 0 2 1 in.bin/ in.bin 0", P1 + P2 + P3 + P4 + P5 + b"Couldn't open file"),
        ]
        with open(os.path.join(self.folder, "out.bin"), "wb") as f:
            f.write(b"keep me")
        for name, answers, shown in cases:
            with self.subTest(name):
                self.assertEqual(self.dialogue(answers), (shown, 1))
                self.assertEqual(self.read("out.bin"), b"keep me")
                self.assertEqual(self.read("in.bin"), INPUT)

    def test_success_into_a_longer_existing_output_leaves_only_the_conversion(self):
        with open(os.path.join(self.folder, "out.bin"), "wb") as f:
            f.write(b"\xee" * 5000)
        self.assertEqual(self.dialogue(b"4 0 2 1 in.bin out.bin 10"), (ALL, 0))
        self.assertEqual(self.read("out.bin"), converted(0x10))

    def test_file_names_in_any_script(self):
        with open(os.path.join(self.folder, "タイル.bin"), "wb") as f:
            f.write(INPUT)
        out, code = self.dialogue("4 0 2 1 タイル.bin Zoë.bin 0".encode())
        self.assertEqual((out, code), (ALL, 0))
        self.assertEqual(self.read("Zoë.bin"), converted(0))

    def test_end_of_input_at_every_prompt(self):
        steps = [b"", b"4 ", b"4 0 ", b"4 0 2 ", b"4 0 2 1 ", b"4 0 2 1 in.bin "]
        messages = [b"Invalid BPP value", b"Invalid BPP format value", b"Invalid BPP value",
                    b"Invalid BPP format value", b"Couldn't open file", b"Couldn't open file"]
        prompts = [P1, P2, P3, P4, P5, P6]
        for index, answers in enumerate(steps):
            with self.subTest(step=index + 1):
                out, code = self.dialogue(answers)
                self.assertEqual(out, b"".join(prompts[:index + 1]) + messages[index])
                self.assertEqual(code, 1)
                self.assertEqual(self.files(), ["in.bin"])

    @unittest.skipUnless(programs.NATIVE, "POSIX shell")
    def test_standard_input_closed(self):
        launched = " ".join(shlex.quote(word) for word in programs.command(programs.TILVEX, []))
        completed = subprocess.run(["sh", "-c", f"exec {launched} <&-"], cwd=self.folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assertEqual((completed.stdout, completed.returncode), (P1 + b"Invalid BPP value", 1))
        self.assertEqual(self.files(), ["in.bin"])

    def test_long_file_names_are_refused_whole(self):
        longest = "n" * 255
        with open(os.path.join(self.folder, longest), "wb") as f:
            f.write(INPUT)
        out, code = self.dialogue(f"4 0 2 1 {longest} out.bin 0".encode())
        self.assertEqual((out, code), (ALL, 0))
        os.remove(os.path.join(self.folder, "out.bin"))
        for length in (256, 4000):
            with self.subTest(length=length):
                name = "n" * length
                out, code = self.dialogue(f"4 0 2 1 {name} out.bin 0".encode())
                self.assertEqual(out, P1 + P2 + P3 + P4 + P5 + b"Couldn't open file")
                self.assertEqual(code, 1)
                out, code = self.dialogue(f"4 0 2 1 in.bin {name} 0".encode())
                self.assertEqual(out, P1 + P2 + P3 + P4 + P5 + P6 + b"Couldn't open file")
                self.assertEqual(code, 1)
                self.assertEqual(self.files(), ["in.bin", longest])

    def test_dialogue_and_command_line_give_the_same_file(self):
        for in_bpp, in_layout in tile_model.FORMATS:
            for out_bpp, out_layout in tile_model.FORMATS:
                with self.subTest(input=(in_bpp, in_layout), output=(out_bpp, out_layout)):
                    answers = (f"{in_bpp} {int(in_layout == 'l')} {out_bpp} {int(out_layout == 'l')} "
                               f"in.bin dialogue.bin 2a").encode()
                    self.assertEqual(self.dialogue(answers), (ALL, 0))
                    cli = programs.run(programs.TILVEX, [f"{in_bpp}{in_layout}", f"{out_bpp}{out_layout}", "in.bin",
                                                         "cli.bin", "2a"], cwd=self.folder)
                    self.assertEqual((cli.stdout, cli.returncode), (b"", 0))
                    self.assertEqual(self.read("dialogue.bin"), self.read("cli.bin"))


@unittest.skipUnless(programs.NATIVE, "pseudo-terminal of this platform")
class OnATerminal(DialogueCase):
    def test_each_prompt_is_on_screen_before_its_answer_is_typed(self):
        terminal = Terminal(programs.command(programs.TILVEX, []), cwd=self.folder)
        answers = [b"4", b"0", b"2", b"1", b"in.bin", b"out.bin", b"10"]
        for prompt, answer in zip([P1, P2, P3, P4, P5, P6, P7], answers):
            terminal.read_until(prompt)
            self.assertTrue(terminal.screen.endswith(prompt), terminal.screen)
            terminal.type(answer + b"\r")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(self.read("out.bin"), converted(0x10))

    def test_prompts_reach_the_terminal_while_answers_come_through_a_pipe(self):
        # With standard input a pipe, the C library does not flush the terminal by itself
        # before a read: only the program's own flush shows each prompt.
        master, slave = pty.openpty()
        process = subprocess.Popen(programs.command(programs.TILVEX, []), cwd=self.folder, stdin=subprocess.PIPE,
                                   stdout=slave, stderr=slave)
        os.close(slave)
        screen = b""
        try:
            for prompt, answer in zip([P1, P2, P3, P4, P5, P6, P7],
                                      [b"4", b"0", b"2", b"1", b"in.bin", b"out.bin", b"10"]):
                deadline = time.monotonic() + 30
                while not screen.endswith(prompt):
                    ready, _, _ = select.select([master], [], [], max(deadline - time.monotonic(), 0))
                    self.assertTrue(ready, f"{prompt!r} is not on the screen, which shows {screen!r}")
                    screen += os.read(master, 4096)
                process.stdin.write(answer + b"\n")
                process.stdin.flush()
            process.stdin.close()
            self.assertEqual(process.wait(timeout=30), 0)
        finally:
            if process.poll() is None:
                process.kill()
            os.close(master)
        self.assertEqual(self.read("out.bin"), converted(0x10))


ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


@unittest.skipUnless(programs.WINDOWS and programs.LAUNCHER, "a Windows console under an emulator")
class OnAWindowsConsole(DialogueCase):
    """The console the emulator draws on a pseudo-terminal moves the cursor over blanks
    instead of writing them, so prompts are compared without blanks."""

    def test_answers_typed_at_the_console_reach_the_files(self):
        terminal = Terminal(programs.command(programs.TILVEX, []), cwd=self.folder, keep_carriage_returns=True)
        answers = [b"4", b"0", b"2", b"1", b"in.bin", "Zoë_タイル.bin".encode(), b"10"]
        for prompt, answer in zip([P1, P2, P3, P4, P5, P6, P7], answers):
            expected = prompt.replace(b" ", b"")
            deadline = time.monotonic() + 60
            while not ESCAPE.sub(b"", terminal.screen).replace(b" ", b"").endswith(expected):
                self.assertLess(time.monotonic(), deadline, terminal.screen)
                terminal.read_until(b"\x1b", start=len(terminal.screen))
            terminal.type(answer + b"\r")
        self.assertEqual(terminal.finish(timeout=60), 0)
        self.assertEqual(self.read("Zoë_タイル.bin"), converted(0x10))


if __name__ == "__main__":
    unittest.main()
