#!/usr/bin/env python3
"""Refusals of random designations, judged from outside the project.

Two properties, over generated input through the built tool:
- An independent model of the grammar and of the plain conversion's order of steps names
  the step at which a designation fails (syntax, out of range, bit boundary, needs detail,
  unknown device); the tool's reason token is the model's on every refusal, at any seed.
- No explanation contradicts its answer: over random lines through every subcommand and
  kind, a failed answer never reads "success", and its reason is one its result code can
  have.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import time
import unittest

ARGS = None

DEVICE_TEXT_REFUSED = 0x1802001
NUMBER_OUT_OF_RANGE = 0x1802002
COUNT_REDUCED = 0x1802005
BLOCK_NUMBER_INVALID = 0x1802006
NOT_SUPPORTED = 0x1800001
NO_CODE_GENERATOR = 0x4000004


def run_lines(args, lines, registry=None):
    """The tool's JSON answers to lines on standard input, one a line."""
    env = dict(os.environ)
    if registry:
        env["QVCPU_REGISTRY"] = registry
    data = "".join(line + "\n" for line in lines).encode("utf-8", "surrogatepass")
    done = subprocess.run([ARGS.tool, "--plugin", ARGS.plugin, "--json"] + args,
                          input=data, capture_output=True, timeout=600, env=env)
    if done.returncode not in (0, 1):
        raise AssertionError(f"{args}: exit {done.returncode}: {done.stderr.decode()}")
    answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
    if len(answers) != len(lines):
        raise AssertionError(f"{args}: {len(answers)} answers to {len(lines)} lines")
    return answers


# The model --------------------------------------------------------------------------------

# The devices the generator writes, as the reference lists them: access, radix, the number
# ranges, whether a bit of a word may follow, whether it is a module prefix.
DEVICES = {
    "D": ("word", 10, [(0, 116479)], True, False),
    "M": ("bit", 10, [(0, 131071)], False, False),
    "X": ("bit", 16, [(0, 0x2FFF)], False, False),
    "W": ("word", 16, [(0, 0x176FF)], True, False),
    "U": ("word", 16, [(0x3E0, 0x3E3), (0, 0xFF)], True, True),
}
# After U and a backslash: the range for module numbers 3E0-3E3, and for 0-FF (None: none).
MODULE_DEVICES = {
    "HG": ((0, 12287), None),
    "G": ((0, 0xFFFFFFF), (0, 0xFFFFFFF)),
}
WHITE = "\t\n\v\f\r \u3000"
BLANK = " \u3000"
HEX = "0123456789ABCDEF"


class Refusal(Exception):
    def __init__(self, token):
        super().__init__(token)
        self.token = token


def in_ranges(number, ranges):
    return any(low <= number <= high for low, high in ranges)


def model(text):
    """The token of the first step that refuses text in a plain conversion with count 1,
    or "ok"."""
    try:
        return classify(text.upper())
    except Refusal as refusal:
        return refusal.token


def classify(t):
    p = 0
    while p < len(t) and t[p] == " ":
        p += 1
    digits = 0
    if p < len(t) and t[p] == "K":
        p += 1
        while p < len(t) and t[p] in WHITE:
            p += 1
        count, seen = 0, False
        while p < len(t) and t[p].isdigit() and t[p].isascii() and count <= 16:
            count, seen = count * 10 + int(t[p]), True
            p += 1
        if not seen or not 1 <= count <= 8:
            raise Refusal("out_of_range")
        digits = count
    name = next((n for n in sorted(DEVICES, key=len, reverse=True) if t.startswith(n, p)), None)
    if name is None:
        raise Refusal("unknown_device")
    access, radix, ranges, bit_ok, prefix = DEVICES[name]
    p += len(name)
    while p < len(t) and t[p] in WHITE:
        p += 1
    number, seen, module, bit = 0, False, None, False
    while True:
        c = t[p] if p < len(t) else ""
        if c and c in HEX:
            if HEX.index(c) >= 10 and radix != 16:
                raise Refusal("syntax")
            number, seen = number * radix + HEX.index(c), True
            p += 1
            continue
        if c == "":
            break
        if c == "\\":
            if not prefix:
                raise Refusal("syntax")
            module, p = module_part(t, p + 1, number)
            continue
        if c == ".":
            if not bit_ok or digits:
                raise Refusal("syntax")
            bit_part(t, p + 1)
            bit = True
            break
        if any(ch not in BLANK for ch in t[p:]):
            raise Refusal("syntax")
        break
    if not in_ranges(number, ranges):
        raise Refusal("out_of_range")
    if not seen:
        raise Refusal("syntax")
    if prefix and module is None:
        raise Refusal("syntax")
    kind = "word" if prefix else access
    if digits and kind != "bit":
        raise Refusal("syntax")
    if digits or bit:
        raise Refusal("needs_detail")
    if kind == "bit" and number % 16:
        raise Refusal("bit_boundary")
    return "ok"


