#!/usr/bin/env python3
"""What interruptions, failures and a second writer leave of the tool's
edits and repairs: an outside kill -9 at instants spread over an in-place
write of a 200 MB header, SIGINT/SIGTERM/SIGHUP during a moving edit, a file
size limit, editors started together, a held lock, the messages of failed
steps; every commit killed before each of its steps, or failing from each
step on (ENOSPC, EIO, EROFS) under the step shim, and a real full disk;
journals planted by another user.

    edit_safety_test.py --tool PATH --corpus DIR [--emulator CMD] [--preload SHIM]
        [--header-editor PATH]
    (16 MB under an emulator; --preload: the step shim, after the
    sanitizer runtimes a sanitizer build needs first; --header-editor: the
    C helper that replaces a header object's body as an app would, whose
    commit is swept with the tool's)
"""

import fcntl
import hashlib
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import tool_runner
from tool_runner import parse_args, run, run_groups, tool_argv

CORPUS = None
PRELOAD = ""
HEADER_EDITOR = ""
CEDITOR = ""  # tests/cli/helpers/c_tag_edit.c: the C editor, by path or through a descriptor
PICTURE_MB = 200
EXIT_CANNOT_OPEN, EXIT_EDIT_FAILED, EXIT_BUSY, EXIT_NOT_SYNCED, EXIT_REPAIRED = 3, 7, 10, 11, 12
ASF_HEADER = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")


def digest(path, length=None):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        h.update(f.read() if length is None else f.read(length))
    return h.hexdigest()


def header_size(path):
    with open(path, "rb") as f:
        return struct.unpack("<Q", f.read(24)[16:24])[0]


def title(path):
    r = run("tags", path, "--json")
    if r.code != 0:
        return None, r
    for t in r.json()["tags"]:
        if t["name"] == "Title":
            return t["value"], r
    return "", r


class EditCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="asfkit-edit-")
        self.path = os.path.join(self.dir, "file.asf")
        shutil.copyfile(os.path.join(CORPUS, "ff_wmv2_wmav2.asf"), self.path)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def beside(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith(".file.asf") or n.startswith(".asfkit-"))

    def every_reader_refuses(self, names, fd):
        """Every reader through every name and a descriptor: refused, never
        read torn."""
        for name, keep in [(n, -1) for n in names] + ([("/dev/fd/%d" % fd, fd)] if fd >= 0 else []):
            for reader, argv_of in READERS:
                argv = argv_of(name)
                if argv is None:
                    continue
                ok, err = reads(argv, keep)
                self.assertFalse(ok, "%s read %s, which holds an interrupted edit" % (reader, name))
                if reader == "asfkit":
                    self.assertIn("holds an interrupted edit", err)

    def picture(self, size, name="cover.jpg"):
        """A JPEG-marked image of size bytes, sparse where it can be."""
        p = os.path.join(self.dir, name)
        with open(p, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0")
            f.truncate(size)
        return p


class Kills(EditCase):
    def test_outside_kill_during_an_in_place_write_of_a_large_header(self):
        # A header of PICTURE_MB MB (the picture), then a title edit that its
        # padding absorbs: the journaled in-place write of the whole header.
        cover = self.picture(PICTURE_MB << 20)
        self.assertEqual(run("tags", self.path, "--picture", cover).code, 0)
        os.unlink(cover)
        media = digest_behind(self.path)
        size = os.path.getsize(self.path)
        start = time.monotonic()
        self.assertEqual(run("tags", self.path, "--set", "Title=Measured").code, 0)
        took = time.monotonic() - start
        outcomes = []
        previous = "Measured"
        for k, fraction in enumerate((0.15, 0.35, 0.55, 0.75, 0.9)):
            with self.subTest(fraction=fraction):
                value = "Kill%d" % k
                proc = subprocess.Popen(tool_argv("tags", self.path, "--set", "Title=" + value),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(took * fraction)
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                # The next open completes or discards what the kill left.
                now, r = title(self.path)
                self.assertIn(now, (previous, value), r.err)
                self.assertEqual(self.beside(), [])
                self.assertEqual(os.path.getsize(self.path), size)
                self.assertEqual(digest_behind(self.path), media)
                self.assertEqual(run("info", self.path).code, 0)
                outcomes.append("new" if now == value else "old")
                previous = now
        print("kill -9 during a %d MB in-place write (%.2f s): %s" % (PICTURE_MB, took, " ".join(outcomes)))


    def test_a_kill_inside_an_in_place_move_is_refused_by_every_reader_then_completed(self):
        # A second name keeps the inode: a title the padding cannot absorb
        # moves the data in place. A hole behind the media makes the move
        # long enough to be killed inside.
        other = os.path.join(self.dir, "other.asf")
        with open(self.path, "r+b") as f:
            f.truncate(os.path.getsize(self.path) + (PICTURE_MB << 20))
        os.link(self.path, other)
        media = digest_behind(self.path)
        with open(self.path, "rb") as f:
            asf_start = f.read(16)
        cover = self.picture(1 << 20)
        start = time.monotonic()
        proc = subprocess.Popen(tool_argv("tags", self.path, "--picture", cover),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Until the file carries the mark (its first bytes no ASF header).
        fd = os.open(self.path, os.O_RDONLY)
        try:
            while proc.poll() is None and os.pread(fd, 16, 0) == asf_start and time.monotonic() - start < 60:
                time.sleep(0.002)
        finally:
            os.close(fd)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        if proc.returncode == 0:
            self.skipTest("the move ended before the kill")
        # Every reader refuses it through the other name and a descriptor:
        # never a torn read.
        r = run("info", other)
        self.assertEqual(r.code, EXIT_BUSY, r.err)
        self.assertIn("holds an interrupted edit: open it with write access to complete it", r.err)
        fd = os.open(other, os.O_RDONLY)
        try:
            self.every_reader_refuses([other], fd)
        finally:
            os.close(fd)
        # An edit through the other name completes it first.
        self.assertEqual(run("tags", other, "--set", "WM/Genre=Jazz").code, 0)
        r = run("tags", self.path, "--json")
        self.assertEqual(r.code, 0, r.err)
        names = [t["name"] for t in r.json()["tags"]]
        self.assertIn("WM/Picture", names)
        self.assertIn("WM/Genre", names)
        self.assertEqual(digest_behind(self.path), media)
        os.unlink(cover)
        self.assertEqual(sorted(self.beside()), [])


def digest_behind(path):
    """The bytes behind the header: what no tag edit may change."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(header_size(path))
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Signals(EditCase):
    def test_signals_during_a_moving_edit_leave_no_temporary_file(self):
        # 2 GB of hole behind the media: the copy lasts long enough to be
        # interrupted.
        with open(self.path, "r+b") as f:
            f.truncate(2 << 30)
        cover = self.picture(400000)
        before = digest(self.path, 1 << 20)
        # Another program's temporary file for the same name (its lock
        # held) is not the handler's to remove.
        held = os.path.join(self.dir, ".file.asf.asfkit-Held01")
        held_fd = os.open(held, os.O_WRONLY | os.O_CREAT, 0o600)
        fcntl.flock(held_fd, fcntl.LOCK_EX)
        self.addCleanup(os.close, held_fd)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                proc = subprocess.Popen(tool_argv("tags", self.path, "--picture", cover),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                time.sleep(0.3)
                if proc.poll() is not None:
                    self.skipTest("the edit ended before the signal")
                proc.send_signal(sig)
                proc.wait()
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(self.beside(), [".file.asf.asfkit-Held01"])
                self.assertEqual(os.path.getsize(self.path), 2 << 30)
                self.assertEqual(digest(self.path, 1 << 20), before)

    def test_file_size_limit_is_a_failure_not_a_signal(self):
        cover = self.picture(400000)
        limit = os.path.getsize(self.path) + 100000
        proc = subprocess.run(tool_argv("tags", self.path, "--picture", cover), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, EXIT_EDIT_FAILED, err)
        self.assertIn("File too large", err)
        self.assertIn("the file is as it was", err)
        self.assertEqual(self.beside(), [])


class Writers(EditCase):
    def editors_at_once(self, args_of, count):
        procs = [subprocess.Popen(tool_argv("tags", self.path, *args_of(i)), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE) for i in range(count)]
        results = []
        for p in procs:
            _, err = p.communicate(timeout=120)
            results.append((p.returncode, err.decode()))
        return results

    def test_editors_at_once_lose_no_reported_edit(self):
        for kind in ("in place", "moving"):
            for count in (2, 8):
                with self.subTest(kind=kind, editors=count):
                    shutil.copyfile(os.path.join(CORPUS, "ff_wmv2_wmav2.asf"), self.path)
                    covers = [self.picture(300000 + i, "c%d.jpg" % i) for i in range(count)]
                    if kind == "in place":
                        results = self.editors_at_once(lambda i: ["--set", "Editor%d=%d" % (i, i)], count)
                    else:
                        results = self.editors_at_once(
                            lambda i: ["--set", "Editor%d=%d" % (i, i), "--picture", covers[i]], count)
                    tags = {t["name"]: t["value"] for t in run("tags", self.path, "--json").json()["tags"]}
                    ok = 0
                    for i, (code, err) in enumerate(results):
                        if code == 0:
                            ok += 1
                            self.assertEqual(tags.get("Editor%d" % i), str(i))
                        else:
                            self.assertEqual(code, EXIT_BUSY, err)
                            self.assertIn("another program", err)
                    self.assertGreaterEqual(ok, 1)
                    self.assertEqual(self.beside(), [])

    def test_a_held_lock_exits_with_being_edited(self):
        if not hasattr(fcntl, "F_OFD_SETLK"):
            self.skipTest("no open file description locks in this Python")
        fd = os.open(self.path, os.O_RDWR)
        try:
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
            before = digest(self.path)
            r = run("tags", self.path, "--set", "Title=Blocked")
            self.assertEqual(r.code, EXIT_BUSY, r.err)
            self.assertIn("being edited by another program", r.err)
            self.assertEqual(digest(self.path), before)
        finally:
            os.close(fd)


class Messages(EditCase):
    def test_a_failed_step_names_itself_the_path_and_the_reason(self):
        # An immutable directory refuses new files even to root.
        if subprocess.run(["chattr", "+i", self.dir], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("SKIPPED: chattr +i unsupported here")
        try:
            cover = os.path.join(tempfile.gettempdir(), "asfkit-cover-%d.jpg" % os.getpid())
            with open(cover, "wb") as f:
                f.write(b"\xff\xd8\xff\xe0" + bytes(400000))
            r = run("tags", self.path, "--picture", cover)
            os.unlink(cover)
        finally:
            subprocess.run(["chattr", "-i", self.dir])
        self.assertEqual(r.code, EXIT_EDIT_FAILED, r.err)
        self.assertIn("cannot create a temporary file in '%s': Operation not permitted" % self.dir, r.err)


    def test_check_reports_what_interrupted_edits_left(self):
        # A temporary file of a killed moving edit, and the journal of an
        # in-place edit killed as it was created (named after the file's
        # device and inode).
        st = os.stat(self.path)
        h = 0xCBF29CE484222325
        for v in (st.st_dev, st.st_ino):
            for i in range(8):
                h ^= (v >> (8 * i)) & 0xFF
                h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        journal = ".asfkit-%016x.journal" % h
        with open(os.path.join(self.dir, ".file.asf.asfkit-a1B2c3"), "wb") as f:
            f.write(b"left")
        fd = os.open(os.path.join(self.dir, journal), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.close(fd)
        r = run("check", self.dir)
        self.assertEqual(r.code, 0, r.err)
        self.assertIn("'%s/.file.asf.asfkit-a1B2c3' is left by an interrupted tag edit (the next edit of its file "
                      "removes it)" % self.dir, r.err)
        self.assertIn("'%s/%s' is left by an interrupted tag edit" % (self.dir, journal), r.err)
        # A reader writes nothing: both stay until the next edit of the file.
        self.assertEqual(sorted(self.beside()), sorted([".file.asf.asfkit-a1B2c3", journal]))
        with open(os.path.join(self.dir, ".file.asf.asfkit-ZZZZZZ"), "wb") as f:
            f.write(b"left")
        self.assertEqual(run("tags", self.path, "--set", "Title=Clean").code, 0)
        self.assertEqual(self.beside(), [])



def shim_argv_env(args, **settings):
    """The tool's command line (or another program's, for args starting with
    a tuple) and environment under the step shim: the settings
    (KILL_DIR, KILL_AT, FAIL_AT, FAIL_ERRNO, KILL_REPORT) as ASFKIT_
    variables; an emulator is given LD_PRELOAD for its guest alone."""
    env = dict(os.environ)
    for k, v in settings.items():
        env["ASFKIT_" + k] = str(v)
    # A command of another program than the tool: (program, args...).
    argv = tool_runner.EMULATOR + list(args[0]) if isinstance(args[0], tuple) else tool_argv(*args)
    if tool_runner.EMULATOR:
        argv = argv[:1] + ["-E", "LD_PRELOAD=" + PRELOAD] + argv[1:]
    else:
        env["LD_PRELOAD"] = PRELOAD
    return argv, env


def state_of(data, old, new):
    if data == old:
        return "old"
    if data == new:
        return "new"
    # Anything else must be what every reader refuses: a file that does not
    # start with the ASF header (the mark of an interrupted edit).
    return "marked" if data[:16] != ASF_HEADER else "torn"


def read_all(path):
    with open(path, "rb") as f:
        return f.read()


def _mutagen_argv(name):
    py = tool_runner.mutagen_python()
    return [py, "-c", "import sys, mutagen.asf; mutagen.asf.ASF(sys.argv[1])", name] if py else None


# The readers a file left by a kill or a failure is read by, each as the
# command line that reads the file at a name (None: not installed here);
# exit 0 is a read.
READERS = [
    ("asfkit", lambda name: tool_argv("info", name)),
    ("ffprobe", lambda name: ["ffprobe", "-v", "error", name] if shutil.which("ffprobe") else None),
    ("mutagen", _mutagen_argv),
]


def reads(argv, fd=-1):
    p = subprocess.run(argv, capture_output=True, pass_fds=(fd,) if fd >= 0 else ())
    return p.returncode == 0, p.stderr.decode("utf-8", "replace")


# The commits the tool makes, each as a fixture and a command: (name,
# prepare(case) -> argv). The tag edits start from a file an earlier edit
# gave padding.
def _padded(c):
    r = run("tags", c.path, "--set", "Title=Before")
    assert r.code == 0, r.err


def _tag_rename(c):
    _padded(c)
    return ["tags", c.path, "--picture", c.cover]


def _tag_in_place(c):
    _padded(c)
    # The padding absorbs it; the span from the new attribute to the
    # padding is wider than a sector, so it goes through the journal.
    return ["tags", c.path, "--set", "WM/Genre=Jazz"]


def _tag_one_sector(c):
    _padded(c)
    return ["tags", c.path, "--set", "Title=" + "In place " * 8]


def _tag_moving_in_place(c):
    _padded(c)
    os.link(c.path, c.other)
    return ["tags", c.path, "--picture", c.cover]


def _damaged(c, damage):
    import repair_test
    data = read_all(c.path)
    with open(c.path, "wb") as f:
        f.write(damage(data, repair_test.Layout(data)))


def _descriptor_edit(c):
    _padded(c)
    if not CEDITOR:
        return None
    # Through a descriptor (as an app's), its journal in a folder of the
    # app's own: the data moves in place.
    return [(CEDITOR, "--fd", os.path.join(c.dir, "app.journal"), c.path, "cover:3:image/jpeg:" + c.cover)]


def _repair_patches(c):
    import repair_test
    _damaged(c, lambda d, l: repair_test.set_counts(d, 3))
    os.link(c.path, c.other)
    return ["repair", c.path]


def _repair_rewrite(c):
    import repair_test
    _damaged(c, lambda d, l: d[:l.packet(10)] + repair_test.junk(777, b"a")[:777] + d[l.packet(10):])
    return ["repair", c.path]


def _repair_output(c):
    import repair_test
    _damaged(c, lambda d, l: d[:l.packet(10)] + repair_test.junk(777, b"a")[:777] + d[l.packet(10):])
    os.mkdir(os.path.join(c.dir, "out"))
    c.written = os.path.join(c.dir, "out", "file.asf")
    return ["repair", c.path, "-o", c.written]


def _header_object(c, how, via_fd):
    # The padding a tag edit left, its body replaced through the header
    # object editor: always in place, everything behind it moved.
    _padded(c)
    if via_fd:
        os.link(c.path, c.other)
    return [(HEADER_EDITOR, c.other if via_fd else c.path, how) + (("fd",) if via_fd else ())]


COMMITS = [
    ("tag edit, new file renamed over", _tag_rename),
    ("tag edit in place, journaled", _tag_in_place),
    ("tag edit in place, one sector", _tag_one_sector),
    ("tag edit moving the data in place (a second link)", _tag_moving_in_place),
    ("tag edit through a descriptor (the C editor)", _descriptor_edit),
    ("repair in place (a second link)", _repair_patches),
    ("repair, new file renamed over", _repair_rewrite),
    ("repair -o", _repair_output),
    ("header object grown through a file stream", lambda c: _header_object(c, "grow", False)),
    ("header object shrunk through a descriptor of a second link", lambda c: _header_object(c, "shrink", True)),
]

# What goes wrong at step k: a kill, or every call from it on failing.
MODES = ["kill", "ENOSPC", "EIO", "EROFS"]


class Commit:
    """One run of a commit in a folder of its own: the file, a second name
    where the commit has one, a cover outside the folder."""

    def __init__(self, root, prepare, tag):
        self.dir = os.path.join(root, tag)
        os.mkdir(self.dir)
        self.path = os.path.join(self.dir, "file.asf")
        self.other = os.path.join(self.dir, "other.asf")
        self.cover = os.path.join(root, "cover.jpg")
        shutil.copyfile(os.path.join(CORPUS, "ff_wmv2_wmav2.asf"), self.path)
        self.written = self.path
        self.args = prepare(self)
        self.before = read_all(self.written) if os.path.exists(self.written) else None
        self.input = read_all(self.path)

    def run(self, **settings):
        argv, env = shim_argv_env(self.args, KILL_DIR=self.dir, **settings)
        return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def beside(self):
        names = []
        for top, _, files in os.walk(self.dir):
            names += [os.path.relpath(os.path.join(top, f), self.dir) for f in files]
        return sorted(n for n in names if n not in ("file.asf", "other.asf", "out/file.asf"))


class Failures(EditCase):
    """Every commit killed before each of its steps, or failing from each
    step on: the file old or new through every name (or refused by every
    reader until the next writable open completes it), an honest exit code
    and message, nothing but a journal beside it."""

    def setUp(self):
        super().setUp()
        if not PRELOAD:
            self.skipTest("SKIPPED: the step shim was not given (--preload)")
        self.picture(400000)

    def control(self, prepare):
        """The commit run to its end under the shim: its steps and the new bytes."""
        c = Commit(self.dir, prepare, "control")
        report = os.path.join(self.dir, "steps")
        p = c.run(KILL_REPORT=report)
        self.assertIn(p.returncode, (0, EXIT_REPAIRED), p.stderr.decode())
        with open(report) as f:
            steps = int(f.read())
        new = read_all(c.written)
        self.assertNotEqual(new, c.before)
        self.assertEqual(c.beside(), [])
        # What the sweep tells from a refusal: every reader reads the new file.
        for reader, argv_of in READERS:
            if argv_of(c.written) is not None:
                ok, err = reads(argv_of(c.written))
                self.assertTrue(ok, "%s: %s" % (reader, err))
        shutil.rmtree(c.dir)
        return steps, new

    def test_every_commit_killed_or_failing_from_each_step_on(self):
        summary = []
        for name, prepare in COMMITS:
            if prepare is _descriptor_edit and not CEDITOR:
                print("SKIPPED: %s (the C editor was not given, --ceditor)" % name)
                continue
            steps, new = self.control(prepare)
            seen = {}
            for k in range(1, steps + 1):
                # An emulated tool is some ten times slower: there each step
                # fails with one of the errors in turn.
                modes = MODES if not tool_runner.EMULATOR else ["kill", MODES[1 + k % 3]]
                for mode in modes:
                    with self.subTest(commit=name, mode=mode, step=k):
                        outcome = self.one_run(prepare, new, mode, k)
                        seen[outcome] = seen.get(outcome, 0) + 1
            summary.append("%s (%d steps): %s" % (name, steps, ", ".join("%s: %d" % kv for kv in sorted(seen.items()))))
        print("\n".join(summary))

    def one_run(self, prepare, new, mode, k):
        tag = "%s-%d" % (mode, k)
        c = Commit(self.dir, prepare, tag)
        old = c.before
        # A descriptor opened before the commit: the readers are given it too.
        fd = os.open(c.written, os.O_RDONLY) if old is not None else -1
        try:
            if mode == "kill":
                p = c.run(KILL_AT=k)
                self.assertEqual(p.returncode, -signal.SIGKILL)
            else:
                p = c.run(FAIL_AT=k, FAIL_ERRNO=mode)
            code, err = p.returncode, p.stderr.decode("utf-8", "replace")
            c_editor = isinstance(c.args[0], tuple) and c.args[0][0] == CEDITOR
            if c_editor and code > 0:
                # The C editor's exit: 20 + the library's result, or 1 when it cannot open.
                code = {1: EXIT_CANNOT_OPEN, 21: EXIT_CANNOT_OPEN, 25: EXIT_EDIT_FAILED, 26: EXIT_BUSY,
                        27: EXIT_NOT_SYNCED}.get(code, code)
            self.assertGreaterEqual(code, -signal.SIGKILL, err)
            names = [c.written] + ([c.other] if os.path.exists(c.other) else [])
            states = {}
            for n in names:
                states[n] = state_of(read_all(n), old, new) if os.path.exists(n) else "absent"
            if fd >= 0:
                size = os.fstat(fd).st_size
                states["descriptor"] = state_of(os.pread(fd, size, 0), old, new)
            state = states[c.written]
            self.assertNotIn("torn", states.values(), err)
            if c.written != c.path:
                # repair -o: the input is never touched; the output is whole or absent.
                self.assertEqual(read_all(c.path), c.input)
                self.assertIn(state, ("absent", "new"), err)
            # The exit code and the message say what the file holds.
            if code >= 0:
                self.assertIn(code, (0, EXIT_REPAIRED, EXIT_CANNOT_OPEN, EXIT_EDIT_FAILED, EXIT_BUSY,
                                     EXIT_NOT_SYNCED), err)
                if code in (0, EXIT_REPAIRED):
                    # Only the journal's removal went through (a full disk
                    # still unlinks).
                    self.assertEqual(state, "new", err)
                if code in (EXIT_CANNOT_OPEN, EXIT_EDIT_FAILED, EXIT_BUSY):
                    self.assertIn(state, ("old", "absent"), err)
                    self.assertNotRegex(err, r"(?<!not )(?<!nothing )\bwritten\b(?!,? the file is as it was)"
                                        r"|\bis written\b", err)
                    # The tool says the outcome; the C editor's result code does.
                    if not c_editor:
                        self.assertTrue(re.search(r"as it was|nothing written|not written|cannot open", err), err)
                if code == EXIT_NOT_SYNCED:
                    if state == "marked":
                        self.assertIn("keeps the mark of an unfinished edit", err)
                        self.assertNotRegex(err, r"\bis written\b|edit is written", err)
                    else:
                        self.assertEqual(state, "new", err)
                        self.assertRegex(err, r"is written", err)
                if mode in ("ENOSPC", "EIO", "EROFS") and code not in (0, EXIT_REPAIRED):
                    self.assertIn(os.strerror(getattr(__import__("errno"), mode)), err)
            # Nothing beside it but a journal; a killed process may leave a
            # named temporary file between its link and its rename, and so
            # may a failure that its removal shares, until the next edit.
            leftover = r"\.asfkit-[0-9a-f]{16}\.journal|app\.journal"
            if mode != "ENOSPC":
                leftover += r"|(out/)?\.file\.asf\.asfkit-[A-Za-z0-9]{6}"
            self.assertEqual([n for n in c.beside() if not re.fullmatch(leftover, n)], [], err)
            if state == "marked":
                self.every_reader_refuses(names, fd)
            # The next writable open completes or rolls back: old or new,
            # through every name, and nothing beside it.
            if os.path.exists(c.written):
                if c_editor:
                    # A descriptor's journal is the app's to name again.
                    p = subprocess.run(tool_runner.EMULATOR + list(c.args[0][:4]), capture_output=True)
                    self.assertEqual(p.returncode, 0, p.stderr)
                else:
                    r = run("tags", c.written, "--remove", "NoSuchTag")
                    self.assertEqual(r.code, 0, r.err)
                for n in names:
                    self.assertIn(state_of(read_all(n), old, new), ("old", "new") if state != "marked" else ("new",),
                                  n)
                if state != "marked":
                    self.assertEqual(state_of(read_all(c.written), old, new), state if state != "absent" else "new")
            # The next edit leaves nothing beside it.
            if c.written != c.path:
                r = run("repair", c.path, "-o", c.written)
                self.assertEqual(r.code, EXIT_REPAIRED, r.err)
                self.assertEqual(read_all(c.written), new)
            else:
                r = run("tags", c.written, "--set", "WM/Comment=next")
                self.assertEqual(r.code, 0, r.err)
            self.assertEqual(c.beside(), [])
            return state if code < 0 else "%s exit %d" % (state, code)
        finally:
            if fd >= 0:
                os.close(fd)
            shutil.rmtree(c.dir, ignore_errors=True)


class FullDisk(EditCase):
    def test_a_real_full_disk_during_an_in_place_move(self):
        # A tmpfs of its own, filled to leave less and less room than a
        # moving edit of a hard-linked file needs: the edit is whole or not
        # made, and says which.
        mnt = os.path.join(self.dir, "mnt")
        os.mkdir(mnt)
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mnt], capture_output=True)
        if p.returncode != 0:
            print("SKIPPED: a real full disk (cannot mount a tmpfs here: %s)" % p.stderr.decode().strip())
            self.skipTest("cannot mount a tmpfs here")
        try:
            cover = self.picture(400000)
            path, other = os.path.join(mnt, "file.asf"), os.path.join(mnt, "other.asf")
            shutil.copyfile(self.path, path)
            self.assertEqual(run("tags", path, "--set", "Title=Before").code, 0)
            old = read_all(path)
            os.link(path, other)
            self.assertEqual(run("tags", path, "--picture", cover).code, 0)
            new = read_all(path)
            outcomes = []
            for room in range(0, 1400 * 1024, 100 * 1024):
                with self.subTest(room=room):
                    with open(path, "wb") as f:
                        f.write(old)
                    filler = os.path.join(mnt, "filler")
                    with open(filler, "wb") as f:
                        try:
                            while True:
                                f.write(b"\1" * 65536)
                        except OSError:
                            pass
                    os.truncate(filler, max(0, os.path.getsize(filler) - room))
                    r = run("tags", path, "--picture", cover)
                    state = state_of(read_all(path), old, new)
                    os.unlink(filler)
                    if r.code == 0:
                        self.assertEqual(state, "new", r.err)
                    else:
                        self.assertEqual(r.code, EXIT_EDIT_FAILED, r.err)
                        self.assertEqual(state, "old", r.err)
                        self.assertIn("No space left on device", r.err)
                        self.assertIn("the file is as it was", r.err)
                    self.assertEqual(sorted(os.listdir(mnt)), ["file.asf", "other.asf"])
                    self.assertEqual(read_all(other), read_all(path))
                    outcomes.append("%dK:%s" % (room // 1024, state))
            self.assertIn("new", " ".join(outcomes))
            print("a moving edit in place on a full disk, by free room: " + " ".join(outcomes))
        finally:
            subprocess.run(["umount", mnt])


def as_nobody(argv, **kw):
    """argv run as the user nobody (another real uid)."""
    return subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + argv,
                          capture_output=True, **kw)


class Planted(EditCase):
    """Journals another user plants beside the owner's file, in a folder
    that user may write: a group-writable one and a sticky one. They are
    valid (the bytes of a real journal of this file), yet never applied,
    never removed, and reported."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            print("SKIPPED: journals planted by another user (needs root and setpriv)")
            self.skipTest("needs root and setpriv")
        if not PRELOAD:
            self.skipTest("SKIPPED: the step shim was not given (--preload)")
        os.chmod(self.dir, 0o755)

    def killed_edit(self, path, want_mark):
        """A real in-place edit of path killed once its journal is whole
        (want_mark: once the file carries its mark too)."""
        before = read_all(path)
        for k in range(1, 40):
            argv, env = shim_argv_env(["tags", path, "--set", "WM/Genre=Jazz"], KILL_DIR=os.path.dirname(path),
                                      KILL_AT=k)
            p = subprocess.run(argv, env=env, capture_output=True)
            self.assertEqual(p.returncode, -signal.SIGKILL, p.stderr)
            journals = [n for n in os.listdir(os.path.dirname(path)) if n.endswith(".journal")]
            data = read_all(path)
            marked = data[:16] != ASF_HEADER
            if journals and marked == want_mark:
                j = os.path.join(os.path.dirname(path), journals[0])
                if os.path.getsize(j) > 512 and (want_mark or data == before):
                    return j
            # Back to the start for the next step.
            run("tags", path, "--remove", "NoSuchTag")
            for n in journals:
                if os.path.exists(os.path.join(os.path.dirname(path), n)):
                    os.unlink(os.path.join(os.path.dirname(path), n))
            with open(path, "wb") as f:
                f.write(before)
        self.fail("no step leaves the journal")

    def test_another_users_journal_is_reported_never_applied_nor_removed(self):
        for folder, mode in (("group-writable", 0o2775), ("sticky", 0o1777)):
            for marked in (False, True):
                if marked and folder == "sticky":
                    continue  # there the owner's own journal cannot be replaced by another
                with self.subTest(folder=folder, marked=marked):
                    d = os.path.join(self.dir, folder + ("-marked" if marked else ""))
                    os.mkdir(d)
                    os.chown(d, 0, grp_id("nogroup"))
                    os.chmod(d, mode)
                    path = os.path.join(d, "song.asf")
                    shutil.copyfile(self.path, path)
                    self.assertEqual(run("tags", path, "--set", "Title=Owner's").code, 0)
                    journal = self.killed_edit(path, marked)
                    forged = read_all(journal)
                    os.unlink(journal)
                    # The other user writes the same valid bytes under the journal's name.
                    p = as_nobody(["sh", "-c", 'umask 077; cat > "$1"', "sh", journal], input=forged)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertNotEqual(os.stat(journal).st_uid, 0)
                    file_before = read_all(path)
                    for argv, codes in ((["info", path], (EXIT_BUSY,) if marked else (0,)),
                                        (["check", d], None),
                                        (["tags", path, "--set", "Title=Edited"], (EXIT_BUSY,))):
                        r = run(*argv)
                        if codes is not None:
                            self.assertIn(r.code, codes, r.err)
                        if argv[0] != "info":
                            self.assertIn(journal, r.err + r.out, argv)
                        elif marked:
                            self.assertIn("holds an interrupted edit", r.err)
                        self.assertEqual(read_all(path), file_before, argv)
                        self.assertEqual(read_all(journal), forged, argv)
                        self.assertNotEqual(os.stat(journal).st_uid, 0)


def grp_id(name):
    import grp
    return grp.getgrnam(name).gr_gid


GROUPS = {"kills": Kills, "signals": Signals, "writers": Writers, "messages": Messages,
          "failures": Failures, "full": FullDisk, "planted": Planted}

if __name__ == "__main__":
    args = parse_args(GROUPS, ["corpus"], ["preload", "header-editor", "ceditor"])
    CORPUS = args.corpus
    PRELOAD = args.preload
    HEADER_EDITOR = args.header_editor
    CEDITOR = args.ceditor
    if not HEADER_EDITOR:
        COMMITS = [commit for commit in COMMITS if not commit[0].startswith("header object")]
    if tool_runner.EMULATOR:
        PICTURE_MB = 16  # an emulated tool is some ten times slower
    run_groups(GROUPS, args.group)
