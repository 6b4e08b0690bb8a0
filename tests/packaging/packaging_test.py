#!/usr/bin/env python3
# tests/packaging/packaging_test.py - the plug-in as it is packaged: its SONAME and links,
# qvcpu.pc and qvcpu-host.pc in an installed prefix, one version everywhere, and the host examples of the
# README and of docs/host-guide.md.
#
# Usage: packaging_test.py --version V --source-dir DIR --build-dir DIR --cmake CMAKE
#        --pkg-config PKGCONF --readelf READELF --cxx-compiler CXX --cxx-flags FLAGS
#        --plugin LIB --plugin-link LINK --example EXE --example-source CPP
#        --guide-example EXE --guide-example-source CPP
#        [unittest arguments, e.g. a TestCase name]
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None

PLUGIN_LINK_NAME = "libQVCPU_MOTION_HVP.so"
# What the example prints for D100 through a working plug-in.
EXAMPLE_ANSWER = (
    "D100: device code 0x20, number 100, size code 2, back as D100\n"
    "X1F: 0x1802002 a bit device starts on a 16-point boundary in word access (X10, X20)"
    " (bit_boundary)\n")


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)


def environment(**changes):
    """The test's environment without LD_LIBRARY_PATH, with changes applied."""
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    env.update(changes)
    return env


def soname(readelf, path):
    done = run([readelf, "-d", path])
    match = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", done.stdout)
    return match.group(1) if match else None


def loaded_library_path(name):
    """The full path of a shared library this interpreter has mapped, by its file name."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path) == name:
                return path
    raise RuntimeError(name + " is not mapped into this process")


def guide_answer():
    """The output that docs/host-guide.md shows for its complete example."""
    with open(os.path.join(ARGS.source_dir, "docs", "host-guide.md"), encoding="utf-8") as text:
        return block_after(text.read(), "## A complete example", "text")


def block_after(text, heading, language):
    """The first fenced block of the language below the heading, or None."""
    section = text.split("\n" + heading + "\n", 1)
    if len(section) != 2:
        return None
    match = re.search(r"^```" + language + r"\n(.*?)^```$", section[1], re.S | re.M)
    return match.group(1) if match else None


class HostGuideTest(unittest.TestCase):
    """The guide's complete example is the compiled program, and prints what it shows."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ARGS.source_dir, "docs", "host-guide.md"),
                  encoding="utf-8") as text:
            cls.guide = text.read()

    def test_guide_block_is_the_compiled_example(self):
        block = block_after(self.guide, "## A complete example", "cpp")
        self.assertIsNotNone(block, "docs/host-guide.md has no C++ block in its example")
        with open(ARGS.guide_example_source, encoding="utf-8") as text:
            self.assertEqual(block, text.read())

    def test_example_prints_what_the_guide_shows(self):
        shown = block_after(self.guide, "## A complete example", "text")
        self.assertIsNotNone(shown, "docs/host-guide.md shows no output of its example")
        done = run([ARGS.guide_example, ARGS.plugin_link], env=environment())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, shown)


class ReadmeTest(unittest.TestCase):
    def test_readme_block_is_the_compiled_example(self):
        with open(os.path.join(ARGS.source_dir, "README.md"), encoding="utf-8") as text:
            block = block_after(text.read(), "## Using the plug-in from a host", "cpp")
        self.assertIsNotNone(block, "README.md has no C++ block under its host heading")
        with open(ARGS.example_source, encoding="utf-8") as text:
            self.assertEqual(block, text.read(),
                             "README.md's host example and " + ARGS.example_source + " differ")

    def test_example_converts_through_the_unversioned_link(self):
        self.assertEqual(os.path.basename(ARGS.plugin_link), PLUGIN_LINK_NAME)
        done = run([ARGS.example, ARGS.plugin_link], env=environment())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, EXAMPLE_ANSWER)

    def test_example_prints_why_loading_failed(self):
        missing = os.path.join(tempfile.gettempdir(), "qvcpu-absent", PLUGIN_LINK_NAME)
        done = run([ARGS.example, missing], env=environment())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("cannot load plug-in " + missing, done.stderr)

    def test_example_refuses_a_library_without_the_exports(self):
        libm = loaded_library_path("libm.so.6")
        done = run([ARGS.example, libm], env=environment())
        self.assertEqual(done.returncode, 1)
        self.assertIn("plug-in " + libm + ": ", done.stderr)
        self.assertIn("export CommunicationCPUH is missing", done.stderr)

    def test_changelog_has_an_entry_for_the_project_version(self):
        with open(os.path.join(ARGS.source_dir, "CHANGELOG.md"), encoding="utf-8") as text:
            versions = re.findall(r"^## \[(\d+\.\d+\.\d+)\]", text.read(), re.M)
        self.assertTrue(versions, "CHANGELOG.md has no version entry")
        self.assertEqual(versions[0], ARGS.version, "the newest entry is not this version")


