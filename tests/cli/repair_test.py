"""End-to-end tests of `asfkit repair`: damaged copies of corpus files are
mended so that check, ffprobe and asfkit read them clean, keep every object
the damaged copy gave, and seek by a Simple Index that names the right
packets; whole files are left alone."""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from tool_runner import mutagen_python, parse_args, run, run_groups

CORPUS = None

SIMPLE_INDEX = bytes.fromhex("90080033b1e5cf1189f400a0c90349cb")
INDEX_OBJECT = bytes.fromhex("d329e2d6da35d111903400a0c90349be")
FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")


class Layout:
    """Where the header, the File Properties and the data are in a file."""

    def __init__(self, data):
        self.header_size = struct.unpack_from("<Q", data, 16)[0]
        self.children = []
        pos = 30
        while pos < self.header_size:
            size = struct.unpack_from("<Q", data, pos + 16)[0]
            self.children.append((pos, size))
            pos += size
        self.fp = next(p for p, _ in self.children if data[p:p + 16] == FILE_PROPERTIES)
        self.packet_size = struct.unpack_from("<I", data, self.fp + 96)[0]
        self.data_start = self.header_size + 50
        self.data_size = struct.unpack_from("<Q", data, self.header_size + 16)[0]
        self.data_end = self.header_size + self.data_size
        self.preroll = struct.unpack_from("<Q", data, self.fp + 80)[0]

    def packet(self, n):
        return self.data_start + n * self.packet_size


def put(data, at, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, at, value)
    return bytes(out)


def set_counts(data, value):
    l = Layout(data)
    data = put(data, l.fp + 56, "<Q", value)
    data = put(data, l.header_size + 40, "<Q", value)
    return put(data, l.header_size + 16, "<Q", value)


def broadcast_placeholders(data):
    """What a live recording's header states: broadcast, no counts, no size.
    With its index behind the data it is whole as a live recording (nothing
    to repair); without_index() first makes one whose writer stopped before
    the index, which repair completes."""
    l = Layout(data)
    flags = struct.unpack_from("<I", data, l.fp + 88)[0]
    data = put(data, l.fp + 88, "<I", (flags | 1) & ~2)
    data = put(data, l.fp + 40, "<Q", 0)
    data = put(data, l.fp + 56, "<Q", 0)
    data = put(data, l.fp + 64, "<Q", l.preroll * 10000)
    data = put(data, l.fp + 72, "<Q", 0)
    data = put(data, l.header_size + 40, "<Q", 0)
    return put(data, l.header_size + 16, "<Q", 50)


def without_index(data):
    return data[:Layout(data).data_end]


SIZES = {0: 0, 1: 1, 2: 2, 3: 4}


def payload_length_fields(data, at, packet_size):
    """Where the Payload Length fields of a multiple-payload packet at `at`
    stand, with their width: [(pos, width), ...] ([] for another packet)."""
    p = at
    if data[p] & 0x80:
        p += 1 + (data[p] & 0x0F)
    ltf, pf = data[p], data[p + 1]
    p += 2 + SIZES[(ltf >> 5) & 3] + SIZES[(ltf >> 1) & 3] + SIZES[(ltf >> 3) & 3] + 6
    if not ltf & 1:
        return []
    flags = data[p]
    p += 1
    fields = []
    for _ in range(flags & 0x3F):
        p += 1 + SIZES[(pf >> 4) & 3] + SIZES[(pf >> 2) & 3]
        r = data[p]
        p += 1 + r
        width = SIZES[flags >> 6]
        length = int.from_bytes(data[p:p + width], "little")
        fields.append((p, width))
        p += width + length
        if p > at + packet_size:
            return []
    return fields


