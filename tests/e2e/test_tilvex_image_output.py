"""How tilvex-image writes its outputs: every kind of target (new names, replaced files,
links, files of other owners, devices, FIFOs, sockets, terminals), the targets it must
refuse, and that no run, failed, refused or stopped by a signal, leaves a temporary file in
the target's folder or in the system's temporary folder."""
import atexit
import os
import pty
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import tty
import unittest

import programs

NATIVE = programs.NATIVE
ROOT = NATIVE and os.geteuid() == 0
NOBODY = 65534  # the unprivileged user (and group) the cases that need one run as, when run as root
SETPRIV = shutil.which("setpriv")

TILES = bytes((i * 73 + 5) & 0xFF for i in range(32 * 24))  # 24 tiles of 4 bpp planar


def unprivileged_prefix():
    """The command that runs a program as a user without privileges, or None."""
    if not ROOT:
        return []
    return [SETPRIV, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if SETPRIV else None


def needs_unprivileged(test):
    return unittest.skipUnless(NATIVE and unprivileged_prefix() is not None,
                               "needs an unprivileged user: run as one, or as root with setpriv")(test)


def needs_root(test):
    return unittest.skipUnless(ROOT, "needs root (owners, device nodes)")(test)


def needs_mount_namespace(test):
    return unittest.skipUnless(ROOT, "needs root, to mount file systems in a mount namespace of its own")(test)


def posix_only(test):
    return unittest.skipUnless(NATIVE, "POSIX files (links, devices, signals)")(test)


# Every signal that can be caught and whose default action ends the program.
STOPPING = (signal.SIGALRM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGIO, signal.SIGPROF,
            signal.SIGQUIT, signal.SIGTERM, signal.SIGVTALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGUSR1,
            signal.SIGUSR2) if NATIVE else ()


def stoppable(ignored=()):
    """Gives the program the default action of every stopping signal but those `ignored`. A
    suite started in the background of a shell inherits SIGINT ignored, and the program
    rightly keeps a signal that its caller ignores. No signal leaves a core file."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for number in STOPPING:
        signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)


_shim = []


def shim():
    """output_shim.c built for this machine (the path of the library), or None where no C
    compiler is here or the program runs through a launcher."""
    if not _shim:
        built = None
        compiler = shutil.which("cc")
        if NATIVE and compiler and not programs.LAUNCHER:
            folder = tempfile.mkdtemp()
            os.chmod(folder, 0o755)  # loaded by the unprivileged user's runs too
            atexit.register(shutil.rmtree, folder, True)
            built = os.path.join(folder, "output_shim.so")
            source = os.path.join(programs.HERE, "output_shim.c")
            if subprocess.run([compiler, "-shared", "-fPIC", "-o", built, source, "-ldl"]).returncode != 0:
                built = None
        _shim.append(built)
    return _shim[0]


def needs_shim(test):
    def run(self):
        if shim() is None:
            self.skipTest("needs a C compiler for the shim and a program run directly")
        test(self)
    run.__name__ = test.__name__
    return run


def fifo_reader(path):
    """The FIFO's reading end, open before any writer comes (so the writer's open does not
    wait, and a program that never opens the FIFO makes the test fail, not hang)."""
    return os.open(path, os.O_RDONLY | os.O_NONBLOCK)


def read_fifo(reader, wanted=None, timeout=30):
    """What a writer sends through the FIFO until it closes it (or `wanted` bytes)."""
    received = b""
    deadline = time.monotonic() + timeout
    while wanted is None or len(received) < wanted:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([reader], [], [], remaining)[0]:
            break
        try:
            chunk = os.read(reader, 65536)
        except BlockingIOError:
            continue
        if not chunk:
            break
        received += chunk
    return received


@unittest.skipUnless(os.path.exists(programs.TILVEX_IMAGE), "tilvex-image is not built here")
class OutputCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "tiles.bin"), "wb") as f:
                f.write(TILES)
            subprocess.run(programs.command(programs.TILVEX_IMAGE, ["export", "4p", "tiles.bin", "pic.png"]),
                           cwd=folder, check=True)
            with open(os.path.join(folder, "pic.png"), "rb") as f:
                cls.picture = f.read()

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self._temporaries = tempfile.TemporaryDirectory()
        self.folder = self._folder.name
        self.temporaries = self._temporaries.name  # TMPDIR of every run
        os.chmod(self.folder, 0o777)
        os.chmod(self.temporaries, 0o1777)
        self.write("tiles.bin", TILES)
        self.write("pic.png", self.picture)

    def tearDown(self):
        for root, folders, _ in os.walk(self.folder):
            for name in folders:
                os.chmod(os.path.join(root, name), 0o755)
        self._folder.cleanup()
        self._temporaries.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data, mode=None):
        with open(self.path(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.path(name), mode)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def entries(self):
        found = set()
        for root, _, files in os.walk(self.folder):
            found.update(os.path.relpath(os.path.join(root, name), self.folder) for name in files)
        return found

    def environment(self):
        # Windows takes its temporary folder from elsewhere (and Wine would take TMPDIR for
        # its own server's folder).
        return dict(os.environ, TMPDIR=self.temporaries) if NATIVE else None

    def start(self, arguments, unprivileged=False, environment=None, ignored=(), **streams):
        prefix = unprivileged_prefix() if unprivileged else []
        env = self.environment()
        if environment:
            env.update(environment)
        return subprocess.Popen(prefix + programs.command(programs.TILVEX_IMAGE, arguments), cwd=self.folder,
                                env=env, preexec_fn=lambda: stoppable(ignored), **streams)

    def run_image(self, arguments, new=(), unprivileged=False, environment=None, ignored=()):
        """Runs tilvex-image; afterwards the folder holds what it held before and the names
        in `new`, and the temporary folder nothing: no temporary is left anywhere."""
        before = self.entries()
        process = self.start(arguments, unprivileged, environment, ignored, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        out, err = process.communicate(timeout=120)
        self.assertEqual(self.entries(), before | set(new), (arguments, err))
        if NATIVE:
            self.assertEqual(os.listdir(self.temporaries), [], arguments)
        self.assertNotIn(b"Success", err)
        return process.returncode, out, err

    def run_with_shim(self, arguments, new=(), unprivileged=False, raised=None, ignored=(), **environment):
        """run_image with the shim loaded, and the lines it logged."""
        log = os.path.join(self.temporaries, "..", os.path.basename(self.temporaries) + ".log")
        # A sanitized build's runtime would refuse a library loaded before it.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        environment.update(LD_PRELOAD=shim(), TVI_SHIM_LOG=log, ASAN_OPTIONS=asan)
        if raised is not None:
            environment["TVI_SHIM_RAISE"] = str(int(raised))
        try:
            outcome = self.run_image(arguments, new, unprivileged, environment, ignored)
            if not os.path.exists(log):
                return outcome, []
            with open(log) as f:
                return outcome, [line.split(" ", 1) for line in f.read().splitlines()]
        finally:
            if os.path.exists(log):
                os.remove(log)

    def import_to(self, target, new=(), unprivileged=False):
        return self.run_image(["import", "pic.png", "4p", target], new, unprivileged)

    def export_to(self, target, new=(), unprivileged=False):
        return self.run_image(["export", "4p", "tiles.bin", target], new, unprivileged)

    def assert_written(self, outcome):
        self.assertEqual((outcome[0], outcome[2]), (0, b""))

    def assert_refused(self, outcome, target, reason):
        code, out, err = outcome
        self.assertEqual((code, out), (1, b""), err)
        self.assertIn(target.encode(), err)
        self.assertIn(reason.encode(), err)


class Names(OutputCase):
    def test_new_and_existing_files_are_written_whole(self):
        umask = os.umask(0o027)
        try:
            for name in ("new.bin", "n" * 249, "n" * 255):
                with self.subTest(new=len(name)):
                    self.assert_written(self.import_to(name, new=[name]))
                    self.assertEqual(self.read(name), TILES)
                    if NATIVE:
                        self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), 0o640)
            for name, mode in (("old.bin", 0o600), ("o" * 255, 0o644)):
                self.write(name, b"older and longer than the result" * 100, mode)
                with self.subTest(existing=len(name)):
                    self.assert_written(self.import_to(name))
                    self.assertEqual(self.read(name), TILES)
                    if NATIVE:
                        self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), mode)
        finally:
            os.umask(umask)

    def test_names_that_cannot_be_a_file_are_refused_with_the_reason(self):
        os.mkdir(self.path("dir"))
        self.write("old.bin", b"old")
        cases = [("dir", "Is a directory"), ("dir/", "Is a directory"), ("missing/", "Is a directory"),
                 ("no/such/x.bin", "No such file or directory")]
        if NATIVE:
            cases.append(("old.bin/", "Not a directory"))
        for target, reason in cases:
            with self.subTest(target=target):
                self.assert_refused(self.import_to(target), target, reason)
        with self.subTest(target=""):
            self.assert_refused(self.import_to(""), "", "No such file or directory")
        self.assertEqual(self.read("old.bin"), b"old")

    def test_a_failed_import_leaves_every_kind_of_target_as_it_was(self):
        # The picture's values need 4 bits: the import fails once the first row is read,
        # after the temporary is made.
        self.write("old.bin", b"old")
        self.write("linked.bin", b"linked")
        os.link(self.path("linked.bin"), self.path("other.bin"))
        targets = ["old.bin", "linked.bin"]
        if NATIVE:
            os.symlink("old.bin", self.path("soft.bin"))
            targets.append("soft.bin")
        for target in targets:
            with self.subTest(target=target):
                code, _, err = self.run_image(["import", "pic.png", "2p", target])
                self.assertEqual(code, 1, err)
                self.assertEqual((self.read("old.bin"), self.read("linked.bin"), self.read("other.bin")),
                                 (b"old", b"linked", b"linked"))


    @needs_shim
    def test_the_temporary_is_synced_before_it_is_renamed(self):
        self.write("old.bin", b"old")
        for target, new in (("new.bin", ["new.bin"]), ("old.bin", [])):
            with self.subTest(target=target):
                outcome, log = self.run_with_shim(["import", "pic.png", "4p", target], new=new)
                self.assert_written(outcome)
                temporary = log[0][1]
                self.assertEqual(log, [["temporary", temporary], ["sync", temporary], ["rename", temporary]])


class Links(OutputCase):
    def test_hard_linked_file_keeps_its_links(self):
        self.write("one.bin", b"old")
        os.link(self.path("one.bin"), self.path("two.bin"))
        self.assert_written(self.import_to("one.bin"))
        self.assertEqual((self.read("one.bin"), self.read("two.bin")), (TILES, TILES))
        self.assertEqual(os.stat(self.path("one.bin")).st_nlink, 2)

    @needs_mount_namespace
    def test_a_name_that_no_longer_names_the_open_file_is_not_renamed_over(self):
        # The program opens /proc/self/fd/3, a file of a tmpfs mount that another tmpfs now
        # hides, where a file of the same inode number lies under the same name: only the
        # device tells them apart. The file opened is written; the one that now has the name
        # stays as it was.
        os.mkdir(self.path("a"))
        script = ('mount -t tmpfs none a && printf hidden > a/out.bin && exec 3<>a/out.bin && '
                  'mount -t tmpfs none a && printf shown > a/out.bin && stat -L -c %i /proc/self/fd/3 a/out.bin && '
                  '"$@" /proc/self/fd/3; echo "status $?"; cat a/out.bin; echo; od -An -tx1 -v <&3')
        try:
            completed = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh"] +
                                       programs.command(programs.TILVEX_IMAGE, ["import", "pic.png", "4p"]),
                                       cwd=self.folder, env=self.environment(), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=60)
        except FileNotFoundError:
            self.skipTest("no unshare here")
        lines = completed.stdout.decode("latin-1").splitlines()
        if len(lines) < 3:
            self.skipTest(f"a mount namespace with tmpfs is not permitted here: {completed.stderr.decode().strip()}")
        self.assertEqual(lines[0], lines[1], "both files should have one inode number")
        self.assertEqual(lines[2:4], ["status 0", "shown"], completed.stderr)
        self.assertEqual(bytes.fromhex("".join(lines[4:])), TILES)

    @posix_only
    def test_symlinks_are_followed_and_stay_links(self):
        os.mkdir(self.path("sub"))
        self.write("sub/target.bin", b"old")
        os.symlink("sub/target.bin", self.path("link.bin"))
        os.symlink("link.bin", self.path("chain.bin"))
        os.symlink("sub/created.bin", self.path("dangling.bin"))
        for link, target, new in (("link.bin", "sub/target.bin", []), ("chain.bin", "sub/target.bin", []),
                                  ("dangling.bin", "sub/created.bin", ["sub/created.bin"])):
            with self.subTest(link=link):
                self.assert_written(self.import_to(link, new=new))
                self.assertTrue(os.path.islink(self.path(link)))
                self.assertFalse(os.path.islink(self.path(target)))
                self.assertEqual(self.read(target), TILES)
                os.remove(self.path("sub/target.bin"))
                self.write("sub/target.bin", b"old")


class Permissions(OutputCase):
    @needs_unprivileged
    def test_a_file_the_user_may_not_write_is_refused_whatever_the_folder_allows(self):
        self.write("locked.bin", b"locked", 0o444)
        if ROOT:
            os.chown(self.path("locked.bin"), NOBODY, NOBODY)
        self.assert_refused(self.import_to("locked.bin", unprivileged=True), "locked.bin", "Permission denied")
        self.assertEqual(self.read("locked.bin"), b"locked")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("locked.bin")).st_mode), 0o444)

    @needs_unprivileged
    def test_writable_files_that_cannot_be_renamed_over_are_written_in_place(self):
        # A file in a folder the user may not write, and (as root) a file of another owner.
        os.mkdir(self.path("closed"))
        self.write("closed/file.bin", b"older and longer" * 100, 0o666)
        self.write("foreign.bin", b"old", 0o666)
        if not ROOT:
            os.chmod(self.path("closed"), 0o555)
        for target in ["closed/file.bin"] + (["foreign.bin"] if ROOT else []):
            with self.subTest(target=target):
                before = os.stat(self.path(target))
                self.assert_written(self.import_to(target, unprivileged=True))
                after = os.stat(self.path(target))
                self.assertEqual(self.read(target), TILES)
                self.assertEqual((after.st_ino, after.st_uid, after.st_gid), (before.st_ino, before.st_uid,
                                                                               before.st_gid))

    @needs_root
    def test_owner_group_and_mode_are_kept_without_setuid_or_setgid(self):
        self.write("spare.bin", b"")
        cases = [  # name, mode, owner, other names
            ("plain.bin", 0o640, NOBODY, []),
            ("program.bin", 0o4755, NOBODY, []),
            ("shared.bin", 0o6775, NOBODY, ["shared-too.bin"]),
            ("own.bin", 0o2755, 0, []),
        ]
        for name, mode, owner, links in cases:
            with self.subTest(name=name):
                self.write(name, b"#!/bin/sh\n" * 50)
                os.chown(self.path(name), owner, owner)
                os.chmod(self.path(name), mode)
                for link in links:
                    os.link(self.path(name), self.path(link))
                self.assert_written(self.import_to(name))
                status = os.stat(self.path(name))
                self.assertEqual((status.st_uid, status.st_gid), (owner, owner))
                self.assertEqual(stat.S_IMODE(status.st_mode), mode & 0o777)
                self.assertEqual(self.read(name), TILES)
                for link in links:
                    self.assertEqual(self.read(link), TILES)

    @posix_only
    def test_extended_attributes_are_kept(self):
        self.write("noted.bin", b"old")
        try:
            os.setxattr(self.path("noted.bin"), "user.note", b"kept")
        except OSError as error:
            self.skipTest(f"no user extended attributes on this file system: {error}")
        inode = os.stat(self.path("noted.bin")).st_ino
        self.assert_written(self.import_to("noted.bin"))
        self.assertEqual(self.read("noted.bin"), TILES)
        self.assertEqual(os.getxattr(self.path("noted.bin"), "user.note"), b"kept")
        self.assertEqual(os.stat(self.path("noted.bin")).st_ino, inode)


    @posix_only
    def test_a_folders_default_acl_reaches_new_files_but_never_a_replaced_one(self):
        # A replaced file keeps its own access ACL (none, or the one it had), whatever the
        # folder's default ACL grants; a new file gets what a plain create there gets.
        if shutil.which("setfacl") is None:
            self.skipTest("needs setfacl (package acl)")
        users = [False] + ([True] if ROOT and unprivileged_prefix() is not None else [])
        for unprivileged in users:
            with self.subTest(unprivileged=unprivileged):
                folder = "as-nobody" if unprivileged else "as-user"
                os.mkdir(self.path(folder))
                os.chmod(self.path(folder), 0o777)
                for name, mode in (("plain.bin", 0o660), ("noted.bin", 0o640)):
                    self.write(f"{folder}/{name}", b"old", mode)
                    if unprivileged:
                        os.chown(self.path(f"{folder}/{name}"), NOBODY, NOBODY)
                setfacl = subprocess.run(["setfacl", "-m", "u:daemon:r", self.path(f"{folder}/noted.bin")],
                                         stderr=subprocess.PIPE)
                setfacl = setfacl.returncode == 0 and subprocess.run(
                    ["setfacl", "-d", "-m", "u:daemon:rw,o::-", self.path(folder)], stderr=subprocess.PIPE)
                if not setfacl or setfacl.returncode != 0:
                    self.skipTest("no ACLs on this file system")
                before = {name: self.access_of(f"{folder}/{name}") for name in ("plain.bin", "noted.bin")}
                for name in before:
                    self.assert_written(self.import_to(f"{folder}/{name}", unprivileged=unprivileged))
                    self.assertEqual(self.access_of(f"{folder}/{name}"), before[name], name)
                    self.assertEqual(self.read(f"{folder}/{name}"), TILES)
                prefix = unprivileged_prefix() if unprivileged else []
                subprocess.run(prefix + ["sh", "-c", ": > plain-create"], cwd=self.path(folder), check=True)
                self.assert_written(self.import_to(f"{folder}/new.bin", new=[f"{folder}/new.bin"],
                                                   unprivileged=unprivileged))
                self.assertEqual(self.access_of(f"{folder}/new.bin"), self.access_of(f"{folder}/plain-create"))
                self.assertIsNotNone(self.access_of(f"{folder}/new.bin")[1])

    def access_of(self, name):
        """The permission bits and the access ACL (None for none) of a file."""
        try:
            acl = os.getxattr(self.path(name), "system.posix_acl_access")
        except OSError:
            acl = None
        return stat.S_IMODE(os.stat(self.path(name)).st_mode), acl


class Devices(OutputCase):
    @needs_root
    def test_device_nodes_are_written_to_never_replaced(self):
        os.mknod(self.path("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.mknod(self.path("full"), 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        self.assert_written(self.export_to("null"))
        self.assert_refused(self.export_to("full"), "full", "No space left on device")
        for name in ("null", "full"):
            self.assertTrue(stat.S_ISCHR(os.lstat(self.path(name)).st_mode), name)

    @posix_only
    def test_a_fifo_receives_the_whole_result(self):
        os.mkfifo(self.path("fifo"))
        for writer, expected in ((self.export_to, self.picture), (self.import_to, TILES)):
            reader = fifo_reader(self.path("fifo"))
            received = []
            thread = threading.Thread(target=lambda: received.append(read_fifo(reader)))
            thread.start()
            self.assert_written(writer("fifo"))
            thread.join()
            os.close(reader)
            self.assertEqual(received, [expected])
            self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode))

    @posix_only
    def test_a_socket_receives_the_whole_result(self):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self.path("socket"))
        server.listen(1)
        received = bytearray()

        def serve():
            connection, _ = server.accept()
            with connection:
                while chunk := connection.recv(65536):
                    received.extend(chunk)

        thread = threading.Thread(target=serve)
        thread.start()
        self.assert_written(self.export_to("socket"))
        thread.join(timeout=30)
        server.close()
        self.assertEqual(bytes(received), self.picture)
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.path("socket")).st_mode))

    @posix_only
    def test_standard_output_and_a_terminal_receive_the_whole_result(self):
        # Through links in the test's folder, as the system's /dev/stdout is one: a program
        # that replaced its target would replace only these links.
        os.symlink("/proc/self/fd/1", self.path("stdout"))
        code, out, err = self.export_to("stdout")
        self.assertEqual((code, err, out), (0, b"", self.picture))
        master, slave = pty.openpty()
        tty.setraw(slave)
        os.symlink(os.ttyname(slave), self.path("terminal"))
        try:
            self.assert_written(self.export_to("terminal"))
            shown = b""
            while len(shown) < len(self.picture) and select.select([master], [], [], 10)[0]:
                shown += os.read(master, 65536)
            self.assertEqual(shown, self.picture)
        finally:
            os.close(master)
            os.close(slave)


    @needs_shim
    def test_a_temporary_folder_that_cannot_hold_the_temporary_gives_way_to_tmp(self):
        # The device's temporary is made in /tmp when $TMPDIR is missing, a plain file, or
        # (for a user without privileges) a folder the user may not write.
        os.symlink("/dev/null", self.path("null"))
        self.write("plain", b"")
        os.mkdir(self.path("closed"), 0o555)
        cases = [("missing", False), ("plain", False)] + (
            [("closed", True)] if unprivileged_prefix() is not None else [])
        for folder, unprivileged in cases:
            with self.subTest(folder=folder):
                outcome, log = self.run_with_shim(["export", "4p", "tiles.bin", "null"], unprivileged=unprivileged,
                                                  TMPDIR=self.path(folder))
                self.assert_written(outcome)
                self.assertEqual([(what, os.path.dirname(name)) for what, name in log], [("temporary", "/tmp")])
                self.assertFalse(os.path.exists(log[0][1]))

    @needs_mount_namespace
    def test_where_no_temporary_can_be_made_the_message_says_where_and_why(self):
        # /tmp read-only, in a mount namespace of the test's own. The program is run from a copy
        # in the case's folder, by a name relative to it: the folder stays the working one once
        # /tmp is covered, where the build may not be reachable (a checkout under /tmp).
        os.symlink("/dev/null", self.path("null"))
        shutil.copy2(programs.TILVEX_IMAGE, self.path("tilvex-image"))
        for folder, reason in ((self.path("missing"), f"in {self.path('missing')} (No such file or directory) or "
                                                      "in /tmp (Read-only file system)"),
                               ("/tmp", "in /tmp: Read-only file system")):
            with self.subTest(folder=folder):
                try:
                    completed = subprocess.run(
                        ["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o ro none /tmp && exec "$@"', "sh"] +
                        programs.command("./tilvex-image", ["export", "4p", "tiles.bin", "null"]),
                        cwd=self.folder, env=dict(os.environ, TMPDIR=folder), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=60)
                except FileNotFoundError:
                    self.skipTest("no unshare here")
                if b"tilvex-image" not in completed.stderr:
                    self.skipTest(f"a mount namespace is not permitted here: {completed.stderr.decode().strip()}")
                self.assert_refused((completed.returncode, completed.stdout, completed.stderr), "null",
                                    "null: cannot create its temporary file " + reason)


@unittest.skipUnless(programs.WINDOWS, "Windows files")
class WindowsFiles(OutputCase):
    def test_a_read_only_file_is_refused(self):
        self.write("locked.bin", b"locked", 0o444)  # the read-only attribute, as Windows sees it
        self.assert_refused(self.import_to("locked.bin"), "locked.bin", "Permission denied")
        self.assertEqual(self.read("locked.bin"), b"locked")

    def test_the_null_device_is_written_to(self):
        self.assert_written(self.export_to("NUL"))

    def test_a_missing_temporary_folder_gives_way_to_the_systems(self):
        missing = "C:\\no\\such\\folder"
        arguments = ["export", "4p", "tiles.bin", "NUL"]
        if programs.LAUNCHER and os.path.basename(programs.LAUNCHER[0]).startswith("wine"):
            # Wine sets TMP and TEMP from its own settings for a program it starts: they are
            # set by a command interpreter in front of it instead.
            program = "Z:" + programs.TILVEX_IMAGE.replace("/", "\\")
            command = programs.LAUNCHER + ["cmd", "/c", f"set TMP={missing}&& set TEMP={missing}&& "
                                           f"{program} {' '.join(arguments)}"]
            env = None
        else:
            command = programs.command(programs.TILVEX_IMAGE, arguments)
            env = dict(os.environ, TMP=missing, TEMP=missing)
        completed = subprocess.run(command, cwd=self.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr), (0, b"", b""))


@posix_only
class Signals(OutputCase):
    STOPPING = STOPPING

    def stop_when(self, process, temporary_exists, sig):
        deadline = time.monotonic() + 60
        while not temporary_exists():
            self.assertIsNone(process.poll(), "the program ended before its temporary was seen")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        process.send_signal(sig)
        self.assertEqual(process.wait(timeout=30), -sig)

    def test_an_import_stopped_by_a_signal_leaves_no_temporary(self):
        # A picture large enough that the import is still writing its temporary, beside the
        # file it is to replace, when the signal comes.
        self.write("large.bin", os.urandom(64 << 20))
        subprocess.run(programs.command(programs.TILVEX_IMAGE, ["export", "8l", "large.bin", "large.png"]),
                       cwd=self.folder, check=True)
        self.write("old.bin", b"old")
        before = self.entries()
        for sig in self.STOPPING:
            with self.subTest(signal=sig.name):
                process = self.start(["import", "large.png", "8l", "old.bin"], stderr=subprocess.DEVNULL)
                self.stop_when(process, lambda: self.entries() != before, sig)
                self.assertEqual(self.entries(), before)
                self.assertEqual(self.read("old.bin"), b"old")

    def test_an_export_stopped_by_a_signal_leaves_no_temporary(self):
        # A large export to a new file, whose temporary is beside it, and one to a FIFO, whose
        # temporary is in the temporary folder; both stopped while they write.
        self.write("large.bin", os.urandom(64 << 20))
        os.mkfifo(self.path("fifo"))
        before = self.entries()
        for sig in self.STOPPING:
            with self.subTest(signal=sig.name, target="file"):
                process = self.start(["export", "8l", "large.bin", "large.png"])
                self.stop_when(process, lambda: self.entries() != before, sig)
                self.assertEqual(self.entries(), before)
            with self.subTest(signal=sig.name, target="fifo"):
                reader = fifo_reader(self.path("fifo"))
                process = self.start(["export", "8l", "large.bin", "fifo"])
                # The program's own temporary: a launcher such as valgrind has files of its own there.
                self.stop_when(process, lambda: any(name.startswith(".tvi-") for name in os.listdir(self.temporaries)),
                               sig)
                os.close(reader)
                self.assertEqual(os.listdir(self.temporaries), [])

    def test_a_reader_that_goes_away_stops_the_program_and_leaves_no_temporary(self):
        self.write("large.bin", os.urandom(1 << 20))
        os.mkfifo(self.path("fifo"))
        reader = fifo_reader(self.path("fifo"))
        process = self.start(["export", "8l", "large.bin", "fifo"], stderr=subprocess.DEVNULL)
        beginning = read_fifo(reader, wanted=8)
        os.close(reader)
        self.assertEqual(process.wait(timeout=30), -signal.SIGPIPE)
        self.assertEqual(beginning[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(os.listdir(self.temporaries), [])

    @needs_shim
    def test_a_signal_that_comes_as_soon_as_the_temporary_exists_removes_it(self):
        # Raised right after the temporary is made, before anything else: it must already be
        # known to the handler when the signal can be acted on. Beside a new name, and in the
        # temporary folder for a device.
        os.symlink("/dev/null", self.path("null"))
        for sig in STOPPING:
            for arguments in (["import", "pic.png", "4p", "new.bin"], ["export", "4p", "tiles.bin", "null"]):
                with self.subTest(signal=sig.name, target=arguments[-1]):
                    (code, _, err), log = self.run_with_shim(arguments, raised=sig)
                    self.assertEqual(code, -sig, err)
                    self.assertEqual([what for what, _ in log], ["temporary"])
                    self.assertFalse(os.path.exists(log[0][1]))

    @needs_shim
    def test_a_signal_the_caller_ignored_stays_ignored(self):
        for sig in (signal.SIGPIPE, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                (code, _, err), _ = self.run_with_shim(["import", "pic.png", "4p", "new.bin"], new=["new.bin"],
                                                       raised=sig, ignored=[sig])
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(self.read("new.bin"), TILES)
                os.remove(self.path("new.bin"))


if __name__ == "__main__":
    unittest.main()
