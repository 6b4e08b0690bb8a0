"""The layers of tools/: the command-line host reaches the host library through its public
headers alone, and the core only through the shared base layers below every subsystem (the
platform layer and the support helpers); the host library includes nothing of the tool."""

import argparse
import os
import re
import sys
import unittest

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
# The base layers every subsystem may use.
BASE = ("platform/", "support/")
# The core's subsystems above them, and the host library's private headers.
PRIVATE = ("plugin/", "frame/", "cpu/", "codegen/", "devlib/", "host/")


def includes(folder):
    for name in sorted(os.listdir(folder)):
        if name.endswith((".cpp", ".h")):
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                for header in INCLUDE.findall(source.read()):
                    yield name, header


class LayersTest(unittest.TestCase):
    def test_the_tool_includes_only_public_and_base_headers(self):
        wrong = [(name, header) for name, header in includes(os.path.join(ARGS.source_dir,
                                                                         "tools", "qvcpu"))
                 if header.startswith(PRIVATE) and not header.startswith(BASE)]
        self.assertEqual(wrong, [])

    def test_the_host_library_includes_nothing_of_the_tool(self):
        tool = set(os.listdir(os.path.join(ARGS.source_dir, "tools", "qvcpu")))
        folders = [os.path.join(ARGS.source_dir, "tools", "host"),
                   os.path.join(ARGS.source_dir, "tools", "host", "include", "qvcpu", "host")]
        wrong = [(name, header) for folder in folders for name, header in includes(folder)
                 if header in tool or header.startswith("qvcpu/tool")]
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
