#!/usr/bin/env python3
"""A set of the tags players show, through each of asfkit's surfaces (the
tool's `tags --set`, the C editor's asf_tag_editor_set_meaning, Java's
AsfTagEditor.set), leaves every reader showing the new value alone:
asfkit's info, mutagen, TagLib, ffprobe, exiftool and mediainfo (each
SKIPPED when it is not there). The files: those of ffmpeg (which keeps
lower-case copies), mutagen (a second genre and values in the Metadata
Library, which stands before the Extended Content Description), TagLib,
GStreamer, and one whose album carries a language index (mutagen's
writing), which used to keep the old album beside the new one. Each holds a
front and a back cover before the edit; setting the cover replaces the
front one and keeps the back one.

    tag_readers_test.py --tool PATH --fixtures DIR --corpus DIR [--emulator CMD]
        [--ceditor PATH] [--taglib PATH] [--java "CMD..."] [--javaenv "K=V ..."]
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_runner
from tool_runner import mutagen_python, parse_args, run, run_groups

FIXTURES = CORPUS = None
C_EDITOR = TAGLIB = None
JAVA = []
JAVA_ENV = {}

# One row per meaning: the value set and the name each surface sets it by
# (the friendly names in any case, or an attribute name behind them). The C
# editor and Java set the track as a DWORD, the tool as text.
EDITS = [
    # key, value, tool's name, C editor's name, Java's name
    ("title", "Nëw títle", "TITLE", "Title", "title"),
    ("artist", "Ärtist nëw", "artist", "Author", "ARTIST"),
    ("album", "Albüm nëw", "album", "WM/AlbumTitle", "Album"),
    ("album_artist", "Älbum ärtist", "Album Artist", "album_artist", "WM/AlbumArtist"),
    ("genre", "Ambiënt", "WM/Genre", "genre", "Genre"),
    ("year", "2031", "year", "WM/Year", "date"),
    ("track", "9", "track", "track", "WM/TrackNumber"),
    ("disc", "2/3", "disc", "WM/PartOfSet", "disc"),
    ("composer", "Cömposer", "composer", "Composer", "WM/Composer"),
    ("lyrics", "Lä lä", "lyrics", "WM/Lyrics", "lyrics"),
    ("comment", "A nëw comment", "comment", "Description", "comment"),
    ("copyright", "© 2031 Nëw", "copyright", "Copyright", "WM/Copyright"),
]
EXPECTED = {key: value for key, value, _, _, _ in EDITS}
SURFACES = ["tool", "c", "java"]

# The pictures every file is given before the edit (front, back; some have
# others already) and the new front cover: told apart by their sizes.
OLD_FRONT = b"\x89PNG\r\n\x1a\n" + b"old front" * 5
BACK = b"\xff\xd8\xff" + b"back cover" * 7
NEW_FRONT = b"\x89PNG\r\n\x1a\n" + b"new front" * 11


# Where each reader shows each tag: every one of these keys it gives must
# hold the value set, and it must give at least one.
READER_KEYS = {
    "ffprobe": {"title": ["title"], "artist": ["artist"], "album": ["album"], "album_artist": ["album_artist"],
                "genre": ["genre"], "year": ["date", "WM/Year"], "track": ["track"], "disc": ["disc"],
                "composer": ["composer"], "lyrics": ["WM/Lyrics", "lyrics"], "comment": ["comment"],
                "copyright": ["copyright"]},
    "exiftool": {"title": ["Title"], "artist": ["Author"], "album": ["AlbumTitle"], "album_artist": ["AlbumArtist"],
                 "genre": ["Genre"], "year": ["Year"], "track": ["TrackNumber"], "disc": ["PartOfSet"],
                 "composer": ["Composer"], "lyrics": ["Lyrics"], "comment": ["Description"],
                 "copyright": ["Copyright"]},
    # mediainfo names the Author "Accompaniment" beside WM/AlbumArtist's
    # "Performer"; what it does not map it keeps under "extra".
    "mediainfo": {"title": ["Title"], "artist": ["Accompaniment"], "album": ["Album"],
                  "album_artist": ["Performer"], "genre": ["Genre"], "year": ["Recorded_Date"],
                  "track": ["Track_Position"], "disc": ["WM_PartOfSet", "Part_Position"],
                  "composer": ["Composer"], "lyrics": ["WM_Lyrics", "Lyrics"], "comment": ["Comment"],
                  "copyright": ["Copyright"]},
    # TagLib's property map: each key a list, which must be the one value.
    "taglib": {"title": ["TITLE"], "artist": ["ARTIST"], "album": ["ALBUM"], "album_artist": ["ALBUMARTIST"],
               "genre": ["GENRE"], "year": ["DATE"], "track": ["TRACKNUMBER"], "disc": ["DISCNUMBER"],
               "composer": ["COMPOSER"], "lyrics": ["LYRICS"], "comment": ["COMMENT"], "copyright": ["COPYRIGHT"]},
}

# mutagen: every value of each name at stream 0, whatever its language.
MUTAGEN_NAMES = {
    "title": ["Title", "title", "WM/Title"], "artist": ["Author", "author", "artist", "WM/Author"],
    "album": ["WM/AlbumTitle", "album"], "album_artist": ["WM/AlbumArtist", "album_artist"],
    "genre": ["WM/Genre", "genre"], "year": ["WM/Year", "date", "year"], "track": ["WM/TrackNumber", "track"],
    "disc": ["WM/PartOfSet", "disc"], "composer": ["WM/Composer", "composer"], "lyrics": ["WM/Lyrics", "lyrics"],
    "comment": ["Description", "description", "comment", "WM/Description"],
    "copyright": ["Copyright", "copyright", "WM/Copyright"],
}

MUTAGEN_READER = r"""
import json, struct, sys
import mutagen.asf as asf
out = []
for name, v in asf.ASF(sys.argv[1]).tags:
    value = v.value
    if name == "WM/Picture":
        value = [value[0], struct.unpack("<I", value[1:5])[0]]
    elif isinstance(value, bytes):
        value = value.hex()
    out.append([name, value if name == "WM/Picture" else str(value), v.stream or 0, v.language or 0])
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


