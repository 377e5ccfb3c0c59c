#!/usr/bin/env python3
"""Every Java example of the README and docs/ compiles against asfkit.jar,
as the manual shows it: a block that declares a package is compiled as it
is; a block's class declarations become classes of their own; the rest of
it, statements, is the body of a method. The examples take an activity's
calls and the app's objects (path, uri, decoder, ...) from ExampleContext,
and Android's classes from compile-only stand-ins (android_stubs/).

    java_examples_test.py SOURCE_DIR ASFKIT_JAR JAVAC
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

IMPORTS = """\
import android.content.res.AssetFileDescriptor;
import android.media.MediaCodec;
import android.media.MediaDataSource;
import android.media.MediaFormat;
import android.net.Uri;
import android.os.ParcelFileDescriptor;
import com.quarvilon.talbenix.*;
import java.io.*;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.security.GeneralSecurityException;
import java.util.Map;
import javax.crypto.Cipher;
import javax.crypto.SecretKey;
import javax.crypto.spec.IvParameterSpec;
"""

CLASS_START = re.compile(r"^(?:(?:public|final|abstract|static)\s+)*(?:class|interface)\s+\w+")


def examples(root):
    for path in ["README.md"] + sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
        full = os.path.join(root, path) if not os.path.isabs(path) else path
        text = open(full, encoding="utf-8").read()
        for m in re.finditer(r"```java\n(.*?)```", text, re.S):
            line = text[:m.start()].count("\n") + 1
            yield os.path.relpath(full, root), line, m.group(1)


def split(block):
    """(class declarations, statements) of a block: a class runs from a
    line that starts one at the first column to the next line that is a
    lone closing brace."""
    classes, statements = [], []
    lines = block.split("\n")
    i = 0
    while i < len(lines):
        if CLASS_START.match(lines[i]):
            j = i
            while j < len(lines) and lines[j] != "}":
                j += 1
            classes.append("\n".join(lines[i:j + 1]))
            i = j + 1
        else:
            statements.append(lines[i])
            i += 1
    return "\n".join(classes), "\n".join(statements)


def main():
    root, jar, javac = sys.argv[1:4]
    here = os.path.dirname(os.path.abspath(__file__))
    stubs = sorted(glob.glob(os.path.join(here, "android_stubs", "**", "*.java"), recursive=True))
    found = list(examples(root))
    if not found:
        print("FAILED: no Java examples found")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        sources = []
        for n, (doc, line, block) in enumerate(found):
            where = "%s:%d" % (doc, line)
            if block.lstrip().startswith("package "):
                pkg = re.match(r"\s*package\s+([\w.]+);", block).group(1)
                cls = re.search(r"class\s+(\w+)", block).group(1)
                d = os.path.join(tmp, "own%d" % n, *pkg.split("."))
                os.makedirs(d)
                unit = os.path.join(d, cls + ".java")
                open(unit, "w", encoding="utf-8").write(block)
                # A package of its own: compiled alone, beside nothing of the jar's.
                r = subprocess.run([javac, "-Xlint:all", "-Werror", "-d", os.path.join(tmp, "out%d" % n), unit],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if r.returncode != 0:
                    print("FAILED: the example at %s does not compile:\n%s" % (where, r.stdout))
                    failures += 1
                continue
            classes, statements = split(block)
            name = "Example%d" % n
            unit = os.path.join(tmp, name + ".java")
            open(unit, "w", encoding="utf-8").write(
                "// %s\n%s\nfinal class %s extends ExampleContext {\n%s\n\nvoid run() throws Exception {\n%s\n}\n}\n"
                % (where, IMPORTS, name, classes, statements))
            sources.append((where, unit))
        common = [javac, "-Xlint:all", "-Xlint:-serial", "-Werror", "-encoding", "UTF-8", "-cp", jar,
                  "-d", os.path.join(tmp, "classes"), os.path.join(here, "ExampleContext.java")] + stubs
        for where, unit in sources:
            r = subprocess.run(common + [unit], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if r.returncode != 0:
                print("FAILED: the example at %s does not compile:\n%s" % (where, r.stdout))
                failures += 1
    if failures:
        return 1
    print("java examples: %d compile" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
