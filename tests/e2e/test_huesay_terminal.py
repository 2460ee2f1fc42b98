"""HUESAY run as a user runs it: in a shell on a real pseudo-terminal, where the attribute
shows as escape sequences and stays in force between commands, and with its output
redirected, where it writes only the message."""
import os
import re
import shlex
import stat
import subprocess
import tempfile
import unittest

import programs
from terminal import Terminal

HELP = programs.text(b"Displays messages, and sets echoing color attribute.\n"
        b"\n"
        b"  HUESAY [attr]\n"
        b"  HUESAY [attr] [message]\n"
        b"\n"
        b"Type HUESAY without parameters to display the current echo color attribute.\n"
        b"Type \"COLOR /?\" to display a list of valid color attributes.\n"
        b"\n"
        b"The HUESAY command will display help if an attempt is made to execute\n"
        b"the HUESAY command with a foreground and background color that are the\n"
        b"same.\n")

SGR_1F = b"\x1b[0;97;44m"  # bright white on blue
SGR_2E = b"\x1b[0;93;42m"  # yellow on green
SGR_DEFAULT = b"\x1b[0m"


class RecordFolder(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)

    def tearDown(self):
        self._folder.cleanup()

    def huesay(self, *arguments):
        completed = programs.run(programs.HUESAY, arguments, cwd=self.folder, env=self.env)
        self.assertEqual(completed.stderr, b"")
        self.assertEqual(completed.returncode, 0, arguments)
        return completed.stdout


class Redirected(RecordFolder):
    def test_redirected_output_carries_only_the_documented_text(self):
        cases = [
            ((), b"07"),
            (("1F",), b""),
            (("1F", "Hello"), b"Hello"),
            (("1F", "100% done %s"), b"100% done %s"),
            (("1F", ""), b""),
            (("1F", "/?"), b"/?"),
            (("/?",), HELP),
            (("AA",), HELP),
            (("1F", "two", "words"), HELP),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.huesay(*arguments), expected)

    def test_output_to_a_file(self):
        path = os.path.join(self.folder, "out.txt")
        with open(path, "wb") as f:
            completed = programs.subprocess.run(programs.command(programs.HUESAY, ["1F", "Hello"]), stdout=f,
                                                env=self.env)
        self.assertEqual(completed.returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"Hello")


# HUESAY as typed at the shell's prompt (through the launcher, when there is one).
HUESAY_IN_SHELL = " ".join(shlex.quote(word) for word in programs.command(programs.HUESAY, []))