def module_part(t, p, module_number):
    """The module device after the backslash at p - 1; where the designation goes on."""
    rest = t[p:]
    name = next((n for n in MODULE_DEVICES if rest.startswith(n) and len(rest) > len(n)), None)
    if name is None:
        # Nothing after the backslash, or a module device alone: a part missing.
        alone = rest == "" or rest in MODULE_DEVICES
        raise Refusal("syntax" if alone else "unknown_device")
    p += len(name)
    while p < len(t) and t[p] in WHITE:
        p += 1
    if p == len(t):
        raise Refusal("syntax")
    number, seen = 0, False
    while p < len(t) and t[p] in HEX:
        if HEX.index(t[p]) >= 10:
            raise Refusal("syntax")
        number, seen = number * 10 + HEX.index(t[p]), True
        p += 1
    if not seen or (p < len(t) and t[p] != "." and t[p] not in BLANK):
        raise Refusal("syntax")
    first, second = MODULE_DEVICES[name]
    if 0x3E0 <= module_number <= 0x3E3:
        accepted = first[0] <= number <= first[1]
    elif 0 <= module_number <= 0xFF:
        accepted = second is not None and second[0] <= number <= second[1]
    else:
        accepted = False
    if not accepted:
        raise Refusal("out_of_range")
    return name, p


def bit_part(t, p):
    while p < len(t) and t[p] in WHITE:
        p += 1
    bit, seen = 0, False
    while p < len(t) and t[p] in HEX and bit <= 15:
        bit, seen = bit * 16 + HEX.index(t[p]), True
        p += 1
    if not seen or bit > 15 or any(ch not in BLANK for ch in t[p:]):
        raise Refusal("syntax")


def designation(rng):
    """A designation of the devices above, now and then miswritten at one step or more."""
    def some(pieces, chance):
        return rng.choice(pieces) if rng.random() < chance else ""

    def digits(alphabet, most):
        return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, most)))

    name = rng.choice(list(DEVICES))
    if rng.random() < 0.5:
        name = name.lower()
    text = some(["", " ", "  "], 0.2)
    text += some(["K4", "K8", "k1", "K9", "K0", "K 2", "K", "K16"], 0.12)
    text += name + some([" ", "\t", "\u3000"], 0.1)
    if name.upper() == "U":
        text += rng.choice(["3E0", "3e3", "3E4", "0", "FF", "100", "A", "", "1F"])
    else:
        text += digits("0123456789" * 6 + "AFf" + "GZ,", 6)
    if name.upper() == "U" and rng.random() < 0.85 or rng.random() < 0.04:
        text += "\\" + rng.choice(["G", "HG", "g", "hg", ""]) + some([" ", "\t"], 0.1)
        text += digits("0123456789" * 8 + "AZ", 5) + some(["\\G1", "Z", "\\", " ", " 5"], 0.12)
    if rng.random() < 0.25:
        text += "." + some([" ", "\t"], 0.1)
        text += rng.choice(["F", "0", "a", "10", "G", "", "1F", "00F", "7"])
        text += some([" ", "\t", " x", "\u3000", "."], 0.15)
    text += some([" ", ",", "\t", " 5", "\u3000"], 0.08)
    return text


def seeds():
    """Two fixed seeds, and one of the run's own, or QVCPU_TEST_SEED."""
    given = os.environ.get("QVCPU_TEST_SEED")
    return [20270104, 1] + ([int(given)] if given else [time.time_ns() % 2**32])


class ClassificationTest(unittest.TestCase):
    REFUSALS = 3000

    def test_the_token_is_the_models_first_failing_step(self):
        for seed in seeds():
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                texts, tokens = [], []
                while len(texts) < self.REFUSALS:
                    text = designation(rng)
                    token = model(text)
                    # A blank line is skipped, not answered.
                    if token != "ok" and text.strip(" \t"):
                        texts.append(text)
                        tokens.append(token)
                answers = run_lines(["convert"], texts)
                misses = [(text, want, answer.get("reason"), answer.get("error"))
                          for text, want, answer in zip(texts, tokens, answers)
                          if answer.get("reason") != want]
                self.assertEqual(misses[:10], [], f"seed {seed}: {len(misses)} of "
                                                  f"{len(texts)} differ")

                # Every step of the model is met.
                self.assertTrue({"syntax", "out_of_range", "bit_boundary",
                                 "needs_detail"} <= set(tokens))

    def test_the_model_takes_what_the_tool_takes(self):
        rng = random.Random(7)
        texts = [t for t in (designation(rng) for _ in range(3000))
                 if model(t) == "ok" and t.strip(" \t")]
        answers = run_lines(["convert"], texts)
        self.assertGreater(len(texts), 300)
        self.assertEqual([(t, a["error"]) for t, a in zip(texts, answers) if not a["ok"]][:10],
                         [])


