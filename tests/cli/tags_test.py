#!/usr/bin/env python3
"""End-to-end tests of `asfkit tags`, `cover` and the tag rows of `info`:
the fixtures of tests/tags, written by ffmpeg and mutagen, must read as
those tools read them (NAME.mutagen.json, saved when the fixtures were made),
and the corpus files as their muxers wrote them.

    tags_test.py --tool PATH --fixtures DIR --corpus DIR [--emulator CMD]
"""

import base64
import collections
import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from tool_runner import mutagen_python, parse_args, run, run_groups, tool_argv

FIXTURES = CORPUS = None
EXIT_NO_PICTURE = 9
ASF_TAG_MAX_COUNT = 1048576
EXTENDED_CONTENT_DESCRIPTION = bytes.fromhex("40a4d0d207e3d21197f000a0c95ea850")


def comparable(tag):
    """A tag of `asfkit tags --json` in the form make_fixtures.py saves
    mutagen's reading: large byte arrays as their digest, pictures decoded."""
    value = tag["value"]
    if tag["type"] == "bytes" and not isinstance(value, dict):
        raw = base64.b64decode(value)
        if len(raw) > 256:
            value = {"sha256": hashlib.sha256(raw).hexdigest(), "size": len(raw)}
    elif tag["type"] == "guid":
        # mutagen gives the 16 bytes as stored; the tool the text form.
        h = value.strip("{}").replace("-", "")
        b = bytes.fromhex(h)
        value = base64.b64encode(b[3::-1] + b[5:3:-1] + b[7:5:-1] + b[8:]).decode()
    return {"name": tag["name"], "type": tag["type"], "value": value, "stream": tag["stream"]}


def key(t):
    return json.dumps(t, sort_keys=True, ensure_ascii=False)


