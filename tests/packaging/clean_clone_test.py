#!/usr/bin/env python3
# tests/packaging/clean_clone_test.py - the README's first steps as a new user takes them,
# on a clean clone: the quick start's `./qvcpu convert ...` (which builds on first use), and
# then the install section's `cmake --install build/dev --prefix ...`, which must leave every
# path that the install table lists. The quick start's `./run-tests` is left out: it is what
# runs this test.
#
# The clone is the source tree's committed and new files (git ls-files), without its build
# folders or anything ignored.
#
# Usage: clean_clone_test.py --source-dir DIR [unittest arguments]
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def readme():
    with open(os.path.join(ARGS.source_dir, "README.md"), encoding="utf-8") as text:
        return text.read()


def section(text, heading):
    """The text below a heading line, up to the next heading of the same or a higher level."""
    level = heading.split(" ", 1)[0]
    body = text.split("\n" + heading + "\n", 1)[1]
    ends = [m.start() for m in re.finditer(r"^#{1,%d} " % len(level), body, re.M)]
    return body[:ends[0]] if ends else body


class CleanCloneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="qvcpu-clone-")
        cls.clone = os.path.join(cls.scratch.name, "clone")
        listed = subprocess.run(["git", "-C", ARGS.source_dir, "ls-files", "-z", "--cached",
                                 "--others", "--exclude-standard"],
                                capture_output=True, check=True).stdout
        for name in filter(None, listed.decode().split("\0")):
            source = os.path.join(ARGS.source_dir, name)
            if not os.path.lexists(source):  # deleted in the work tree
                continue
            target = os.path.join(cls.clone, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target, follow_symlinks=False)
        cls.env = {k: v for k, v in os.environ.items()
                   if not k.startswith("QVCPU_") and k != "LD_LIBRARY_PATH"}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_line(self, line, **substitutions):
        for old, new in substitutions.items():
            line = line.replace(old, new)
        return subprocess.run(["bash", "-c", line], cwd=self.clone, env=self.env,
                              capture_output=True, text=True, timeout=1800)

    def test_quick_start_then_install_puts_every_listed_path_in_place(self):
        text = readme()
        quick = re.search(r"```sh\n(.*?)```", section(text, "## Quick start"), re.S).group(1)
        convert = quick.splitlines()[0]
        self.assertTrue(convert.startswith("./qvcpu convert "), convert)
        done = self.run_line(convert)
        # Two of the four designations are refused, as the README shows.
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"(?m)^D100 +ok  record=20006400000000000000 ")

        installing = section(text, "### Installing")
        install = re.search(r"`(cmake --install build/dev --prefix /opt/qvcpu)`",
                            installing).group(1)
        prefix = os.path.join(self.scratch.name, "opt", "qvcpu")
        done = self.run_line(install, **{"/opt/qvcpu": shlex.quote(prefix)})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        listed = [entry for row in re.findall(r"^\| (.*?) \|", installing, re.M)
                  for entry in re.findall(r"`([^`]+)`", row)]
        self.assertGreater(len(listed), 10, listed)
        for entry in listed:
            pattern = re.escape(entry.rstrip("/")).replace(r"\*", "[^/]*")
            pattern = pattern.replace(r"X\.Y", r"\d+\.\d+")
            found = [os.path.relpath(os.path.join(folder, name), prefix)
                     for folder, dirs, files in os.walk(prefix) for name in dirs + files]
            self.assertTrue(any(re.fullmatch(pattern, path) for path in found),
                            f"{entry} of README.md's install table is not installed")
        # The installed tool finds the installed plug-in by itself.
        tool = subprocess.run([os.path.join(prefix, "bin", "qvcpu"), "convert", "D100"],
                              env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(tool.returncode, 0, tool.stdout + tool.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
