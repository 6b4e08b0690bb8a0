#!/usr/bin/env python3
# bench/cli/cli_bench.py - lines a second and instructions a line of `qvcpu convert -`.
#
# Usage: bench/cli/cli_bench.py [--build-dir build/dev] [--lines 2000000] [--repetitions 5]
#                               [--memory] [--no-callgrind]
#
# Makes three corpora (all valid plain designations on 16-point boundaries; the mixed
# corpus of bench/designation_corpus.h; a realistic device list from
# tests/tool/make_device_list.py) and times, on each, `qvcpu convert -` and
# `qvcpu --json convert -` with output to a file, beside two yardsticks of the same input:
# `cat`, the I/O floor, and cli_exports_driver, one export call a line, the plug-in's own
# share. The repetitions are interleaved (every command once, then again) and the medians
# reported. Instructions a line come from callgrind: the difference of a 50,000-line and a
# 100,000-line run over the difference of their lines, so that start-up cancels out.
# --memory adds the peak resident size of the tool for 10,000 to 10,000,000 lines.
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tool"))
import make_device_list  # noqa: E402


def valid_lines(count):
    """Plain word and bit designations; bit devices start on a 16-point boundary."""
    rng = random.Random(18)
    makers = [
        lambda: f"D{rng.randrange(116480)}",
        lambda: f"W{rng.randrange(0x17700):X}",
        lambda: f"SD{rng.randrange(524288)}",
        lambda: f"M{16 * rng.randrange(131072 // 16)}",
        lambda: f"X{16 * rng.randrange(0x3000 // 16):X}",
        lambda: f"Y{16 * rng.randrange(0x3000 // 16):X}",
        lambda: f"B{16 * rng.randrange(0x17700 // 16):X}",
    ]
    return [makers[i % len(makers)]() for i in range(count)]


def mixed_lines(count):
    """kMixedCorpus of the export-path benchmark, over and over."""
    with open(os.path.join(SOURCE, "bench", "designation_corpus.h"), encoding="utf-8") as header:
        text = header.read()
    block = text[text.index("kMixedCorpus[]"):]
    block = block[:block.index("};")]
    corpus = [re.sub(r"\\(.)", lambda m: "\t" if m.group(1) == "t" else m.group(1), literal)
              for literal in re.findall(r'u"((?:[^"\\]|\\.)*)"', block)]
    return [corpus[i % len(corpus)] for i in range(count)]


def realistic_lines(count):
    lines, _ = make_device_list.make(seed=18, lines=count)
    return lines


CORPORA = [("valid", valid_lines), ("mixed", mixed_lines), ("realistic", realistic_lines)]


def write(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("".join(line + "\n" for line in lines))


def timed(command, source, sink):
    with open(source, "rb") as stdin, open(sink, "wb") as stdout:
        start = time.perf_counter()
        done = subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):  # 1: some line was refused, as in the mixed corpora
        raise SystemExit(f"{command[0]} exited {done.returncode}")
    return elapsed


def callgrind_instructions(command, source):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        with open(source, "rb") as stdin:
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
                           + command, stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
        with open(out) as profile:
            for line in profile:
                if line.startswith("totals:"):
                    return int(line.split()[1])
    raise SystemExit("callgrind wrote no totals")


def peak_kilobytes(command, source):
    with open(source, "rb") as stdin:
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(SOURCE, "build", "dev"))
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()

    tool = os.path.join(args.build_dir, "tools", "qvcpu", "qvcpu")
    driver = os.path.join(args.build_dir, "bench", "cli", "cli_exports_driver")
    plugin = os.path.join(args.build_dir, "src", "plugin", "libQVCPU_MOTION_HVP.so")
    for path in (tool, driver, plugin):
        if not os.path.exists(path):
            raise SystemExit(f"no {path}; build the targets qvcpu and cli_exports_driver")

    with tempfile.TemporaryDirectory() as work:
        sink = os.path.join(work, "out")
        files = {}
        for name, make in CORPORA:
            lines = make(args.lines)
            files[name] = os.path.join(work, f"{name}.txt")
            write(files[name], lines)
            for small in (50_000, 100_000):
                write(os.path.join(work, f"{name}-{small}.txt"), lines[:small])

        commands = {
            "cat": lambda source: ["cat"],
            "driver": lambda source: [driver, plugin, source],
            "text": lambda source: [tool, "--plugin", plugin, "convert", "-"],
            "json": lambda source: [tool, "--plugin", plugin, "--json", "convert", "-"],
        }
        times = {(corpus, name): [] for corpus, _ in CORPORA for name in commands}
        for _ in range(args.repetitions):
            for corpus, _ in CORPORA:
                for name, command in commands.items():
                    times[(corpus, name)].append(
                        timed(command(files[corpus]), files[corpus], sink))

        print(f"{args.lines:,} lines a corpus, median of {args.repetitions} interleaved runs, "
              f"output to a file; load average {os.getloadavg()[0]:.1f}")
        print(f"{'corpus':<10} {'command':<18} {'M lines/s':>10} {'x cat':>8} {'x driver':>9}")
        for corpus, _ in CORPORA:
            cat = statistics.median(times[(corpus, "cat")])
            own = statistics.median(times[(corpus, "driver")])
            for name, label in (("cat", "cat"), ("driver", "exports driver"),
                                ("text", "qvcpu convert -"), ("json", "qvcpu --json")):
                median = statistics.median(times[(corpus, name)])
                print(f"{corpus:<10} {label:<18} {args.lines / median / 1e6:>10.2f} "
                      f"{median / cat:>8.2f} {median / own:>9.2f}")

        if not args.no_callgrind:
            print("\ninstructions a line (callgrind, 100,000 minus 50,000 lines)")
            print(f"{'corpus':<10} {'driver':>8} {'text':>8} {'json':>8}")
            for corpus, _ in CORPORA:
                row = []
                for name in ("driver", "text", "json"):
                    totals = []
                    for small in (50_000, 100_000):
                        source = os.path.join(work, f"{corpus}-{small}.txt")
                        totals.append(callgrind_instructions(commands[name](source), source))
                    row.append((totals[1] - totals[0]) / 50_000)
                print(f"{corpus:<10} {row[0]:>8.0f} {row[1]:>8.0f} {row[2]:>8.0f}")

        if args.memory:
            print("\npeak resident size of qvcpu --json convert - (all valid lines)")
            lines = valid_lines(10_000_000)
            for count in (10_000, 100_000, 1_000_000, 10_000_000):
                source = os.path.join(work, "memory.txt")
                write(source, lines[:count])
                kilobytes = peak_kilobytes(commands["json"](source), source)
                print(f"{count:>12,} lines  {kilobytes / 1024:6.1f} MB")


if __name__ == "__main__":
    main()