def later_payload_too_long(data, l):
    """The second Payload Length of the first packet from 5 on with two
    payloads or more set beyond its packet."""
    for n in range(5, (len(data) - l.data_start) // l.packet_size):
        fields = payload_length_fields(data, l.packet(n), l.packet_size)
        if len(fields) >= 2:
            pos, width = fields[1]
            return data[:pos] + b"\xff" * width + data[pos + width:]
    return data


def index_object(offsets, streams=(1, 2)):
    """An Index Object of one block: a row per entry, an offset per stream."""
    body = struct.pack("<IHI", 1000, len(streams), 1) + b"".join(struct.pack("<HH", n, 1) for n in streams)
    body += struct.pack("<I", len(offsets)) + b"\0" * 8 * len(streams)
    body += b"".join(struct.pack("<" + "I" * len(streams), *([o] * len(streams))) for o in offsets)
    return INDEX_OBJECT + struct.pack("<Q", 24 + len(body)) + body


def with_index_object(d, l, offsets):
    """The file with an Index Object behind what it holds (its File Size stated)."""
    out = d + index_object(offsets)
    return put(out, l.fp + 40, "<Q", len(out))


def packets_again(d, l, numbers):
    """Copies of data packets right behind the Data Object."""
    return d[:l.data_end] + b"".join(d[l.packet(n):l.packet(n + 1)] for n in numbers) + d[l.data_end:]
def late_time(data):
    """The presentation time of the first object that starts in packet 10
    set 30 days late: a damaged time, which repair names and cannot mend."""
    l = Layout(data)
    at = p = l.packet(10)
    if data[p] & 0x80:
        p += 1 + (data[p] & 0x0F)
    ltf, pf = data[p], data[p + 1]
    p += 2 + SIZES[(ltf >> 5) & 3] + SIZES[(ltf >> 1) & 3] + SIZES[(ltf >> 3) & 3] + 6
    count, width = (data[p] & 0x3F, SIZES[data[p] >> 6]) if ltf & 1 else (1, 0)
    p += 1 if ltf & 1 else 0
    for _ in range(count):
        p += 1 + SIZES[(pf >> 4) & 3]
        offset = int.from_bytes(data[p:p + SIZES[(pf >> 2) & 3]], "little")
        p += SIZES[(pf >> 2) & 3]
        r = data[p]
        if offset == 0 and r >= 8:
            pts = struct.unpack_from("<I", data, p + 5)[0]
            return put(data, p + 5, "<I", pts + 30 * 86400 * 1000)
        p += 1 + r
        p += width + (int.from_bytes(data[p:p + width], "little") if width else l.packet_size)
        if p > at + l.packet_size:
            break
    raise ValueError("no object starts in packet 10")


def junk(n, seed):
    return hashlib.sha256(seed).digest() * (n // 32 + 1)


# Damaged copies: (name, how the copy is made from the original).
DAMAGE = [
    ("cut_in_a_packet", lambda d, l: d[:l.packet(20) + l.packet_size // 2]),
    ("cut_at_a_boundary", lambda d, l: d[:l.packet(20)]),
    ("header_only", lambda d, l: d[:l.data_start]),
    ("error_correction_byte", lambda d, l: put(d, l.packet(7), "B", 0x93)),
    ("parsing_information", lambda d, l: put(d, l.packet(9) + 4 if d[l.packet(9)] & 0x80 else l.packet(9) + 1,
                                             "B", 0x5E)),
    ("later_payload_header", lambda d, l: later_payload_too_long(d, l)),
    ("junk_between_packets", lambda d, l: d[:l.packet(10)] + junk(777, b"a")[:777] + d[l.packet(10):]),
    ("junk_of_a_packet", lambda d, l: d[:l.packet(5)] + junk(l.packet_size, b"b")[:l.packet_size] + d[l.packet(5):]),
    ("counts_0", lambda d, l: set_counts(d, 0)),
    ("counts_3", lambda d, l: set_counts(d, 3)),
    ("broadcast_placeholders", lambda d, l: broadcast_placeholders(d)),
    ("broadcast_without_index", lambda d, l: without_index(broadcast_placeholders(d))),
    ("no_index", lambda d, l: without_index(d)),
    ("index_past_the_data", lambda d, l: d[:l.data_end + 56] + b"\xff\xff\x00\x00\x01\x00" * ((len(d) - l.data_end - 56) // 6)
     if d[l.data_end:l.data_end + 16] == SIMPLE_INDEX else d),
    ("header_count_2", lambda d, l: put(d, 24, "<I", 2)),
    ("packets_again_behind_the_data", lambda d, l: packets_again(d, l, [3, 4])),
    ("index_object_beyond_the_file", lambda d, l: with_index_object(d, l, [0, 100 << 20])),
    # Right for the packets as they were, one packet late after the
    # removal (and the last one at the index itself).
    ("index_object_and_a_rejected_packet",
     lambda d, l: put(with_index_object(d, l, [0, (l.data_end - l.data_start) - l.packet_size]), l.packet(7), "B", 0x93)),
]

BASES = ["ff_wmv2_wmav2.asf", "ff_mp43_pcm8k_meta_p512.asf", "gst_remux_wmv2_wmav2.asf"]


def objects(path):
    r = run("packets", path, "--json")
    assert r.code in (0, 6), r.err
    return r.json()


def object_keys(listing):
    return sorted((o["stream"], o["pts_ms"], o["size_bytes"], o["key"]) for o in listing["objects"])


def ffprobe():
    return shutil.which("ffprobe")


def ffprobe_packets(path):
    """ffprobe's packets as (stream number, pts_ms, size), and what it
    printed at warning level."""
    proc = subprocess.run([ffprobe(), "-v", "warning", "-of", "json", "-show_packets", "-show_streams", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    doc = json.loads(proc.stdout)
    ids = {s["index"]: int(s["id"], 16) if isinstance(s.get("id"), str) else s["index"] + 1 for s in doc["streams"]}
    out = []
    for p in doc.get("packets", []):
        out.append((ids[p["stream_index"]], int(p["pts"]), int(p["size"])))
    return sorted(out), proc.stderr.decode("utf-8", "replace")


def mutagen_tags(path):
    code = ("import json,sys,mutagen.asf\n"
            "f=mutagen.asf.ASF(sys.argv[1])\n"
            "print(json.dumps(sorted([k,repr(v)] for k,vs in f.tags.items() for v in vs)))\n")
    proc = subprocess.run([mutagen_python(), "-c", code, path], capture_output=True, timeout=60)
    if proc.returncode != 0:
        return None
    return json.loads(proc.stdout)


def has_mutagen():
    return mutagen_python() is not None


def header_objects_but_file_properties(data):
    l = Layout(data)
    return [data[p:p + s] for p, s in l.children if p != l.fp]


class RepairTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def check_index(self, path):
        """Every video stream's Simple Index names, for each entry, the packet
        of the last key object at or before its time (the first key object
        before that)."""
        info = run("info", path, "--json").json()
        index = run("index", path, "--json").json()
        listing = objects(path)
        packet_size, data_at, preroll = info["packet_size_bytes"], info["data_pos_bytes"], info["preroll_ms"]
        video = [s["stream"] for s in info["streams"] if s["type"] == "video"]
        for number in video:
            keys = sorted((o["pts_ms"] + preroll, (o["pos_bytes"] - data_at) // packet_size)
                          for o in listing["objects"] if o["stream"] == number and o["key"])
            if not keys:
                continue
            tables = [ix for ix in index["indexes"] if ix["stream"] == number]
            self.assertEqual(len(tables), 1, "%s: stream %d has no Simple Index" % (path, number))
            for e in tables[0]["entries"]:
                before = [k for k in keys if k[0] <= e["time_ms"]]
                self.assertEqual(e["packet"], (before[-1] if before else keys[0])[1], (path, e))

    def test_whole_files_are_left_alone(self):
        for name in ["ff_mp43_pcm8k_meta_p512.asf", "ff_mpeg4_mp3_p8192.asf", "ff_wmv2_wmav2.asf",
                     "ff_wmav2_stereo44k.wma", "ff_wmv1_video_p1024.wmv"]:
            with self.subTest(name=name):
                path = self.path("whole_" + name)
                shutil.copyfile(os.path.join(CORPUS, name), path)
                before = os.stat(path)
                r = run("repair", path)
                self.assertEqual(r.code, 0, r.err)
                self.assertIn("nothing to repair", r.out)
                with open(path, "rb") as f, open(os.path.join(CORPUS, name), "rb") as g:
                    self.assertEqual(f.read(), g.read())
                self.assertEqual(os.stat(path).st_mtime_ns, before.st_mtime_ns)
                self.assertEqual(os.stat(path).st_ino, before.st_ino)
                if name.endswith(".wma"):
                    self.assertIn("audio only: no index needed", r.out)
                copy = self.path("copy_" + name)
                self.assertEqual(run("repair", path, "-o", copy).code, 0)
                with open(copy, "rb") as f, open(path, "rb") as g:
                    self.assertEqual(f.read(), g.read())

    def test_new_index_is_the_one_the_muxer_wrote(self):
        """Without their index, ffmpeg's files get the same entries back;
        GStreamer's index is the same as far as it reaches."""
        for name in ["ff_mp43_pcm8k_meta_p512.asf", "ff_mpeg4_mp3_p8192.asf", "ff_wmv2_wmav2.asf",
                     "ff_wmv1_video_p1024.wmv", "gst_remux_wmv2_wmav2.asf"]:
            with self.subTest(name=name):
                with open(os.path.join(CORPUS, name), "rb") as f:
                    data = f.read()
                with open(os.path.join(CORPUS, name + ".index")) as f:
                    want = [int(x) for line in f if line.startswith("packets") for x in line.split()[1:]]
                path = self.path("noindex_" + name)
                with open(path, "wb") as f:
                    f.write(without_index(data))
                r = run("repair", path, "--complete", "--json")
                self.assertEqual(r.code, 12, r.err)
                self.assertIn("index_missing", r.json()["mended"])
                index = run("index", path, "--json").json()
                got = [e["packet"] for e in index["indexes"][0]["entries"]]
                if name.startswith("ff_"):
                    self.assertEqual(got, want)
                else:
                    self.assertEqual(got[:len(want)], want)
                self.assertEqual(index["indexes"][0]["interval_ms"], 1000)

    def test_dry_run_changes_nothing(self):
        name = "ff_wmv2_wmav2.asf"
        with open(os.path.join(CORPUS, name), "rb") as f:
            data = broadcast_placeholders(without_index(f.read()))
        path = self.path("dry_" + name)
        with open(path, "wb") as f:
            f.write(data)
        # Whole but incomplete: check calls it ok, so repair has nothing to
        # do unless asked to complete it.
        r = run("repair", path, "--dry-run", "--json")
        self.assertEqual((r.code, r.json()["status"], r.json()["mended"]), (0, "nothing_to_repair", []), r.out)
        self.assertEqual(run("check", path).code, 0)
        plain = run("repair", path)
        self.assertEqual(plain.code, 0, plain.err)
        self.assertIn("(asfkit repair --complete completes it)", plain.out)
        r = run("repair", path, "--complete", "--dry-run", "--json")
        self.assertEqual(r.code, 12, r.err)
        doc = r.json()
        self.assertEqual(doc["status"], "would_repair")
        self.assertEqual(doc["mended"], [])
        self.assertIn("broadcast", doc["found"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        text = run("repair", path, "--complete", "--dry-run")
        self.assertIn("would repair", text.out)

    def test_output_leaves_the_original(self):
        # A live recording whose writer stopped before its index.
        with open(os.path.join(CORPUS, "ff_wmv2_wmav2.asf"), "rb") as f:
            live = broadcast_placeholders(without_index(f.read()))
        src = self.path("live_ff_wmv2_wmav2.asf")
        with open(src, "wb") as f:
            f.write(live)
        out = self.path("mended_live.asf")
        r = run("repair", src, "-o", out, "--complete", "--json")
        self.assertEqual(r.code, 12, r.err)
        self.assertEqual(r.json()["output"], out)
        self.assertIn("broadcast", r.json()["mended"])
        self.assertEqual(run("check", out).code, 0)
        info = run("info", out, "--json").json()
        self.assertFalse(info["broadcast"])
        self.assertTrue(info["seekable"])
        self.assertEqual(info["packet_count"], r.json()["packets_kept"])
        self.assertFalse(info["duration_measured"])
        self.check_index(out)

    def test_corpus_files_read_clean_after_repair(self):
        """Every corpus file, repaired into a copy: check says ok, ffprobe
        reads it with no warning it did not give for the original (GStreamer's
        short last packet draws some) and lists what asfkit reads, and every
        video stream has an index on the right packets."""
        for name in sorted(os.listdir(CORPUS)):
            if not name.endswith((".asf", ".wma", ".wmv")):
                continue
            with self.subTest(name=name):
                src = os.path.join(CORPUS, name)
                out = self.path("corpus_" + name)
                r = run("repair", src, "-o", out, "--complete", "--json")
                self.assertEqual(r.code, 12 if r.json()["mended"] else 0, r.err)
                self.assertEqual(run("check", out).code, 0, run("check", out).out)
                self.assertEqual(object_keys(objects(out)), object_keys(objects(src)))
                # ffmpeg's pipe recording keeps its index behind the
                # placeholder counts: whole as it is, copied unchanged.
                if r.json()["mended"]:
                    self.check_index(out)
                if ffprobe():
                    got, warnings = ffprobe_packets(out)
                    listed, before = ffprobe_packets(src)
                    strip = lambda text: [line.split("] ", 1)[-1] for line in text.splitlines()]
                    self.assertEqual(strip(warnings), strip(before))
                    # Where ffprobe stumbles on the original it lists there what it did.
                    self.assertEqual(got, listed if before else sorted(o[:3] for o in object_keys(objects(out))))

    def test_live_recordings_from_a_pipe_are_whole(self):
        """ffmpeg writing to a pipe: placeholder counts, then its Simple Index
        and an end chunk behind the data. With an index longer than a packet
        (100-byte packets) the reader used to take the packet slots inside it
        for damaged packets; check is ok and repair has nothing to do."""
        if shutil.which("ffmpeg") is None:
            print("SKIPPED: live recordings (ffmpeg not found)")
            self.skipTest("ffmpeg not found")
        for packet in (100, 3200):
            with self.subTest(packet=packet):
                path = self.path("pipe_%d.asf" % packet)
                with open(path, "wb") as f:
                    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                    "-f", "lavfi", "-i", "testsrc2=s=160x120:r=10", "-t", "12",
                                    "-c:v", "wmv2", "-b:v", "100k", "-packet_size", str(packet), "-f", "asf", "-"],
                                   stdout=f, check=True)
                with open(path, "rb") as f:
                    data = f.read()
                check = run("check", path, "--json").json()["files"][0]
                self.assertEqual(check["status"], "ok", check)
                r = run("repair", path, "--json")
                self.assertEqual((r.code, r.json()["status"]), (0, "nothing_to_repair"), r.out)
                self.assertIn("broadcast", r.json()["notes"])
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)
                # Without the end chunk peers read the index as packets: the
                # header is completed.
                with open(path, "wb") as f:
                    f.write(data[:-12])
                r = run("repair", path, "--complete", "--json")
                self.assertEqual((r.code, r.json()["status"]), (12, "repaired"), r.out)
                self.assertEqual(run("check", path).code, 0)
                self.check_index(path)

    def test_a_stream_offset_is_moved_back(self):
        """GStreamer's asfmux stamps its video (send times included) 1000 hours
        after the audio and writes all the audio first. Every video object is
        that late, so repair moves the video's times back: the header's
        duration is left alone instead of taking 1000 hours, ffprobe and the
        packet listing start the video with the audio, the new index names
        the key frames, and the repaired file is whole."""
        gst = shutil.which("gst-launch-1.0")
        if gst is None:
            print("SKIPPED: stream offset (gst-launch-1.0 not found)")
            self.skipTest("gst-launch-1.0 not found")
        path = self.path("gst_av.asf")
        made = subprocess.run([gst, "-q", "videotestsrc", "num-buffers=250", "!",
                               "video/x-raw,width=160,height=120,framerate=25/1", "!", "avenc_wmv2", "!", "queue", "!",
                               "asfmux", "name=m", "!", "filesink", "location=" + path,
                               "audiotestsrc", "num-buffers=430", "!", "audioconvert", "!", "avenc_wmav2", "!", "queue",
                               "!", "m."], capture_output=True, timeout=120)
        if made.returncode != 0 or not os.path.exists(path):
            print("SKIPPED: stream offset (GStreamer's asfmux or avenc not usable)")
            self.skipTest("asfmux not usable")
        with open(path, "rb") as f:
            original = f.read()
        video_before = [o for o in objects(path)["objects"] if o["stream"] == 1]
        self.assertEqual(video_before[0]["pts_ms"], 3600000000)  # the muxer's offset is still there
        out = self.path("gst_av_repaired.asf")
        r = run("repair", path, "-o", out, "--json")
        report = r.json()
        self.assertEqual((r.code, report["status"]), (12, "repaired"), r.out)
        self.assertIn("stream_offset", report["mended"])
        self.assertNotIn("duration", report["mended"])
        self.assertEqual(report["play_duration_ms"], Layout(original).preroll + 10000)
        self.assertEqual(report["stream_offset_ms"], 3600000000)
        # Only presentation times changed in the packets.
        l = Layout(original)
        with open(out, "rb") as f:
            repaired = f.read()
        self.assertEqual(len(repaired[:l.data_end]), len(original[:l.data_end]))
        video_after = [o for o in objects(out)["objects"] if o["stream"] == 1]
        self.assertEqual([o["pts_ms"] for o in video_after], [o["pts_ms"] - 3600000000 for o in video_before])
        self.assertEqual([o["size_bytes"] for o in video_after], [o["size_bytes"] for o in video_before])
        self.assertEqual(video_after[0]["pts_ms"], 0)
        self.assertLess(video_after[-1]["pts_ms"], 10000)
        self.assertEqual(run("check", out).code, 0)
        self.assertEqual(run("repair", out, "--json").json()["status"], "nothing_to_repair")
        self.check_index(out)
        if ffprobe():
            times = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time",
                                    "-of", "csv=p=0", out], capture_output=True, text=True, check=True).stdout.split()
            self.assertEqual(float(times[0]), 0.0)
            self.assertLess(float(times[-1]), 10.0)

    def test_an_offset_not_every_object_shares_is_left_alone(self):
        """The same file with its last video object timed 139 hours later
        still: the offset is not every object's, so the times stay as stored,
        the header is not widened, and the loss is named."""
        gst = shutil.which("gst-launch-1.0")
        if gst is None:
            print("SKIPPED: partial stream offset (gst-launch-1.0 not found)")
            self.skipTest("gst-launch-1.0 not found")
        path = self.path("gst_av_part.asf")
        made = subprocess.run([gst, "-q", "videotestsrc", "num-buffers=50", "!",
                               "video/x-raw,width=160,height=120,framerate=25/1", "!", "avenc_wmv2", "!", "queue", "!",
                               "asfmux", "name=m", "!", "filesink", "location=" + path,
                               "audiotestsrc", "num-buffers=100", "!", "audioconvert", "!", "avenc_wmav2", "!", "queue",
                               "!", "m."], capture_output=True, timeout=120)
        if made.returncode != 0 or not os.path.exists(path):
            print("SKIPPED: partial stream offset (GStreamer's asfmux or avenc not usable)")
            self.skipTest("asfmux not usable")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        # The last video object's presentation time (its first payload's).
        last = [o for o in objects(path)["objects"] if o["stream"] == 1][-1]
        stored = (last["pts_ms"] + Layout(bytes(data)).preroll).to_bytes(4, "little")
        at = data.rfind(stored, 0, last["pos_bytes"])
        self.assertGreater(at, 0)
        struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] + 500000000)
        with open(path, "wb") as f:
            f.write(data)
        r = run("repair", path, "--dry-run", "--json").json()
        self.assertIn("stream_offset", r["damage"])
        self.assertNotIn("stream_offset", r["mended"])
        self.assertLess(r["play_duration_ms"], 60000, r)
        self.assertNotIn("duration", r["mended"])
        self.assertEqual(r["status"], "damaged_beyond_repair")
        self.assertIn("not every object", " ".join(r["findings"]))

    def test_failures(self):
        self.assertEqual(run("repair", self.path("missing.asf")).code, 3)
        text = self.path("text.asf")
        with open(text, "w") as f:
            f.write("not an asf file at all, just some text\n")
        self.assertEqual(run("repair", text).code, 4)
        with open(os.path.join(CORPUS, "ff_wmv2_wmav2.asf"), "rb") as f:
            data = f.read()
        cut = self.path("cut_header.asf")
        with open(cut, "wb") as f:
            f.write(data[:300])
        r = run("repair", cut, "--json")
        self.assertEqual(r.code, 5)
        self.assertEqual(r.json()["status"], "failed")
        self.assertEqual(run("repair", cut, text, "-o", self.path("x.asf")).code, 2)
        several = run("repair", cut, text, "--json")
        self.assertEqual(several.code, 5)
        self.assertEqual([f["exit_code"] for f in several.json()["files"]], [5, 4])

    def test_damaged_copies(self):
        for base in BASES:
            with open(os.path.join(CORPUS, base), "rb") as f:
                original = f.read()
            layout = Layout(original)
            # The tags as the undamaged file holds them: a reader that stops
            # at an undercounting Header Object misses some in the damaged copy.
            tags_original = mutagen_tags(os.path.join(CORPUS, base)) if has_mutagen() else None
            for name, make in DAMAGE:
                with self.subTest(base=base, damage=name):
                    self.damaged_copy(base, name, make(original, layout), tags_original)

    def damaged_copy(self, base, name, damaged, tags_original):
        path = self.path(name + "_" + base)
        with open(path, "wb") as f:
            f.write(damaged)
        before = objects(path)
        r = run("repair", path, "--complete", "--json")
        report = r.json()
        lost = report["verdict"] == "loss" or report["objects_kept"] == 0
        self.assertEqual(lost, report["fragments_kept"] > 0 or report["objects_kept"] == 0)
        self.assertEqual(r.code, 13 if lost else 12 if report["mended"] else 0, r.err)
        self.assertEqual(report["status"], "damaged_beyond_repair" if lost else
                         "repaired" if report["mended"] else "nothing_to_repair")
        # Everything found is mended but the losses and trailing bytes, once
        # there is damage to mend or an index to add; notes alone are no
        # reason to write.
        never = ("undeclared_streams", "trailing_bytes") + (("lost_objects",) if report["fragments_kept"] else ())
        writes = [f for f in report["damage"] + report["incomplete"] if f not in never]
        self.assertEqual(report["mended"], [f for f in report["found"] if f not in never] if writes else [])
        with open(path, "rb") as f:
            repaired = f.read()
        # Nothing more to mend, and check reads it clean, except for the
        # fragments of objects that lost a payload, which the repair keeps
        # and names again.
        again = run("repair", path, "--complete", "--json").json()
        self.assertEqual(again["mended"], [], again)
        if report["mended"]:
            self.assertEqual([f for f in again["found"] if f not in never or f not in report["found"]], [], again)
        else:
            self.assertEqual(again["found"], report["found"], again)
        check = run("check", path, "--json").json()["files"][0]
        if report["fragments_kept"] == 0:
            self.assertEqual(check["status"], "ok", check)
        else:
            damage = check["damage"]
            self.assertEqual((damage["packets_skipped"], damage["bytes_missing"], damage["header_problems"],
                              damage["index_entries_declared"] - damage["index_entries_read"]), (0, 0, [], 0), check)
        after = objects(path)
        # Every object the damaged copy gave is still there.
        remaining = object_keys(after)
        for o in object_keys(before):
            self.assertIn(o, remaining)
            remaining.remove(o)
        if report["mended"]:
            self.check_index(path)
        self.assertEqual(header_objects_but_file_properties(repaired)[1:],
                         header_objects_but_file_properties(damaged)[1:])
        if tags_original is not None:
            self.assertEqual(mutagen_tags(path), tags_original)
        if ffprobe():
            got, warnings = ffprobe_packets(path)
            if report["fragments_kept"] == 0:
                self.assertEqual(warnings, "")
                self.assertEqual(got, sorted(o[:3] for o in object_keys(after)))


class KeeperTest(unittest.TestCase):
    """repair over a tree: where the files go, what is refused, backups,
    the exit codes and the summary, and the same records whatever the
    number of workers."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, *names):
        return os.path.join(self.tmp.name, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def corpus(self, name):
        with open(os.path.join(CORPUS, name), "rb") as f:
            return f.read()

    def library(self):
        """Whole files, damaged copies and a stray file under an ASF name;
        the relative name of each with what its repair gives."""
        whole = self.corpus("ff_wmv2_wmav2.asf")
        l = Layout(whole)
        files = {
            "whole.asf": (whole, "nothing_to_repair"),
            "a/live.asf": (broadcast_placeholders(without_index(whole)), "repaired"),
            "a/noindex.asf": (without_index(whole), "repaired"),
            "a/b/cut.wmv": (whole[:l.packet(20) + l.packet_size // 2], "repaired"),
            "a/b/late.wmv": (late_time(whole), "damaged_beyond_repair"),
            "a/b/sample.asf": (self.corpus("ff_mp43_pcm8k_meta_p512.asf"), "nothing_to_repair"),
            "a/stray.wma": (b"ID3 this is an mp3 under a wma name\n" * 4, "failed"),
        }
        for name, (data, _) in files.items():
            self.write(os.path.join("lib", name), data)
        return files

    def test_tree_into_a_directory(self):
        files = self.library()
        lib, out = self.path("lib"), self.path("out")
        r = run("repair", "--complete", lib, "-o", out, "--json")
        # The beyond-repair file outranks the repaired ones; the stray file
        # (4) hides neither.
        self.assertEqual(r.code, 13, r.err)
        doc = r.json()
        got = {os.path.relpath(f["file"], lib): f for f in doc["files"]}
        self.assertEqual({n: f["status"] for n, f in got.items()}, {n: v[1] for n, v in files.items()})
        self.assertEqual(doc["summary"], {"file_count": 7, "repaired": 3, "untouched": 2,
                                          "damaged_beyond_repair": 1, "refused": 1, "not_written": 0})
        for name, (data, status) in files.items():
            with self.subTest(name=name):
                with open(os.path.join(lib, name), "rb") as f:
                    self.assertEqual(f.read(), data)  # the inputs stay as they were
                if status == "failed":
                    self.assertFalse(os.path.exists(os.path.join(out, name)))
                    continue
                self.assertEqual(got[name]["output"], os.path.join(out, name))
                self.assertEqual(run("check", os.path.join(out, name)).code, 6 if status == "damaged_beyond_repair" else 0)
        text = run("repair", "--complete", lib, "--dry-run")
        self.assertEqual(text.code, 13)
        self.assertEqual(text.out.splitlines()[-1],
                         "dry run over 7 files: 3 to repair, 2 untouched, 1 damaged beyond repair, 1 refused")
        self.assertIn("is not an ASF file", text.err)
        # In place: the summary, and nothing left to do afterwards.
        first = run("repair", "--complete", lib)
        self.assertEqual(first.out.splitlines()[-1],
                         "repair of 7 files: 3 repaired, 2 untouched, 1 damaged beyond repair, 1 refused")
        # The loss stays named: "nothing to repair" only where check reports nothing.
        again = run("repair", "--complete", lib, "--json").json()
        self.assertEqual(sorted(f["status"] for f in again["files"]),
                         ["damaged_beyond_repair", "failed", "nothing_to_repair", "nothing_to_repair",
                          "nothing_to_repair", "nothing_to_repair", "nothing_to_repair"])

    def test_exit_codes(self):
        whole = self.corpus("ff_wmv2_wmav2.asf")
        l = Layout(whole)
        good = self.write("good.asf", whole)
        live = broadcast_placeholders(without_index(whole))
        cut = whole[:l.packet(20) + l.packet_size // 2]
        late = late_time(whole)
        text = self.write("text.asf", b"not an ASF file at all, just some text\n")
        cases = [
            ([good], 0),
            ([("live", live)], 12),
            ([("cut", cut)], 12),
            ([("late", late)], 13),
            ([("live", live), ("late", late), good], 13),
            ([text, ("live", live)], 12),
            ([text, good], 4),
            ([("cut", cut), self.path("missing.asf")], 3),
        ]
        for n, (inputs, code) in enumerate(cases):
            paths = [self.write("case%d_%s.asf" % (n, i[0]), i[1]) if isinstance(i, tuple) else i for i in inputs]
            with self.subTest(case=n):
                r = run("repair", "--complete", *paths)
                self.assertEqual(r.code, code, r.out + r.err)
                self.assertTrue(r.out.splitlines()[-1].startswith("repair of %d file" % len(paths)), r.out)

    def test_output_onto_the_input_is_refused(self):
        whole = self.corpus("ff_wmv2_wmav2.asf")
        damaged = broadcast_placeholders(without_index(whole))
        src = self.write("in/src.asf", damaged)
        os.link(src, self.path("in/hard.asf"))
        os.symlink(src, self.path("in/soft.asf"))
        names = [self.path("in/hard.asf"), self.path("in/soft.asf"), src,
                 os.path.join(self.path("in"), ".", "src.asf"), self.path("in") + "/"]
        for out in names:
            with self.subTest(out=out):
                r = run("repair", "--complete", src, "-o", out)
                self.assertEqual(r.code, 2, r.out + r.err)
                self.assertIn("itself (the same file): nothing written", r.err)
                with open(src, "rb") as f:
                    self.assertEqual(f.read(), damaged)
                self.assertEqual(os.stat(src).st_nlink, 2)
        # The tree written into itself, and a directory of the tree written
        # into its parent (its files are the inputs of the same names).
        r = run("repair", "--complete", self.path("in"), "-o", self.path("in"))
        self.assertEqual(r.code, 2)
        self.assertIn("each file would be written over itself; nothing written", r.err)
        sub = self.write("in/sub/x.asf", damaged)
        r = run("repair", "--complete", self.path("in", "sub"), "-o", self.path("in") + "/", "--json")
        self.assertEqual(r.code, 12, r.err)  # in/x.asf, a new file; in/sub/x.asf as it was
        with open(sub, "rb") as f:
            self.assertEqual(f.read(), damaged)
        os.remove(self.path("in", "x.asf"))

    def test_an_output_inside_the_tree_is_no_input(self):
        damaged = broadcast_placeholders(self.corpus("ff_wmv2_wmav2.asf"))
        self.write("lib/a.asf", damaged)
        lib, out = self.path("lib"), self.path("lib", "fixed")
        for attempt in range(2):
            r = run("repair", "--complete", lib, "-o", out, "--json")
            self.assertEqual(r.code, 12, r.err)
            doc = r.json()  # one file: its record alone
            self.assertEqual(os.path.relpath(doc["file"], lib), "a.asf")
        self.assertEqual(sorted(os.listdir(out)), ["a.asf"])

    def test_a_file_under_several_names_is_repaired_one_name_at_a_time(self):
        """Hard and symbolic links in the tree: never two workers on one file
        (the second would find it locked or changed), the same records
        whatever the number of workers."""
        damaged = broadcast_placeholders(self.corpus("ff_wmv2_wmav2.asf"))
        got = {}
        for jobs in ("1", "8"):
            lib = self.path("lib" + jobs)
            first = self.write(os.path.join(lib, "a.asf"), damaged)
            os.link(first, os.path.join(lib, "b.asf"))
            os.symlink(first, os.path.join(lib, "c.asf"))
            r = run("repair", "--complete", lib, "-j", jobs, "--json")
            self.assertEqual(r.code, 12, r.err)
            got[jobs] = [(os.path.basename(f["file"]), f["status"]) for f in r.json()["files"]]
            self.assertEqual(got[jobs][0], ("a.asf", "repaired"))
            for name, status in got[jobs][1:]:
                self.assertIn(status, ("repaired", "nothing_to_repair"), name)
            self.assertEqual(run("check", lib).code, 0)
        self.assertEqual(got["1"], got["8"])

    def test_output_failure_names_the_output(self):
        src = self.write("src.asf", broadcast_placeholders(without_index(self.corpus("ff_wmv2_wmav2.asf"))))
        blocker = self.write("plain.asf", b"a file, not a directory")
        out = os.path.join(blocker, "x.asf")
        r = run("repair", "--complete", src, "-o", out)
        self.assertEqual(r.code, 7)
        self.assertIn("nothing written to '%s'" % out, r.err)
        self.assertNotIn("'%s'" % src, r.err)

    def test_backup_keeps_the_original(self):
        whole = self.corpus("ff_wmv2_wmav2.asf")
        damaged = broadcast_placeholders(without_index(whole))
        path = self.write("lib/live.asf", damaged)
        good = self.write("lib/good.asf", whole)
        os.chmod(path, 0o640)
        os.utime(path, ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
        r = run("repair", "--complete", self.path("lib"), "--backup", ".orig", "--json")
        self.assertEqual(r.code, 12, r.err)
        records = {os.path.basename(f["file"]): f for f in r.json()["files"]}
        self.assertEqual(records["live.asf"]["backup"], path + ".orig")
        self.assertIsNone(records["good.asf"]["backup"])
        self.assertFalse(os.path.exists(good + ".orig"))
        with open(path + ".orig", "rb") as f:
            self.assertEqual(f.read(), damaged)
        st = os.stat(path + ".orig")
        self.assertEqual((st.st_mode & 0o7777, st.st_mtime_ns), (0o640, 1_600_000_000_000_000_000))
        self.assertEqual(run("check", path).code, 0)
        self.assertEqual(sorted(os.listdir(self.path("lib"))), ["good.asf", "live.asf", "live.asf.orig"])
        # An earlier backup is never overwritten: the file is refused as it is.
        with open(path, "wb") as f:
            f.write(damaged)
        r = run("repair", "--complete", path, "--backup", ".orig")
        self.assertEqual(r.code, 7, r.err)
        self.assertIn("exists", r.err)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), damaged)
        with open(path + ".orig", "rb") as f:
            self.assertEqual(f.read(), damaged)
        for bad in [["--backup", ""], ["--backup", "a/b"], ["--backup", ".orig", "-o", self.path("x.asf")]]:
            self.assertEqual(run("repair", "--complete", path, *bad).code, 2, bad)

    def test_workers_give_the_same_records(self):
        """-j 1 and -j 8 over corpus files and damaged copies: the same set of
        JSON lines from check and from repair (into two trees)."""
        self.library()
        base = self.corpus("gst_remux_wmv2_wmav2.asf")
        l = Layout(base)
        for name in sorted(os.listdir(CORPUS)):
            if name.endswith((".asf", ".wma", ".wmv")):
                self.write(os.path.join("lib", "corpus", name), self.corpus(name))
        for n in range(12):
            self.write(os.path.join("lib", "cuts", "cut%02d.asf" % n), base[:l.packet(3 + 6 * n) + 100 * n])
        lib = self.path("lib")
        for command in (["check"], ["repair", "--complete", "--dry-run"]):
            with self.subTest(command=command[0]):
                one = run(*command, lib, "-j", "1", "--json-lines")
                eight = run(*command, lib, "-j", "8", "--json-lines")
                self.assertEqual(one.code, eight.code)
                lines = one.out.splitlines()
                self.assertEqual(len(lines), 27)
                self.assertEqual(sorted(lines), sorted(eight.out.splitlines()))
                for line in lines:
                    json.loads(line)
                self.assertEqual(one.err.splitlines()[-1], eight.err.splitlines()[-1])
        outs = []
        for jobs in ("1", "8"):
            out = self.path("out" + jobs)
            r = run("repair", "--complete", lib, "-o", out, "-j", jobs, "--json-lines")
            outs.append(sorted(line.replace(out, "OUT") for line in r.out.splitlines()))
        self.assertEqual(outs[0], outs[1])
        for root, _, names in os.walk(self.path("out1")):
            for name in names:
                mine = os.path.join(root, name)
                other = os.path.join(self.path("out8"), os.path.relpath(mine, self.path("out1")))
                with open(mine, "rb") as f, open(other, "rb") as g:
                    self.assertEqual(f.read(), g.read(), mine)
        self.assertEqual(run("check", lib, "-j", "0").code, 2)


GROUPS = {"repair": RepairTest, "keeper": KeeperTest}


def main():
    global CORPUS
    args = parse_args(GROUPS, ["corpus"])
    CORPUS = args.corpus
    if not ffprobe():
        print("SKIPPED: the ffprobe parts of the repair tests (ffprobe not found)")
    if not has_mutagen():
        print("SKIPPED: the mutagen parts of the repair tests (python3-mutagen not found)")
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