def asfkit_pictures(path):
    """[type, size] of every picture, sorted, as `asfkit tags --json` lists them."""
    listed = run("tags", path, "--json").json()
    return sorted([t["value"]["picture_type"], t["value"]["size"]] for t in listed["tags"] if t["name"] == "WM/Picture")


def surface_edits(surface, image):
    """The command line that sets every row of EDITS and the new front
    cover through one surface, or None when that surface is not built."""
    if surface == "tool":
        args = []
        for _, value, name, _, _ in EDITS:
            args += ["--set", "%s=%s" % (name, value)]
        return tool_runner.tool_argv("tags", "{file}", *args, "--cover", image)
    edits = []
    for key, value, _, c_name, java_name in EDITS:
        name = c_name if surface == "c" else java_name
        edits.append("%s:%s=%s" % ("dword" if key == "track" else "set", name, value))
    edits.append("cover:3:image/png:" + image)
    if surface == "c":
        return tool_runner.EMULATOR + [C_EDITOR, "{file}"] + edits if C_EDITOR else None
    return JAVA + ["{file}"] + edits if JAVA else None


class ReadersTest(unittest.TestCase):
    """Every file of every writer, edited through every surface, read back
    by every reader: self.edited maps (surface, file name) to the copy."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = cls.tmp.name
        for name, data in (("old.png", OLD_FRONT), ("back.jpg", BACK), ("new.png", NEW_FRONT)):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        sources = []
        for src in (os.path.join(FIXTURES, "ff_tags.wma"), os.path.join(FIXTURES, "mutagen_tags.wma"),
                    os.path.join(CORPUS, "gst_mp3_meta.wma")):
            sources.append(os.path.join(tmp, os.path.basename(src)))
            shutil.copyfile(src, sources[-1])
        py = mutagen_python()
        if py is not None:
            sources.append(os.path.join(tmp, "language.wma"))
            shutil.copyfile(os.path.join(FIXTURES, "mutagen_tags.wma"), sources[-1])
            subprocess.run([py, "-c", MUTAGEN_LANGUAGE_WRITER, sources[-1]], check=True, timeout=60)
        if TAGLIB:
            # TagLib's own names and types (a DWORD track, the year as text).
            sources.append(os.path.join(tmp, "taglib.wma"))
            shutil.copyfile(os.path.join(CORPUS, "gst_mp3_meta.wma"), sources[-1])
            subprocess.run([TAGLIB, "write", sources[-1]], check=True, timeout=60)
        else:
            print("SKIPPED: the TagLib-written file and TagLib read-back (TagLib helper not built)")
        for path in sources:
            r = run("tags", path, "--picture", os.path.join(tmp, "old.png") + ":3",
                    "--picture", os.path.join(tmp, "back.jpg") + ":4")
            assert r.code == 0, r.err
        # What the edit must leave: the pictures of other types, and the new
        # front cover in place of the old one.
        cls.pictures = {os.path.basename(path): sorted([p for p in asfkit_pictures(path) if p[0] != 3] +
                                                       [[3, len(NEW_FRONT)]]) for path in sources}
        cls.edited = {}
        for surface in SURFACES:
            argv = surface_edits(surface, os.path.join(tmp, "new.png"))
            if argv is None:
                print("SKIPPED: edits through the %s surface (not built in this configuration)" % surface)
                continue
            for src in sources:
                path = os.path.join(tmp, surface + "-" + os.path.basename(src))
                shutil.copyfile(src, path)
                env = dict(os.environ, **JAVA_ENV) if surface == "java" else None
                r = subprocess.run([a.replace("{file}", path) for a in argv], capture_output=True, timeout=120,
                                   env=env)
                assert r.returncode == 0, "%s on %s: %s" % (surface, src, r.stderr.decode("utf-8", "replace"))
                cls.edited[(surface, os.path.basename(src))] = path

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def files(self):
        """(label, path, pictures expected) of every edited copy."""
        return [("%s %s" % key, path, self.pictures[key[1]]) for key, path in sorted(self.edited.items())]

    def check_reader(self, reader, shown):
        for key, candidates in READER_KEYS[reader].items():
            present = [k for k in candidates if k in shown]
            self.assertTrue(present, "%s shows no %s (%s)" % (reader, key, sorted(shown)))
            for k in present:
                self.assertEqual(str(shown[k]), EXPECTED[key], "%s %s" % (reader, k))

    def test_asfkit(self):
        for label, path, pictures in self.files():
            with self.subTest(label):
                tags = run("info", path, "--json").json()["tags"]
                for key, value in EXPECTED.items():
                    self.assertEqual(tags[key], value, key)
                self.assertEqual(asfkit_pictures(path), pictures)
                cover = run("cover", path, "-o", "-")
                self.assertEqual(cover.raw, NEW_FRONT)

    def test_mutagen(self):
        py = mutagen_python()
        if py is None:
            skip_without(self, "mutagen")
        for label, path, pictures in self.files():
            with self.subTest(label):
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
                self.assertEqual(sorted(values.get("WM/Picture", [])), pictures)

    def test_taglib(self):
        if not TAGLIB:
            skip_without(self, "TagLib")
        for label, path, pictures in self.files():
            with self.subTest(label):
                r = subprocess.run([TAGLIB, "read", path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                shown = json.loads(r.stdout)
                props = shown["properties"]
                for key, names in READER_KEYS["taglib"].items():
                    for k in names:
                        self.assertEqual(props.get(k), [EXPECTED[key]], "TagLib %s" % k)
                self.assertEqual(sorted(shown["pictures"]), pictures)

    def test_ffprobe(self):
        ffprobe = shutil.which("ffprobe")
        if ffprobe is None:
            skip_without(self, "ffprobe")
        for label, path, pictures in self.files():
            with self.subTest(label):
                r = subprocess.run([ffprobe, "-v", "error", "-show_format", "-of", "json", path],
                                   capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_reader("ffprobe", json.loads(r.stdout)["format"].get("tags", {}))

    def test_exiftool(self):
        exiftool = shutil.which("exiftool")
        if exiftool is None:
            skip_without(self, "exiftool")
        for label, path, pictures in self.files():
            with self.subTest(label):
                r = subprocess.run([exiftool, "-j", path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_reader("exiftool", json.loads(r.stdout)[0])

    def test_mediainfo(self):
        mediainfo = shutil.which("mediainfo")
        if mediainfo is None:
            skip_without(self, "mediainfo")
        for label, path, pictures in self.files():
            with self.subTest(label):
                r = subprocess.run([mediainfo, "--Output=JSON", path], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                general = [t for t in json.loads(r.stdout)["media"]["track"] if t["@type"] == "General"][0]
                shown = dict(general.get("extra", {}))
                shown.update({k: v for k, v in general.items() if k != "extra"})
                self.check_reader("mediainfo", shown)


GROUPS = {"readers": ReadersTest}


def main():
    global FIXTURES, CORPUS, C_EDITOR, TAGLIB, JAVA, JAVA_ENV
    args = parse_args(GROUPS, ["fixtures", "corpus"], ["ceditor", "taglib", "java", "javaenv"])
    FIXTURES, CORPUS = args.fixtures, args.corpus
    C_EDITOR, TAGLIB, JAVA = args.ceditor, args.taglib, shlex.split(args.java)
    JAVA_ENV = dict(kv.split("=", 1) for kv in shlex.split(args.javaenv))
    run_groups(GROUPS, args.group)


if __name__ == "__main__":
    main()
