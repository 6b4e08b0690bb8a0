#!/usr/bin/env python3
# tests/packaging/apt_lock_test.py - scripts/packages.sh waits for another process's package
# manager lock, says so, and gives up at its deadline. apt-get is a stand-in on PATH that
# records its arguments; the lock is a file of the test's own, held by a child process.
#
# Usage: apt_lock_test.py --source-dir DIR [unittest arguments]
import argparse
import os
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
