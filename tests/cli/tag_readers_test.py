#!/usr/bin/env python3
"""After `asfkit tags --set` of the tags players show, every reader shows
the value set: asfkit's info, mutagen, ffprobe, exiftool and mediainfo
(each SKIPPED when it is not installed). The files: those of ffmpeg (which
keeps lower-case copies), mutagen (a second genre and values in the
Metadata Library, which stands before the Extended Content Description),
GStreamer, and one whose album carries a language index (mutagen's writing),
which used to keep the old album beside the new one.

    tag_readers_test.py --tool PATH --fixtures DIR --corpus DIR [--emulator CMD]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from tool_runner import mutagen_python, parse_args, run, run_groups

FIXTURES = CORPUS = None

# The tags set, each under a spelling a user may type: the friendly names
# of `info`, in any case, or the attribute name behind them.
EDITS = [
    ("TITLE", "title", "Nëw títle"),
    ("artist", "artist", "Ärtist nëw"),
    ("album", "album", "Albüm nëw"),
    ("Album Artist", "album_artist", "Älbum ärtist"),
    ("WM/Genre", "genre", "Ambiënt"),
    ("year", "year", "2031"),
    ("track", "track", "9"),
    ("disc", "disc", "2/3"),
    ("composer", "composer", "Cömposer"),
    ("lyrics", "lyrics", "Lä lä"),
    ("comment", "comment", "A nëw comment"),
]
EXPECTED = {key: value for _, key, value in EDITS}

# Where each reader shows each tag: every one of these keys it gives must
# hold the value set, and it must give at least one.
READER_KEYS = {
    "ffprobe": {"title": ["title"], "artist": ["artist"], "album": ["album"], "album_artist": ["album_artist"],
                "genre": ["genre"], "year": ["date", "WM/Year"], "track": ["track"], "disc": ["disc"],
                "composer": ["composer"], "lyrics": ["WM/Lyrics", "lyrics"], "comment": ["comment"]},
    "exiftool": {"title": ["Title"], "artist": ["Author"], "album": ["AlbumTitle"], "album_artist": ["AlbumArtist"],
                 "genre": ["Genre"], "year": ["Year"], "track": ["TrackNumber"], "disc": ["PartOfSet"],
                 "composer": ["Composer"], "lyrics": ["Lyrics"], "comment": ["Description"]},
    # mediainfo names the Author "Accompaniment" beside WM/AlbumArtist's
    # "Performer"; what it does not map it keeps under "extra".
    "mediainfo": {"title": ["Title"], "artist": ["Accompaniment"], "album": ["Album"],
                  "album_artist": ["Performer"], "genre": ["Genre"], "year": ["Recorded_Date"],
                  "track": ["Track_Position"], "disc": ["WM_PartOfSet", "Part_Position"],
                  "composer": ["Composer"], "lyrics": ["WM_Lyrics", "Lyrics"], "comment": ["Comment"]},
}

# mutagen: every value of each name at stream 0, whatever its language.
MUTAGEN_NAMES = {
    "title": ["Title", "title", "WM/Title"], "artist": ["Author", "author", "artist", "WM/Author"],
    "album": ["WM/AlbumTitle", "album"], "album_artist": ["WM/AlbumArtist", "album_artist"],
    "genre": ["WM/Genre", "genre"], "year": ["WM/Year", "date", "year"], "track": ["WM/TrackNumber", "track"],
    "disc": ["WM/PartOfSet", "disc"], "composer": ["WM/Composer", "composer"], "lyrics": ["WM/Lyrics", "lyrics"],
    "comment": ["Description", "description", "comment", "WM/Description"],
}

MUTAGEN_READER = r"""
import json, sys
import mutagen.asf as asf
out = []
for name, v in asf.ASF(sys.argv[1]).tags:
    value = v.value
    if isinstance(value, bytes):
        value = value.hex()
    out.append([name, str(value), v.stream or 0, v.language or 0])
