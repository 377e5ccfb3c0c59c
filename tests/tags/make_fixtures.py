#!/usr/bin/env python3
"""Writes the tag fixtures of this folder with ffmpeg and mutagen, and for
each NAME.wma the list mutagen reads back from it (NAME.wma.mutagen.json;
for the corpus copies of tests/corpus in corpus/NAME.mutagen.json),
which the tests compare with asfkit's own reading. Run once by hand when a
fixture changes; the tests use the committed files and need neither tool:

    python3 tests/tags/make_fixtures.py     # a python3 with mutagen
"""
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

import mutagen.asf as asf

HERE = os.path.dirname(os.path.abspath(__file__))
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]


def picture(kind, mime, description, data):
    return (struct.pack("<BI", kind, len(data)) + mime.encode("utf-16-le") + b"\0\0" +
            description.encode("utf-16-le") + b"\0\0" + data)


def pattern(n, seed):
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def ffmpeg_file(path, tmp):
    """ffmpeg's own tags: Content Description, Extended Content Description
    (with its lower-case copies), per-stream values of a cover stream."""
    cover = os.path.join(tmp, "cover.png")
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "color=c=red:s=16x16:d=1", "-frames:v", "1", cover], check=True)
    subprocess.run(FFMPEG + [
        "-f", "lavfi", "-i", "sine=f=440:d=0.3", "-i", cover, "-map", "0", "-map", "1",
        "-c:a", "wmav2", "-b:a", "32k", "-c:v", "copy", "-disposition:v", "attached_pic",
        "-fflags", "+bitexact", "-flags", "+bitexact",
        "-metadata", "title=T\u00eftle \u2713", "-metadata", "artist=\u00c4rtist",
        "-metadata", "album=Alb\u00fcm", "-metadata", "album_artist=Album \u00c4rtist",
        "-metadata", "genre=Jazz", "-metadata", "date=2024", "-metadata", "track=7",
        "-metadata", "composer=C\u00f6mposer", "-metadata", "comment=A comment",
        "-metadata", "copyright=\u00a9 2024", path], check=True)


def mutagen_file(path, tmp):
    """Every value type, pictures in both objects that hold them, languages,
    per-stream values, a second value of one name, a large byte array."""
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "sine=f=440:d=0.3", "-c:a", "wmav2", "-b:a", "32k",
                             "-fflags", "+bitexact", "-flags", "+bitexact", path], check=True)
    f = asf.ASF(path)
    t = f.tags
    t["Title"] = [asf.ASFUnicodeAttribute("Mutagen t\u00eftle")]
    t["Author"] = [asf.ASFUnicodeAttribute("M\u00fc Artist")]
    t["WM/AlbumTitle"] = [asf.ASFUnicodeAttribute("Album \U0001F3B5")]
    t["WM/Genre"] = [asf.ASFUnicodeAttribute("Rock"), asf.ASFUnicodeAttribute("Pop")]
    t["WM/TrackNumber"] = [asf.ASFDWordAttribute(3)]
    t["WM/Year"] = [asf.ASFUnicodeAttribute("1999")]
    t["IsVBR"] = [asf.ASFBoolAttribute(True)]
    t["Flag2"] = [asf.ASFBoolAttribute(False, stream=1)]
    t["Big"] = [asf.ASFQWordAttribute(0x0123456789ABCDEF)]
    t["Small"] = [asf.ASFWordAttribute(65535)]
    t["Blob"] = [asf.ASFByteArrayAttribute(b"\x00\x01\xfe\xff")]
    t["LargeBlob"] = [asf.ASFByteArrayAttribute(pattern(70000, 7))]
    t["Id"] = [asf.ASFGUIDAttribute(bytes(range(16)))]
    t["Lang"] = [asf.ASFUnicodeAttribute("hallo", language=1)]
    t["PerStream"] = [asf.ASFDWordAttribute(5, stream=1)]
    t["WM/Picture"] = [
        asf.ASFByteArrayAttribute(picture(3, "image/png", "Front \u2713", pattern(300, 1))),
        asf.ASFByteArrayAttribute(picture(4, "image/jpeg", "", pattern(200, 2))),
        asf.ASFByteArrayAttribute(picture(0, "image/jpeg", "large", pattern(70000, 3))),
    ]
    f.save()


KINDS = {
    asf.ASFUnicodeAttribute: "unicode", asf.ASFByteArrayAttribute: "bytes", asf.ASFBoolAttribute: "bool",
    asf.ASFDWordAttribute: "dword", asf.ASFQWordAttribute: "qword", asf.ASFWordAttribute: "word",
    asf.ASFGUIDAttribute: "guid",
}


def decode_picture(value):
    kind, size = struct.unpack_from("<BI", value)
    strings, pos = [], 5
    for _ in range(2):
        end = pos
        while value[end:end + 2] != b"\0\0":
            end += 2
        strings.append(value[pos:end].decode("utf-16-le"))
        pos = end + 2
    image = value[pos:pos + size]
    return {"mime": strings[0], "picture_type": kind, "description": strings[1], "size": size,
            "sha256": hashlib.sha256(image).hexdigest()}


def mutagen_view(path):
    out = []
    for name, v in asf.ASF(path).tags:
        kind = KINDS[type(v)]
        if kind == "unicode":
            value = v.value
        elif kind == "bytes" and name == "WM/Picture":
            value = decode_picture(v.value)
        elif kind == "bytes" and len(v.value) > 256:
            value = {"sha256": hashlib.sha256(v.value).hexdigest(), "size": len(v.value)}
        elif kind in ("bytes", "guid"):
            value = base64.b64encode(v.value).decode()
        elif kind == "bool":
            value = bool(v.value)
        else:
            value = int(v.value)
        out.append({"name": name, "type": kind, "value": value, "stream": v.stream or 0,
                    "language_index": v.language or 0})
    return out


def main():
    # mutagen's reading of the corpus copies, for the same comparison.
    corpus = os.path.join(HERE, "..", "corpus")
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name in sorted(os.listdir(corpus)):
        if os.path.splitext(name)[1].lower() in (".asf", ".wma", ".wmv"):
            with open(os.path.join(HERE, "corpus", name + ".mutagen.json"), "w", encoding="utf-8") as f:
                json.dump(mutagen_view(os.path.join(corpus, name)), f, ensure_ascii=False, indent=1)
                f.write("\n")
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in (("ff_tags.wma", ffmpeg_file), ("mutagen_tags.wma", mutagen_file)):
            path = os.path.join(HERE, name)
            make(path, tmp)
            with open(path + ".mutagen.json", "w", encoding="utf-8") as f:
                json.dump(mutagen_view(path), f, ensure_ascii=False, indent=1)
                f.write("\n")
            print("wrote", name, os.path.getsize(path), "bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