# Explanations and their codes ------------------------------------------------------------

# The result codes a reason may explain (None: the tool refused the input itself).
REASON_CODES = {
    "bit_boundary": {NUMBER_OUT_OF_RANGE},
    "out_of_range": {NUMBER_OUT_OF_RANGE, 0x4052002},
    "unknown_device": {DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE, 0x4080004},
    "needs_detail": {DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE},
    "syntax": {DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE, 0x4052001, 0x4053003, None},
    "lead_number": {DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE},
    "too_long": {DEVICE_TEXT_REFUSED, 0x4FFFFFF, None},
    "count": {COUNT_REDUCED},
    "block_number": {BLOCK_NUMBER_INVALID},
    "not_supported": {NOT_SUPPORTED},
    "no_code_generator": {NO_CODE_GENERATOR, DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE},
    "byte_order_mark": {DEVICE_TEXT_REFUSED, NUMBER_OUT_OF_RANGE},
}
# Words that only a reason of these codes may use.
CODE_WORDS = {
    "block number": {BLOCK_NUMBER_INVALID},
    "reduced to what fits": {COUNT_REDUCED},
    "16-point boundary": {NUMBER_OUT_OF_RANGE},
}

COMMANDS = [
    ["convert"], ["convert", "--detail"], ["convert", "--ex"], ["convert", "--no-range-check"],
    ["convert", "--count", "-1"], ["convert", "--count", "40000"],
    ["check"], ["check", "--ex"], ["check", "--extended"], ["check", "--no-range-check"],
    ["size-check"], ["radix"], ["radix", "--radix", "16"], ["format"],
]


def any_line(rng):
    """A line of any kind: designations of every kind's devices, lead numbers, block file
    registers, records, numbers, and junk."""
    pick = rng.random()
    if pick < 0.15:
        # A record: hex digits, sometimes the wrong number of them.
        length = rng.choice([20, 32, 32, 31, 2])
        return "".join(rng.choice("0123456789ABCDEF" + "0" * 20) for _ in range(length))
    if pick < 0.25:
        return "".join(rng.choice("0123456789ABCDEFxz- +") for _ in range(rng.randint(1, 6)))
    text = rng.choice(["", "", "", "5\t", "12\t", "-3\t", "E\t", "x\t", "\t", "\ufeff"])
    text += designation(rng) if rng.random() < 0.5 else rng.choice(
        ["ER2\\R100", "ER\t\\R10", "ER70000\\R1", "ERx\\R1", "ZR100", "ZR99999999", "J1\\W100",
         "J1\\X10", "U3E0\\G10", "X1F", "D116478", "M131070", "Q5", "ER2\\ZR1", "ER\\R1",
         "D" + "1" * 120, "SD5.F", "K4M0", "K4X10", "#100", "S#1", "TN5"])
    return text


class ExplanationTest(unittest.TestCase):
    LINES = 250000

    def test_no_failed_answer_reads_success_or_another_codes_words(self):
        kinds = [["--kind", "hvp"], ["--kind", "h"], ["--cpu-type", "0x2011"]]
        if ARGS.registry:
            kinds.append(["--kind", "hvq"])
        runs = [(kind, command) for kind in kinds for command in COMMANDS]
        rng = random.Random(20270105)
        per_run = self.LINES // len(runs) + 1
        failed = 0
        for kind, command in runs:
            lines = []
            while len(lines) < per_run:
                line = any_line(rng)
                if line.strip(" \t") and "\n" not in line and "\r" not in line:
                    lines.append(line)
            answers = run_lines(kind + command, lines,
                                ARGS.registry if "hvq" in kind else None)
            for line, answer in zip(lines, answers):
                if answer["ok"]:
                    continue
                failed += 1
                where = (kind + command, line, answer)
                code, reason, error = answer["result"], answer["reason"], answer["error"]
                self.assertNotEqual(error, "success", where)
                self.assertTrue(error, where)
                if reason == "other":
                    continue
                self.assertIn(reason, REASON_CODES, where)
                self.assertIn(code, REASON_CODES[reason], where)
                for words, codes in CODE_WORDS.items():
                    if words in error:
                        self.assertIn(code, codes, where)
        self.assertGreater(failed, self.LINES // 4)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--registry")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