class InstallTest(unittest.TestCase):
    """One scratch install of this build, read as pkg-config hosts and the loader read it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="qvcpu-packaging-")
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        done = run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix])
        if done.returncode != 0:
            cls.scratch.cleanup()
            raise RuntimeError("install failed:\n" + done.stdout + done.stderr)
        pc = [os.path.join(d, "qvcpu.pc") for d, _, files in os.walk(cls.prefix)
              if "qvcpu.pc" in files]
        if len(pc) != 1:
            cls.scratch.cleanup()
            raise RuntimeError(f"expected one qvcpu.pc under {cls.prefix}, found {pc}")
        cls.pc_dir = os.path.dirname(pc[0])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def pkg_config(self, *args, package="qvcpu"):
        done = run([ARGS.pkg_config, *args, package],
                   env=environment(PKG_CONFIG_PATH=self.pc_dir, PKG_CONFIG_LIBDIR=self.pc_dir))
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_modversion_is_the_project_version(self):
        self.assertEqual(self.pkg_config("--modversion"), ARGS.version)

    def test_cmake_package_has_the_same_version(self):
        version_files = [os.path.join(d, "qvcpuConfigVersion.cmake")
                         for d, _, files in os.walk(self.prefix)
                         if "qvcpuConfigVersion.cmake" in files]
        self.assertEqual(len(version_files), 1, version_files)
        with open(version_files[0], encoding="utf-8") as text:
            match = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', text.read())
        self.assertIsNotNone(match)
        self.assertEqual(match.group(1), ARGS.version)

    def test_plugin_variable_is_the_unversioned_link_to_the_versioned_file(self):
        plugin = self.pkg_config("--variable=plugin")
        self.assertTrue(plugin.startswith(self.prefix + os.sep), plugin)
        self.assertEqual(os.path.basename(plugin), PLUGIN_LINK_NAME)
        self.assertTrue(os.path.islink(plugin), plugin + " is not a link")
        major = ARGS.version.split(".")[0]
        versioned = os.path.realpath(plugin)
        self.assertEqual(os.path.basename(versioned), PLUGIN_LINK_NAME + "." + ARGS.version)
        self.assertEqual(soname(ARGS.readelf, versioned), PLUGIN_LINK_NAME + "." + major)
        # The SONAME's own link, which the loader resolves for anything linked by SONAME.
        by_soname = os.path.join(os.path.dirname(plugin), PLUGIN_LINK_NAME + "." + major)
        self.assertEqual(os.path.realpath(by_soname), versioned)

    def test_built_plugin_has_the_same_soname(self):
        major = ARGS.version.split(".")[0]
        self.assertEqual(soname(ARGS.readelf, ARGS.plugin), PLUGIN_LINK_NAME + "." + major)

    def test_header_and_registry_variables_name_installed_files(self):
        includedir = self.pkg_config("--variable=includedir")
        self.assertTrue(os.path.isfile(os.path.join(includedir, "qvcpu", "exports.h")))
        self.assertEqual(self.pkg_config("--cflags"), "-I" + includedir)
        registry = self.pkg_config("--variable=registry")
        if registry:
            self.assertTrue(os.path.isfile(registry), registry)
            with open(registry, encoding="utf-8") as text:
                install_path = self.pkg_config("--variable=codegeninstallpath")
                self.assertIn('"InstallPath"="%s"' % install_path, text.read())

    def test_host_compiled_with_pkg_config_finds_the_installed_plugin(self):
        host = os.path.join(self.scratch.name, "host")
        flags = self.pkg_config("--cflags", "--libs").split()
        command = [ARGS.cxx_compiler, *ARGS.cxx_flags.split(), "-std=c++20",
                   ARGS.guide_example_source, "-o", host, *flags]
        compiled = run(command)
        self.assertEqual(compiled.returncode, 0, " ".join(command) + "\n" + compiled.stderr)
        plugin = self.pkg_config("--variable=plugin")
        by_path = run([host, plugin], env=environment())
        self.assertEqual(by_path.returncode, 0, by_path.stdout + by_path.stderr)
        self.assertEqual(by_path.stdout, guide_answer())
        # The bare name, found through LD_LIBRARY_PATH.
        libdir = self.pkg_config("--variable=libdir")
        by_name = run([host], env=environment(LD_LIBRARY_PATH=libdir))
        self.assertEqual(by_name.returncode, 0, by_name.stdout + by_name.stderr)
        self.assertEqual(by_name.stdout, guide_answer())

    def test_readme_example_built_with_qvcpu_host_pc_alone_finds_the_installed_plugin(self):
        if not ARGS.example:
            self.skipTest("the host library and qvcpu-host.pc come with the tools")
        host = os.path.join(self.scratch.name, "readme-host")
        flags = self.pkg_config("--cflags", "--libs", package="qvcpu-host").split()
        command = [ARGS.cxx_compiler, *ARGS.cxx_flags.split(), "-std=c++20",
                   ARGS.example_source, "-o", host, *flags]
        compiled = run(command)
        self.assertEqual(compiled.returncode, 0, " ".join(command) + "\n" + compiled.stderr)
        env = environment()
        env.pop("QVCPU_PLUGIN", None)
        done = run([host], env=env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, EXAMPLE_ANSWER)
        # The plug-in it found is the installed one, recorded in the installed library,
        # not the build tree's that the library was first compiled with.
        with open(os.path.join(self.pkg_config("--variable=libdir", package="qvcpu-host"),
                               "libqvcpu_host.a"), "rb") as archive:
            recorded = archive.read()
        installed = self.pkg_config("--variable=plugin")
        self.assertTrue(installed.encode() + b"\0" in recorded,
                        "the installed host library does not record " + installed)
        for built in (ARGS.plugin, ARGS.plugin_link):
            self.assertFalse(built.encode() + b"\0" in recorded,
                             "the installed host library records the build's " + built)

    def test_readme_install_table_names_every_installed_file(self):
        with open(os.path.join(ARGS.source_dir, "README.md"), encoding="utf-8") as text:
            section = text.read().split("\n### Installing\n", 1)[1]
        # The table's first column: files, folders (a trailing /) and *.h or X.Y patterns.
        patterns = []
        for row in re.findall(r"^\| (.*?) \|", section.split("\n\n## ", 1)[0], re.M):
            for entry in re.findall(r"`([^`]+)`", row):
                pattern = re.escape(entry).replace(r"\*", "[^/]*").replace("X\\.Y", r"\d+\.\d+")
                patterns.append(re.compile(pattern + (".*" if entry.endswith("/") else "")))
        self.assertTrue(patterns, "README.md's install table has no rows")
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.relpath(os.path.join(folder, name), self.prefix)
                self.assertTrue(any(p.fullmatch(path) for p in patterns),
                                path + " is installed but not in README.md's install table")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ["--version", "--source-dir", "--build-dir", "--cmake", "--pkg-config",
                   "--readelf", "--cxx-compiler", "--plugin", "--plugin-link",
                   "--example-source", "--guide-example", "--guide-example-source"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--example", default="")
    parser.add_argument("--cxx-flags", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
