#!/usr/bin/env python3
# tests/packaging/pip_backend_test.py - `pip install --no-build-isolation .` with an
# interpreter that lacks the build backend fails at once, says what is missing and which
# Debian packages hold it, and names /usr/bin/python3; nothing is built.
#
# The environments are made with Debian's /usr/bin/python3 without the system's
# site-packages (so that its setuptools and wheel are not seen), and then have setuptools
# removed or kept; pip's own copy of setuptools in a new environment is older than 70.1, so
# it needs the wheel package, which such an environment never has.
#
# Usage: pip_backend_test.py --source-dir DIR [unittest arguments]
import argparse
import os
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PYTHON = "/usr/bin/python3"
LIMIT = 10  # seconds


class PipWithoutBackendTest(unittest.TestCase):
    CASES = [
        # (what the environment keeps, the words of the refusal)
        ("nothing", "it lacks setuptools 61 or later (Debian: python3-setuptools) and wheel"
                    " (Debian: python3-wheel)."),
        ("setuptools", "it lacks wheel (Debian: python3-wheel)."),
    ]

    def test_refusal_comes_at_once_and_names_the_debian_route(self):
        for keeps, lacks in self.CASES:
            with self.subTest(keeps=keeps), tempfile.TemporaryDirectory() as scratch:
                venv = os.path.join(scratch, "venv")
                subprocess.run([PYTHON, "-m", "venv", venv], check=True)
                python = os.path.join(venv, "bin", "python")
                remove = ["wheel"] + (["setuptools"] if keeps == "nothing" else [])
                subprocess.run([python, "-m", "pip", "uninstall", "-q", "-y", *remove],
                               check=True, capture_output=True)
                started = time.monotonic()
                done = subprocess.run(
                    [os.path.join(venv, "bin", "pip"), "install", "--no-build-isolation",
                     "--no-index", ARGS.source_dir],
                    capture_output=True, text=True, timeout=60, cwd=scratch,
                    env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
                took = time.monotonic() - started
                output = done.stdout + done.stderr
                self.assertNotEqual(done.returncode, 0, output)
                self.assertLess(took, LIMIT, output)
                self.assertIn(f"qvcpu: cannot build the package with {venv}/bin/python", output)
                self.assertIn(lacks, output)
                self.assertIn("python3-setuptools python3-wheel", output)
                self.assertIn("/usr/bin/python3 -m venv --system-site-packages venv", output)
                self.assertNotIn("bdist_wheel", output)
                self.assertNotIn("configuring with CMake", output)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
