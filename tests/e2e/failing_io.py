"""The file-system faults of failing_io.c: built once per run with the system's C compiler
into a library that a program is started with (LD_PRELOAD)."""
import atexit
import os
import shutil
import subprocess
import tempfile

import programs

_built = {}


def library():
    """The path of the built library, or None where it cannot be used: no C compiler, a
    launcher or another platform in between, or a sanitized build (whose runtime must come
    first)."""
    if programs.LAUNCHER or programs.WINDOWS or programs.SANITIZED:
        return None
    if "path" not in _built:
        _built["path"] = None
        compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
        if compiler:
            folder = tempfile.mkdtemp(prefix="failing-io-")
            atexit.register(shutil.rmtree, folder, True)
            path = os.path.join(folder, "failing_io.so")
            source = os.path.join(programs.HERE, "failing_io.c")
            built = subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", path, source, "-ldl"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if built.returncode == 0:
                _built["path"] = path
    return _built["path"]


def environment(**faults):
    """The environment to start a program in with the given faults (FAIL_CLOSE_OF=...)."""
    env = dict(os.environ, LD_PRELOAD=library(), **{name: str(value) for name, value in faults.items()})
    return env