@unittest.skipUnless(programs.NATIVE, "terminal layer of this platform")
class InATerminal(RecordFolder):
    def shell(self):
        env = dict(self.env, PS1="$ ", TERM="xterm")
        return Terminal(["sh", "-i"], cwd=self.folder, env=env)

    def run_in(self, terminal, command_line):
        """Types a command line and gives what the terminal showed until its status came."""
        start = len(terminal.screen)
        terminal.type(command_line.encode() + b"; echo \"<$?>\"\n")
        terminal.read_until(b"<0>\r\n$ ", start)
        shown = terminal.screen[start:]
        # Drop the echo of the typed line; keep what the command wrote.
        shown = shown.split(b"\n", 1)[1]
        return shown[:shown.rindex(b"<0>")]

    def test_set_show_echo_and_restore_in_one_terminal(self):
        terminal = self.shell()
        terminal.read_until(b"$ ")
        huesay = HUESAY_IN_SHELL
        self.assertEqual(self.run_in(terminal, f"{huesay}"), b"07")
        self.assertEqual(self.run_in(terminal, f"{huesay} 1F"), SGR_1F)
        self.assertEqual(self.run_in(terminal, f"{huesay}"), b"1F")
        self.assertEqual(self.run_in(terminal, f"{huesay} 2E hi"), SGR_2E + b"hi" + SGR_1F)
        self.assertEqual(self.run_in(terminal, f"{huesay}"), b"1F")
        self.assertEqual(self.run_in(terminal, f"{huesay} AA"), HELP.replace(b"\n", b"\r\n"))  # the tty's CR LF
        self.assertEqual(self.run_in(terminal, f"{huesay}"), b"1F")
        self.assertEqual(self.run_in(terminal, f"{huesay} 07"), SGR_DEFAULT)
        self.assertEqual(self.run_in(terminal, f"{huesay}"), b"07")
        terminal.type(b"exit\n")
        self.assertEqual(terminal.finish(), 0)

        records = os.listdir(os.path.join(self.runtime, "huesay"))
        self.assertEqual(len(records), 1, records)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.runtime, "huesay")).st_mode), 0o700)

    def test_a_new_terminal_starts_at_the_default(self):
        first = self.shell()
        first.read_until(b"$ ")
        self.run_in(first, f"{HUESAY_IN_SHELL} 1F")
        second = self.shell()
        second.read_until(b"$ ")
        self.assertEqual(self.run_in(second, f"{HUESAY_IN_SHELL}"), b"07")
        self.assertEqual(self.run_in(first, f"{HUESAY_IN_SHELL}"), b"1F")
        for terminal in (first, second):
            terminal.type(b"exit\n")
            terminal.finish()

    @unittest.skipIf(programs.EMULATED, "an emulator of another machine reports no controlling terminal")
    def test_dev_tty_is_the_same_terminal(self):
        terminal = self.shell()
        terminal.read_until(b"$ ")
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL} 1F"), SGR_1F)
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL} >/dev/tty"), b"1F")
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL} 2E >/dev/tty"), SGR_2E)
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL}"), b"2E")
        terminal.type(b"exit\n")
        terminal.finish()
        self.assertEqual(len(os.listdir(os.path.join(self.runtime, "huesay"))), 1)

    def test_records_of_ended_sessions_are_removed_on_the_next_write(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        folder = os.path.join(self.runtime, "huesay")
        os.mkdir(folder, 0o700)
        stale = [f"tty-8801-{ended.pid}", f"tty-8801-{ended.pid}.{ended.pid}.new"]
        kept = [f"tty-8802-{os.getpid()}", "notes.txt", f"tty-8803-{ended.pid}x"]
        for name in stale + kept:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"001F\n")
        terminal = self.shell()
        terminal.read_until(b"$ ")
        self.run_in(terminal, f"{HUESAY_IN_SHELL}")  # reading removes nothing
        self.assertEqual(sorted(os.listdir(folder)), sorted(stale + kept))
        self.run_in(terminal, f"{HUESAY_IN_SHELL} 1F")
        self.assertEqual(sorted(os.listdir(folder)), sorted(kept + [os.path.basename(self.record_path(terminal))]))
        terminal.type(b"exit\n")
        terminal.finish()

    def record_path(self, terminal):
        return os.path.join(self.runtime, "huesay", f"tty-{terminal.device:x}-{terminal.process.pid}")

    def test_bad_records_count_as_none_and_links_are_never_followed(self):
        terminal = self.shell()
        terminal.read_until(b"$ ")
        self.run_in(terminal, f"{HUESAY_IN_SHELL} 1F")
        record = self.record_path(terminal)
        with open(record, "rb") as f:
            self.assertEqual(f.read(), b"001F\n")

        for contents in (b"", b"zz\n", b"001F", b"001F\n" * 1000, b"\xff" * 5):
            with self.subTest(contents=contents):
                with open(record, "wb") as f:
                    f.write(contents)
                self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL}"), b"07")

        victim = os.path.join(self.folder, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"002E\n")
        os.remove(record)
        os.symlink(victim, record)
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL}"), b"07")
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL} 1F"), SGR_1F)
        self.assertFalse(os.path.islink(record))
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"002E\n")
        self.assertEqual(self.run_in(terminal, f"{HUESAY_IN_SHELL}"), b"1F")
        terminal.type(b"exit\n")
        terminal.finish()


ESCAPE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])|\x1b\][^\x07]*\x07")


def coloured_text(screen):
    """The visible characters of a terminal screen, each with the SGR foreground and
    background code in force when it was written (None: the terminal's default)."""
    foreground = background = None
    shown = []
    position = 0
    for match in ESCAPE.finditer(screen):
        shown += [(chr(c), foreground, background) for c in screen[position:match.start()] if c >= 0x20]
        position = match.end()
        if match.group(2) != b"m":
            continue
        for code in [int(c) if c else 0 for c in match.group(1).split(b";")]:
            if code == 0:
                foreground = background = None
            elif 30 <= code <= 37 or 90 <= code <= 97:
                foreground = code
            elif 40 <= code <= 47 or 100 <= code <= 107:
                background = code
            elif code == 39:
                foreground = None
            elif code == 49:
                background = None
    shown += [(chr(c), foreground, background) for c in screen[position:] if c >= 0x20]
    return shown


@unittest.skipUnless(programs.WINDOWS and programs.LAUNCHER, "a Windows console under an emulator")
class InAWindowsConsole(RecordFolder):
    """The Windows build on the console the emulator makes for a pseudo-terminal: Show reads
    the attribute back through the console API, so it proves what Set and Echo did."""

    def in_console(self, command_line):
        terminal = Terminal(programs.LAUNCHER + ["cmd", "/c", command_line], cwd=self.folder, env=self.env)
        self.assertEqual(terminal.finish(timeout=120), 0)
        return coloured_text(terminal.screen)

    def huesay_command(self):
        return "Z:" + programs.HUESAY.replace("/", "\\")

    def test_show_set_echo_and_restore_within_one_console(self):
        huesay = self.huesay_command()
        shown = self.in_console(f"{huesay} & {huesay} 1F & {huesay} & {huesay} 2E hi & {huesay}")
        text = "".join(c for c, _, _ in shown)
        self.assertEqual(text, "071Fhi1F")
        bright_white_on_blue, yellow_on_green = (97, 44), (93, 42)
        self.assertNotIn(shown[0][1:], [bright_white_on_blue, yellow_on_green])  # 07: the console's default
        self.assertEqual([colours for _, *colours in shown[2:]],
                         [list(bright_white_on_blue)] * 2 + [list(yellow_on_green)] * 2 +
                         [list(bright_white_on_blue)] * 2)


if __name__ == "__main__":
    unittest.main()