class TagsTest(unittest.TestCase):
    def fixture(self, name):
        return os.path.join(FIXTURES, name)

    def test_fixtures_and_corpus_read_as_mutagen_reads_them(self):
        files = [(self.fixture(n), self.fixture(n + ".mutagen.json")) for n in ("ff_tags.wma", "mutagen_tags.wma")]
        for name in sorted(os.listdir(os.path.join(FIXTURES, "corpus"))):
            media = name[:-len(".mutagen.json")]
            files.append((os.path.join(CORPUS, media), os.path.join(FIXTURES, "corpus", name)))
        self.assertGreater(len(files), 2)
        for path, expected_path in files:
            with self.subTest(os.path.basename(path)):
                with open(expected_path, encoding="utf-8") as f:
                    expected = json.load(f)
                r = run("tags", path, "--json")
                self.assertEqual(r.code, 0, r.err)
                doc = r.json()
                self.assertEqual(doc["file"], path)
                got = [comparable(t) for t in doc["tags"]]
                for t in doc["tags"]:
                    self.assertIn(t["object"], ("content_description", "extended_content_description",
                                                "metadata", "metadata_library"))
                # mutagen's picture digests are checked through `cover`;
                # the order of objects is the file's, mutagen's its own.
                want = []
                for t in expected:
                    t = dict(t)
                    t.pop("language_index")
                    if isinstance(t["value"], dict) and "mime" in t["value"]:
                        t["value"] = {k: v for k, v in t["value"].items() if k != "sha256"}
                    want.append(t)
                with open(path, "rb") as f:
                    data = f.read()
                if struct.unpack_from("<I", data, 24)[0] < header_children(data):
                    # GStreamer's header counts fewer children than it holds
                    # and mutagen stops at the count: it misses the objects
                    # behind, which asfkit, walking by size, reads.
                    have, seen = collections.Counter(map(key, got)), collections.Counter(map(key, want))
                    self.assertEqual(seen - have, collections.Counter())
                    self.assertTrue(have - seen)
                    continue
                self.assertEqual(sorted(map(key, got)), sorted(map(key, want)))

    def test_json_shape_of_each_type(self):
        doc = run("tags", self.fixture("mutagen_tags.wma"), "--json").json()
        by_name = {}
        for t in doc["tags"]:
            by_name.setdefault(t["name"], t)
        self.assertEqual(by_name["IsVBR"]["value"], True)
        self.assertEqual(by_name["Big"]["value"], 0x0123456789ABCDEF)
        self.assertEqual(by_name["Id"]["value"], "{03020100-0504-0706-0809-0A0B0C0D0E0F}")
        self.assertEqual(by_name["Blob"]["value"], base64.b64encode(b"\x00\x01\xfe\xff").decode())
        self.assertEqual(by_name["PerStream"]["stream"], 1)
        self.assertEqual(by_name["PerStream"]["object"], "metadata")
        self.assertIsNone(by_name["Lang"]["language"])
        self.assertEqual(by_name["Title"]["object"], "content_description")
        pictures = [t["value"] for t in doc["tags"] if t["name"] == "WM/Picture"]
        self.assertEqual([(p["mime"], p["picture_type"], p["description"], p["size"]) for p in pictures],
                         [("image/jpeg", 4, "", 200), ("image/jpeg", 0, "large", 70000),
                          ("image/png", 3, "Front \u2713", 300)])

    def test_text_listing(self):
        r = run("tags", self.fixture("mutagen_tags.wma"))
        self.assertEqual(r.code, 0, r.err)
        lines = r.out.splitlines()
        for line in ["Title = Mutagen t\u00eftle", "PerStream (dword, stream 1) = 5", "IsVBR (bool) = true",
                     "Id (guid) = {03020100-0504-0706-0809-0A0B0C0D0E0F}", "Blob (bytes) = 0001feff",
                     "WM/Picture (picture) = image/png, front cover (3), 300 bytes, \"Front \u2713\""]:
            self.assertIn(line, lines)

    def test_corpus_title_copies_and_gstreamer_children(self):
        doc = run("tags", os.path.join(CORPUS, "ff_mp43_pcm8k_meta_p512.asf"), "--json").json()
        titles = [(t["name"], t["object"], t["value"]) for t in doc["tags"] if t["name"].lower() == "title"]
        self.assertEqual([n for n, _, _ in titles], ["Title", "title"])
        self.assertEqual(len({v for _, _, v in titles}), 1)
        doc = run("tags", os.path.join(CORPUS, "gst_mp3_meta.wma"), "--json").json()
        self.assertEqual([(t["name"], t["object"]) for t in doc["tags"]],
                         [("Title", "content_description"), ("Author", "content_description"),
                          ("Copyright", "content_description"), ("Title", "extended_content_description"),
                          ("WM/AlbumArtist", "extended_content_description"),
                          ("Copyright", "extended_content_description")])

    def test_several_files_and_a_missing_one(self):
        a, b = self.fixture("ff_tags.wma"), self.fixture("mutagen_tags.wma")
        r = run("tags", a, b, "--json")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual([d["file"] for d in r.json()["files"]], [a, b])
        r = run("tags", a, os.path.join(FIXTURES, "missing.wma"), b)
        self.assertEqual(r.code, 3)
        self.assertIn("file %s" % b, r.out.splitlines())
        self.assertIn("cannot open", r.err)

    def test_the_attribute_cap_is_named(self):
        """Beyond the attributes the library reads, the listing says it
        stopped and an edit names the limit, not memory."""
        with open(os.path.join(CORPUS, "ff_wmav2_stereo44k.wma"), "rb") as f:
            data = f.read()
        descriptor = struct.pack("<H", 4) + "a\0".encode("utf-16-le") + struct.pack("<HH", 0, 0)
        body = struct.pack("<H", 65535) + descriptor * 65535
        ecd = EXTENDED_CONTENT_DESCRIPTION + struct.pack("<Q", 24 + len(body)) + body
        objects = ASF_TAG_MAX_COUNT // 65535 + 1
        header_size, count = struct.unpack_from("<QI", data, 16)
        out = bytearray(data[:30] + ecd * objects + data[30:])
        struct.pack_into("<QI", out, 16, header_size + len(ecd) * objects, count + objects)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "many.wma")
            with open(path, "wb") as f:
                f.write(out)
            r = run("tags", path)
            self.assertEqual(r.code, 0, r.err)
            self.assertEqual(len(r.out.splitlines()), ASF_TAG_MAX_COUNT)
            self.assertIn("the listing stops at 1048576 attributes", r.err)
            r = run("tags", path, "--set", "title=x")
            self.assertEqual(r.code, 7, r.err)
            self.assertIn("holds more than 1048576 attributes, the most an edit holds: nothing written", r.err)
            self.assertNotIn("out of memory", r.err)

    def test_info_shows_the_well_known_tags(self):
        r = run("info", self.fixture("ff_tags.wma"))
        self.assertEqual(r.code, 0, r.err)
        lines = r.out.splitlines()
        for row in ["album         Alb\u00fcm", "album artist  Album \u00c4rtist", "genre         Jazz",
                    "year          2024", "track         7", "composer      C\u00f6mposer",
                    "comment       A comment"]:
            self.assertIn(row, lines)
        tags = run("info", self.fixture("mutagen_tags.wma"), "--json").json()["tags"]
        self.assertEqual(tags["album"], "Album \U0001F3B5")
        self.assertEqual(tags["track"], "3")
        self.assertEqual(tags["genre"], "Pop")  # the first in file order
        self.assertEqual(tags["cover"], 3)
        self.assertIsNone(tags["lyrics"])


