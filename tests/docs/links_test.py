#!/usr/bin/env python3
"""Every relative link of the README and the manual in docs/ resolves: the
file or folder it names exists, and an #anchor names a heading of the page
it points to (as the Markdown renderers make them: lower case, punctuation
dropped, spaces as hyphens, a repeated heading numbered -1, -2, ...).

    links_test.py SOURCE_DIR
"""
import os
import re
import sys

LINK = re.compile(r"(?<!\!)\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def slug(heading):
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    for _, line in prose_lines(open(path, encoding="utf-8").read()):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else "%s-%d" % (base, n))
    return result


def check(path, root):
    problems = []
    for number, line in prose_lines(open(path, encoding="utf-8").read()):
        for target in LINK.findall(re.sub(r"`[^`]*`", "``", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a scheme: not a link into the tree
            where = "%s:%d: %s" % (os.path.relpath(path, root), number, target)
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(dest):
                problems.append(where + ": no such file")
            elif anchor and os.path.isfile(dest):
                if not dest.endswith(".md"):
                    problems.append(where + ": an anchor into a file that is not Markdown")
                elif anchor not in anchors(dest):
                    problems.append(where + ": no heading for #" + anchor)
    return problems


def main():
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    problems = []
    for page in pages:
        problems += check(page, root)
    for p in problems:
        print("FAILED: " + p)
    if problems:
        return 1
    print("%d pages, every relative link resolves" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
