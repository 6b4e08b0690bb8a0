#!/usr/bin/env python3
# tests/tool/make_device_list.py - a realistic device list, the same for a given seed.
#
# Usage: make_device_list.py [--seed N] [--lines N] > devices.txt
#
# The list mixes what a project's device list holds: valid designations in upper and lower
# case, bit devices off their 16-point boundary, numbers past the end of a range, devices
# the built-in tables do not know, designations with modifiers, lead numbers before a TAB,
# module designations, over-long lines, blank lines and // comments. make() also says how
# many lines of each kind it wrote, by the reason the HVP kind's plain conversion gives
# (ok for the lines it accepts, skipped for blank and comment lines).
import argparse
import random
import sys

SEED = 15
LINES = 5000


def _hex(n):
    return format(n, "X")


def _case(rng, text):
    return text.lower() if rng.random() < 0.25 else text


# Each maker returns one line of its kind.
def _ok(rng):
    choice = rng.randrange(7)
    if choice == 0:
        return _case(rng, f"D{rng.randrange(116480)}")
    if choice == 1:
        return _case(rng, f"M{16 * rng.randrange(131072 // 16)}")
    if choice == 2:
        return _case(rng, f"X{_hex(16 * rng.randrange(0x3000 // 16))}")
    if choice == 3:
        return _case(rng, f"W{_hex(rng.randrange(0x17700))}")
    if choice == 4:
        return _case(rng, f"SD{rng.randrange(524288)}")
    if choice == 5:
        return _case(rng, f"U{_hex(rng.randrange(0x3E0, 0x3E4))}\\G{rng.randrange(65536)}")
    return _case(rng, f"Y{_hex(16 * rng.randrange(0x3000 // 16))}")


def _bit_boundary(rng):
    number = 16 * rng.randrange(0x3000 // 16) + rng.randrange(1, 16)
    device = rng.choice(["X", "Y", "M", "B"])
    return _case(rng, device + (str(number) if device == "M" else _hex(number)))


def _out_of_range(rng):
    choice = rng.randrange(3)
    if choice == 0:
        return _case(rng, f"D{rng.randrange(116480, 999999)}")
    if choice == 1:
        return _case(rng, f"X{_hex(rng.randrange(0x3000, 0x10000) & ~0xF)}")
    return _case(rng, f"U3E0\\G{rng.randrange(268435456, 999999999)}")


def _unknown_device(rng):
    name = rng.choice(["Q", "T", "ZR", "L", "V", "J"])
    return _case(rng, f"{name}{rng.randrange(1000)}")


def _needs_detail(rng):
    if rng.random() < 0.5:
        return _case(rng, f"D{rng.randrange(116480)}.{_hex(rng.randrange(16))}")
    return _case(rng, f"K{rng.randrange(1, 9)}M{16 * rng.randrange(1000)}")


def _lead_number(rng):
    return f"{rng.randrange(1, 64)}\t" + _ok(rng)


def _too_long(rng):
    return "D" + "1" * rng.randrange(100, 130)


def _syntax(rng):
    return _case(rng, rng.choice(["D", "M", "X", "W"]))


def _skipped(rng):
    return rng.choice(["", "   ", "// " + rng.choice(["inputs", "outputs", "spare"]),
                       "//" + _ok(rng)])


# (kind, weight): the share of the list each kind makes up.
KINDS = [
    ("ok", _ok, 60),
    ("bit_boundary", _bit_boundary, 12),
    ("out_of_range", _out_of_range, 4),
    ("unknown_device", _unknown_device, 4),
    ("needs_detail", _needs_detail, 6),
    ("lead_number", _lead_number, 4),
    ("too_long", _too_long, 1),
    ("syntax", _syntax, 1),
    ("skipped", _skipped, 8),
]


def make(seed=SEED, lines=LINES):
    """Returns the lines and how many of each kind there are."""
    rng = random.Random(seed)
    names = [name for name, _, _ in KINDS]
    weights = [weight for _, _, weight in KINDS]
    makers = {name: maker for name, maker, _ in KINDS}
    out = []
    counts = dict.fromkeys(names, 0)
    for _ in range(lines):
        name = rng.choices(names, weights)[0]
        out.append(makers[name](rng))
        counts[name] += 1
    return out, counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=SEED)
    parser.add_argument("--lines", type=int, default=LINES)
    args = parser.parse_args()
    lines, _ = make(args.seed, args.lines)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
