#!/usr/bin/env python3
"""Creating HVQ CPU objects through the qvcpu package over a large registry file.

Writes the build's registry, padded with unrelated sections to about 9.7 MB, to a
temporary file, and times the first HVQ object of a Plugin and the mean of the next ones.
Each object makes the plug-in read and parse the registry, which keeps nothing between
objects; the host library's check of the registry at the table step parses it once per
Plugin and version of the file, so only the first object pays for that second parse.

Usage: PYTHONPATH=build/dev/python /usr/bin/python3 bench/hvq_registry_bench.py
       --registry build/dev/install-root/registry.reg [--plugin PATH] [--objects N]
"""

import argparse
import os
import sys
import tempfile
import time

import qvcpu


def padded_registry(base, size):
    parts = [base]
    total = len(base)
    number = 0
    while total < size:
        block = (f"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Vendor{number}\\Settings]\n"
                 f'"Name"="value number {number} with some padding text"\n'
                 f'"Count"=dword:{number:08x}\n')
        parts.append(block)
        total += len(block)
        number += 1
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--registry", required=True, help="a registry naming the modules")
    parser.add_argument("--plugin", default=os.environ.get("QVCPU_PLUGIN"))
    parser.add_argument("--objects", type=int, default=20)
    parser.add_argument("--size", type=int, default=9_700_000)
    args = parser.parse_args()
    with open(args.registry, encoding="utf-8") as base:
        text = padded_registry(base.read(), args.size)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "registry.reg")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        plugin = qvcpu.Plugin(args.plugin, registry=path)
        started = time.perf_counter()
        first = plugin.cpu("hvq")
        first_s = time.perf_counter() - started
        started = time.perf_counter()
        others = [plugin.cpu("hvq") for _ in range(args.objects)]
        next_s = (time.perf_counter() - started) / args.objects
        assert all(cpu.convert("D100").number == 100 for cpu in [first, *others])
    print(f"registry: {len(text.encode()):,} bytes")
    print(f"first HVQ object: {first_s * 1e3:.1f} ms")
    print(f"next HVQ objects: {next_s * 1e3:.2f} ms each (mean of {args.objects})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
