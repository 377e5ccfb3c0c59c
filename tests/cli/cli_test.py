#!/usr/bin/env python3
"""End-to-end tests of the asfkit tool: they run the built binary over the
bundled sample and the corpus copies and compare what it prints with the
corpus expectation files (NAME.expected, NAME.index).

    cli_test.py --tool PATH --corpus DIR --sample FILE --group GROUP

Each group is one TestCase class; CTest runs the groups as separate tests.
"""

import collections
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from tool_runner import parse_args, run, run_groups, tool_argv

CORPUS = SAMPLE = None

HEADER_GUID = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")
CONTENT_DESCRIPTION_GUID = bytes.fromhex("3326b2758e66cf11a6d900aa0062ce6c")
INDEX_OBJECT_GUID = bytes.fromhex("d329e2d6da35d111903400a0c90349be")
SAMPLE_SOURCE = "ff_mp43_pcm8k_meta_p512.asf"  # samples/sample.asf is a copy

EXIT_USAGE, EXIT_CANNOT_OPEN, EXIT_NOT_ASF, EXIT_BAD_HEADER = 2, 3, 4, 5
EXIT_DAMAGED, EXIT_EDIT_FAILED, EXIT_NOT_FOUND = 6, 7, 8

# The damage block of a file read without loss (the index entry counts
# aside: they are equal, whatever the file holds).
CLEAN_DAMAGE = {"packets_skipped": 0, "payloads_skipped": 0, "objects_dropped": 0, "object_bytes_dropped": 0,
                "bytes_missing": 0, "header_problems": [], "bad_header_calls": 0, "stopped_early": False,
                "objects_beyond_duration": 0,
                "first": None, "last": None, "problems": []}


# --------------------------------------------------------------------------
# Running the tool
# --------------------------------------------------------------------------

# --------------------------------------------------------------------------
# The corpus expectation files
# --------------------------------------------------------------------------

def corpus_files():
    names = sorted(n for n in os.listdir(CORPUS) if os.path.exists(os.path.join(CORPUS, n + ".expected")))
    assert names, "no corpus files in " + CORPUS
    return names


def fields(words):
    return dict(w.split("=", 1) for w in words if "=" in w)


class Expected:
    """NAME.expected, grouped by line kind."""

    def __init__(self, name):
        self.file = {}
        self.streams = []
        self.meta = {}
        self.meta_json = {}  # as --json gives them: null for a string the file does not hold
        self.packets = []
        for line in open(os.path.join(CORPUS, name + ".expected"), encoding="utf-8"):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            kind, _, rest = line.partition(" ")
            if kind == "file":
                self.file = fields(rest.split(" "))
            elif kind == "stream":
                self.streams.append(fields(rest.split(" ")))
            elif kind == "meta":
                which, _, rest = rest.partition(" ")
                # text= runs to the end of the line and may hold blanks.
                self.meta[which] = rest.partition("text=")[2]
                self.meta_json[which] = self.meta[which] if " has=1 " in " " + rest + " " else None
            elif kind == "packet":
                stream, pts, size, key, _crc = rest.split(" ")
                self.packets.append((int(stream), int(pts), int(size), int(key)))


def expected_index(name):
    """The first Simple Index Object of NAME.index: (interval, packet numbers),
    or None for a file without one."""
    path = os.path.join(CORPUS, name + ".index")
    if not os.path.exists(path):
        return None
    interval, packets = None, None
    for line in open(path, encoding="utf-8"):
        words = line.split()
        if words and words[0] == "simple_index" and interval is None:
            interval = int(fields(words)["interval"])
        elif words and words[0] == "packets" and packets is None:
            packets = [int(w) for w in words[1:]]
    return interval, packets


def packet_tuples(run_result):
    """The text listing as (stream, pts, size, key) tuples and positions."""
    tuples, positions = [], []
    for line in run_result.out.splitlines():
        f = fields(line.split(" "))
        tuples.append((int(f["stream"]), int(f["pts_ms"]), int(f["size_bytes"]), int(f["key"] == "true")))
        positions.append(int(f["pos_bytes"]))
    return tuples, positions


# --------------------------------------------------------------------------
# Fixtures: ASF files derived from the sample
# --------------------------------------------------------------------------

def header_children(data):
    """(guid, start, size) of each direct child of the Header Object."""
    header_size = struct.unpack_from("<Q", data, 16)[0]
    children, pos = [], 30
    while pos < header_size:
        guid = data[pos:pos + 16]
        size = struct.unpack_from("<Q", data, pos + 16)[0]
        children.append((guid, pos, size))
        pos += size
    return children


def find_child(data, guid):
    for g, start, size in header_children(data):
        if g == guid:
            return start, size
    return None


def with_content_description(data, body):
    """The file with its Content Description body replaced by body (or the
    object removed when body is None), sizes corrected."""
    start, size = find_child(data, CONTENT_DESCRIPTION_GUID)
    header_size, count = struct.unpack_from("<QI", data, 16)
    if body is None:
        new_object, count = b"", count - 1
    else:
        new_object = CONTENT_DESCRIPTION_GUID + struct.pack("<Q", 24 + len(body)) + body
    out = bytearray(data[:start] + new_object + data[start + size:])
    struct.pack_into("<QI", out, 16, header_size - size + len(new_object), count)
    return bytes(out)


def content_description_body(title=b"", author=b"", copyright=b"", description=b"", rating=b""):
    parts = [title, author, copyright, description, rating]
    return struct.pack("<5H", *map(len, parts)) + b"".join(parts)


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="asfkit-cli-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def copy(self, src, name=None):
        dst = os.path.join(self.tmp, name or os.path.basename(src))
        shutil.copyfile(src, dst)
        return dst

    def assertClean(self, doc):
        damage = dict(doc["damage"])
        self.assertEqual(damage.pop("index_entries_declared"), damage.pop("index_entries_read"))
        self.assertEqual((doc["complete"], damage), (True, CLEAN_DAMAGE))

    def assertFails(self, result, code, message):
        self.assertEqual(result.code, code, result.err)
        self.assertIn(message, result.err)
        self.assertTrue(result.err.startswith("asfkit: "), result.err)


def text_rows(out):
    """The "label   value" rows of a text listing as a dict (label column 14)."""
    return {line[:14].rstrip(): line[14:] for line in out.splitlines()}


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --------------------------------------------------------------------------
# info
# --------------------------------------------------------------------------

