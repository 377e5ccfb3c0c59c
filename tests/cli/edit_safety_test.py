#!/usr/bin/env python3
"""What interruptions and a second writer leave of `asfkit tags` edits: an
outside kill -9 at instants spread over an in-place write of a 200 MB
header, SIGINT/SIGTERM/SIGHUP during a moving edit, a file size limit,
editors started together, a held lock, and the messages of failed steps.

    edit_safety_test.py --tool PATH --corpus DIR [--emulator CMD]  (16 MB under an emulator)
"""

import fcntl
import hashlib
import os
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
PICTURE_MB = 200
EXIT_EDIT_FAILED, EXIT_BUSY = 7, 10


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
        # Every reader refuses it through the other name: never a torn read.
        r = run("info", other)
        self.assertEqual(r.code, EXIT_BUSY, r.err)
        self.assertIn("holds an interrupted edit: open it with write access to complete it", r.err)
        if shutil.which("ffprobe"):
            p = subprocess.run(["ffprobe", "-v", "error", other], capture_output=True)
            self.assertNotEqual(p.returncode, 0)
        py = tool_runner.mutagen_python()
        if py:
            p = subprocess.run([py, "-c", "import sys, mutagen.asf; mutagen.asf.ASF(sys.argv[1])", other],
                               capture_output=True)
            self.assertNotEqual(p.returncode, 0)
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
                self.assertEqual(self.beside(), [])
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


GROUPS = {"kills": Kills, "signals": Signals, "writers": Writers, "messages": Messages}

if __name__ == "__main__":
    args = parse_args(GROUPS, ["corpus"])
    CORPUS = args.corpus
    if tool_runner.EMULATOR:
        PICTURE_MB = 16  # an emulated tool is some ten times slower
    run_groups(GROUPS, args.group)
