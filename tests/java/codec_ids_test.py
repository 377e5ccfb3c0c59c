#!/usr/bin/env python3
"""AsfFile's CODEC_ constants are the XMEDIA_CODEC_ names of the C header,
each with the same value, none missing on either side.

    codec_ids_test.py SOURCE_DIR
"""
import os
import re
import sys


def constants(path, pattern):
    text = open(path, encoding="utf-8").read()
    found = re.findall(pattern, text, re.M)
    names = [n for n, _ in found]
    dupes = sorted({n for n in names if names.count(n) > 1})
    if dupes:
        raise SystemExit("FAILED: %s defines %s more than once" % (path, ", ".join(dupes)))
    return {n: int(v) for n, v in found}


def main():
    root = sys.argv[1]
    c = constants(os.path.join(root, "include/asfkit/xmedia_codecs.h"),
                  r"^#define XMEDIA_CODEC_(\w+)\s+(\d+)")
    java = constants(os.path.join(root, "jni/java/com/quarvilon/talbenix/AsfFile.java"),
                     r"public static final int CODEC_(\w+)\s*=\s*(\d+)\s*;")
    problems = ["CODEC_%s: missing in AsfFile" % n for n in sorted(c.keys() - java.keys())]
    problems += ["CODEC_%s: in AsfFile, not in xmedia_codecs.h" % n for n in sorted(java.keys() - c.keys())]
    problems += ["CODEC_%s: %d in AsfFile, %d in C" % (n, java[n], c[n])
                 for n in sorted(c.keys() & java.keys()) if java[n] != c[n]]
    if not c:
        problems.append("no XMEDIA_CODEC_ names found in the C header")
    for p in problems:
        print("FAILED: " + p)
    if problems:
        return 1
    print("%d codec ids, the same in C and Java" % len(c))
    return 0


if __name__ == "__main__":
    sys.exit(main())
