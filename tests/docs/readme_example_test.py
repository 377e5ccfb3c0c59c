#!/usr/bin/env python3
"""The README's first program, taken from the README as it stands, compiles
as C99 without a warning against the built library, runs on the bundled
sample from the source tree (its default path) and prints what the README
says it prints.

    readme_example_test.py SOURCE_DIR CC LIBRARY_DIR [EXTRA_FLAG...]
"""
import os
import subprocess
import sys
import tempfile


def block_after(text, marker, fence):
    start = text.index(fence, text.index(marker)) + len(fence)
    return text[start:text.index("```", start)]


def main():
    root, cc, libdir = sys.argv[1:4]
    extra = sys.argv[4:]
    text = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    program = block_after(text, "## A first program", "```c\n")
    want = block_after(text, "it prints for the sample:", "```\n")
    with tempfile.TemporaryDirectory() as tmp:
        source, binary = os.path.join(tmp, "first.c"), os.path.join(tmp, "first")
        open(source, "w", encoding="utf-8").write(program)
        build = [cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", *extra,
                 "-I", os.path.join(root, "include"), source, "-o", binary,
                 "-L", libdir, "-lasfkit", "-Wl,-rpath," + libdir]
        r = subprocess.run(build, capture_output=True, text=True)
        if r.returncode != 0:
            print("FAILED: the README's program does not compile:\n" + r.stdout + r.stderr)
            return 1
        r = subprocess.run([binary], cwd=root, capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or r.stdout != want or r.stderr:
            print("FAILED: the README's program exited %d, printed:\n%s\nstderr:\n%s\nwhere the README shows:\n%s"
                  % (r.returncode, r.stdout, r.stderr, want))
            return 1
    print("the README's program builds and prints what the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
