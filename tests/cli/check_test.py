#!/usr/bin/env python3
"""End-to-end tests of `asfkit check`'s verdicts: it says "ok" exactly where
ffprobe reads a file cleanly (the corpus, and files ffmpeg writes the way
the benchmark does, with key frames of thousands of packets), and it reports
the damage a file's own header proves, without overflowing on what a header
declares.

    check_test.py --tool PATH --corpus DIR --sample FILE [--group GROUP]

Tests that need ffmpeg or ffprobe say SKIPPED when it is missing.
"""

import errno
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from tool_runner import parse_args, run, run_groups

CORPUS = SAMPLE = None
EXIT_CANNOT_OPEN, EXIT_BAD_HEADER, EXIT_DAMAGED = 3, 5, 6
DATA_OBJECT_GUID = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")
FILE_PROPERTIES_GUID = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")

FFMPEG = shutil.which("ffmpeg")
FFPROBE = shutil.which("ffprobe")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def ffprobe_complaints(path):
    """What ffprobe prints on standard error while reading every packet
    (empty: it read the file cleanly)."""
    proc = subprocess.run([FFPROBE, "-v", "warning", "-show_packets", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300)
    return proc.stderr.decode("utf-8", "replace").strip()


def ffprobe_misreads(name):
    """Corpus files whose expectation notes that ffprobe misreads them (it
    complains, the file is valid and every object reads): for those the
    expectation is the judge."""
    with open(os.path.join(CORPUS, name + ".expected"), encoding="utf-8") as f:
        return any(line.startswith("# ffprobe says:") for line in f)


# Files ffmpeg writes as the benchmark's inputs are written: (name, the
# arguments before the output). The 100-byte packets of the benchmark's
# p100.wmv hold a key frame of 8 Mbit/s wmv2 in hundreds of packets; the
# noise frames in 512-byte packets make key frames of about 1.3 MB, some
# 2,800 packets each.
WRITTEN = [
    ("p100.wmv", ["-f", "lavfi", "-i", "testsrc2=s=640x360:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100",
                  "-t", "3", "-c:v", "wmv2", "-b:v", "8M", "-g", "50", "-c:a", "wmav2", "-b:a", "128k",
                  "-packet_size", "100"]),
    ("p512_large_keys.asf", ["-f", "lavfi", "-i", "testsrc2=s=1280x720:r=2", "-vf", "noise=alls=100:allf=t",
                             "-t", "3", "-c:v", "mpeg4", "-q:v", "1", "-g", "250", "-packet_size", "512"]),
    ("p512_wmv2.wmv", ["-f", "lavfi", "-i", "testsrc2=s=640x480:r=25", "-vf", "noise=alls=60:allf=t",
                       "-t", "3", "-c:v", "wmv2", "-b:v", "20M", "-g", "250", "-packet_size", "512"]),
]


class CheckVerdictTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.inputs = tempfile.mkdtemp(prefix="asfkit-check-")
        cls.written = []
        if FFMPEG is None:
            print("SKIPPED: check on files ffmpeg writes (ffmpeg not found)")
            return
        for name, args in WRITTEN:
            path = os.path.join(cls.inputs, name)
            subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + args +
                           ["-f", "asf", path], check=True, timeout=300)
            cls.written.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.inputs, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_ok_exactly_where_ffprobe_reads_cleanly(self):
        if FFPROBE is None:
            print("SKIPPED: check against ffprobe (ffprobe not found)")
            self.skipTest("ffprobe not found")
        corpus = sorted(n for n in os.listdir(CORPUS) if os.path.exists(os.path.join(CORPUS, n + ".expected")))
        files = [(os.path.join(CORPUS, n), ffprobe_misreads(n)) for n in corpus]
        # The header facts fixtures ffmpeg wrote, beside the corpus.
        facts = os.path.join(CORPUS, os.pardir, "facts")
        files += [(os.path.join(facts, n), False) for n in sorted(os.listdir(facts))
                  if n.lower().endswith((".asf", ".wma", ".wmv"))]
        files += [(path, False) for path in self.written]
        for path, misread in files:
            with self.subTest(file=os.path.basename(path)):
                r = run("check", path, "--json")
                rec = r.json()["files"][0]
                complaints = ffprobe_complaints(path)
                if misread:
                    self.assertNotEqual(complaints, "")
                    self.assertEqual(rec["status"], "ok", rec)
                else:
                    self.assertEqual(rec["status"], "ok" if complaints == "" else "damaged",
                                     (complaints, rec.get("damage", {}).get("problems")))
                self.assertEqual(r.err, "")

    def test_entries_before_key_frames_of_thousands_of_packets(self):
        if not self.written:
            self.skipTest("ffmpeg not found")
        for path in self.written:
            with self.subTest(file=os.path.basename(path)):
                r = run("check", path)
                self.assertEqual(r.code, 0, r.out)
                self.assertRegex(r.out, r": ok \(\d+ media objects, [1-9]\d* index entr")
        # The widest key frame spans thousands of packets: the walk reads that far.
        sizes = [o["size_bytes"] for o in run("packets", self.written[1], "--json").json()["objects"] if o["key"]]
        self.assertGreater(max(sizes) // 512, 2000)

    def sample_with(self, name, patch):
        data = bytearray(read(SAMPLE))
        patch(data)
        return self.write(name, bytes(data))

    def test_damage_the_header_proves(self):
        sample = read(SAMPLE)
        data_size_at = sample.index(DATA_OBJECT_GUID) + 16
        objects = run("packets", SAMPLE, "--json").json()["objects"]
        preroll = run("info", SAMPLE, "--json").json()["preroll_ms"]
        late = objects[20]

        def time_of(data, obj, ms):
            # The presentation time closes the replicated data before the
            # object's first payload (a payload length may follow it).
            stored = struct.pack("<I", obj["pts_ms"] + preroll)
            at = data.rfind(stored, obj["pos_bytes"] - 8, obj["pos_bytes"])
            self.assertGreater(at, 0)
            struct.pack_into("<I", data, at, ms + preroll)

        def behind_the_data(extra):
            # Bytes right behind the Data Object (in front of the sample's Simple Index).
            end = data_size_at - 16 + struct.unpack_from("<Q", sample, data_size_at)[0]
            return lambda data: data.__setitem__(slice(end, end), extra(data))

        index_object = bytes.fromhex("d329e2d6da35d111903400a0c90349be") + struct.pack("<QIHIHHIQ", 16 + 34 + 8, 1000, 1,
                                                                                          1, 1, 1, 2, 0)
        index_object += struct.pack("<II", 0, 100 << 20)

        def declared_size(size):
            return lambda data: struct.pack_into("<Q", data, data_size_at, size)

        cases = [
            # (name, patch, exit code, what the line says)
            ("35 days", lambda d: time_of(d, late, 35 * 86400000), EXIT_DAMAGED,
             "1 media object is timed beyond the header's 2000 ms and 3100 ms of preroll: the first at "
             "3024000000 ms (35 days in a 2 s file)"),
            ("just inside the slack", lambda d: time_of(d, late, late["pts_ms"] + 4000), 0, "ok ("),
            # Inside the header's slack, but 8 s behind its packet's send time.
            ("beyond its send time", lambda d: time_of(d, late, 2000 + 3100 + 4000), EXIT_DAMAGED,
             "1 media object is timed beyond their packets' send times"),
            ("an Index Object 100 MB beyond the file", lambda d: d.extend(index_object), EXIT_DAMAGED,
             "the Index Object names packets outside the data"),
            ("packets of the data again behind it", behind_the_data(lambda d: bytes(d[1103 + 3 * 512:1103 + 5 * 512])),
             EXIT_DAMAGED, "(2 packets behind the data whose objects run backwards, not taken as data)"),
            ("data size 2^62 + 1", declared_size((1 << 62) + 1), EXIT_DAMAGED, "that the header declares are missing"),
            ("data size 2^64 - 1", declared_size((1 << 64) - 1), EXIT_DAMAGED,
             "the Data Object's size, 18446744073709551615 bytes, does not match its 201 packets"),
        ]
        for name, patch, code, text in cases:
            with self.subTest(case=name):
                path = self.sample_with(name.replace(" ", "_") + ".asf", patch)
                r = run("check", path)
                self.assertEqual(r.code, code, r.out)
                self.assertIn(text, r.out)
                self.assertEqual(r.err, "")

    def test_what_repair_cannot_walk_is_never_ok(self):
        # A live recording without an index whose File Properties' GUID is
        # damaged: the reader knows no packet size, reads no packet and loses
        # nothing; repair cannot walk the header to the data. check says so
        # with repair's words (and exit 5), not "ok (0 media objects)".
        live = bytearray(read(os.path.join(CORPUS, "ff_pipe_broadcast.asf")))
        live[live.index(FILE_PROPERTIES_GUID) + 1] ^= 0xB5
        path = self.write("no_file_properties.asf", bytes(live))
        words = "the header does not walk to the Data Object, or no packet size"
        r = run("check", path)
        self.assertEqual(r.code, EXIT_BAD_HEADER, r.out)
        self.assertIn(path + ": error: '" + path + "': " + words, r.out)
        record = run("check", path, "--json").json()["files"][0]
        self.assertEqual((record["status"], record["exit_code"]), ("bad_header", EXIT_BAD_HEADER))
        repair = run("repair", "--dry-run", path)
        self.assertEqual(repair.code, EXIT_BAD_HEADER)
        self.assertIn(words, repair.err)

    def test_a_live_recordings_packet_count_is_a_placeholder(self):
        # ffmpeg's pipe output (broadcast flag, no Data Object size) with any
        # File Properties packet count: neither damage nor bytes missing, for
        # check as for repair (which keeps such counts as notes).
        live = bytearray(read(os.path.join(CORPUS, "ff_pipe_broadcast.asf")))
        fp = live.index(FILE_PROPERTIES_GUID)
        for count in (1, 15728640):
            with self.subTest(count=count):
                struct.pack_into("<Q", live, fp + 56, count)
                path = self.write("live_%d.asf" % count, bytes(live))
                r = run("check", path)
                self.assertEqual(r.code, 0, r.out)
                self.assertTrue(r.out.startswith(path + ": ok ("), r.out)
                self.assertEqual(run("repair", "--dry-run", path).code, 0)

    def test_a_live_recordings_data_size_is_read_by_beyond_the_placeholder(self):
        # The same recording's Data Object size: 0 or 50 are placeholders;
        # one larger is what the reader reads the data by, so a wrong one is
        # damage for check and for repair, and the repaired file is ok.
        live = bytearray(read(os.path.join(CORPUS, "ff_pipe_broadcast.asf")))
        size_at = live.index(DATA_OBJECT_GUID) + 16
        for size, damaged in ((0, False), (50, False), (1 << 60, True)):
            with self.subTest(size=size):
                struct.pack_into("<Q", live, size_at, size)
                path = self.write("live_size.asf", bytes(live))
                self.assertEqual(run("check", path).code, EXIT_DAMAGED if damaged else 0)
                self.assertEqual(run("repair", "--dry-run", path).code, 12 if damaged else 0)
                if damaged:
                    self.assertEqual(run("repair", path).code, 12)
                    self.assertEqual(run("check", path).code, 0)

    def test_files_below_path_max_are_walked_or_reported(self):
        # A tree deeper than PATH_MAX: its file is found and reported, not
        # left out as if the directory held none.
        top = os.path.join(self.tmp, "deep")
        os.mkdir(top)
        fd = os.open(top, os.O_RDONLY)
        try:
            for _ in range(24):
                os.mkdir("d" * 200, dir_fd=fd)
                sub = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = sub
            out = os.open("deep.wmv", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(out, read(SAMPLE))
            os.close(out)
        finally:
            os.close(fd)
        r = run("check", top, "--json")
        doc = r.json()
        self.assertEqual(r.code, EXIT_CANNOT_OPEN)
        self.assertEqual(doc["summary"]["file_count"], 1)
        rec = doc["files"][0]
        self.assertTrue(rec["file"].endswith("/deep.wmv"), rec["file"][-40:])
        self.assertGreater(len(rec["file"]), 4096)
        self.assertEqual(rec["status"], "cannot_open")
        self.assertIn(os.strerror(36), rec["error"])  # ENAMETOOLONG

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="asfkit-case-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


GROUPS = {"verdicts": CheckVerdictTest}


def main():
    global CORPUS, SAMPLE
    args = parse_args(GROUPS, ["corpus", "sample"])
    CORPUS, SAMPLE = args.corpus, args.sample
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