class CoverTest(unittest.TestCase):
    def test_front_cover_else_first_picture_else_exit_9(self):
        with open(os.path.join(FIXTURES, "mutagen_tags.wma.mutagen.json"), encoding="utf-8") as f:
            pictures = [t["value"] for t in json.load(f) if t["name"] == "WM/Picture"]
        front = [p for p in pictures if p["picture_type"] == 3][0]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cover.png")
            r = run("cover", os.path.join(FIXTURES, "mutagen_tags.wma"), "-o", out)
            self.assertEqual((r.code, r.raw), (0, b""), r.err)
            with open(out, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), front["sha256"])
            r = run("cover", os.path.join(FIXTURES, "mutagen_tags.wma"), "--output", "-")
            self.assertEqual(hashlib.sha256(r.raw).hexdigest(), front["sha256"])
            none = os.path.join(tmp, "none.png")
            r = run("cover", os.path.join(CORPUS, "gst_mp3_meta.wma"), "-o", none)
            self.assertEqual(r.code, EXIT_NO_PICTURE)
            self.assertIn("holds no picture", r.err)
            self.assertFalse(os.path.exists(none))
            self.assertEqual(run("cover", os.path.join(CORPUS, "gst_mp3_meta.wma")).code, 2)


    def test_a_large_picture_is_streamed(self):
        """cover -o writes the image block by block: a picture of 96 MB
        costs far less than 96 MB of memory, and comes out whole."""
        size = 96 << 20
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "big.jpg")
            with open(image, "wb") as f:
                f.write(b"\xff\xd8\xff\xe0" + bytes(60) + b"middle" + bytes(1000))
                f.truncate(size - 3)
                f.seek(0, os.SEEK_END)
                f.write(b"end")
            path = os.path.join(tmp, "big.wma")
            shutil.copyfile(os.path.join(CORPUS, "ff_wmav2_stereo44k.wma"), path)
            self.assertEqual(run("tags", path, "--picture", image).code, 0)
            def peak_bytes(source, out):
                proc = subprocess.Popen(tool_argv("cover", source, "-o", out), stderr=subprocess.PIPE)
                _, status, usage = os.wait4(proc.pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0, proc.stderr.read())
                proc.stderr.close()
                return usage.ru_maxrss * 1024
            # Against the same run on a small picture (an emulator's own
            # memory counts in both).
            small = peak_bytes(os.path.join(FIXTURES, "mutagen_tags.wma"), os.path.join(tmp, "small.png"))
            out = os.path.join(tmp, "out.jpg")
            self.assertLess(peak_bytes(path, out) - small, size // 4)
            with open(out, "rb") as f, open(image, "rb") as g:
                self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(g.read()).digest())


# The first bytes by which --picture and --cover know each image type.
IMAGES = [("image/jpeg", b"\xff\xd8\xff\xe0" + bytes(60)), ("image/png", b"\x89PNG\r\n\x1a\n" + bytes(60)),
          ("image/gif", b"GIF89a" + bytes(60)), ("image/webp", b"RIFF\x20\x00\x00\x00WEBPVP8 " + bytes(60)),
          ("image/bmp", b"BM" + bytes(12) + b"\x28\x00\x00\x00" + bytes(60))]