print(json.dumps(out))
"""

# The album with a language index and a second genre in the Library, as
# mutagen writes them.
MUTAGEN_LANGUAGE_WRITER = r"""
import sys
import mutagen.asf as asf
f = asf.ASF(sys.argv[1])
f.tags["WM/AlbumTitle"] = [asf.ASFUnicodeAttribute("Old album", language=1)]
f.tags["WM/Genre"] = ["Pop", "Rock"]
f.save()
"""


def skip_without(test, tool):
    print("SKIPPED: %s read-back (%s not found)" % (tool, tool))
    test.skipTest(tool + " not found")


class ReadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.edited = []
        sources = [os.path.join(FIXTURES, "ff_tags.wma"), os.path.join(FIXTURES, "mutagen_tags.wma"),
                   os.path.join(CORPUS, "gst_mp3_meta.wma")]
        for src in sources:
            path = os.path.join(cls.tmp.name, os.path.basename(src))
            shutil.copyfile(src, path)
            cls.edited.append(path)
        py = mutagen_python()
        if py is not None:
            path = os.path.join(cls.tmp.name, "language.wma")
            shutil.copyfile(os.path.join(FIXTURES, "mutagen_tags.wma"), path)
            subprocess.run([py, "-c", MUTAGEN_LANGUAGE_WRITER, path], check=True, timeout=60)
            cls.edited.append(path)
        args = []
        for name, _, value in EDITS:
            args += ["--set", "%s=%s" % (name, value)]
        for path in cls.edited:
            r = run("tags", path, *args)
            assert r.code == 0 and r.raw == b"", r.err

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_reader(self, reader, path, shown):
        for key, candidates in READER_KEYS[reader].items():
            present = [k for k in candidates if k in shown]
            self.assertTrue(present, "%s shows no %s (%s)" % (reader, key, sorted(shown)))
            for k in present:
                self.assertEqual(str(shown[k]), EXPECTED[key], "%s %s" % (reader, k))

    def test_asfkit_info(self):
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                tags = run("info", path, "--json").json()["tags"]
                for key, value in EXPECTED.items():
                    self.assertEqual(tags[key], value, key)

    def test_mutagen(self):
        py = mutagen_python()
        if py is None:
            skip_without(self, "mutagen")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([py, "-c", MUTAGEN_READER, path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                values = {}
                for name, value, stream, _language in json.loads(r.stdout):
                    if stream == 0:
                        values.setdefault(name, []).append(value)
                for key, names in MUTAGEN_NAMES.items():
                    # One value under the main name, any copy the same.
                    self.assertEqual(values.get(names[0]), [EXPECTED[key]], names[0])
                    for copy in names[1:]:
                        self.assertEqual(set(values.get(copy, [EXPECTED[key]])), {EXPECTED[key]}, copy)
                # WM/Track (counted from 0) goes with the track number.
                self.assertNotIn("WM/Track", values)

    def test_ffprobe(self):
        ffprobe = shutil.which("ffprobe")
        if ffprobe is None:
            skip_without(self, "ffprobe")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([ffprobe, "-v", "error", "-show_format", "-of", "json", path],
                                   capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_reader("ffprobe", path, json.loads(r.stdout)["format"].get("tags", {}))

    def test_exiftool(self):
        exiftool = shutil.which("exiftool")
        if exiftool is None:
            skip_without(self, "exiftool")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([exiftool, "-j", path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_reader("exiftool", path, json.loads(r.stdout)[0])

    def test_mediainfo(self):
        mediainfo = shutil.which("mediainfo")
        if mediainfo is None:
            skip_without(self, "mediainfo")
        for path in self.edited:
            with self.subTest(os.path.basename(path)):
                r = subprocess.run([mediainfo, "--Output=JSON", path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                general = [t for t in json.loads(r.stdout)["media"]["track"] if t["@type"] == "General"][0]
                shown = dict(general.get("extra", {}))
                shown.update({k: v for k, v in general.items() if k != "extra"})
                self.check_reader("mediainfo", path, shown)


GROUPS = {"readers": ReadersTest}


def main():
    global FIXTURES, CORPUS
    args = parse_args(GROUPS, ["fixtures", "corpus"])
    FIXTURES, CORPUS = args.fixtures, args.corpus
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
