"""The programs under test and how to start them.

TILVEX and HUESAY name the programs; PROGRAM_LAUNCHER, when set, is a command put in
front of them (for a build of another platform that runs through an emulator).
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


_FOLDERS = {"tilvex": "tile_converter", "HUESAY": "color_echo", "tilvex-image": "tile_image"}


def _program(variable, default_name):
    path = os.environ.get(variable)
    if not path:
        path = os.path.join(REPO, "build", "release", _FOLDERS[default_name], default_name)
    return os.path.abspath(path)


# tilvex-image show fits its rows to COLUMNS where that is set; the suites run every program
# without it, and give it where a case needs it.
os.environ.pop("COLUMNS", None)

TILVEX = _program("TILVEX", "tilvex")
HUESAY = _program("HUESAY", "HUESAY")
TILVEX_IMAGE = _program("TILVEX_IMAGE", "tilvex-image")
LAUNCHER = shlex.split(os.environ.get("PROGRAM_LAUNCHER", ""))
# A Windows build (started through an emulator) writes its line feeds to standard output
# as CR LF, and the cases that need this platform's devices and terminals are left out.
WINDOWS = TILVEX.lower().endswith(".exe") or HUESAY.lower().endswith(".exe")
NATIVE = not WINDOWS


# A launcher that emulates another machine's processor (qemu-user), as opposed to one that
# watches the program (valgrind).
EMULATED = bool(LAUNCHER) and os.path.basename(LAUNCHER[0]).startswith("qemu-")

# A build with sanitizers: right in every result, but not in its use of memory.
SANITIZED = os.environ.get("SANITIZED_BUILD") == "1"


def text(data):
    """The bytes a program writes for `data` on standard output on its platform."""
    return data.replace(b"\n", b"\r\n") if WINDOWS else data


def command(program, arguments):
    return LAUNCHER + [program] + list(arguments)


# Wine, which starts the Windows build's programs.
UNDER_WINE = bool(LAUNCHER) and os.path.basename(LAUNCHER[0]) == "wine"


def run(program, arguments, cwd, stdin=b"", env=None, timeout=120):
    completed = subprocess.run(command(program, arguments), cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, timeout=timeout)
    if UNDER_WINE and completed.returncode == 1 and not completed.stdout and not completed.stderr:
        # Now and then, in a whole run of the Windows suites, Wine ends a program with status 1
        # having written nothing at all: a different case each time, in about one run in four,
        # and not once in 150 runs of such a command on its own. Every failure of the programs
        # says why on standard error, so such a start is made once more and said here; a
        # program that truly ends so does it again, and its case fails.
        sys.stderr.write(f"[wine ended {os.path.basename(program)} with status 1 and no output; started again]\n")
        completed = subprocess.run(command(program, arguments), cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, timeout=timeout)
    return completed