class EditTest(unittest.TestCase):
    """What `tags` refuses, warns about and replaces, and how it prints
    text that holds control characters."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.tmp.name, "a.wma")
        shutil.copyfile(os.path.join(FIXTURES, "mutagen_tags.wma"), self.path)

    def tearDown(self):
        self.tmp.cleanup()

    def image(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def contents(self):
        with open(self.path, "rb") as f:
            return f.read()

    def pictures(self):
        doc = run("tags", self.path, "--json").json()
        return [(t["value"]["mime"], t["value"]["picture_type"], t["value"]["size"])
                for t in doc["tags"] if t["name"] == "WM/Picture"]

    def test_refused_edits_leave_the_file(self):
        before = self.contents()
        text = self.image("notes.txt", b"BM not a bitmap, just notes\n")
        cases = [(["--set", "WM/TrackNumber:int=5"], "unknown type 'int'"),
                 (["--set", "title:dword=5"], "is text"),
                 (["--set", "cover=x"], "the cover is a picture"),
                 (["--picture", text], "is not a JPEG, PNG, GIF, BMP or WebP image"),
                 (["--cover", text], "is not a JPEG, PNG, GIF, BMP or WebP image"),
                 (["--picture", text + ":21"], "TYPE must be 0 to 20"),
                 (["--picture", text + ":255:x"], "TYPE must be 0 to 20")]
        for args, message in cases:
            with self.subTest(args[0] + " " + os.path.basename(args[1])):
                r = run("tags", self.path, *args)
                self.assertEqual(r.code, 2, r.err)
                self.assertIn(message, r.err)
                self.assertEqual(self.contents(), before)

    def test_a_directory_is_edited_file_by_file(self):
        lib = os.path.join(self.tmp.name, "lib")
        os.makedirs(os.path.join(lib, "sub"))
        names = ["one.wma", "sub/two.WMA", "sub/three.asf"]
        for name in names:
            shutil.copyfile(os.path.join(FIXTURES, "mutagen_tags.wma"), os.path.join(lib, name))
        with open(os.path.join(lib, "sub", "stray.wma"), "wb") as f:
            f.write(b"ID3 not an ASF file\n")
        r = run("tags", lib, "--set", "title=Batch", "--set", "WM/Mood=calm")
        self.assertEqual(r.code, 4, r.err)  # the stray file, the only failure
        self.assertIn("stray.wma", r.err)
        for name in names:
            tags = {t["name"]: t["value"] for t in run("tags", os.path.join(lib, name), "--json").json()["tags"]}
            self.assertEqual((tags["Title"], tags["WM/Mood"]), ("Batch", "calm"), name)

    def test_an_interrupted_batch_says_how_far_it_got(self):
        lib = os.path.join(self.tmp.name, "many")
        os.makedirs(lib)
        names = sorted("f%03d.wma" % i for i in range(300))
        for name in names:
            shutil.copyfile(os.path.join(CORPUS, "ff_wmav2_stereo44k.wma"), os.path.join(lib, name))
        first = os.path.join(lib, names[0])
        before = os.stat(first)
        proc = subprocess.Popen(tool_argv("tags", lib, "--set", "title=Batch"), stderr=subprocess.PIPE)
        # Once the first file is edited the batch is under way.
        deadline = time.monotonic() + 60
        while proc.poll() is None and time.monotonic() < deadline:
            now = os.stat(first)
            if (now.st_ino, now.st_mtime_ns, now.st_size) != (before.st_ino, before.st_mtime_ns, before.st_size):
                break
            time.sleep(0.005)
        proc.send_signal(signal.SIGINT)
        err = proc.communicate(timeout=60)[1].decode()
        self.assertEqual(proc.returncode, -signal.SIGINT, err)
        m = re.search(r"interrupted during file (\d+) of 300, '([^']*)' \(its edit is written whole or not at all\): "
                      r"the (\d+) before it are done, the (\d+) after it untouched", err)
        self.assertIsNotNone(m, err)
        at = int(m.group(1))
        self.assertEqual((m.group(2), int(m.group(3)), int(m.group(4))),
                         (os.path.join(lib, names[at - 1]), at - 1, 300 - at))
        titles = [run("info", os.path.join(lib, n), "--json").json()["metadata"]["title"] for n in names]
        self.assertTrue(all(t == "Batch" for t in titles[:at - 1]))
        self.assertTrue(all(t != "Batch" for t in titles[at:]))
        self.assertEqual([n for n in os.listdir(lib) if n.startswith(".")], [])

    def test_remove_of_a_missing_name_warns(self):
        r = run("tags", self.path, "--remove", "NoSuchTag", "--remove", "WM/Year")
        self.assertEqual(r.code, 0, r.err)
        self.assertIn("holds no tag 'NoSuchTag' to remove", r.err)
        self.assertNotIn("WM/Year", r.err)
        self.assertIsNone(run("info", self.path, "--json").json()["tags"]["year"])

    def test_removes_of_pictures_and_empty_sets(self):
        # "cover" means the front covers, WM/Picture every picture; an empty
        # text removes any name.
        cases = [(["--remove", "cover"], [0, 4]), (["--remove", "WM/Picture"], [])]
        for args, types in cases:
            with self.subTest(args[1]):
                shutil.copyfile(os.path.join(FIXTURES, "mutagen_tags.wma"), self.path)
                r = run("tags", self.path, *args, "--set", "Lang=")
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(sorted(p[1] for p in self.pictures()), types)
                names = [t["name"] for t in run("tags", self.path, "--json").json()["tags"]]
                self.assertNotIn("Lang", names)

    def test_each_image_type_is_known_by_its_bytes(self):
        for mime, data in IMAGES:
            with self.subTest(mime):
                r = run("tags", self.path, "--no-pictures", "--picture", self.image("image", data) + ":4")
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(self.pictures(), [(mime, 4, len(data))])

    def test_cover_replaces_the_front_cover_only(self):
        png, jpeg = self.image("c.png", IMAGES[1][1]), self.image("c.jpg", IMAGES[0][1] + bytes(10))
        for image in (png, jpeg):
            r = run("tags", self.path, "--cover", image)
            self.assertEqual(r.code, 0, r.err)
        pictures = self.pictures()
        self.assertEqual([p for p in pictures if p[1] == 3], [("image/jpeg", 3, 74)])
        self.assertEqual(sorted(p[1] for p in pictures), [0, 3, 4])

    def test_control_characters_are_escaped_in_text(self):
        r = run("tags", self.path, "--set", "title=Line one\nfake = row\x1b[2J\\", "--set", "Mood=\x07\u009b")
        self.assertEqual(r.code, 0, r.err)
        listing = run("tags", self.path).out.splitlines()
        self.assertIn("Title = Line one\\nfake = row\\x1b[2J\\\\", listing)
        self.assertIn("Mood = \\x07\\u009b", listing)
        self.assertIn("title         Line one\\nfake = row\\x1b[2J\\\\", run("info", self.path).out.splitlines())
        # JSON keeps the text as it is.
        tags = run("info", self.path, "--json").json()["tags"]
        self.assertEqual(tags["title"], "Line one\nfake = row\x1b[2J\\")

    def test_tags_refuses_a_header_that_does_not_parse(self):
        # The Header Object declares one byte more than its children fill.
        data = bytearray(self.contents())
        size = struct.unpack_from("<Q", data, 16)[0]
        struct.pack_into("<Q", data, 16, size + 1)
        with open(self.path, "wb") as f:
            f.write(data)
        info = run("info", self.path)
        r = run("tags", self.path)
        self.assertEqual(info.code, 5, info.err)
        self.assertEqual(r.code, 5, r.err)
        self.assertEqual(r.out, "")


MUTAGEN_READER = r"""
import json, sys
import mutagen.asf as asf
out = []
for name, v in asf.ASF(sys.argv[1]).tags:
    value = v.value
    if isinstance(value, bytes):
        value = value.hex()
    elif isinstance(value, bool):
        value = bool(value)
    out.append([name, type(v).__name__, value, v.stream or 0, v.language or 0])
