"""Running a program in a real pseudo-terminal, reading what it shows and typing into it."""
import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import time


def _own_the_terminal():
    """In the child: a session of its own whose controlling terminal is the pseudo-terminal
    on its standard input, as for a shell in a terminal window."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    def __init__(self, argv, cwd, env=None, keep_carriage_returns=False, columns=None):
        """keep_carriage_returns: the Return key reaches the program as CR, as a Windows
        console expects, instead of being turned into a line feed by the terminal.
        columns: the width of the terminal's window, in characters (else none is set)."""
        self.master, slave = pty.openpty()
        if columns is not None:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        if keep_carriage_returns:
            attributes = termios.tcgetattr(slave)
            attributes[0] &= ~termios.ICRNL
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        preexec_fn=_own_the_terminal, close_fds=True)
        self.device = os.fstat(slave).st_rdev
        os.close(slave)
        self.screen = b""

    def read_until(self, expected, start=0, timeout=30):
        """Reads output until `expected` has appeared after position `start` of the screen;
        gives everything read so far."""
        deadline = time.monotonic() + timeout
        while expected not in self.screen[start:]:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"{expected!r} did not appear; the screen shows {self.screen!r}")
            ready, _, _ = select.select([self.master], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"output ended before {expected!r}; the screen shows {self.screen!r}")
                self.screen += chunk
        return self.screen

    def type(self, text):
        os.write(self.master, text)

    def finish(self, timeout=30):
        """Waits for the program to end, reading the rest of its output; gives its status."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self.process.kill()
                raise AssertionError(f"the program did not end; the screen shows {self.screen!r}")
            ready, _, _ = select.select([self.master], [], [], min(remaining, 0.1))
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # the terminal's last user has gone
                chunk = b""
            if not chunk:
                break
            self.screen += chunk
        os.close(self.master)
        return self.process.wait(timeout=max(deadline - time.monotonic(), 1))
