#!/usr/bin/env python3
# tests/packaging/first_steps_test.py - the steps a new user takes, each from a clean start.
#
#   AptLockTest            scripts/packages.sh waits for another process's package manager
#                          lock, says so, and gives up at its deadline (a stand-in apt-get
#                          on PATH records its arguments; the lock is a file of the test's
#                          own, held by a child process).
#   PipWithoutBackendTest  `pip install --no-build-isolation .` with an interpreter that
#                          lacks the build backend fails at once, says what is missing and
#                          which Debian packages hold it, and names /usr/bin/python3.
#   DocsPackagesTest       docs/python.md's apt line holds what the scripts install.
#   CleanCloneTest         the README's quick start (`./qvcpu convert ...`, which builds on
#                          first use) and then its install section's `cmake --install`, on a
#                          clean clone, must leave every path that the install table lists.
#
# Usage: first_steps_test.py --source-dir DIR [a TestCase name, or other unittest arguments]
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None

# Holds a POSIX lock on argv[1], as dpkg and apt-get hold theirs, until standard input closes.
HOLDER = ("import fcntl, sys\n"
          "f = open(sys.argv[1], 'w'); fcntl.lockf(f, fcntl.LOCK_EX)\n"
          "print('held', flush=True); sys.stdin.read()\n")


class AptLockTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qvcpu-apt-")
        self.lock = os.path.join(self.folder.name, "lock-frontend")
        self.calls = os.path.join(self.folder.name, "calls")
        open(self.lock, "w").close()
        stub = os.path.join(self.folder.name, "apt-get")
        with open(stub, "w") as script:
            script.write('#!/bin/sh\necho "$(date +%s.%N) $*" >> "$QVCPU_TEST_CALLS"\n')
        os.chmod(stub, 0o755)
        self.env = dict(os.environ, PATH=self.folder.name + os.pathsep + os.environ["PATH"],
                        QVCPU_TEST_CALLS=self.calls)

    def tearDown(self):
        self.folder.cleanup()

    def hold(self):
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.lock],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline(), "held\n")
        return holder

    def apt_get(self, wait, *args):
        script = (f'. "{ARGS.source_dir}/scripts/packages.sh"; qvcpu_apt_locks="$1"; '
                  'shift; qvcpu_apt_get "$@"')
        return subprocess.Popen(["bash", "-c", script, "bash", self.lock, *args],
                                env=dict(self.env, QVCPU_APT_LOCK_WAIT=str(wait)),
                                stderr=subprocess.PIPE, text=True)

    def recorded_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as calls:
            return [line.split(" ", 1) for line in calls.read().splitlines()]

    def test_free_lock_runs_apt_get_at_once_with_the_dpkg_timeout(self):
        done = self.apt_get(600, "install", "-y", "some-package")
        _, errors = done.communicate(timeout=30)
        self.assertEqual(done.returncode, 0, errors)
        self.assertEqual(errors, "")
        [(_, args)] = self.recorded_calls()
        self.assertRegex(args, r"^-o DPkg::Lock::Timeout=(600|599) install -y some-package$")

    def test_held_lock_is_announced_and_waited_for(self):
        holder = self.hold()
        done = self.apt_get(600, "update")
        time.sleep(3)
        self.assertIsNone(done.poll(), "qvcpu_apt_get did not wait for the held lock")
        self.assertEqual(self.recorded_calls(), [])
        released = time.time()
        holder.communicate("")
        _, errors = done.communicate(timeout=30)
        self.assertEqual(done.returncode, 0, errors)
        self.assertIn(f"packages: waiting up to 600 s for the package manager lock {self.lock}"
                      f" (process {holder.pid} python3", errors)
        self.assertIn("the lock is free, going on", errors)
        [(when, args)] = self.recorded_calls()
        self.assertGreaterEqual(float(when), released)
        self.assertRegex(args, r"^-o DPkg::Lock::Timeout=\d+ update$")

    def test_lock_held_past_the_deadline_fails_without_calling_apt_get(self):
        holder = self.hold()
        try:
            done = self.apt_get(1, "install", "-y", "some-package")
            _, errors = done.communicate(timeout=30)
        finally:
            holder.communicate("")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(f"packages: gave up waiting for {self.lock} (process {holder.pid}", errors)
        self.assertEqual(self.recorded_calls(), [])


# The environments are made with Debian's /usr/bin/python3 without the system's
# site-packages (so that its setuptools and wheel are not seen), and then have setuptools
# removed or kept; pip's own copy of setuptools in a new environment is older than 70.1, so
# it needs the wheel package, which such an environment never has.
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


class DocsPackagesTest(unittest.TestCase):
    """docs/python.md's apt line holds every package that the scripts install for its routes."""

    def test_python_page_lists_what_the_scripts_install(self):
        listed = subprocess.run(
            ["bash", "-c", '. scripts/packages.sh; echo $QVCPU_BASE_PACKAGES'],
            cwd=ARGS.source_dir, capture_output=True, text=True, check=True).stdout.split()
        with open(os.path.join(ARGS.source_dir, "scripts", "python-package.sh")) as script:
            need = re.search(r"^qvcpu_need_packages \$QVCPU_BASE_PACKAGES (.*?[^\\])$",
                             script.read().replace("\\\n", " "), re.M)
        self.assertIsNotNone(need)
        wanted = set(listed) | set(need.group(1).split())
        with open(os.path.join(ARGS.source_dir, "docs", "python.md"), encoding="utf-8") as text:
            line = re.search(r"sudo apt-get install -y --no-install-recommends (.*?)\n```",
                             text.read().replace("\\\n", " "), re.S)
        self.assertIsNotNone(line)
        self.assertEqual(sorted(wanted - set(line.group(1).split())), [])


# The clone is the source tree's committed and new files (git ls-files), without its build
# folders or anything ignored. The quick start's `./run-tests` is left out: it is what runs
# this test.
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