print(json.dumps(out))
"""


def header_children(data):
    header_size = struct.unpack_from("<Q", data, 16)[0]
    children, pos = 0, 30
    while pos < header_size:
        children += 1
        pos += struct.unpack_from("<Q", data, pos + 16)[0]
    return children


class ReadBackTest(unittest.TestCase):
    """asfkit edits, mutagen and ffprobe read back what it wrote."""
    EDIT = ["--set", "WM/AlbumTitle=Alb\u00fcm n\u00e9w \u2713", "--set", "Num:dword=42", "--set", "Flag:bool=true",
            "--remove", "WM/Genre"]
    SOURCES = [("fixture", "ff_tags.wma"), ("fixture", "mutagen_tags.wma"), ("corpus", "ff_wmv2_wmav2.asf"),
               ("corpus", "gst_mp3_meta.wma")]

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.edited = []
        png = os.path.join(cls.tmp.name, "cover.png")
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(200)))
        for kind, name in cls.SOURCES:
            src = os.path.join(FIXTURES if kind == "fixture" else CORPUS, name)
            path = os.path.join(cls.tmp.name, name)
            shutil.copyfile(src, path)
            r = run("tags", path, *cls.EDIT, "--picture", png + ":3:front \u2713")
            assert r.code == 0 and r.raw == b"", r.err
            r = run("meta", path, "--title", "N\u00eaw t\u00eftle \U0001F3B5", "--author", "\u00c4 new artist")
            assert r.code == 0, r.err
            cls.edited.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_header_counts_its_children(self):
        for path in self.edited:
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(struct.unpack_from("<I", data, 24)[0], header_children(data), path)

    def test_mutagen_reads_the_edits(self):
        py = mutagen_python()
        if py is None:
            print("SKIPPED: mutagen read-back (no python3 with mutagen)")
            self.skipTest("mutagen not found")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([py, "-c", MUTAGEN_READER, path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                tags = json.loads(r.stdout)
                values = {}
                for name, kind, value, stream, language in tags:
                    if stream == 0 and language == 0:
                        values.setdefault(name, []).append((kind, value))
                self.assertEqual(set(values["Title"]), {("ASFUnicodeAttribute", "N\u00eaw t\u00eftle \U0001F3B5")})
                self.assertEqual(set(values["Author"]), {("ASFUnicodeAttribute", "\u00c4 new artist")})
                self.assertEqual(values["WM/AlbumTitle"], [("ASFUnicodeAttribute", "Alb\u00fcm n\u00e9w \u2713")])
                self.assertEqual(values["Num"], [("ASFDWordAttribute", 42)])
                self.assertEqual(values["Flag"], [("ASFBoolAttribute", True)])
                self.assertNotIn("WM/Genre", values)
                pictures = [v for k, v in values.get("WM/Picture", [])]
                self.assertTrue(any(p.startswith("03") and "8950" in p for p in pictures), pictures)
                for copy in ("title", "WM/Title"):
                    for kind, value in values.get(copy, []):
                        self.assertEqual(value, "N\u00eaw t\u00eftle \U0001F3B5", copy)

    def test_ffprobe_reads_the_edits(self):
        ffprobe = shutil.which("ffprobe")
        if ffprobe is None:
            print("SKIPPED: ffprobe read-back (ffprobe not found)")
            self.skipTest("ffprobe not found")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([ffprobe, "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                                   capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                info = json.loads(r.stdout)
                tags = {k.lower(): v for k, v in info["format"].get("tags", {}).items()}
                self.assertEqual(tags["title"], "N\u00eaw t\u00eftle \U0001F3B5")
                self.assertEqual(tags["artist"], "\u00c4 new artist")
                self.assertEqual(tags["album"], "Alb\u00fcm n\u00e9w \u2713")
                self.assertEqual(tags["num"], "42")
                self.assertNotIn("genre", tags)
                self.assertTrue(info["streams"])


GROUPS = {"tags": TagsTest, "cover": CoverTest, "edits": EditTest, "readback": ReadBackTest}


def main():
    global FIXTURES, CORPUS
    args = parse_args(GROUPS, ["fixtures", "corpus"])
    FIXTURES, CORPUS = args.fixtures, args.corpus
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