class InfoTest(TempDirTest):
    def test_sample_text_shows_the_known_values(self):
        r = run("info", SAMPLE)
        self.assertEqual(r.code, 0, r.err)
        lines = r.out.splitlines()
        for row in ["file size     %d bytes" % len(read(SAMPLE)),
                    "duration      2000 ms (preroll excluded)",
                    "start         0 ms (the first media object)",
                    "preroll       3100 ms",
                    "bit rate      %d bit/s (file size over duration)" % (len(read(SAMPLE)) * 8 * 1000 // 2000),
                    "packet size   512 bytes",
                    "packets       201",
                    "seekable      yes",
                    "broadcast     no",
                    "protected     no",
                    "data at       byte 1103",
                    "index at      byte 104015",
                    "max bit rate  228000 bit/s (as declared)",
                    "created       unknown",
                    "stream 1      video MS-MPEG4 v3 (MP43, codec 39, tag 0x3334504d)",
                    "              160x120, 24 bits, extra data 0 bytes, buffer 512 bytes, mutex 0",
                    "stream 2      audio PCM (codec 4, tag 0x0001)",
                    "              1 channel (mono), 8000 Hz, 16 bits, block align 2, 128000 bit/s, extra data 0 bytes, "
                    "buffer 512 bytes, mutex 0",

                    "title         Tïtle – 日本語 🎵",
                    "author        Äuthor Ñame",
                    "copyright     © 2024 Çopyright",
                    "description"]:
            self.assertIn(row, lines)
        self.assertNotIn("object_size", r.out)

    def test_readme_shows_what_make_run_prints(self):
        readme = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(SAMPLE))), "README.md")
        if not os.path.exists(readme):
            self.skipTest("no README beside the samples")
        text = open(readme, encoding="utf-8").read()
        start = text.index("audio, a title), which prints:\n\n```\n") + len("audio, a title), which prints:\n\n```\n")
        want = text[start:text.index("```", start)]
        # The file row shows the path as given; make run gives it relative.
        self.assertEqual(run("info", SAMPLE).out.replace(SAMPLE, "samples/sample.asf", 1), want)

    def test_json_matches_the_expected_header_of_every_corpus_file(self):
        for name in corpus_files():
            with self.subTest(file=name):
                r = run("info", os.path.join(CORPUS, name), "--json")
                self.assertEqual(r.code, 0, r.err)
                info = r.json()
                exp = Expected(name)
                f = exp.file
                self.assertEqual(info["preroll_ms"], int(f["preroll"]))
                # A live recording, or a play duration not beyond the preroll,
                # has its duration measured from the last objects instead of
                # showing 0 or a negative one: the end of the last object, so
                # at least its pts and less than a frame (or audio block) past.
                duration = int(f["duration"])
                if duration > 0 and f["broadcast"] == "0":
                    self.assertEqual((info["duration_ms"], info["duration_measured"]), (duration, False))
                else:
                    last_pts = max(p[1] for p in exp.packets)
                    self.assertTrue(info["duration_measured"])
                    self.assertGreaterEqual(info["duration_ms"], last_pts)
                    self.assertLess(info["duration_ms"], last_pts + 100)
                self.assertEqual(info["start_ms"], exp.packets[0][1])
                self.assertEqual(info["file_size_bytes"], os.path.getsize(os.path.join(CORPUS, name)))
                self.assertEqual(info["packet_size_bytes"], int(f["max_packet_size"]))
                self.assertEqual(info["broadcast"], f["broadcast"] == "1")
                self.assertEqual(info["protected"], f["playready"] == "1")
                self.assertEqual(info["data_pos_bytes"], int(f["data_offset"]))
                # A live recording's data runs to the end of the file: no end, no index behind it.
                self.assertEqual(info["index_pos_bytes"], int(f["index_offset"]) if f["broadcast"] == "0" else None)
                self.assertEqual(info["packet_count"], int(f["packets"]) if f["broadcast"] == "0" else None)
                self.assertEqual((info["data_pos_beyond_end"], info["index_pos_beyond_end"]), (False, False))
                self.assertClean(info)
                self.assertEqual(len(info["streams"]), int(f["streams"]))
                for got, want in zip(info["streams"], exp.streams):
                    self.assertEqual(
                        (got["stream"], got["type"], got["codec_id"], got["tag"], got["channels"],
                         got["sample_rate_hz"], got["bits"], got["block_align_bytes"], got["width"],
                         got["height"], got["extradata_size_bytes"], got["decoder_info_size_bytes"],
                         got["mutex_index"], got["buffer_size_bytes"]),
                        (int(want["id"]), want["type"], int(want["codec"]), want["tag"],
                         int(want["channels"]), int(want["rate"]), int(want["bits"]),
                         int(want["block_align"]), int(want["width"]), int(want["height"]),
                         int(want["extradata"]), int(want["decoderinfo"]), int(want["mutex"]),
                         int(want["bufsize"])))
                    # Where the stream states no bit rate there is none to show.
                    self.assertEqual(got["bit_rate_bps"], int(want["bitrate"]) or None)
                self.assertEqual(info["metadata"], exp.meta_json)

    def test_duration_measured_where_the_header_states_none(self):
        gst = os.path.join(CORPUS, "gst_remux_wmv2_wmav2.asf")
        live = os.path.join(CORPUS, "ff_pipe_broadcast.asf")
        live_info = run("info", live, "--json").json()
        cases = [
            # (label, file, duration row, bit rate row, duration_ms)
            # The last objects: video at 2979 ms (66 ms a frame), audio at
            # 2972 ms (185 bytes at 32000 bit/s, 46 ms).
            ("play duration below the preroll", gst,
             "3045 ms (preroll excluded, measured from the data: the header states none)",
             "%d bit/s (file size over measured duration)" % (os.path.getsize(gst) * 8 * 1000 // 3045), 3045),
            ("live recording with data", live,
             "2045 ms (preroll excluded, measured from the data: the header states none)",
             "%d bit/s (file size over measured duration)" % (os.path.getsize(live) * 8 * 1000 // 2045), 2045),
            ("live recording without data", self.write("live-header.asf", read(live)[:live_info["data_pos_bytes"]]),
             "unknown (a live recording)", "unknown", None),
            ("live recording cut inside its first packet",
             self.write("live-cut.asf", read(live)[:live_info["data_pos_bytes"] + 100]),
             "unknown (a live recording)", "unknown", None),
        ]
        for label, path, duration_row, rate_row, duration_ms in cases:
            with self.subTest(label):
                rows = text_rows(run("info", path).out)
                self.assertEqual((rows["duration"], rows["bit rate"]), (duration_row, rate_row))
                r = run("info", path, "--json")
                info = r.json()
                self.assertEqual((info["duration_ms"], info["duration_measured"]), (duration_ms, duration_ms is not None))
                self.assertEqual(info["bit_rate_bps"], os.path.getsize(path) * 8 * 1000 // duration_ms
                                 if duration_ms else None)
                if duration_ms:
                    # The tail read starts inside the data: it must not count as damage.
                    self.assertEqual(r.code, 0, r.err)
                    self.assertClean(info)

    def test_chapters_and_codec_list(self):
        # tests/facts/ff_chapters.wma: ffmpeg's chapters, as ffprobe lists them.
        path = os.path.join(CORPUS, "..", "facts", "ff_chapters.wma")
        r = run("info", path)
        self.assertEqual(r.code, 0, r.err)
        rows = [l for l in r.out.splitlines() if l.startswith(("chapter", "codec list"))]
        self.assertEqual(rows, ["chapter       0 ms  Intro",
                                "chapter       400 ms  Verse – ü 日本 🎵",
                                "chapter       900 ms",
                                "codec list    audio Windows Media Audio V8"])
        info = run("info", path, "--json").json()
        self.assertEqual(info["markers"], [{"pts_ms": 0, "name": "Intro"},
                                           {"pts_ms": 400, "name": "Verse – ü 日本 🎵"},
                                           {"pts_ms": 900, "name": ""}])
        self.assertEqual(info["codec_list"], [{"type": "audio", "name": "Windows Media Audio V8", "description": ""}])
        # The sample has a codec list and no markers.
        info = run("info", SAMPLE, "--json").json()
        self.assertEqual(info["markers"], [])
        self.assertEqual([(e["type"], e["name"]) for e in info["codec_list"]],
                         [("video", "msmpeg4v3"), ("audio", "pcm_s16le")])

    def test_codec_names_come_from_the_tag(self):
        seen = {}
        for name in corpus_files():
            for s in run("info", os.path.join(CORPUS, name), "--json").json()["streams"]:
                seen[s["tag"]] = (s["codec"], s["fourcc"])
        self.assertEqual(seen, {"0x3334504d": ("MS-MPEG4 v3", "MP43"), "0x3253344d": ("MPEG-4 part 2", "M4S2"),
                                "0x32564d57": ("Windows Media Video 8", "WMV2"),
                                "0x31564d57": ("Windows Media Video 7", "WMV1"), "0x0001": ("PCM", None),
                                "0x0055": ("MP3", None), "0x0161": ("WMA v2", None)})

    def test_stream_and_file_facts(self):
        # (file under tests/facts, stream fields, file fields)
        cases = [
            ("ff_pcm_s24le_5.1.asf",
             {"codec": "PCM", "tag": "0xfffe", "sub_format_tag": "0x0001", "channels": 6, "channel_layout": "5.1",
              "channel_mask": 0x3F, "valid_bits": 24, "bit_rate_bps": 1152000},
             {"creation_date": None, "seekable": True, "markers": []}),
            ("ff_pcm_f32le.asf",
             {"codec": "IEEE float", "sub_format_tag": "0x0003", "channel_layout": "mono", "channel_mask": 4},
             {}),
            ("ff_g726.asf",
             {"codec": "G.726", "tag": "0x0045", "sub_format_tag": None, "channel_layout": "mono",
              "channel_mask": None, "valid_bits": None},
             {"codec_list": [{"type": "audio", "name": "adpcm_g726", "description": ""}]}),
            ("ff_chapters.wma", {"codec": "WMA v2", "frame_rate_fps": None},
             {"markers": [{"pts_ms": 0, "name": "Intro"}, {"pts_ms": 400, "name": "Verse – ü 日本 🎵"},
                          {"pts_ms": 900, "name": ""}]}),
        ]
        facts = os.path.join(os.path.dirname(CORPUS), "facts")
        for name, stream, file_fields in cases:
            with self.subTest(file=name):
                r = run("info", os.path.join(facts, name), "--json")
                self.assertEqual(r.code, 0, r.err)
                doc = r.json()
                self.assertEqual({k: doc["streams"][0][k] for k in stream}, stream)
                self.assertEqual({k: doc[k] for k in file_fields}, file_fields)
        lines = run("info", os.path.join(facts, "ff_pcm_s24le_5.1.asf")).out.splitlines()
        at = lines.index("stream 1      audio PCM (codec 0, tag 0xfffe, extensible: sub-format 0x0001)")
        self.assertTrue(lines[at + 1].startswith("              6 channels (5.1), 8000 Hz, 24 bits,"), lines[at + 1])
        # GStreamer writes the date of writing; ffmpeg the epoch, which stands for none.
        self.assertRegex(run("info", os.path.join(CORPUS, "gst_mp3_meta.wma"), "--json").json()["creation_date"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(text_rows(run("info", SAMPLE).out)["created"], "unknown")

    def test_json_names_carry_their_units(self):
        # Names a reader could take in more than one unit, or that an earlier
        # layout used for something now named otherwise.
        ambiguous = {"pos", "position", "offset", "size", "ext", "ext_size", "number", "count", "interval",
                     "bit_rate", "sample_rate", "packet_size", "data_offset", "index_offset", "extradata_size",
                     "buffer_size", "block_align", "decoder_info_size", "bad_headers", "index", "entries_count"}

        def keys(value):
            if isinstance(value, dict):
                for k, v in value.items():
                    yield k
                    yield from keys(v)
            elif isinstance(value, list):
                for v in value:
                    yield from keys(v)

        cut = self.write("cut.asf", read(SAMPLE)[:30000])
        for args in (["info", SAMPLE], ["info", SAMPLE, cut], ["packets", SAMPLE], ["index", SAMPLE],
                     ["seek", SAMPLE, "1"], ["seek", SAMPLE, "1", "--coarse"], ["check", SAMPLE, cut],
                     ["meta", SAMPLE]):
            with self.subTest(args=args[0]):
                names = set(keys(run(*args, "--json").json()))
                self.assertEqual(names & ambiguous, set())
        index = run("index", SAMPLE, "--json").json()["indexes"][0]
        self.assertIsInstance(index["entries"], list)
        self.assertEqual(index, run("info", SAMPLE, "--json").json()["indexes"][0])

    def test_measure_reads_each_streams_bit_rate_from_the_data(self):
        for name in ["ff_mp43_pcm8k_meta_p512.asf", "ff_wmv2_wmav2.asf", "ff_pipe_broadcast.asf"]:
            with self.subTest(file=name):
                path = os.path.join(CORPUS, name)
                plain = run("info", path, "--json").json()
                doc = run("info", path, "--measure", "--json").json()
                self.assertClean(doc)
                sizes = collections.Counter()
                for o in run("packets", path, "--json").json()["objects"]:
                    sizes[o["stream"]] += o["size_bytes"]
                self.assertEqual([s["measured_bit_rate_bps"] for s in doc["streams"]],
                                 [sizes[s["stream"]] * 8000 // doc["duration_ms"] for s in doc["streams"]])
                self.assertEqual({s["measured_bit_rate_bps"] for s in plain["streams"]}, {None})
                rows = run("info", path, "--measure").out
                for s in doc["streams"]:
                    self.assertIn(" %d bit/s measured, " % s["measured_bit_rate_bps"], rows)
        # The PCM stream's measure is its format's rate.
        pcm = run("info", SAMPLE, "--measure", "--json").json()["streams"][1]
        self.assertEqual((pcm["bit_rate_bps"], pcm["measured_bit_rate_bps"]), (128000, 128000))
        # The whole data is read: damage past the first packet is found.
        data = bytearray(read(SAMPLE))
        data[1103 + 100 * 512] = 0xFF
        path = self.write("damaged.asf", bytes(data))
        self.assertEqual(run("info", path).code, 0)
        self.assertEqual(run("info", path, "--measure").code, EXIT_DAMAGED)

    def test_directories_stand_for_the_media_files_below_them(self):
        lib = os.path.join(self.tmp, "lib")
        os.makedirs(os.path.join(lib, "sub"))
        self.copy(SAMPLE, "lib/b.wmv")
        self.copy(SAMPLE, "lib/sub/a.ASF")
        self.write("lib/notes.txt", b"not a media file name")
        r = run("info", lib, "--json")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual([f["file"] for f in r.json()["files"]],
                         [os.path.join(lib, "b.wmv"), os.path.join(lib, "sub", "a.ASF")])
        one = run("info", SAMPLE, "--json").json()
        self.assertEqual(run("info", os.path.join(lib, "sub"), "--json").json()["packet_count"], one["packet_count"])
        os.mkdir(os.path.join(self.tmp, "empty"))
        self.assertFails(run("info", os.path.join(self.tmp, "empty")), EXIT_CANNOT_OPEN, "no .asf, .wma or .wmv files")

    def test_several_files_make_one_document(self):
        missing = os.path.join(self.tmp, "missing.asf")
        r = run("info", SAMPLE, missing, os.path.join(CORPUS, "gst_mp3_meta.wma"), "--json")
        self.assertEqual(r.code, EXIT_CANNOT_OPEN)
        self.assertIn("cannot open '%s'" % missing, r.err)
        files = r.json()["files"]
        self.assertEqual([f["file"] for f in files], [SAMPLE, missing, os.path.join(CORPUS, "gst_mp3_meta.wma")])
        self.assertEqual(files[0], run("info", SAMPLE, "--json").json())
        self.assertEqual((files[1]["exit_code"], files[1]["error"]),
                         (EXIT_CANNOT_OPEN, "cannot open '%s': No such file or directory" % missing))
        text = run("info", SAMPLE, SAMPLE)
        self.assertEqual(text.code, 0)
        one = run("info", SAMPLE).out
        self.assertEqual(text.out, one + "\n" + one)

    def test_metadata_goes_through_the_library_converter(self):
        # (stored UTF-16LE bytes, the UTF-8 the converter makes of them)
        cases = [
            ("surrogate pair", "🎵".encode("utf-16-le"), "🎵"),
            ("unpaired high surrogate", b"A\0\x00\xd8B\0", "A\ufffdB"),
            ("unpaired low surrogate", b"\x00\xdcZ\0", "\ufffdZ"),
            ("odd trailing byte", b"h\0i\0!", "hi"),
            ("stops at the first NUL", b"a\0\0\0b\0", "a"),
            ("empty", b"", None),  # no string at all: null
            ("only a NUL", b"\0\0", ""),
        ]
        sample = read(SAMPLE)
        for label, stored, text in cases:
            with self.subTest(case=label):
                path = self.write("conv.asf", with_content_description(
                    sample, content_description_body(title=stored, description=stored)))
                r = run("info", path, "--json")
                self.assertEqual(r.code, 0, r.err)
                meta = r.json()["metadata"]
                self.assertEqual((meta["title"], meta["description"]), (text, text))
                self.assertEqual((meta["author"], meta["copyright"]), (None, None))

    def test_json_escapes_what_json_requires(self):
        stored = "q\"b\\t\tn\nc\x01".encode("utf-16-le")
        path = self.write("esc.asf", with_content_description(read(SAMPLE), content_description_body(title=stored)))
        self.assertEqual(run("info", path, "--json").json()["metadata"]["title"], "q\"b\\t\tn\nc\x01")

    def test_file_name_that_is_not_utf8_still_gives_valid_json(self):
        path = os.path.join(self.tmp.encode(), b"name-\xff.asf")
        shutil.copyfile(SAMPLE, path)
        r = run("info", path, "--json")
        self.assertEqual(r.code, 0, r.err)
        self.assertTrue(r.json()["file"].endswith("name-\ufffd.asf"))


# --------------------------------------------------------------------------
# packets
# --------------------------------------------------------------------------

class PacketsTest(TempDirTest):
    def test_lists_every_corpus_file_as_expected(self):
        for name in corpus_files():
            with self.subTest(file=name):
                r = run("packets", os.path.join(CORPUS, name))
                self.assertEqual((r.code, r.err), (0, ""))
                self.assertEqual(packet_tuples(r)[0], Expected(name).packets)

    def test_json_listing_equals_the_text_listing(self):
        for name in corpus_files():
            with self.subTest(file=name):
                path = os.path.join(CORPUS, name)
                text, positions = packet_tuples(run("packets", path))
                r = run("packets", path, "--json")
                self.assertEqual(r.code, 0, r.err)
                doc = r.json()
                self.assertEqual([(p["stream"], p["pts_ms"], p["size_bytes"], int(p["key"]))
                                  for p in doc["objects"]], text)
                self.assertEqual([p["pos_bytes"] for p in doc["objects"]], positions)
                self.assertEqual((doc["object_count"], doc["complete"], doc["stream"]), (len(text), True, None))
                self.assertClean(doc)

    def test_stream_filter_keeps_only_that_stream(self):
        for name in corpus_files():
            exp = Expected(name)
            for number in sorted({p[0] for p in exp.packets}):
                with self.subTest(file=name, stream=number):
                    r = run("packets", os.path.join(CORPUS, name), "--stream", number)
                    self.assertEqual(r.code, 0, r.err)
                    self.assertEqual(packet_tuples(r)[0], [p for p in exp.packets if p[0] == number])
                    self.assertEqual(run("packets", os.path.join(CORPUS, name), "--stream=%d" % number,
                                         "--json").json()["stream"], number)

    def test_positions_point_at_the_object_data_inside_the_data_object(self):
        info = run("info", SAMPLE, "--json").json()
        _, positions = packet_tuples(run("packets", SAMPLE))
        self.assertEqual(positions, sorted(positions))
        for pos in positions:
            self.assertTrue(info["data_pos_bytes"] <= pos < info["index_pos_bytes"], pos)

    def test_object_size_lines_of_the_library_stay_off_standard_output(self):
        # Every indexed corpus file has objects behind its Data Object, for
        # which the full header parse prints its diagnostic line.
        for name in corpus_files():
            for args in (["info"], ["packets"], ["index"], ["seek", "1"]):
                with self.subTest(file=name, command=args[0]):
                    r = run(args[0], os.path.join(CORPUS, name), *args[1:], "--json")
                    self.assertNotIn("object_size", r.out + r.err)
                    r.json()

    def test_meta_edit_leaves_the_packets_as_they_were(self):
        before = run("packets", SAMPLE)
        for title in ["A much longer title than the one before it", "T", "Tïtle – 日本語 🎵"]:
            with self.subTest(title=title):
                path = self.copy(SAMPLE, "edited.asf")
                self.assertEqual(run("meta", path, "--title", title).code, 0)
                shift = len(read(path)) - len(read(SAMPLE))
                self.assertEqual(run("info", path, "--json").json()["metadata"]["title"], title)
                after = run("packets", path)
                self.assertEqual(after.code, 0, after.err)
                tuples, positions = packet_tuples(after)
                self.assertEqual(tuples, packet_tuples(before)[0])
                self.assertEqual(positions, [p + shift for p in packet_tuples(before)[1]])
                if shift == 0:
                    self.assertEqual(after.out, before.out)


# --------------------------------------------------------------------------
# index
# --------------------------------------------------------------------------

class IndexTest(TempDirTest):
    def test_entries_match_the_index_file(self):
        for name in corpus_files():
            with self.subTest(file=name):
                path = os.path.join(CORPUS, name)
                info = run("info", path, "--json").json()
                r = run("index", path, "--json")
                self.assertEqual(r.code, 0, r.err)
                doc = r.json()
                indexes = doc["indexes"]
                self.assertEqual(doc["complete"], True)
                want = expected_index(name)
                if want is None:
                    self.assertEqual(indexes, [])
                    self.assertEqual(run("index", path).out, "no index\n")
                    self.assertEqual(info["indexes"], [])
                    continue
                interval, packets = want
                video = [s["stream"] for s in info["streams"] if s["type"] == "video"]
                self.assertEqual(len(indexes), 1)
                ix = indexes[0]
                self.assertEqual((ix["stream"], ix["interval_100ns"], ix["entry_count"]),
                                 (video[0], interval, len(packets)))
                self.assertEqual([e["packet"] for e in ix["entries"]], packets)
                self.assertEqual([e["entry"] for e in ix["entries"]], list(range(len(packets))))
                self.assertEqual([e["time_ms"] for e in ix["entries"]],
                                 [i * interval // 10000 for i in range(len(packets))])
                self.assertEqual([e["pos_bytes"] for e in ix["entries"]],
                                 [info["data_pos_bytes"] + p * info["packet_size_bytes"] for p in packets])
                self.assertEqual({e["beyond_end"] for e in ix["entries"]}, {False})
                # info shows the same index in the same shape.
                self.assertEqual(info["indexes"], indexes)
                text = run("index", path).out.splitlines()
                self.assertEqual(text[0], "index of stream %d: %d entries, one every %d ms"
                                 % (video[0], len(packets), interval // 10000))
                self.assertEqual(text[1:], ["entry=%d time_ms=%d packet=%d pos_bytes=%d"
                                            % (e["entry"], e["time_ms"], e["packet"], e["pos_bytes"])
                                            for e in ix["entries"]])
                self.assertEqual((doc["index_object"], info["index_object"]), ([], []))

    def test_index_object_entries_beside_the_simple_index(self):
        # An Index Object behind the sample's Simple Index, as Windows Media
        # files carry one: audio and video columns, an entry naming no packet.
        rows = [(0, 0), (121 * 512 + 40, 115 * 512), (0xFFFFFFFF, 121 * 512)]
        body = struct.pack("<IHI", 1000, 2, 1) + struct.pack("<HHHH", 2, 1, 1, 1) + struct.pack("<I", len(rows))
        body += struct.pack("<QQ", 0, 0) + b"".join(struct.pack("<II", *row) for row in rows)
        table = INDEX_OBJECT_GUID + struct.pack("<Q", 24 + len(body)) + body
        path = self.write("index_object.asf", read(SAMPLE) + table)
        doc = run("index", path, "--json").json()
        self.assertEqual(doc["indexes"], run("index", SAMPLE, "--json").json()["indexes"])
        self.assertEqual([(c["stream"], c["interval_ms"], c["entry_count"]) for c in doc["index_object"]],
                         [(2, 1000, 3), (1, 1000, 3)])
        self.assertEqual([[(e["time_ms"], e["packet"], e["pos_bytes"]) for e in c["entries"]]
                          for c in doc["index_object"]],
                         [[(0, 0, 1103), (1000, 121, 63055), (2000, None, None)],
                          [(0, 0, 1103), (1000, 115, 59983), (2000, 121, 63055)]])
        self.assertEqual(run("info", path, "--json").json()["index_object"], doc["index_object"])
        text = run("index", path).out.splitlines()
        self.assertEqual(text[8:], ["index object of stream 2: 3 entries, one every 1000 ms",
                                    "entry=0 time_ms=0 packet=0 pos_bytes=1103",
                                    "entry=1 time_ms=1000 packet=121 pos_bytes=63055",
                                    "entry=2 time_ms=2000 packet=none",
                                    "index object of stream 1: 3 entries, one every 1000 ms",
                                    "entry=0 time_ms=0 packet=0 pos_bytes=1103",
                                    "entry=1 time_ms=1000 packet=115 pos_bytes=59983",
                                    "entry=2 time_ms=2000 packet=121 pos_bytes=63055"])
        rows = text_rows(run("info", path).out)
        self.assertEqual(rows.get("index object"), "stream 1: 3 entries, one every 1000 ms")


# --------------------------------------------------------------------------
# seek
# --------------------------------------------------------------------------

class SeekTest(TempDirTest):
    WINDOW_MS = 4000  # asf_seek accepts an object within 4 s of the target

    def default_stream(self, info):
        """The first video stream declared, else the first audio stream."""
        for kind in ("video", "audio"):
            for st in info["streams"]:
                if st["type"] == kind:
                    return st
        return None

    def test_lands_on_the_key_object_in_every_corpus_file(self):
        for name in corpus_files():
            path = os.path.join(CORPUS, name)
            info = run("info", path, "--json").json()
            stream = self.default_stream(info)
            audio = stream["type"] == "audio"
            listing = run("packets", path, "--json").json()["objects"]
            keys = [o for o in listing if o["stream"] == stream["stream"] and (audio or o["key"])]
            duration = info["duration_ms"] or max(o["pts_ms"] for o in listing)
            for fraction in (0, 0.3, 0.6, 0.9):
                for direction in ([], ["--backward"]):
                    ms = int(duration * fraction)
                    backward = bool(direction)
                    # What the definition asks for, from the whole listing.
                    side = [k for k in keys if (k["pts_ms"] <= ms if backward else (ms == 0 or k["pts_ms"] >= ms))]
                    want = (max if backward else min)(side, key=lambda k: k["pts_ms"]) if side else None
                    # Backward with none before (video starting at 23-46 ms,
                    # seek 0): the first key object, as Java lands.
                    first_key = backward and want is None and bool(keys)
                    if first_key:
                        want = min(keys, key=lambda k: k["pts_ms"])
                    with self.subTest(file=name, ms=ms, direction=direction):
                        r = run("seek", path, "%d.%03d" % (ms // 1000, ms % 1000), "--json", *direction)
                        doc = r.json()
                        self.assertEqual(doc["method"], "asf_seek_key")
                        self.assertEqual(doc["stream"], stream["stream"])
                        self.assertEqual(doc["direction"], "backward" if backward else "forward")
                        self.assertEqual(doc["target_ms"], ms)
                        if want is None:
                            self.assertEqual((r.code, doc["result"], doc["object"]), (EXIT_NOT_FOUND, 1, None))
                            continue
                        self.assertEqual(r.code, 0, r.err)
                        self.assertEqual(doc["result"], 0)
                        self.assertEqual(doc["object"], want)
                        self.assertEqual(doc["before_first_key"], first_key)
                        self.assertEqual(doc["distance_ms"], want["pts_ms"] - ms)
                        self.assertLessEqual(doc["pos_bytes"], want["pos_bytes"])
                        self.assertEqual((doc["pos_beyond_end"], doc["complete"]), (False, True))

    def test_backward_lands_on_the_nearest_key_of_gstreamer_video(self):
        # GStreamer's asfmux stamps avenc video 1000 h after the audio, its
        # packets' send times too: a seek must land on the key frame at or
        # before each target, by the objects' own times.
        gst = shutil.which("gst-launch-1.0")
        if gst is None:
            self.skipTest("gst-launch-1.0 not found")
        for streamable in ("false", "true"):
            path = os.path.join(self.tmp, "gst-%s.asf" % streamable)
            made = subprocess.run(
                [gst, "-q", "videotestsrc", "num-buffers=150", "!", "video/x-raw,width=160,height=120,framerate=25/1",
                 "!", "avenc_wmv2", "gop-size=25", "!", "queue", "!", "mux.", "audiotestsrc", "num-buffers=260",
                 "!", "audioconvert", "!", "avenc_wmav2", "!", "queue", "!", "mux.",
                 "asfmux", "name=mux", "streamable=" + streamable, "!", "filesink", "location=" + path],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(made.returncode, 0, made.stderr)
            listing = run("packets", path, "--stream", "1", "--json").json()["objects"]
            keys = sorted(o["pts_ms"] for o in listing if o["key"])
            self.assertGreater(len(keys), 3)
            first, last = min(o["pts_ms"] for o in listing), max(o["pts_ms"] for o in listing)
            for ms in range(first - 200, last + 200, 170):
                want = [k for k in keys if k <= ms]
                with self.subTest(streamable=streamable, ms=ms):
                    doc = run("seek", path, "%d.%03d" % (ms // 1000, ms % 1000), "--backward", "--stream", "1",
                              "--json").json()
                    got = doc["object"]["pts_ms"] if doc["object"] else None
                    # Before the first key frame: the first one, as Java lands.
                    self.assertEqual(got, want[-1] if want else keys[0])

    def test_coarse_first_object_lies_near_the_target_in_every_corpus_file(self):
        for name in corpus_files():
            path = os.path.join(CORPUS, name)
            duration = run("info", path, "--json").json()["duration_ms"] or 0
            listing = run("packets", path, "--json").json()["objects"]
            for fraction in (0, 0.3, 0.6, 0.9):
                for direction in ([], ["--backward"]):
                    ms = int(duration * fraction)
                    with self.subTest(file=name, ms=ms, direction=direction):
                        r = run("seek", path, "%d.%03d" % (ms // 1000, ms % 1000), "--json", "--coarse", *direction)
                        self.assertEqual(r.code, 0, r.err)
                        doc = r.json()
                        self.assertEqual((doc["method"], doc["stream"], doc["distance_ms"]), ("asf_seek", None, None))
                        self.assertEqual(doc["result"], 0)
                        self.assertEqual(doc["direction"], "backward" if direction else "forward")
                        self.assertEqual(doc["target_ms"], ms)
                        obj = doc["object"]
                        self.assertLess(abs(obj["pts_ms"] - doc["target_ms"]), self.WINDOW_MS)
                        # The object delivered after the seek is one of the file's.
                        self.assertIn(obj, listing)
                        self.assertLessEqual(doc["pos_bytes"], obj["pos_bytes"])
                        self.assertEqual((doc["pos_beyond_end"], doc["complete"]), (False, True))

    def test_text_output(self):
        r = run("seek", SAMPLE, "1.5", "--backward")
        self.assertEqual(r.code, 0, r.err)
        rows = text_rows(r.out)
        self.assertEqual(rows["target"], "1500 ms (asf_seek_key, stream 1, backward)")
        self.assertEqual(rows["result"], "0")
        self.assertRegex(rows["position"], r"^byte \d+, inside data packet \d+ of 201$")
        self.assertRegex(rows["first object"], r"^stream=1 pts_ms=1000 size_bytes=\d+ key=true pos_bytes=\d+ ext_size_bytes=\d+$")
        self.assertEqual(rows["distance"], "-500 ms")
        r = run("seek", SAMPLE, "1", "--coarse")
        self.assertEqual(r.code, 0, r.err)
        rows = text_rows(r.out)
        self.assertEqual(rows["target"], "1000 ms (asf_seek time 4100000 us, forward)")
        self.assertEqual(rows["result"], "0")
        self.assertRegex(rows["position"], r"^byte \d+, inside data packet \d+ of 201$")
        self.assertRegex(rows["first object"],
                         r"^stream=\d+ pts_ms=\d+ size_bytes=\d+ key=(true|false) pos_bytes=\d+ ext_size_bytes=\d+$")
        self.assertNotIn("distance", rows)

    def test_other_stream_and_bad_streams(self):
        doc = run("seek", SAMPLE, "1", "--stream", "2", "--backward", "--json").json()
        self.assertEqual((doc["stream"], doc["object"]["stream"], doc["object"]["pts_ms"]), (2, 2, 896))
        self.assertFails(run("seek", SAMPLE, "1", "--stream", "9"), EXIT_USAGE, "has no stream 9")
        self.assertFails(run("seek", SAMPLE, "1", "--stream", "0"), EXIT_USAGE, "bad stream number '0'")
        self.assertFails(run("seek", SAMPLE, "1", "--stream", "2", "--coarse"), EXIT_USAGE, "not with --coarse")

    def test_time_beyond_the_data_finds_nothing(self):
        r = run("seek", SAMPLE, "100000")
        self.assertFails(r, EXIT_NOT_FOUND, "no key object of stream 1 at or after 100000000 ms")
        self.assertEqual(text_rows(r.out)["result"], "1")
        r = run("seek", SAMPLE, "100000", "--coarse")
        self.assertFails(r, EXIT_NOT_FOUND, "asf_seek found no media object within 4 s of 100000000 ms")
        self.assertEqual(run("seek", SAMPLE, "100000", "--coarse", "--json").json()["result"], 1)


# --------------------------------------------------------------------------
# meta
# --------------------------------------------------------------------------

class MetaTest(TempDirTest):
    def info_meta(self, path):
        r = run("info", path, "--json")
        self.assertEqual(r.code, 0, r.err)
        return r.json()["metadata"]

    def assertDataUntouched(self, before, after):
        """Everything behind the header is unchanged, only shifted when the
        edit did not fit the header's padding; the header's object count
        is what it holds."""
        old_header = struct.unpack_from("<Q", before, 16)[0]
        new_header = struct.unpack_from("<Q", after, 16)[0]
        self.assertEqual(after[new_header:], before[old_header:])
        self.assertEqual(struct.unpack_from("<I", after, 24)[0], len(header_children(after)))

    def test_prints_the_four_fields(self):
        r = run("meta", SAMPLE)
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(r.out.splitlines(), ["title         Tïtle – 日本語 🎵", "author        Äuthor Ñame",
                                              "copyright     © 2024 Çopyright", "description"])
        self.assertEqual(run("meta", SAMPLE, "--json").json(),
                         {"file": SAMPLE, "title": "Tïtle – 日本語 🎵", "author": "Äuthor Ñame",
                          "copyright": "© 2024 Çopyright", "description": None})

    def test_rewrites_only_the_given_fields(self):
        original = self.info_meta(SAMPLE)
        original_tags = run("info", SAMPLE, "--json").json()["tags"]
        cases = [
            ("longer title", ["--title", "A much longer title than before, with 🎵 and ✓"]),
            ("shorter title", ["--title", "T"]),
            ("same length title", ["--title", "Title - 0123 45"]),
            ("cleared title", ["--title", ""]),
            ("new description", ["--description", "Described"]),
            ("all four", ["--title", "t", "--author", "a", "--copyright", "c", "--description", "d"]),
        ]
        for label, options in cases:
            with self.subTest(case=label):
                path = self.copy(SAMPLE, "edit.asf")
                before = read(path)
                r = run("meta", path, *options)
                self.assertEqual(r.code, 0, r.err)
                want = dict(original)
                for flag, value in zip(options[::2], options[1::2]):
                    want[flag[2:]] = value or None  # a cleared string is gone: null
                self.assertEqual(self.info_meta(path), want)
                self.assertEqual(text_rows(r.out), {k: v or "" for k, v in want.items()})
                self.assertDataUntouched(before, read(path))
                # ffmpeg's copies in the Extended Content Description change too.
                tags = run("info", path, "--json").json()["tags"]
                self.assertEqual(tags["title"], want["title"] or None)
                if "--description" in options:
                    self.assertEqual(tags["comment"], want["description"] or None)
                else:
                    self.assertEqual(tags["comment"], original_tags["comment"])

    def test_keeps_the_rating_and_the_other_strings_byte_for_byte(self):
        body = content_description_body(title=utf16("old"), author=b"A\0", rating=b"R\0\0\0")
        path = self.write("rating.asf", with_content_description(read(SAMPLE), body))
        self.assertEqual(run("meta", path, "--title", "new").code, 0)
        start, size = find_child(read(path), CONTENT_DESCRIPTION_GUID)
        self.assertEqual(read(path)[start + 24:start + size],
                         content_description_body(title=utf16("new"), author=b"A\0", rating=b"R\0\0\0"))

    def test_file_without_content_description_gets_one(self):
        path = self.write("nocd.asf", with_content_description(read(SAMPLE), None))
        self.assertEqual(run("meta", path, "--json").json()["title"], None)
        before = read(path)
        r = run("meta", path, "--title", "x")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(self.info_meta(path)["title"], "x")
        self.assertIsNotNone(find_child(read(path), CONTENT_DESCRIPTION_GUID))
        self.assertDataUntouched(before, read(path))

    def test_bad_new_strings_are_refused_before_anything_is_written(self):
        cases = [("not UTF-8", b"\xff\xfe"), ("too long", "x" * 40000)]
        for label, value in cases:
            with self.subTest(case=label):
                path = self.copy(SAMPLE, "bad.asf")
                r = run("meta", path, "--title", value)
                self.assertFails(r, EXIT_USAGE, "--title")
                self.assertEqual(read(path), read(SAMPLE))

    def test_damaged_header_is_not_rewritten(self):
        # A title length beyond its object: the header walk fails first.
        body = struct.pack("<5H", 200, 0, 0, 0, 0) + b"x\0"
        path = self.write("cdbad.asf", with_content_description(read(SAMPLE), body))
        before = read(path)
        self.assertFails(run("meta", path, "--title", "x"), EXIT_BAD_HEADER, "is damaged")
        self.assertEqual(read(path), before)

    @unittest.skipIf(os.geteuid() == 0, "root may write a read-only file")
    def test_read_only_file_cannot_be_edited(self):
        path = self.copy(SAMPLE, "ro.asf")
        os.chmod(path, 0o444)
        self.assertFails(run("meta", path, "--title", "x"), EXIT_CANNOT_OPEN, "cannot open")


# --------------------------------------------------------------------------
# Damaged copies
# --------------------------------------------------------------------------

FILE_PROPERTIES_GUID = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
SIMPLE_INDEX_GUID = bytes.fromhex("90080033b1e5cf1189f400a0c90349cb")
DATA_OBJECT_HEADER = 50
SIMPLE_INDEX_ENTRIES = 56  # object header, File ID, interval, max packet count, entry count


def overwrite(data, pos, new):
    return data[:pos] + new + data[pos + len(new):]


def with_u32(data, pos, value):
    return overwrite(data, pos, struct.pack("<I", value))


def with_u64(data, pos, value):
    return overwrite(data, pos, struct.pack("<Q", value))


class Layout:
    """Where the sample's parts lie, from its own bytes and the tool's listing."""

    def __init__(self):
        self.data = read(SAMPLE)
        info = run("info", SAMPLE, "--json").json()
        self.fp = find_child(self.data, FILE_PROPERTIES_GUID)[0]
        self.first_packet = info["data_pos_bytes"]
        self.data_object = self.first_packet - DATA_OBJECT_HEADER
        self.packet_size = info["packet_size_bytes"]
        self.packets = info["packet_count"]
        self.index = info["index_pos_bytes"]
        assert self.data[self.index:self.index + 16] == SIMPLE_INDEX_GUID
        self.objects = run("packets", SAMPLE, "--json").json()["objects"]

    def packet(self, n):
        return self.first_packet + n * self.packet_size


POSITION = re.compile(r"byte (\d+)(, beyond the end of the file)?")


class DamageTest(TempDirTest):
    """Damaged copies of the sample: each exits 6 with a message naming a
    position the file really has, and the JSON says what was lost."""

    @classmethod
    def setUpClass(cls):
        cls.layout = Layout()

    def damaged_copies(self):
        L, d = self.layout, self.layout.data
        tenth = L.objects[10]["pos_bytes"]
        ix_entries = L.index + SIMPLE_INDEX_ENTRIES
        return [
            # (label, bytes, text in the packets message, JSON check)
            ("cut inside data packet 0", d[:L.first_packet + 26],
             "the file ends at byte %d, inside data packet 0 of 201" % (L.first_packet + 26),
             lambda j: j["stopped_early"]),
            ("cut inside data packet 100", d[:L.packet(100) + 37],
             "the file ends at byte %d, inside data packet 100 of 201" % (L.packet(100) + 37),
             lambda j: j["stopped_early"]),
            ("cut at a packet boundary inside the Data Object", d[:L.packet(60)],
             "the file ends at byte %d, inside data packet 60 of 201" % L.packet(60),
             lambda j: j["stopped_early"]),
            ("header only, 201 packets declared", d[:L.first_packet],
             "the file ends at byte %d, inside data packet 0 of 201" % L.first_packet,
             lambda j: j["stopped_early"]),
            ("packet size 0", with_u32(with_u32(d, L.fp + 92, 0), L.fp + 96, 0),
             "the data stops early: the reader ended at byte %d" % L.first_packet,
             lambda j: j["stopped_early"] and "data_size" in j["header_problems"]),
            ("index entries overwritten in the middle of the object",
             overwrite(d, ix_entries + 3 * 6, b"\xff" * 12),
             "entry 3 of the index of stream 1 points at data packet 4294967295, byte",
             lambda j: "2 index entries are wrong" in j["problems"][0]),
            ("0xFF over the first packet's header", overwrite(d, L.first_packet, b"\xff" * 8),
             "inside data packet 0 of 201", lambda j: j["packets_skipped"] + j["payloads_skipped"] > 0),
            ("a payload header overwritten", overwrite(d, tenth - 8, b"\xff" * 8),
             "inside data packet %d of 201" % ((tenth - 8 - L.first_packet) // L.packet_size),
             lambda j: j["payloads_skipped"] + j["objects_dropped"] > 0),
            ("packet 50 zeroed", overwrite(d, L.packet(50), bytes(L.packet_size)),
             "inside data packet 50 of 201", lambda j: j["packets_skipped"] > 0),
            ("index cut after 3 entries", d[:L.index + SIMPLE_INDEX_ENTRIES + 3 * 6],
             "7 entries declared, 3 in the file",
             lambda j: (j["index_entries_declared"], j["index_entries_read"]) == (7, 3)),
            ("File Properties packet count 0", with_u64(d, L.fp + 56, 0), "the File Properties declare 0",
             lambda j: "packet_count" in j["header_problems"]),
            ("File Properties packet count 100", with_u64(d, L.fp + 56, 100), "the File Properties declare 100",
             lambda j: "packet_count" in j["header_problems"]),
            ("Data Object size beyond the file", with_u64(d, L.data_object + 16, len(d) * 2),
             "the file ends at byte %d" % len(d), lambda j: j["bytes_missing"] > 0),
        ]

    def assertRealPositions(self, text, size):
        """Every position named lies in the file, or is said to lie beyond it."""
        found = POSITION.findall(text)
        self.assertTrue(found, text)
        for number, beyond in found:
            if not beyond:
                self.assertLessEqual(int(number), size, text)

    def check_cases(self, cases):
        for label, data, message, judge in cases:
            with self.subTest(case=label):
                path = self.write("damaged.asf", data)
                r = run("packets", path)
                self.assertFails(r, EXIT_DAMAGED, message)
                self.assertRealPositions(r.err, len(data))
                doc = run("packets", path, "--json").json()
                self.assertEqual(doc["complete"], False)
                self.assertTrue(judge(doc["damage"]), doc["damage"])
                c = run("check", path)
                self.assertEqual(c.code, EXIT_DAMAGED, c.out)
                self.assertTrue(c.out.startswith(path + ": damaged: "), c.out)
                self.assertIn(message, c.out)
                self.assertRealPositions(c.out, len(data))

    def test_damaged_copies(self):
        self.check_cases(self.damaged_copies())

    def test_every_command_reports_damage_the_header_shows(self):
        # An index that points past the file shows without reading a packet.
        L = self.layout
        data = overwrite(L.data, L.index + SIMPLE_INDEX_ENTRIES + 2 * 6, b"\xff\xff\xff\xff\x01\x00")
        path = self.write("badindex.asf", data)
        for args in (["info"], ["index"], ["packets"], ["seek", "0.5"]):
            with self.subTest(command=args[0]):
                r = run(args[0], path, *args[1:])
                self.assertFails(r, EXIT_DAMAGED, "entry 2 of the index of stream 1 points at data packet 4294967295")
                self.assertIn("beyond the end of the file (%d bytes)" % len(data), r.err)
                doc = run(args[0], path, *args[1:], "--json").json()
                self.assertEqual(doc["complete"], False)
        entries = run("index", path, "--json").json()["indexes"][0]["entries"]
        self.assertEqual([e["beyond_end"] for e in entries], [False, False, True] + [False] * 4)
        self.assertIn("beyond_end=true", run("index", path).out.splitlines()[3])

    def test_positions_beyond_a_cut_file_are_flagged(self):
        L = self.layout
        path = self.write("cut.asf", L.data[:L.packet(3)])
        r = run("info", path)
        self.assertEqual(r.code, EXIT_DAMAGED)
        self.assertEqual(text_rows(r.out)["index at"],
                         "byte %d, beyond the end of the file (%d bytes)" % (L.index, L.packet(3)))
        doc = run("info", path, "--json").json()
        self.assertEqual((doc["index_pos_bytes"], doc["index_pos_beyond_end"], doc["data_pos_beyond_end"]),
                         (L.index, True, False))
        r = run("seek", path, "1.5")
        self.assertRealPositions(r.err + text_rows(r.out)["position"], L.packet(3))
        # The header alone shows the cut: no packet needs to be read.
        # (info reads the first object, which the cut leaves unfinished.)
        missing = r"the file ends at byte %d, inside data packet 3 of 201(, after 0 media objects)?: " \
            r"%d bytes that the header declares are missing" % (L.packet(3), L.index - L.packet(3))
        for args in (["index"], ["seek", "0"], ["info"]):
            with self.subTest(command=args[0]):
                r = run(args[0], path, *args[1:])
                self.assertEqual(r.code, EXIT_DAMAGED)
                self.assertRegex(r.err, missing)

    def test_undamaged_files_are_complete(self):
        for name in corpus_files():
            path = os.path.join(CORPUS, name)
            for args in (["info"], ["index"], ["packets"], ["seek", "0.5"]):
                with self.subTest(file=name, command=args[0]):
                    r = run(args[0], path, *args[1:], "--json")
                    self.assertEqual(r.code, 0, r.err)
                    self.assertClean(r.json())

    def test_random_header_damage_never_passes_as_complete(self):
        # Two bytes changed near the start of a packet, where its header and
        # its first payload headers lie. Media bytes carry no checksum, so a
        # copy that still delivers every object may pass; one that delivers
        # fewer may not.
        L = self.layout
        rng = random.Random(1603)
        copies = os.path.join(self.tmp, "copies")
        os.mkdir(copies)
        for n in range(120):
            data = bytearray(L.data)
            packet = rng.randrange(L.packets)
            for _ in range(2):
                data[L.packet(packet) + rng.randrange(32)] = rng.randrange(256)
            with open(os.path.join(copies, "copy%03d.asf" % n), "wb") as f:
                f.write(data)
        doc = run("check", copies, "--json").json()
        self.assertEqual(doc["summary"]["file_count"], 120)
        lost = [f for f in doc["files"] if f.get("object_count", 0) < len(L.objects)]
        self.assertTrue(lost)
        self.assertEqual([f["file"] for f in lost if f["exit_code"] == 0], [])
        for f in lost[:5]:
            self.assertEqual(run("packets", f["file"], "--json").code, EXIT_DAMAGED)


# --------------------------------------------------------------------------
# check
# --------------------------------------------------------------------------

class CheckTest(TempDirTest):
    def test_corpus_directory_is_clean(self):
        r = run("check", CORPUS)
        self.assertEqual((r.code, r.err), (0, ""))
        lines = r.out.splitlines()
        names = [n for n in corpus_files()]
        self.assertEqual(len(lines), len(names) + 1)
        for line, name in zip(lines, names):
            objects = len(Expected(name).packets)
            # A live recording's header is incomplete: notes, in repair's words.
            self.assertRegex(line, r"^%s: ok \(%d media objects, \d+ index entr(y|ies)\)(; note: [^;]+)*$"
                             % (re.escape(os.path.join(CORPUS, name)), objects))
        self.assertEqual(lines[-1], "checked %d files: %d ok, 0 damaged, 0 unreadable" % (len(names), len(names)))
        doc = run("check", CORPUS, "--json").json()
        self.assertEqual(doc["summary"], {"file_count": len(names), "ok": len(names), "damaged": 0, "failed": 0})
        for rec, name in zip(doc["files"], names):
            self.assertEqual((rec["file"], rec["status"], rec["exit_code"], rec["object_count"]),
                             (os.path.join(CORPUS, name), "ok", 0, len(Expected(name).packets)))
            self.assertClean(rec)

    def test_mixed_directory_reports_exactly_the_damaged_files(self):
        sample = read(SAMPLE)
        lib = os.path.join(self.tmp, "lib")
        os.makedirs(os.path.join(lib, "sub"))
        os.makedirs(os.path.join(lib, ".hidden"))
        files = {
            "a_good.asf": sample,
            "b_cut.wmv": sample[:60000],
            "sub/c_good.WMA": sample,
            "sub/d_not_asf.asf": b"not an ASF file at all, only text\n",
            "notes.txt": b"skipped: not a media file name",
            ".hidden/e_cut.asf": sample[:2000],
        }
        for name, data in files.items():
            self.write(os.path.join("lib", name), data)
        r = run("check", lib)
        # The stray file does not hide the damaged one.
        self.assertEqual(r.code, EXIT_DAMAGED, r.out)
        lines = r.out.splitlines()
        self.assertEqual([line.split(": ")[0] for line in lines[:-1]],
                         [os.path.join(lib, n) for n in ("a_good.asf", "b_cut.wmv", "sub/c_good.WMA",
                                                         "sub/d_not_asf.asf")])
        self.assertEqual([line.split(": ")[1] for line in lines[:-1]], ["ok (40 media objects, 7 index entries)",
                                                                         "damaged", "ok (40 media objects, 7 index entries)",
                                                                         "error"])
        self.assertIn("the file ends at byte 60000, inside data packet", lines[1])
        self.assertIn("is not an ASF file", lines[3])
        self.assertEqual(lines[-1], "checked 4 files: 2 ok, 1 damaged, 1 unreadable; "
                                    "'asfkit repair' mends what can be mended")
        doc = run("check", lib, "--json").json()
        self.assertEqual([(f["status"], f["exit_code"]) for f in doc["files"]],
                         [("ok", 0), ("damaged", 6), ("ok", 0), ("not_asf", 4)])
        self.assertEqual(doc["summary"], {"file_count": 4, "ok": 2, "damaged": 1, "failed": 1})

    def test_index_entries_are_followed_into_the_data(self):
        # Entry 6 sent to the last data packet, which only ends an object:
        # inside the data, so only reading from it shows that nothing starts there.
        data = bytearray(read(SAMPLE))
        index = run("info", SAMPLE, "--json").json()["index_pos_bytes"]
        struct.pack_into("<I", data, index + SIMPLE_INDEX_ENTRIES + 6 * 6, 200)
        path = self.write("entry.asf", bytes(data))
        self.assertEqual(run("packets", path).code, 0)
        r = run("check", path)
        self.assertEqual(r.code, EXIT_DAMAGED, r.out)
        self.assertIn(": damaged: no media object reads from entry 6 of the index of stream 1 "
                      "(byte %d, inside data packet 200 of 201)" % (1103 + 200 * 512), r.out)

    def test_data_object_sizes_near_the_limit(self):
        """A Data Object size at or beyond 2^63 is damage, not an overflow
        (the sanitizer build catches signed overflow)."""
        l = Layout()
        for size in (2**63 - 1, 2**63, 2**64 - 1):
            with self.subTest(size=size):
                path = self.write("size.asf", with_u64(l.data, l.data_object + 16, size))
                for command in (["check", path], ["info", path], ["repair", "--dry-run", path]):
                    r = run(*command)
                    self.assertEqual(r.code, 12 if command[0] == "repair" else EXIT_DAMAGED, (command, r.err))
                self.assertIn("the Data Object's size, %d bytes" % size, run("check", path).out)

    def test_exit_code_is_the_most_basic_failure(self):
        good = self.write("good.asf", read(SAMPLE))
        cut = self.write("cut.asf", read(SAMPLE)[:5000])
        missing = os.path.join(self.tmp, "missing.asf")
        text = self.write("text.asf", b"not an ASF file at all, only text\n")
        bad_header = self.write("header.asf", read(SAMPLE)[:300])
        # A file that is not ASF shows only when nothing else failed.
        cases = [([good], 0), ([good, cut], EXIT_DAMAGED), ([cut, missing, good], EXIT_CANNOT_OPEN),
                 ([text, good], EXIT_NOT_ASF), ([text, cut], EXIT_DAMAGED), ([cut, text], EXIT_DAMAGED),
                 ([text, bad_header, cut], EXIT_BAD_HEADER)]
        for files, code in cases:
            with self.subTest(files=[os.path.basename(f) for f in files]):
                r = run("check", *files)
                self.assertEqual(r.code, code, r.out)
                self.assertEqual(len(r.out.splitlines()), len(files) + 1)
                self.assertEqual(r.err, "")
        r = run("check", os.path.join(self.tmp, "empty-dir-does-not-exist"), "--json")
        self.assertEqual(r.code, EXIT_CANNOT_OPEN)
        self.assertEqual(r.json()["files"][0]["status"], "cannot_open")
        os.mkdir(os.path.join(self.tmp, "empty"))
        self.assertFails(run("check", os.path.join(self.tmp, "empty")), EXIT_CANNOT_OPEN,
                         "no .asf, .wma or .wmv files")


# --------------------------------------------------------------------------
# Bad input and usage
# --------------------------------------------------------------------------

class ErrorsTest(TempDirTest):
    COMMANDS = [["info"], ["packets"], ["index"], ["seek", "1"], ["meta"]]

    def each_command(self, path):
        for cmd in self.COMMANDS:
            yield cmd[0], run(cmd[0], path, *cmd[1:])

    def test_bad_files_get_a_message_and_their_exit_code(self):
        sample = read(SAMPLE)
        start, size = find_child(sample, CONTENT_DESCRIPTION_GUID)
        cases = [
            ("missing", None, EXIT_CANNOT_OPEN, "cannot open '{}': No such file or directory"),
            ("directory", "dir", EXIT_CANNOT_OPEN, "cannot open '{}': Is a directory"),
            ("fifo", "fifo", EXIT_CANNOT_OPEN, "cannot open '{}': not a regular file"),
            ("empty", b"", EXIT_NOT_ASF, "is not an ASF file"),
            ("text", b"hello, this is not a media file at all\n" * 4, EXIT_NOT_ASF, "is not an ASF file"),
            ("header cut short", sample[:600], EXIT_BAD_HEADER,
             "the ASF header does not parse: the file ends at byte 600, inside the header (1053 bytes declared)"),
            ("only the header GUID", HEADER_GUID, EXIT_BAD_HEADER, "the ASF header does not parse"),
            ("child larger than the header",
             sample[:start + 16] + struct.pack("<Q", 1 << 40) + sample[start + 24:],
             EXIT_BAD_HEADER, "the ASF header does not parse"),
        ]
        for label, data, code, message in cases:
            path = os.path.join(self.tmp, label.replace(" ", "_"))
            if data == "dir":
                os.mkdir(path)
            elif data == "fifo":
                os.mkfifo(path)
            elif data is not None:
                self.write(path, data)
            for cmd, r in self.each_command(path):
                with self.subTest(case=label, command=cmd):
                    want = message.format(path)
                    if data == "dir" and cmd == "info":  # info walks a directory as check does
                        want = "no .asf, .wma or .wmv files in the directories given"
                    self.assertFails(r, code, want)
                    self.assertEqual(r.out, "")

    def test_json_of_a_file_that_fails_is_one_object(self):
        missing = os.path.join(self.tmp, "missing.asf")
        text = self.write("text.asf", b"hello, this is not a media file at all\n")
        for path, code, error in [(missing, EXIT_CANNOT_OPEN, "cannot open '%s': No such file or directory" % missing),
                                  (text, EXIT_NOT_ASF, "'%s' is not an ASF file" % text)]:
            for cmd in self.COMMANDS + [["tags"]]:
                with self.subTest(file=os.path.basename(path), command=cmd[0]):
                    r = run(cmd[0], path, *cmd[1:], "--json")
                    self.assertEqual(r.code, code)
                    doc = r.json()
                    self.assertEqual((doc["file"], doc["exit_code"]), (path, code))
                    self.assertTrue(doc["error"].startswith(error), doc["error"])
                    self.assertEqual(r.err, "asfkit: %s\n" % doc["error"])
        # An edit that fails gives its record too, with the edit's own line.
        for path, code in [(missing, EXIT_CANNOT_OPEN), (text, EXIT_NOT_ASF)]:
            with self.subTest(file=os.path.basename(path), command="meta --title"):
                r = run("meta", path, "--title", "X", "--json")
                self.assertEqual(r.code, code)
                doc = r.json()
                self.assertEqual((doc["file"], doc["exit_code"]), (path, code))
                self.assertEqual(r.err, "asfkit: %s\n" % doc["error"])
        # Beside a good file, the failure is a record of the "files" array.
        for cmd in ["info", "tags"]:
            with self.subTest(command=cmd, files=2):
                files = run(cmd, SAMPLE, missing, "--json").json()["files"]
                self.assertEqual([f["file"] for f in files], [SAMPLE, missing])
                self.assertEqual(files[1]["exit_code"], EXIT_CANNOT_OPEN)

    def test_usage_errors(self):
        cases = [
            ([], "Usage: asfkit COMMAND"),
            (["frobnicate", SAMPLE], "unknown command 'frobnicate'"),
            (["info"], "'info' takes at least 1 argument, 0 given"),
            (["index", SAMPLE, SAMPLE], "'index' takes 1 argument, 2 given"),
            (["check"], "'check' takes at least 1 argument, 0 given"),
            (["info", SAMPLE, "--verbose"], "unknown option '--verbose' for 'info'"),
            (["info", SAMPLE, "-j"], "unknown option '-j'"),
            (["info", SAMPLE, "--json=yes"], "option '--json' takes no value"),
            (["packets", SAMPLE, "--stream"], "option '--stream' needs a value"),
            (["packets", SAMPLE, "--stream", "abc"], "bad stream number 'abc'"),
            (["packets", SAMPLE, "--stream", "0"], "bad stream number '0'"),
            (["packets", SAMPLE, "--stream=128"], "bad stream number '128'"),
            (["packets", SAMPLE, "--stream", "9"], "has no stream 9 (its streams: 1, 2)"),
            (["seek", SAMPLE], "'seek' takes 2 arguments, 1 given"),
            (["seek", SAMPLE, "-1"], "bad SECONDS '-1'"),
            (["seek", SAMPLE, "soon"], "bad SECONDS 'soon'"),
            (["seek", SAMPLE, "nan"], "bad SECONDS 'nan'"),
            (["seek", SAMPLE, "1e99"], "bad SECONDS '1e99'"),
            (["seek", SAMPLE, "1.2.3"], "bad SECONDS '1.2.3'"),
            (["meta", SAMPLE, "--rating", "x"], "unknown option '--rating' for 'meta'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.code, EXIT_USAGE, r.err)
                self.assertIn(message, r.err)
                self.assertEqual(r.out, "")

    def test_help_lists_usage_and_exit_codes(self):
        for args in [["--help"], ["help"], ["check", "--help"]] + [[c[0], "--help"] for c in self.COMMANDS]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.code, 0, r.err)
                self.assertIn("Usage: asfkit " + ("" if args[0] in ("--help", "help") else args[0]), r.out)
                self.assertIn("Exit codes:", r.out)
                for code in range(9):
                    self.assertIn("\n  %d  " % code, r.out)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_output_that_cannot_be_written_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run(tool_argv("info", SAMPLE, "--json"), stdout=full,
                                  stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"asfkit: cannot write the output: No space left on device", proc.stderr)

    def test_closed_standard_output_is_a_failure_to_write(self):
        # Started with descriptor 1 closed, the file must not become the
        # tool's standard output: a healthy file is not reported damaged and
        # an edit's listing is not written into the file.
        copy = self.copy(SAMPLE, "closed_stdout.asf")
        before = read(copy)
        for args in (["info", SAMPLE], ["info", SAMPLE, "--json"], ["meta", copy, "--title", "X"]):
            with self.subTest(args=args):
                proc = subprocess.run(tool_argv(*args), stderr=subprocess.PIPE, timeout=120,
                                      preexec_fn=lambda: os.close(1))
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertEqual(proc.stderr, b"asfkit: cannot write the output: standard output is closed\n")
        self.assertEqual(read(copy), before)

    def test_version(self):
        r = run("--version")
        self.assertEqual(r.code, 0)
        self.assertRegex(r.out, r"^asfkit \d+\.\d+\.\d+\n$")

    def test_options_may_come_before_the_file_and_after_double_dash(self):
        self.assertEqual(run("info", "--json", SAMPLE).json()["packet_size_bytes"], 512)
        r = run("info", "--", "--json")
        self.assertFails(r, EXIT_CANNOT_OPEN, "cannot open '--json'")


GROUPS = {"info": InfoTest, "packets": PacketsTest, "index": IndexTest, "seek": SeekTest,
          "meta": MetaTest, "damage": DamageTest, "check": CheckTest, "errors": ErrorsTest}


def main():
    global CORPUS, SAMPLE
    args = parse_args(GROUPS, ["corpus", "sample"])
    CORPUS, SAMPLE = args.corpus, args.sample
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
