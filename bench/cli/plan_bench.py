#!/usr/bin/env python3
# bench/cli/plan_bench.py - `qvcpu plan` beside `qvcpu convert --detail` on the same lines.
#
# Usage: bench/cli/plan_bench.py [--build-dir build/dev] [--lines 1000000] [--repetitions 5]
#                                [--no-memory]
#
# Makes three lists: runs of neighbouring tags with gaps between them (words, bits of
# words, bits, digit designations and module devices, a line repeated now and then), tags
# drawn at random over a few devices (at a million lines nearly every line is a duplicate
# or an overlap), and the realistic device list of tests/tool/make_device_list.py
# (modifiers, lead numbers, refusals, blank lines, comments). On each it times `qvcpu convert --detail -` and
# `qvcpu plan -`, text and JSON, output to a file, the repetitions interleaved and the
# medians of the wall time and of the processor time (user and system, which a loaded
# machine disturbs less) reported with the ratios of plan to convert --detail. Then the peak resident size
# of `qvcpu plan -` for 10,000 to 4 times --lines tags, and its growth per tag; the peak
# of `plan --svg FILE -` beside `plan -` on --picture-tags tags (the picture is written as
# it is drawn, so it should add at most 10 %); and the peak of Python's `Cpu.plan` over a
# generator of the same rows beside the tool's, with the bytes a tag of each.
#
#        bench/cli/plan_bench.py --memory-only [--picture-tags 5000000]
import argparse
import os
import random
import resource
import re
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(SOURCE, "tests", "tool"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_device_list  # noqa: E402
from cli_bench import peak_kilobytes, timed, write  # noqa: E402


def dense_lines(count):
    """Tags drawn at random over a few devices: at a million lines nearly every point is
    tagged more than once, so that most lines are warned about and blocks are long."""
    rng = random.Random(25)
    makers = [
        lambda: f"D{rng.randrange(116000)}",
        lambda: f"D{rng.randrange(116000)}.{rng.randrange(16):X}",
        lambda: f"W{rng.randrange(0x17000):X}",
        lambda: f"M{rng.randrange(131000)}",
        lambda: f"K{rng.randrange(1, 9)}M{rng.randrange(131000)}",
        lambda: f"X{rng.randrange(0x2F00):X}",
        lambda: f"U3E{rng.randrange(4)}\\G{rng.randrange(100000)}",
    ]
    return [makers[i % len(makers)]() for i in range(count)]


def run_lines(count):
    """A tag list as controllers are tagged: runs of neighbouring tags (a word, a bit of a
    word, a bit or a digit designation each) with gaps between them, over the word and bit
    devices and the 256 modules of U, with a line repeated now and then."""
    rng = random.Random(25)
    lines = []
    while len(lines) < count:
        # Most tags lie in modules: the word and bit devices hold about a hundred
        # thousand points each, the modules' G far more.
        kind = rng.choice((0,) * 17 + (1, 2, 3))
        if kind == 0:
            module = rng.randrange(256)
            device, number, step = f"U{module:X}\\G", rng.randrange(200_000), 1
        elif kind == 1:
            device, number, step = "D", rng.randrange(116_000), rng.choice((1, 2))
        elif kind == 2:
            device, number, step = "M", rng.randrange(130_000), 1
        else:
            device, number, step = "W", rng.randrange(0x17000), 1
        for _ in range(rng.randrange(1, 40)):
            if device == "D" and rng.randrange(8) == 0:
                lines.append(f"D{number}.{rng.randrange(16):X}")
            elif device == "M" and rng.randrange(8) == 0:
                lines.append(f"K4M{number}")
                number += 15
            elif device == "W":
                lines.append(f"W{number:X}")
            else:
                lines.append(f"{device}{number}")
            if rng.randrange(100) == 0 and lines:
                lines.append(lines[rng.randrange(len(lines))])
            number += step
    return lines[:count]


def realistic_lines(count):
    lines, _ = make_device_list.make(seed=25, lines=count)
    return lines


CORPORA = [("runs", run_lines), ("dense", dense_lines), ("realistic", realistic_lines)]


def cpu_timed(command, source, sink):
    """The wall time of one run and the processor time (user and system) it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = timed(command, source, sink)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


# Plans the list named by argv[1] line by line from a generator, as a host would read a
# tag export, and keeps the plan until the end.
PYTHON_PLAN = """
import sys
import qvcpu
with open(sys.argv[1], encoding="utf-8") as source:
    plan = qvcpu.Cpu("hvp", qvcpu.Plugin(sys.argv[2])).plan(line for line in source)
print(len(plan.blocks))
"""


def python_peak_kilobytes(build_dir, plugin, source):
    env = dict(os.environ, PYTHONPATH=os.path.join(build_dir, "python"),
               PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run(["/usr/bin/time", "-v", sys.executable, "-c", PYTHON_PLAN, source,
                           plugin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))


def memory(args, commands, plugin, work):
    """The peaks of the plan with and without its picture, and of Python's plan."""
    count = args.picture_tags
    source = os.path.join(work, "picture.txt")
    write(source, run_lines(count))
    picture = os.path.join(work, "plan.svg")
    plain = peak_kilobytes(commands["plan"], source)
    drawn = peak_kilobytes(commands["plan"][:-1] + ["--svg", picture, "-"], source)
    print(f"\npeak resident size on {count:,} tags of the runs list")
    print(f"  plan -            {plain / 1024:8.1f} MB")
    print(f"  plan --svg FILE - {drawn / 1024:8.1f} MB  {drawn / plain:5.2f} x "
          f"({'within' if drawn <= 1.1 * plain else 'NOT within'} 10 %), picture "
          f"{os.path.getsize(picture) / 1e6:.0f} MB")
    # Bytes a tag: the growth from a tenth of the rows to all of them.
    small = os.path.join(work, "small.txt")
    write(small, run_lines(count // 10))
    tool = (plain - peak_kilobytes(commands["plan"], small)) * 1024 / (count - count // 10)
    python_all = python_peak_kilobytes(args.build_dir, plugin, source)
    python_small = python_peak_kilobytes(args.build_dir, plugin, small)
    python = (python_all - python_small) * 1024 / (count - count // 10)
    print(f"  Cpu.plan(generator) {python_all / 1024:6.1f} MB")
    print(f"  bytes a tag: tool {tool:.0f}, Python {python:.0f} ({python / tool:.2f} x)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(SOURCE, "build", "dev"))
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--memory-only", action="store_true")
    parser.add_argument("--picture-tags", type=int, default=5_000_000)
    args = parser.parse_args()

    tool = os.path.join(args.build_dir, "tools", "qvcpu", "qvcpu")
    plugin = os.path.join(args.build_dir, "src", "plugin", "libQVCPU_MOTION_HVP.so")
    for path in (tool, plugin):
        if not os.path.exists(path):
            raise SystemExit(f"no {path}; build the target qvcpu")
    base = [tool, "--plugin", plugin, "--comments", "//"]
    commands = {
        "detail": base + ["convert", "--detail", "-"],
        "detail json": base + ["--json", "convert", "--detail", "-"],
        "plan": base + ["plan", "-"],
        "plan json": base + ["--json", "plan", "-"],
    }

    with tempfile.TemporaryDirectory() as work:
        if args.memory_only:
            memory(args, commands, plugin, work)
            return
        sink = os.path.join(work, "out")
        files = {}
        for name, make in CORPORA:
            files[name] = os.path.join(work, f"{name}.txt")
            write(files[name], make(args.lines))
        times = {(corpus, name): [] for corpus, _ in CORPORA for name in commands}
        for _ in range(args.repetitions):
            for corpus, _ in CORPORA:
                for name, command in commands.items():
                    times[(corpus, name)].append(cpu_timed(command, files[corpus], sink))

        print(f"{args.lines:,} lines a list, median of {args.repetitions} interleaved runs, "
              f"output to a file; load average {os.getloadavg()[0]:.1f}")
        print(f"{'list':<10} {'command':<26} {'seconds':>8} {'x detail':>9} {'cpu s':>7} "
              f"{'x detail':>9}")
        for corpus, _ in CORPORA:
            for mode, detail in (("", "detail"), (" json", "detail json")):
                wall = statistics.median(t[0] for t in times[(corpus, detail)])
                cpu = statistics.median(t[1] for t in times[(corpus, detail)])
                for name in (detail, "plan" + mode):
                    own_wall = statistics.median(t[0] for t in times[(corpus, name)])
                    own_cpu = statistics.median(t[1] for t in times[(corpus, name)])
                    label = " ".join(commands[name][5:])
                    print(f"{corpus:<10} {label:<26} {own_wall:>8.3f} {own_wall / wall:>9.2f} "
                          f"{own_cpu:>7.3f} {own_cpu / cpu:>9.2f}")

        if not args.no_memory:
            print("\npeak resident size of qvcpu plan - (the runs list)")
            lines = run_lines(4 * args.lines)
            previous = None
            for count in (10_000, 100_000, args.lines, 2 * args.lines, 4 * args.lines):
                source = os.path.join(work, "memory.txt")
                write(source, lines[:count])
                kilobytes = peak_kilobytes(commands["plan"], source)
                growth = ""
                if previous is not None:
                    per_tag = (kilobytes - previous[1]) * 1024 / (count - previous[0])
                    growth = f"  {per_tag:6.0f} bytes a tag since the line above"
                print(f"{count:>12,} tags  {kilobytes / 1024:7.1f} MB{growth}")
                previous = (count, kilobytes)
            memory(args, commands, plugin, work)


if __name__ == "__main__":
    main()
