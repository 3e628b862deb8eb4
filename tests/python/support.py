"""What the module's tests share: the programs built beside it, data files, a temporary folder."""

import os
import random
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ["TESSARIN_BUILD_DIR"]
SOURCE_DIR = os.environ["TESSARIN_SOURCE_DIR"]
CONVERT = os.path.join(BUILD_DIR, "tessarin-convert")
GENERATE = os.path.join(BUILD_DIR, "bench", "tessarin-bench-gen")


def run_convert(args, stdin=b""):
    """tessarin-convert's exit status, output and standard error."""
    done = subprocess.run([CONVERT, "-q", *args], input=stdin, capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def convert_message(args):
    """The message tessarin-convert gives for ARGS, without its name and any hint, as the text
    it is before the terminal's escaping doubles a backslash."""
    status, _, err = run_convert(args)
    assert status != 0, f"tessarin-convert {args} succeeded"
    first = err.splitlines()[0]
    prefix = "tessarin-convert: "
    assert first.startswith(prefix), err
    return first[len(prefix):].replace("\\\\", "\\")


def fixed_records(count, seed, widths=(5, 5, 1, 4, 12), alphabet="ABCXYZ0123456789 ,\"",
                  accented=False):
    """Records of the given field widths in characters, with blanks, commas and quotes."""
    rng = random.Random(seed)
    letters = alphabet + ("éüÅ°Ωж" if accented else "")
    return ["".join(rng.choice(letters) for _ in range(sum(widths))) for _ in range(count)]


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()
