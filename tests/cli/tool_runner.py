"""What the end-to-end suites of the asfkit tool share: running the built
binary (through an emulator for a cross build) and the command line that
picks the groups to run."""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import unittest

TOOL = None
EMULATOR = []  # e.g. qemu-arm -L SYSROOT for a cross build


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.raw = proc.stdout  # bytes, for outputs that are not text (a picture)
        self.err = proc.stderr.decode("utf-8", "replace")

    @property
    def out(self):
        return self.raw.decode("utf-8")

    def json(self):
        return json.loads(self.out)


def mutagen_python():
    """A python3 that has mutagen (Debian's python3-mutagen goes with the
    system python3, which need not be the one running this script)."""
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and os.path.exists(candidate):
            probe = subprocess.run([candidate, "-c", "import mutagen.asf"], capture_output=True)
            if probe.returncode == 0:
                return candidate
    return None


def tool_argv(*args):
    """The command line that runs the tool with args."""
    return EMULATOR + [TOOL] + [a if isinstance(a, bytes) else str(a) for a in args]


def run(*args):
    """Runs the tool. Whatever the input, it must exit by itself: a signal
    (a crash, a sanitizer abort) or a hang fails the test that caused it."""
    proc = subprocess.run(tool_argv(*args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if proc.returncode < 0:
        raise AssertionError("asfkit %s died of signal %d\n%s"
                             % (args, -proc.returncode, proc.stderr.decode("utf-8", "replace")))
    return Run(proc)


def parse_args(groups, required, optional=()):
    """Parses --tool, --emulator, --group and the suite's own required and
    optional options (names without dashes; an optional one is "" when not
    given) and returns them; the tool is then what run() starts."""
    global TOOL, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", default="")
    for name in required:
        parser.add_argument("--" + name, required=True)
    for name in optional:
        parser.add_argument("--" + name, default="")
    parser.add_argument("--group", choices=sorted(groups), action="append")
    args = parser.parse_args()
    TOOL = args.tool
    EMULATOR = shlex.split(args.emulator)
    return args


def run_groups(groups, names):
    """Runs the TestCase classes of the groups named (all when none is) and
    exits 0 only when every test passed."""
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for group in names or sorted(groups):
        suite.addTests(loader.loadTestsFromTestCase(groups[group]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
