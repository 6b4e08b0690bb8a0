#!/usr/bin/env python3
# tests/tool/tool_test.py - runs the built qvcpu tool and checks its answers.
#
# Usage: tool_test.py --tool QVCPU --plugin LIB [--registry FILE] [--cmake CMAKE
#        --build-dir DIR --consumer-source DIR] [--emulator WINE]
#        [unittest arguments, e.g. a TestCase name]
#
# With --emulator the tool is the Windows build, started through that command; the cases
# that are about Linux itself are skipped, and the few answers that name the system's own
# loader expect its words.
# JSON answers are parsed and compared field by field; text answers are split into their
# columns and key=value outputs, never compared as whole lines.
import argparse
import functools
import json
import os
import pathlib
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None

OK = 0
DEVICE_TEXT_REFUSED = 0x1802001
NUMBER_OUT_OF_RANGE = 0x1802002
COUNT_REDUCED = 0x1802005
NOT_SUPPORTED = 0x1800001

EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

# The reason tokens of a refusal, in the order the help lists them.
REASONS = ["bit_boundary", "out_of_range", "unknown_device", "needs_detail", "syntax",
           "lead_number", "too_long", "count", "block_number", "not_supported",
           "no_code_generator", "byte_order_mark", "column", "other"]


def windows():
    """Whether the tool under test is the Windows build."""
    return bool(ARGS.emulator)


def tool_command(tool=None):
    """The command that starts the tool: on Windows, through the emulator."""
    return (shlex.split(ARGS.emulator) if windows() else []) + [tool or ARGS.tool]


def linux_only(why):
    """Skips a test of the Windows build: it is about Linux itself."""
    def wrap(test):
        @functools.wraps(test)
        def checked(self, *args, **kwargs):
            if windows():
                self.skipTest(why)
            return test(self, *args, **kwargs)
        return checked
    return wrap


def run(args, stdin=None, tool=None, plugin=True, env=None):
    command = tool_command(tool)
    if plugin:
        command += ["--plugin", ARGS.plugin]
    command += args
    return subprocess.run(command, input=stdin, capture_output=True, text=True, env=env,
                          timeout=300)


def run_json(args, stdin=None, **kwargs):
    done = run(["--json"] + args, stdin=stdin, **kwargs)
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    return done, answers


def parse_text_line(line):
    """Splits an aligned text answer into input, status and its key=value outputs."""
    columns = line.split()
    fields = {}
    for column in columns[2:]:
        column = column.strip("[]")
        if "=" in column:
            key, value = column.split("=", 1)
            fields[key] = value
    return columns[0], columns[1], fields


def device_check_table(entries, word_count=None):
    """The bytes of a device check table: u32 word count, then the entries' u16 words."""
    words = []
    for code, body in entries:
        length = 3 + len(body)
        words += [length & 0xFFFF, length >> 16, code] + list(body)
    count = len(words) if word_count is None else word_count
    return struct.pack("<I", count) + struct.pack("<%dH" % len(words), *words)


class ToolCase(unittest.TestCase):
    def assertAnswer(self, answer, row):
        """Every key of row must be in answer with that value; keys mapped to None absent."""
        for key, value in row.items():
            if value is None:
                self.assertNotIn(key, answer, msg=f"{row} vs {answer}")
            else:
                self.assertEqual(answer.get(key), value, msg=f"{key}: {row} vs {answer}")


class ConvertTest(ToolCase):
    # (flags, designation, expected fields of the JSON answer)
    ROWS = [
        ([], "D100", {"result": OK, "ok": True, "record": "20006400000000000000",
                      "device_code": 0x20, "extension_code": 0, "device_number": 100,
                      "extension_number": 0, "number": 100, "size": 2, "count": 1,
                      "modifier_flags": None}),
        ([], "U3E0\\G10", {"result": OK, "device_code": 0x23, "extension_code": 0xD0,
                           "device_number": 10, "extension_number": 0x3E0}),
        ([], "K4M0", {"result": DEVICE_TEXT_REFUSED, "ok": False, "reason": "needs_detail",
                      "error": "a digit designation needs --detail", "record": None,
                      "count": None}),
        ([], "D100.F", {"result": DEVICE_TEXT_REFUSED, "record": None}),
        (["--detail"], "K4M0", {"result": OK, "device_code": 0x01, "modifier_flags": 0x10,
                                "modifier_values": 0xC0,
                                "record": "010000000000000000001000C0000000"}),
        (["--detail"], "D100.F", {"result": OK, "device_code": 0x20, "device_number": 100,
                                  "modifier_flags": 0x04, "modifier_values": 0x0F, "size": 1}),
        # Bit devices: DeviceConvert counts in 16-point words, DeviceConvertEX in points.
        ([], "M15", {"result": NUMBER_OUT_OF_RANGE, "record": None}),
        (["--ex"], "M15", {"result": OK, "device_code": 0x01, "device_number": 15, "size": 1}),
        (["--no-range-check"], "M16", {"result": OK, "device_number": 16}),
        (["--ex", "--no-range-check"], "M15", {"result": OK, "device_number": 15}),
        # D ends at 116479: two words from there reduce the count to one, and only count
        # and size are reported.
        (["--count", "2"], "D116479", {"result": COUNT_REDUCED, "ok": False, "count": 1,
                                       "size": 2, "record": None, "number": None}),
        (["--count", "-1"], "D116479", {"result": OK, "count": -1}),
        ([], "D116480", {"result": NUMBER_OUT_OF_RANGE}),
    ]

    def test_json_rows(self):
        for flags, designation, expected in self.ROWS:
            with self.subTest(flags=flags, designation=designation):
                done, answers = run_json(["convert"] + flags + [designation])
                self.assertEqual(len(answers), 1, done.stderr)
                self.assertEqual(answers[0]["input"], designation)
                self.assertAnswer(answers[0], expected)
                self.assertEqual(done.returncode,
                                 EXIT_OK if expected["result"] == OK else EXIT_FAILED)

    def test_text_mode_shows_status_and_named_record_fields(self):
        done = run(["convert", "D100", "K4M0", "U3E0\\G10"])
        self.assertEqual(done.returncode, EXIT_FAILED)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 3)
        d100, k4m0, module = (parse_text_line(line) for line in lines)
        self.assertEqual(d100[:2], ("D100", "ok"))
        self.assertEqual(d100[2]["record"], "20006400000000000000")
        self.assertEqual(d100[2]["device_code"], "0x20")
        self.assertEqual(d100[2]["size"], "2")
        self.assertEqual(k4m0[:2], ("K4M0", "0x1802001"))
        self.assertIn("a digit designation needs --detail", lines[1])
        self.assertNotIn("record", k4m0[2])
        self.assertEqual(module[2]["extension_number"], "0x3E0")
        # Aligned: the status column starts at the same place on every line.
        starts = {line.index(status, len(name)) for line, (name, status, _) in
                  zip(lines, (d100, k4m0, module))}
        self.assertEqual(len(starts), 1, lines)

    def test_detail_and_ex_together_is_a_usage_error(self):
        done = run(["convert", "--detail", "--ex", "D100"])
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertEqual(done.stdout, "")


class CheckTest(ToolCase):
    ROWS = [
        ([], "D100", {"result": OK, "name": "D", "number": 100, "size": 2, "radix": 10,
                      "count": 1, "record": None}),
        ([], "U3E0\\G10", {"result": OK, "name": "U3E0\\G", "number": 10, "radix": 10}),
        ([], "X1F", {"result": NUMBER_OUT_OF_RANGE, "name": None}),
        (["--ex"], "X1F", {"result": OK, "name": "X", "number": 0x1F, "size": 1, "radix": 16}),
        (["--extended"], "D100.F", {"result": OK, "name": "D", "size": 1}),
        # The EX forms convert nothing for an extended record: the name is emptied and the
        # record's other words stay as the tool set them.
        (["--ex", "--extended", "--count", "7"], "D100", {"result": OK, "name": "",
                                                         "count": 7, "number": 0}),
        (["--count", "3"], "D116479", {"result": COUNT_REDUCED, "count": 1, "size": 2,
                                       "name": None, "radix": None}),
        (["--no-range-check", "--count", "-1"], "D100", {"result": OK, "count": -1}),
    ]

    def test_json_rows(self):
        for flags, designation, expected in self.ROWS:
            with self.subTest(flags=flags, designation=designation):
                _, answers = run_json(["check"] + flags + [designation])
                self.assertEqual(len(answers), 1)
                self.assertAnswer(answers[0], expected)

    def test_plain_kind_has_no_check_conversion(self):
        done, answers = run_json(["--kind", "h", "check", "D100"])
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertAnswer(answers[0], {"result": NOT_SUPPORTED, "ok": False, "name": None})


DETAIL_HINT = "write it without its modifiers for a plain record"
DEVICES_HINT = ("see qvcpu devices; other devices (ZR, J, ER, ...) need --kind hvq and a "
                "code-generator module that knows them")
BOUNDARY_HINT = "use --ex to count points, or --detail for the record of that point itself"


class ReasonTest(ToolCase):
    """Every refusal names its reason, in words and as a token, in text and in JSON."""

    # (global flags, command and flags, input, result, reason, words in error, hint)
    ROWS = [
        ([], ["convert"], "X1F", NUMBER_OUT_OF_RANGE, "bit_boundary",
         "a bit device starts on a 16-point boundary in word access (X10, X20)",
         "use --ex to count points"),
        ([], ["convert"], "M17", NUMBER_OUT_OF_RANGE, "bit_boundary", "(M16, M32)", "--ex"),
        ([], ["check"], "#S5", NUMBER_OUT_OF_RANGE, "bit_boundary", "(#S0, #S10)", "--ex"),
        ([], ["convert"], "X2FFF", NUMBER_OUT_OF_RANGE, "bit_boundary", "(X2FF0)", "--ex"),
        ([], ["convert"], "D100.F", DEVICE_TEXT_REFUSED, "needs_detail",
         "a bit designation needs --detail", DETAIL_HINT),
        ([], ["convert"], "K4M0", DEVICE_TEXT_REFUSED, "needs_detail",
         "a digit designation needs --detail", DETAIL_HINT),
        ([], ["check"], "D100.F", DEVICE_TEXT_REFUSED, "needs_detail", "needs --extended",
         DETAIL_HINT),
        ([], ["convert", "--ex"], "D100.F", DEVICE_TEXT_REFUSED, "needs_detail",
         "needs --detail in place of --ex", DETAIL_HINT),
        ([], ["size-check"], "D100.F", NUMBER_OUT_OF_RANGE, "needs_detail",
         "refused by a size check", "use convert --detail"),
        ([], ["convert"], "Q5", DEVICE_TEXT_REFUSED, "unknown_device", "no device Q",
         DEVICES_HINT),
        ([], ["convert"], "zr10", DEVICE_TEXT_REFUSED, "unknown_device", "no device zr",
         DEVICES_HINT),
        ([], ["size-check"], "Q5", NUMBER_OUT_OF_RANGE, "unknown_device", "no device Q",
         DEVICES_HINT),
        ([], ["convert"], "U3E0\\Q1", DEVICE_TEXT_REFUSED, "unknown_device",
         "no module device and number 'Q1' after U3E0\\", DEVICES_HINT),
        ([], ["convert"], "X3000", NUMBER_OUT_OF_RANGE, "out_of_range",
         "X takes 0 to 2FFF (hexadecimal)", ""),
        ([], ["convert", "--detail"], "x3000", NUMBER_OUT_OF_RANGE, "out_of_range",
         "X takes 0 to 2FFF (hexadecimal)", ""),
        ([], ["convert"], "D116480", NUMBER_OUT_OF_RANGE, "out_of_range",
         "D takes 0 to 116479 (decimal)", ""),
        ([], ["convert"], "U3E4\\G1", NUMBER_OUT_OF_RANGE, "out_of_range",
         "U takes module numbers 3E0 to 3E3 or 0 to FF (hexadecimal)", ""),
        ([], ["convert", "--detail"], "K9M0", NUMBER_OUT_OF_RANGE, "out_of_range",
         "K1 to K8", ""),
        ([], ["convert"], "1\tD100", DEVICE_TEXT_REFUSED, "lead_number",
         "the HVP kind takes no lead number; the HVQ kind does",
         "convert what follows the TAB, or use --kind hvq"),
        ([], ["convert"], "D" + "1" * 99, DEVICE_TEXT_REFUSED, "too_long",
         "at most 99 characters; this one has 100", ""),
        ([], ["convert"], "D", DEVICE_TEXT_REFUSED, "syntax", "a number must follow D", ""),
        # A TAB is a lead number only when a number alone stands before it.
        ([], ["convert"], "K\t8Y10", DEVICE_TEXT_REFUSED, "needs_detail",
         "a digit designation needs --detail", DETAIL_HINT),
        ([], ["convert"], "B\t001FFFF", NUMBER_OUT_OF_RANGE, "bit_boundary", "(B1FFF0)",
         BOUNDARY_HINT),
        ([], ["convert"], "B\t0020000", NUMBER_OUT_OF_RANGE, "out_of_range",
         "B takes 0 to 1FFFF (hexadecimal)", ""),
        ([], ["convert"], "D100\t", NUMBER_OUT_OF_RANGE, "syntax",
         "a TAB after D100 at column 5", ""),
        # Typos: the character and where it stands.
        ([], ["convert"], "M100,", NUMBER_OUT_OF_RANGE, "syntax",
         "',' after M100 at column 5", ""),
        ([], ["convert"], "D100 ;spare", NUMBER_OUT_OF_RANGE, "syntax",
         "';' after D100 at column 6", ""),
        ([], ["convert"], "DD100", NUMBER_OUT_OF_RANGE, "syntax",
         "'D' after D at column 2; D takes 0 to 116479 (decimal)", ""),
        ([], ["convert"], "D1OO", NUMBER_OUT_OF_RANGE, "syntax", "'O' after D1 at column 3", ""),
        # Device names are never empty; a device that another kind reads says where.
        ([], ["convert"], "K4", DEVICE_TEXT_REFUSED, "unknown_device",
         "no device name after K4", DEVICES_HINT),
        ([], ["convert"], "ZR-1", DEVICE_TEXT_REFUSED, "unknown_device", "no device ZR",
         DEVICES_HINT),
        ([], ["convert", "--detail"], "K 4D0", DEVICE_TEXT_REFUSED, "syntax",
         "a digit designation takes a bit device; D is a word device", ""),
        ([], ["convert"], " D99999999", NUMBER_OUT_OF_RANGE, "out_of_range",
         "D takes 0 to 116479 (decimal)", ""),
        ([], ["convert"], "R100", DEVICE_TEXT_REFUSED, "unknown_device", "no device R",
         DEVICES_HINT),
        ([], ["convert"], "TN5", DEVICE_TEXT_REFUSED, "unknown_device", "no device TN",
         DEVICES_HINT),
        ([], ["convert"], "CN3", DEVICE_TEXT_REFUSED, "unknown_device", "no device CN",
         DEVICES_HINT),
        ([], ["convert"], "L10", DEVICE_TEXT_REFUSED, "unknown_device", "no device L",
         DEVICES_HINT),
        ([], ["convert"], "ZR100", DEVICE_TEXT_REFUSED, "unknown_device", "no device ZR",
         DEVICES_HINT),
        ([], ["convert"], "J1\\W100", DEVICE_TEXT_REFUSED, "unknown_device", "no device J",
         DEVICES_HINT),
        ([], ["convert"], "ER2\\R100", DEVICE_TEXT_REFUSED, "unknown_device", "no device ER",
         DEVICES_HINT),
        ([], ["convert"], "# Tag export", NUMBER_OUT_OF_RANGE, "syntax",
         "'T' after # at column 3", "use --comments '#' to skip comment lines"),
        # Every syntax step of a module part and a bit part names the fault where it stands.
        ([], ["convert"], "UA\\G5\\", NUMBER_OUT_OF_RANGE, "syntax",
         "a trailing backslash: '\\' after UA\\G5 at column 6", ""),
        ([], ["convert"], "  U3E0\\G10\\G1", NUMBER_OUT_OF_RANGE, "syntax",
         "a second module part: '\\' after U3E0\\G10 at column 11", ""),
        ([], ["convert"], "U\\G10Z", NUMBER_OUT_OF_RANGE, "syntax",
         "'Z' after U\\G10 at column 6; only a bit part or blanks may follow the module part",
         ""),
        ([], ["convert"], "U100\\GG10", NUMBER_OUT_OF_RANGE, "syntax",
         "'G' after U100\\G at column 7; a number must follow the module device", ""),
        ([], ["convert"], "U3E0\\G", DEVICE_TEXT_REFUSED, "syntax",
         "a number must follow the module device in U3E0\\G: G takes", ""),
        ([], ["convert"], "U3E0\\G1A", NUMBER_OUT_OF_RANGE, "syntax",
         "'A' after U3E0\\G1 at column 8; G takes 0 to", ""),
        ([], ["convert", "--detail"], "w10.F\t", NUMBER_OUT_OF_RANGE, "syntax",
         "a TAB after w10.F at column 6; only blanks may follow the bit part", ""),
        ([], ["convert", "--detail"], "W 1.F x", NUMBER_OUT_OF_RANGE, "syntax",
         "'x' after W 1.F at column 7; only blanks may follow the bit part", ""),
        ([], ["convert", "--detail"], " W  11.  ", NUMBER_OUT_OF_RANGE, "syntax",
         "a bit number 0 to F must follow the point in W  11.", ""),
        ([], ["convert", "--detail"], "D100.G", NUMBER_OUT_OF_RANGE, "syntax",
         "'G' after D100. is no bit number 0 to F", ""),
        ([], ["convert", "--detail"], "D100.10", NUMBER_OUT_OF_RANGE, "syntax",
         "the bit number '10' after D100. is above F", ""),
        ([], ["convert", "--detail"], "M0.F", DEVICE_TEXT_REFUSED, "syntax",
         "'.' after M0 at column 3; M takes no bit number", ""),
        ([], ["convert", "--detail"], "K4D0", DEVICE_TEXT_REFUSED, "syntax",
         "D is a word device", ""),
        ([], ["convert", "--count", "2"], "D116479", COUNT_REDUCED, "count",
         "reduced to what fits: D takes 0 to 116479", "use --count -1 to check no count"),
        ([], ["radix"], "A1", DEVICE_TEXT_REFUSED, "syntax",
         "the first character is not a decimal digit", ""),
        ([], ["format"], "7F006400000000000000", 0x4080004, "unknown_device",
         "no device has the record's device code", ""),
        ([], ["format"], "20006400000000000000FF", None, "syntax", "32 hexadecimal digits", ""),
        (["--kind", "h"], ["convert"], "D100", NOT_SUPPORTED, "not_supported",
         "converts no device text", "use --kind hvp or --kind hvq"),
        (["--kind", "h"], ["format"], "20006400000000000000", 0x4000004, "no_code_generator",
         "has no code generator", "use --kind hvp or --kind hvq"),
        (["--cpu-type", "0x2011"], ["convert"], "D100", DEVICE_TEXT_REFUSED,
         "no_code_generator", "serves no library for this CPU type", "0x1010 to 0x101F"),
    ]

    def test_json_and_text_give_the_reason(self):
        for flags, command, text, code, reason, words, hint in self.ROWS:
            with self.subTest(command=command, text=text):
                done, answers = run_json(flags + command + [text])
                self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
                answer = answers[0]
                self.assertEqual(answer["result"], code)  # None: JSON null, never asked
                self.assertAnswer(answer, {"ok": False, "reason": reason})
                self.assertIn(words, answer["error"])
                self.assertIn(hint, answer["hint"])
                if not hint:
                    self.assertEqual(answer["hint"], "")
                # error, reason and hint stand together, in that order.
                keys = list(answer)
                self.assertEqual(keys[keys.index("error"):keys.index("error") + 3],
                                 ["error", "reason", "hint"])
                done = run(flags + command + [text])
                line = done.stdout.splitlines()[0]
                self.assertIn(words, line)
                if hint:
                    self.assertIn(", or " + answer["hint"], line)
                status = "error" if code is None else "0x%07X" % code
                self.assertIn("%s %s" % (status, answer["error"]), line)

    def test_a_range_names_only_the_device_number(self):
        # A plain word's range, without the bit numbers a bit part would take.
        _, answers = run_json(["convert", "D1000000", "D1000000.F"])
        for answer in answers:
            self.assertEqual(answer["error"], "D takes 0 to 116479 (decimal)")

    def test_a_later_byte_order_mark_is_named(self):
        # The first line's mark is dropped; a later one is named where it stands.
        done = subprocess.run(tool_command() + ["--plugin", ARGS.plugin, "--json", "convert"],
                              input="\ufeffD100\n\ufeffD100\n".encode(), capture_output=True,
                              timeout=300)
        answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
        self.assertTrue(answers[0]["ok"])
        self.assertAnswer(answers[1], {"ok": False, "reason": "byte_order_mark"})
        self.assertIn("a byte order mark (U+FEFF) at column 1", answers[1]["error"])

    def test_every_token_is_documented_in_order(self):
        help_text = run(["--help"], plugin=False).stdout
        self.assertTrue({row[4] for row in self.ROWS} <= set(REASONS))
        listed = re.findall(r"\n  ([a-z_]+) +\S", help_text.split("Reasons", 1)[1])
        self.assertEqual(listed[:len(REASONS)], REASONS)

    def test_the_first_answer_stands(self):
        # Explaining asks the object again; the next answer is as it would have been.
        _, alone = run_json(["convert", "--count", "3", "D116477"])
        _, after = run_json(["convert", "--count", "3", "X1F", "D116477"])
        self.assertEqual(after[1], alone[0])


class FormatTest(ToolCase):
    def test_round_trip_through_convert(self):
        designations = ["D100", "D100.F", "K4M0", "U3E0\\G10", "X1F", "W0A", "SD5"]
        _, converted = run_json(["convert", "--detail"] + designations)
        records = [answer["record"] for answer in converted]
        self.assertEqual(len(records), len(designations))
        done, formatted = run_json(["format"] + records)
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual([answer["text"] for answer in formatted], designations)
        self.assertEqual([answer["input"] for answer in formatted], records)

    def test_short_record_is_padded_with_zero_bytes(self):
        _, answers = run_json(["format", "10000A00000000000000"])
        self.assertAnswer(answers[0], {"result": OK, "text": "X0A"})

    def test_malformed_records_never_reach_the_plug_in(self):
        done, answers = run_json(["format", "2000640000000000000", "2000640000000000000G"])
        self.assertEqual(done.returncode, EXIT_FAILED)
        for answer in answers:
            self.assertIsNone(answer["result"])  # JSON null: no result code
            self.assertAnswer(answer, {"ok": False, "text": None})
            self.assertIn("hexadecimal", answer["error"])

    def test_plug_in_failure_is_reported(self):
        # Device code 0x7F names no device.
        _, answers = run_json(["format", "7F006400000000000000"])
        self.assertAnswer(answers[0], {"ok": False, "result": 0x4080004, "text": None})


class OtherCommandsTest(ToolCase):
    def test_size_check(self):
        done, answers = run_json(["size-check", "D100", "D100.F", "D116480"])
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertAnswer(answers[0], {"result": OK, "record": "20006400000000000000",
                                       "size": None, "count": None})
        self.assertAnswer(answers[1], {"result": NUMBER_OUT_OF_RANGE, "record": None})
        self.assertAnswer(answers[2], {"result": NUMBER_OUT_OF_RANGE})

    def test_radix(self):
        rows = [(["--radix", "16"], "1A", {"result": OK, "value": 26}),
                ([], "1A", {"result": NUMBER_OUT_OF_RANGE, "value": None}),
                ([], "A1", {"result": DEVICE_TEXT_REFUSED}),
                ([], "007", {"result": OK, "value": 7}),
                (["--radix", "16"], "FFFFFFFF", {"result": OK, "value": 2147483647})]
        for flags, text, expected in rows:
            with self.subTest(flags=flags, text=text):
                _, answers = run_json(["radix"] + flags + [text])
                self.assertAnswer(answers[0], expected)

    def test_nop_and_info(self):
        done, answers = run_json(["nop"])
        self.assertEqual(done.returncode, EXIT_OK)
        self.assertAnswer(answers[0], {"ok": True, "nop_code": 0})
        _, answers = run_json(["info"])
        self.assertAnswer(answers[0], {"ok": True, "plugin": ARGS.plugin,
                                       "module_name": "QVCPU_MOTION_HVP",
                                       "kinds": "CPUH,HVP,HVQ"})

    def test_help_of_every_command_has_an_example(self):
        for command in ["convert", "check", "format", "size-check", "radix", "nop", "table",
                        "info"]:
            with self.subTest(command=command):
                done = run([command, "--help"], plugin=False)
                self.assertEqual(done.returncode, EXIT_OK)
                self.assertIn("Example:", done.stdout)
                self.assertIn("qvcpu", done.stdout.split("Example:", 1)[1])


class StreamTest(ToolCase):
    def test_lines_from_stdin_answered_in_order_with_their_line_numbers(self):
        # The blank line is no input, but it still counts as a line.
        lines = ["D100", "3\tX10", "M16", "", "K4M0", "U3E0\\G10"]
        done, answers = run_json(["convert"], stdin="\n".join(lines) + "\r\n")
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertEqual([answer["input"] for answer in answers],
                         [line for line in lines if line])
        self.assertEqual([answer["line"] for answer in answers], [1, 2, 3, 5, 6])
        self.assertEqual([answer["ok"] for answer in answers],
                         [True, False, True, False, True])
        # line comes right after input.
        self.assertEqual(list(answers[0])[:3], ["input", "line", "result"])

    def test_arguments_carry_no_line_number(self):
        _, answers = run_json(["convert", "D1", "-"], stdin="D2\n")
        self.assertNotIn("line", answers[0])
        self.assertEqual(answers[1]["line"], 1)
        done = run(["convert", "-"], stdin="\n\nX1F\n")
        self.assertTrue(done.stdout.startswith("line 3: X1F "), done.stdout)

    def test_byte_order_mark_blank_lines_and_comments_are_not_inputs(self):
        text = "\ufeffD1\n\n   \n// outputs\n#100\n//D2\n  // indented\n\t//tab\nD3\n"
        _, answers = run_json(["--comments", "//", "convert"], stdin=text)
        self.assertEqual([(a["input"], a["line"]) for a in answers],
                         [("D1", 1), ("#100", 5), ("D3", 9)])
        self.assertTrue(all(answer["ok"] for answer in answers), answers)
        # Without --comments a comment line is an input like any other.
        _, answers = run_json(["convert"], stdin="// outputs\n")
        self.assertAnswer(answers[0], {"ok": False, "reason": "unknown_device"})

    def test_detail_and_ex_together_are_a_usage_error(self):
        done = run(["convert", "--detail", "--ex", "D100"])
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertEqual(done.stdout, "")
        self.assertTrue(done.stderr.startswith("qvcpu: --detail and --ex cannot be combined"),
                        done.stderr)

    def test_nul_inside_a_line_is_refused(self):
        done, answers = run_json(["convert"], stdin="D100\0XYZ\nD100\n")
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertIsNone(answers[0]["result"])  # it never reached the plug-in
        self.assertAnswer(answers[0], {"input": "D100\0XYZ", "ok": False, "reason": "syntax",
                                       "record": None})
        self.assertIn("NUL", answers[0]["error"])
        self.assertAnswer(answers[1], {"ok": True})

    def test_first_answer_comes_before_stdin_closes(self):
        command = tool_command() + ["--plugin", ARGS.plugin, "--json", "convert"]
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True) as tool:
            try:
                tool.stdin.write("D100\n")
                tool.stdin.flush()
                ready, _, _ = select.select([tool.stdout], [], [], 30)
                self.assertTrue(ready, "no answer while standard input stays open")
                self.assertEqual(json.loads(tool.stdout.readline())["input"], "D100")
                tool.stdin.write("X1F\n")
                tool.stdin.flush()
                ready, _, _ = select.select([tool.stdout], [], [], 30)
                self.assertTrue(ready)
                self.assertEqual(json.loads(tool.stdout.readline())["reason"], "bit_boundary")
            finally:
                tool.stdin.close()
                tool.wait(timeout=30)

    def test_dash_reads_stdin_in_place(self):
        _, answers = run_json(["size-check", "D1", "-", "D3"], stdin="D2\n")
        self.assertEqual([answer["input"] for answer in answers], ["D1", "D2", "D3"])
        self.assertEqual([answer["record"][4:6] for answer in answers], ["01", "02", "03"])

    def test_text_mode_escapes_the_lead_number_tab(self):
        done = run(["check"], stdin="3\tX10\n")
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertTrue(done.stdout.startswith("line 1: 3\\tX10 "), done.stdout)

    def test_hundred_thousand_designations_in_one_process(self):
        count = 100000
        lines = [f"D{i % 116480}" for i in range(count)]
        done, answers = run_json(["convert"], stdin="\n".join(lines) + "\n")
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual(len(answers), count)
        for i in (0, 1, 4242, count - 1):
            self.assertEqual(answers[i]["input"], lines[i])
            self.assertEqual(answers[i]["device_number"], i % 116480)

    def test_utf8_in_and_out(self):
        # A full-width D is not a device; the echo keeps the text as given.
        _, answers = run_json(["convert"], stdin="\uff24100\n\xe9\n")
        self.assertEqual([answer["input"] for answer in answers], ["\uff24100", "\xe9"])
        self.assertFalse(any(answer["ok"] for answer in answers))


class OutputTest(ToolCase):
    def test_failed_write_is_an_error(self):
        with open("/dev/full", "w") as full:
            done = subprocess.run(tool_command() + ["--plugin", ARGS.plugin, "convert", "D100"],
                                  stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn("cannot write standard output", done.stderr)

    def test_strings_are_escaped_in_json_and_text(self):
        # Quotes, backslashes and control characters, in an input long enough to be
        # refused as too long, so that the answer carries every string field.
        texts = ['D"1\\0\x01\x1f\x7f', "\u00e9" * 120, "D100.ABCDEFGH\\IJK\"L\x02"]
        done = run(["--json", "convert"] + texts)
        self.assertEqual([json.loads(line)["input"] for line in done.stdout.splitlines()],
                         texts)
        self.assertIn('"D\\"1\\\\0\\u0001\\u001f\\u007f"', done.stdout)
        shown = run(["convert", texts[0]]).stdout
        self.assertTrue(shown.startswith('D"1\\0\\x01\\x1F\\x7F  0x'), shown)

    def test_a_backslash_that_could_start_an_escape_is_doubled(self):
        # The text form reads back one way: \\ is a backslash, \t a TAB, \xNN a byte and any
        # other backslash itself. Each row: an input line, and how the text form shows it.
        rows = [
            (b"U3E0\\G10", "U3E0\\G10"),
            (b"J1\\W100", "J1\\W100"),
            (b"U0\\\x01G", "U0\\\\\\x01G"),  # a backslash, then the byte 0x01
            (b"U0\\x01G", "U0\\\\x01G"),        # the typed text
            (b"U0\\\tG", "U0\\\\\\tG"),
            (b"U0\\tG", "U0\\\\tG"),
            (b"U0\\\\xG", "U0\\\\\\\\xG"),
            (b"U0\\\\G", "U0\\\\\\G"),
            (b"U0\\\xffG", "U0\\\\\\xFFG"),
            (b"U0\\", "U0\\"),
        ]
        done = subprocess.run(tool_command() + ["--plugin", ARGS.plugin, "convert"],
                              input=b"".join(line + b"\n" for line, _ in rows),
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
        answers = done.stdout.decode().splitlines()
        self.assertEqual(len(answers), len(rows))

        def unescaped(escape):
            code = escape.group(1)
            if code in (b"\\", b"t"):
                return b"\\" if code == b"\\" else b"\t"
            return bytes.fromhex(code[1:].decode())

        def read_back(shown):
            return re.sub(rb"\\(\\|t|x[0-9A-F]{2})", unescaped, shown.encode())

        for number, ((line, shown), answer) in enumerate(zip(rows, answers), 1):
            self.assertTrue(answer.startswith(f"line {number}: {shown} "), (shown, answer))
            self.assertEqual(read_back(shown), line, shown)
        self.assertIn("ok  record=23D00A000000E0030000", answers[0])
        self.assertIn(" 0x1802001 no module device and number '\\x01G' after U0\\: ",
                      answers[2])

    def test_hostile_lines_come_back_whole(self):
        # Lines of 100,000 bytes that each grow six-fold when escaped: every answer is far
        # larger than the buffer's first room.
        lines = ['"' * 100000, "\\" * 100000, "\x01\x1f\x08" * 33334, '\t"\\\x7f' * 25000]
        done, answers = run_json(["convert"], stdin="\n".join(lines) + "\n")
        self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
        self.assertEqual([answer["input"] for answer in answers], lines)
        self.assertEqual([answer["reason"] for answer in answers], ["too_long"] * 4)
        shown = run(["convert"], stdin="\n".join(lines) + "\n").stdout.splitlines()
        self.assertEqual(len(shown), 4)
        self.assertTrue(shown[0].startswith('line 1: ' + '"' * 100000 + "  0x1802001 "))
        self.assertTrue(shown[2].startswith("line 3: " + "\\x01\\x1F\\x08" * 33334 + "  0x"))
        self.assertTrue(shown[3].startswith("line 4: " + '\\t"\\\\\\x7F' * 25000 + "  0x"))

    def test_output_larger_than_its_buffer_arrives_whole(self):
        # Many blocks of output; the last line has no line end.
        lines = [f"D{i}" for i in range(30000)]
        done, answers = run_json(["convert"], stdin="\n".join(lines))
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual([answer["line"] for answer in answers], list(range(1, 30001)))
        self.assertEqual([answer["device_number"] for answer in answers], list(range(30000)))

    def test_closed_pipe_ends_quietly(self):
        lines = "".join(f"D{i}\n" for i in range(200000))
        done = subprocess.run(["bash", "-c", '"$@" convert | head -n 1', "bash",
                               *tool_command(), "--plugin", ARGS.plugin], input=lines,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertEqual(done.stderr, "")

    def test_summary_counts_by_reason(self):
        done = run(["--summary", "--comments", "#!", "convert"],
                   stdin="D1\nX1F\nX11\nQ5\n\n#! note\n#100\n")
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertEqual(len(done.stdout.splitlines()), 5)
        self.assertEqual(parse_summary(done.stderr),
                         {"total": 5, "ok": 2, "failed": 3, "bit_boundary": 2,
                          "unknown_device": 1, "skipped": 2})


def parse_summary(text):
    """The counts --summary writes, by name: total, ok, failed, each reason, skipped."""
    counts = {}
    for line in text.splitlines():
        match = re.match(r"^\s*(\w+)\s+(\d+)", line)
        if match:
            counts[match.group(1)] = int(match.group(2))
    return counts


class RealisticListTest(ToolCase):
    """The committed generator's 5,000-line list, run with --summary."""

    def test_counts_add_up_and_match_the_list(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        sys.dont_write_bytecode = True  # nothing is written into the source tree
        import make_device_list
        lines, kinds = make_device_list.make()
        self.assertEqual(len(lines), 5000)
        text = "".join(line + "\n" for line in lines)
        done, answers = run_json(["--summary", "--comments", "//", "convert"], stdin=text)
        self.assertEqual(done.returncode, EXIT_FAILED)
        counts = parse_summary(done.stderr)
        reasons = {key: value for key, value in counts.items()
                   if key not in ("total", "ok", "failed", "skipped")}
        self.assertEqual(counts["total"] + counts["skipped"], len(lines))
        self.assertEqual(counts["ok"] + counts["failed"], counts["total"])
        self.assertEqual(sum(reasons.values()), counts["failed"])
        self.assertEqual(len(answers), counts["total"])
        # The summary says what the answers say, and both what the list was made of.
        by_reason = {}
        for answer in answers:
            key = "ok" if answer["ok"] else answer["reason"]
            by_reason[key] = by_reason.get(key, 0) + 1
        self.assertEqual(by_reason, {**reasons, "ok": counts["ok"]})
        self.assertEqual({key: value for key, value in kinds.items() if value},
                         {**by_reason, "skipped": counts["skipped"]})
        # Line numbers count every line of the list, skipped ones included.
        for answer in answers[::97]:
            self.assertEqual(lines[answer["line"] - 1], answer["input"])


class DevicesTest(ToolCase):
    ROW = re.compile(r'\{u"([^"]*)",\s*(0x[0-9A-Fa-f]+|\d+),\s*(\d+),\s*(\d+),\s*'
                     r'(0x[0-9A-Fa-f]+|\d+),\s*(0x[0-9A-Fa-f]+|\d+),\s*'
                     r'(0x[0-9A-Fa-f]+|\d+),\s*(0x[0-9A-Fa-f]+|\d+),\s*(\d+),\s*(\d+)\}')

    def table_rows(self):
        """The rows of the built-in tables as the header writes them, terminators left out."""
        with open(os.path.join(ARGS.source_dir, "src", "devlib", "builtin_tables.h")) as header:
            text = header.read()
        tables = {}
        for name, label in (("kDeviceTable", "device"), ("kModuleDeviceTable", "module_device")):
            start = text.index(name)
            body = text[start:text.index("}};", start)]
            tables[label] = [[int(v, 0) if i else v for i, v in enumerate(m.groups())]
                             for m in self.ROW.finditer(body) if m.group(1)]
        return tables

    def setUp(self):
        if not ARGS.source_dir:
            self.skipTest("needs --source-dir")

    def test_devices_match_the_tables_row_for_row(self):
        done, answers = run_json(["devices"], plugin=False)
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        expected = []
        for label, rows in self.table_rows().items():
            for name, code, kind, radix, min1, max1, min2, max2, prefix, bit in rows:
                modifiers = []
                if label == "device" and kind == 1:
                    modifiers.append("digit_designation")
                if bit:
                    modifiers.append("bit_of_word")
                if prefix:
                    modifiers.append("module_prefix")
                row = {"table": label, "mnemonic": name, "device_code": code,
                       "access": "bit" if kind == 1 else "word", "radix": radix,
                       "min": min1, "max": max1}
                if min2 < max2 and (min2, max2) != (min1, max1):
                    row.update(min2=min2, max2=max2)
                row["modifiers"] = modifiers
                expected.append(row)
        self.assertGreater(len(expected), 10)
        self.assertEqual(answers, expected)
        # The text form has one line per row, in the same order.
        text = run(["devices"], plugin=False).stdout.splitlines()
        mnemonics = [line.split()[0] for line in text[1:] if line and line[0] != "a"]
        self.assertEqual(mnemonics, [row["mnemonic"] for row in expected])

    def test_docs_page_is_what_the_tool_writes(self):
        done = run(["devices", "--markdown"], plugin=False)
        with open(os.path.join(ARGS.source_dir, "docs", "devices.md")) as page:
            self.assertEqual(page.read(), done.stdout,
                             "docs/devices.md is stale: qvcpu devices --markdown > "
                             "docs/devices.md")

    def test_hvq_kind_leaves_devices_to_its_module(self):
        done, answers = run_json(["--kind", "hvq", "devices"], plugin=False)
        self.assertEqual(done.returncode, EXIT_OK)
        self.assertEqual(len(answers), 1)
        self.assertIn("each module decides its own devices", answers[0]["note"])


class ConventionsTest(ToolCase):
    COMMANDS = ["convert", "check", "format", "size-check", "radix", "nop", "info", "table",
                "devices", "plan", "help"]

    def test_version_names_tool_and_plug_in(self):
        done = run(["--version"])
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        first, second = done.stdout.splitlines()
        self.assertRegex(first, r"^qvcpu \d+\.\d+\.\d+$")
        self.assertIn(ARGS.plugin, second)
        self.assertIn("module_name=QVCPU_MOTION_HVP", second)
        self.assertIn("version=VER01.00.00", second)
        self.assertIn("kinds=CPUH,HVP,HVQ", second)

    def test_unknown_subcommand_lists_the_real_ones(self):
        for args in (["frob"], ["help", "frob"]):
            with self.subTest(args=args):
                done = run(args)
                self.assertEqual(done.returncode, EXIT_USAGE)
                self.assertEqual(done.stdout, "")
                self.assertIn("unknown subcommand frob", done.stderr)
                listed = done.stderr.split("subcommands are:", 1)[1].split("\n", 1)[0]
                self.assertEqual([c.strip() for c in listed.split(",")], self.COMMANDS)

    def test_alone_it_prints_a_short_usage(self):
        done = run([], plugin=False)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertLessEqual(len(lines), 6, done.stderr)
        self.assertEqual(lines[-1], "qvcpu --help for more")
        for command in self.COMMANDS:
            self.assertIn(command, done.stderr)

    def test_a_slip_gets_the_nearest_real_word(self):
        # (arguments, the suggestion, the help it points to): a global option's is the
        # tool's own, a command's option's the command's.
        rows = [(["conver", "D1"], "unknown subcommand conver (did you mean convert?)", None),
                (["help", "chek"], "unknown subcommand chek (did you mean check?)", None),
                (["convert", "--detial", "D1"], "--detial (did you mean --detail?)",
                 "(qvcpu convert --help describes the options)"),
                (["check", "--extnded", "D1"], "--extnded (did you mean --extended?)",
                 "(qvcpu check --help describes the options)"),
                (["convert", "--jsno", "D1"], "--jsno (did you mean --json?)",
                 "(qvcpu --help describes the options)"),
                (["plan", "--jsn"], "--jsn (did you mean --json?)",
                 "(qvcpu --help describes the options)"),
                (["plan", "--max-pionts", "4"], "--max-pionts (did you mean --max-points?)",
                 "(qvcpu plan --help describes the options)"),
                (["frob"], None, None),
                (["convert", "--bogus", "D1"], None,
                 "(qvcpu convert --help describes the options)")]
        for args, words, points_to in rows:
            with self.subTest(args=args):
                done = run(args)
                self.assertEqual(done.returncode, EXIT_USAGE)
                self.assertEqual(done.stdout, "")
                if words:
                    self.assertIn(words, done.stderr)
                else:
                    self.assertNotIn("did you mean", done.stderr)
                if points_to:
                    self.assertEqual(done.stderr.splitlines()[-1], points_to)

    def test_plugin_variable_names_the_plug_in(self):
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "libcopy.so")
            shutil.copy(os.path.realpath(ARGS.plugin), copy)
            env = dict(os.environ, QVCPU_PLUGIN=copy)
            done, answers = run_json(["info"], plugin=False, env=env)
            self.assertEqual(done.returncode, EXIT_OK, done.stderr)
            self.assertEqual(answers[0]["plugin"], copy)
            # --plugin comes first.
            _, answers = run_json(["info"], env=env)
            self.assertEqual(answers[0]["plugin"], ARGS.plugin)
            missing = os.path.join(scratch, "missing.so")
            done = run(["info"], plugin=False, env=dict(os.environ, QVCPU_PLUGIN=missing))
            self.assertEqual(done.returncode, EXIT_USAGE)
            self.assertIn(missing, done.stderr)

    def test_radix_help_gives_the_bases_taken(self):
        text = run(["radix", "--help"], plugin=False).stdout
        self.assertIn("2 to 36", text)
        self.assertIn("8: 17 is 15", text)
        for radix, number, value in (("2", "101", 5), ("8", "17", 15), ("36", "101", 1297)):
            _, answers = run_json(["radix", "--radix", radix, number])
            self.assertEqual(answers[0]["value"], value, radix)

    def test_help_command(self):
        self.assertEqual(run(["help"]).stdout, run(["--help"]).stdout)
        for command in self.COMMANDS:
            with self.subTest(command=command):
                done = run(["help", command])
                self.assertEqual(done.returncode, EXIT_OK)
                self.assertEqual(done.stdout, run([command, "--help"]).stdout)

    def test_plain_language_help_names_the_operation_second(self):
        text = run(["--help"], plugin=False).stdout
        self.assertIn("a designation to a record (DeviceConvert kind 0", text)
        self.assertIn("a record back to designation text (DeviceConvert kind 3)", text)
        self.assertIn("number text to a value (RadixConvert)", text)

    def test_table_help_documents_the_entry_layout_and_sample(self):
        text = run(["table", "--help"], plugin=False).stdout
        for words in ("u32            N", "L, the entry's length", "the device code",
                      "sample-device-check-table.tbl", "The kinds hvp and h (--kind) keep",
                      "the kind hvq also 0x340D"):
            self.assertIn(words, text)

    def test_sample_table_keeps_what_the_help_says(self):
        if not ARGS.source_dir:
            self.skipTest("needs --source-dir")
        sample = os.path.join(ARGS.source_dir, "tools", "qvcpu", "sample-device-check-table.tbl")
        done, answers = run_json(["table", sample])
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual([e["device_code"] for e in answers[0]["entries"]],
                         [0x3300, 0x5A01, 0x0307, 0x3900])
        self.assertEqual([e["device_code"] for e in answers[0]["dropped"]], [0x3404])

    def test_man_page(self):
        if not ARGS.man_page:
            self.skipTest("needs --man-page")
        done = subprocess.run(["man", "-l", ARGS.man_page], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING=""),
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        page = re.sub(r".\x08", "", done.stdout)
        self.assertIn("qvcpu", page.splitlines()[0].lower())
        help_text = run(["--help-all"], plugin=False).stdout
        options = set(re.findall(r"(--[a-z][a-z-]+)", help_text))
        self.assertGreater(len(options), 15)
        for word in sorted(options) + self.COMMANDS + REASONS:
            self.assertIn(word, page)
        for words in ("JSON keys", "u32", "every request succeeded", "qvcpu convert D100 K4M0"):
            self.assertIn(words, page)
        # Sections of their own, and the variables and search order in them.
        headings = [line for line in page.splitlines() if re.match(r"^[A-Z][A-Z ]+$", line)]
        for heading in ("EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"):
            self.assertIn(heading, headings)
        environment = page.split("\nENVIRONMENT\n", 1)[1].split("\nFILES\n", 1)[0]
        self.assertIn("QVCPU_PLUGIN", environment)
        self.assertIn("QVCPU_REGISTRY", environment)
        self.assertIn("/etc/qvcpu/registry.reg", page.split("\nFILES\n", 1)[1])
        self.assertNotIn("Excludes", page)

    def test_man_page_holds_every_commands_own_help(self):
        """Each command's long help (after its options) is in --help-all and the man page."""
        if not ARGS.man_page:
            self.skipTest("needs --man-page")
        done = subprocess.run(["man", "-l", ARGS.man_page], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING=""),
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        page = re.sub(r"\u2010\n\s*", "", re.sub(r".\x08", "", done.stdout))

        def words(text):  # as the page shows them: no "$ " marks, blanks run together
            return " ".join(re.sub(r"^\s*\$ ", "", text, flags=re.M).split())

        page, help_all = words(page), words(run(["--help-all"], plugin=False).stdout)
        for command in self.COMMANDS:
            with self.subTest(command=command):
                own = run(["help", command], plugin=False).stdout
                # The long help is what follows the last option, after a blank line.
                long_help = own.split("\nOptions:\n", 1)[1].split("\n\n", 1)[1:]
                self.assertTrue(long_help and long_help[0].strip(), own)
                for paragraph in long_help[0].strip().split("\n\n"):
                    self.assertIn(words(paragraph), help_all)
                    self.assertIn(words(paragraph), page)

    def test_bash_completion(self):
        if not ARGS.completion:
            self.skipTest("needs --completion")
        done = subprocess.run(["bash", "-c", 'source "$0" && complete -p qvcpu',
                               ARGS.completion], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("-F _qvcpu qvcpu", done.stdout)

        def complete(*words):
            script = ('source "$0"; COMP_WORDS=(qvcpu "$@"); COMP_CWORD=$#; _qvcpu; '
                      'printf "%s\\n" "${COMPREPLY[@]}"')
            result = subprocess.run(["bash", "-c", script, ARGS.completion, *words],
                                    capture_output=True, text=True, timeout=60)
            return result.stdout.split()

        self.assertEqual(complete("con"), ["convert"])
        self.assertEqual(complete("--kind", "hv"), ["hvp", "hvq"])
        self.assertIn("--detail", complete("--json", "convert", "--d"))
        # The global options work after the subcommand, so they are offered there too.
        self.assertEqual(complete("convert", "--js"), ["--json"])
        self.assertEqual(complete("table", "--su"), ["--summary"])
        self.assertEqual(complete("help", "--js"), [])
        self.assertEqual(complete("help", "si"), ["size-check"])
        # Every command and option of the help is offered somewhere.
        with open(ARGS.completion) as script:
            text = script.read()
        help_text = run(["--help-all"], plugin=False).stdout
        for word in set(re.findall(r"(--[a-z][a-z-]+)", help_text)) | set(self.COMMANDS):
            self.assertIn(word, text)



# A tag export as a spreadsheet saves it (tests/python reads the same file): a byte order
# mark, CRLF line ends, a header, quoted fields holding the delimiter, a quote and a line
# break, a blank line, a record without the column and one whose field is empty.
TAG_EXPORT = pathlib.Path(__file__).with_name("tag-export.csv").read_bytes()


class CsvTest(ToolCase):
    def export(self, data=TAG_EXPORT, name="tags.csv"):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        path = os.path.join(directory, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_convert_answers_every_record_with_its_line(self):
        done, answers = run_json(["convert", "--column", "Tag", self.export()])
        self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
        self.assertEqual([(a["line"], a["input"], a["ok"]) for a in answers], [
            (2, "D100", True), (3, "X1F", False), (4, "M16", True), (6, "U3E0\\G10", True),
            (8, "Q5", False), (9, "", False), (11, "D101", True)])
        self.assertAnswer(answers[0], {"device_number": 100, "record": "20006400000000000000"})
        self.assertIsNone(answers[5]["result"])  # never asked of the plug-in
        self.assertAnswer(answers[5], {"reason": "column",
                                       "error": "the record has 1 field, and the column is "
                                                "field 2"})
        # The same list by number, from standard input, in text.
        shown = run(["convert", "--column", "2", "-"],
                    stdin=TAG_EXPORT.decode("utf-8")).stdout.splitlines()
        self.assertEqual([line.split()[:3] for line in shown][:3],
                         [["line", "2:", "D100"], ["line", "3:", "X1F"], ["line", "4:", "M16"]])

    def test_every_list_command_reads_an_export(self):
        tags = self.export(b"Tag;Record\nD100;20006400000000000000\nM16;01001000000000000000\n")
        rows = [
            (["check", "--column", "Tag"], "name", ["D", "M"]),
            (["format", "--column", "Record"], "text", ["D100", "M16"]),
            (["convert", "--column", "1", "--delimiter", ";"], "device_number", [100, 16]),
        ]
        for args, key, values in rows:
            with self.subTest(args=args):
                done, answers = run_json(args + [tags])
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                self.assertEqual([(a["line"], a[key]) for a in answers],
                                 list(zip([2, 3], values)))
        done, blocks = run_json(["plan", "--column", "Tag", tags])
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual([block["lines"] for block in blocks], [[2], [3]])

    def test_delimiters_and_an_export_without_a_header(self):
        rows = [
            (b"Tag\tComment\nD100\tspeed\n", ["--column", "Tag"], [(2, "D100")]),
            (b"Comment;Tag\n\"a;b\";D100\n", ["--column", "Tag"], [(2, "D100")]),
            (b"D100,speed\nM16,run\n", ["--column", "1", "--no-header"],
             [(1, "D100"), (2, "M16")]),
            (b"Tag|x\nD100,speed\n", ["--column", "1", "--delimiter", ","], [(2, "D100")]),
            (b"a,b\n\"D100\"\t\"x,y\"\n", ["--column", "1", "--delimiter", "tab"],
             [(2, "D100")]),
        ]
        for data, args, expected in rows:
            with self.subTest(data=data):
                done, answers = run_json(["convert"] + args + [self.export(data)])
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                self.assertEqual([(a["line"], a["input"]) for a in answers], expected)

    def test_a_list_that_looks_like_an_export_says_how_to_read_it(self):
        done, answers = run_json(["convert"], stdin=TAG_EXPORT.decode("utf-8"))
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertEqual(answers[0]["hint"],
                         "the list looks like a tag export (CSV) with the columns Name, Tag, "
                         "Comment: read the designations' column with --column NAME or "
                         "--column NUMBER (from 1)")
        self.assertNotIn("tag export", answers[1]["hint"])  # the first refusal's only
        # A lead number before a TAB is no header.
        done, answers = run_json(["convert"], stdin="5\tD100\n")
        self.assertNotIn("tag export", answers[0]["hint"])

    def test_a_record_left_open_is_refused_at_its_first_line(self):
        done, answers = run_json(["convert", "--column", "Tag"],
                                 stdin='Tag,Comment\nD1,"open\nD2,x\n')
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertEqual([(a["line"], a["input"]) for a in answers], [(2, "")])
        self.assertEqual(answers[0]["error"], "the quoted field opened in this record is not "
                                              "closed by the end of the list")

    def test_usage_errors(self):
        tags = self.export()
        rows = [
            (["--column", "Nope", tags],
             "--column Nope: the header (line 1) has no such column; its columns are Name, "
             "Tag, Comment"),
            (["--column", "4", tags], "--column 4: the header (line 1) has 3 columns: "),
            (["--column", "0", tags], "--column 0: columns are numbered from 1"),
            (["--column", "Tag", "--no-header", tags],
             "--column Tag: without a header line a column is chosen by its number"),
            (["--column", "Tag", "--delimiter", "|", tags],
             "--delimiter |: a delimiter is , ; or tab"),
            (["--delimiter", ",", "D100"], "--delimiter reads a tag export, which needs "
                                           "--column NAME or --column NUMBER"),
            (["--column", "Tag", tags, tags], "--column reads one tag export: give one file"),
            (["--column", "Tag", tags + ".missing"], "tag export " + tags + ".missing: "),
        ]
        for args, words in rows:
            with self.subTest(args=args):
                done = run(["convert"] + args)
                self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                self.assertIn("qvcpu: " + words, done.stderr)
                self.assertEqual(done.stdout, "")


class PlanTest(ToolCase):
    """qvcpu plan: the blocks, warnings and refusals in text, JSON and SVG."""

    LIST = "D100\nD131\nD115\nK4M0\nM5\nM16\nd100\nQ5\nX3000\nU3E0\\G10\nU3E1\\G10\n\nK8M100\n"

    @staticmethod
    def text_plan(stdout):
        """Blocks as (start, range, points, unit, lines), then the other lines as they are."""
        blocks, rest = [], []
        for line in stdout.splitlines():
            match = re.match(r"^(\S+)\s+(\S+)\s+(\d+) (bits?|words?)\s+lines? ([\d,]+)$", line)
            if match:
                blocks.append(match.group(1, 2, 3, 4, 5))
            else:
                rest.append(line)
        return blocks, rest

    def test_text(self):
        rows = [
            ([], self.LIST,
             [("D100", "D100-D131", "32", "words", "1,2,3,7"),
              ("M0", "M0-M16", "17", "bits", "4,5,6"),
              ("M100", "M100-M131", "32", "bits", "13"),
              ("U3E0\\G10", "U3E0\\G10", "1", "word", "10"),
              ("U3E1\\G10", "U3E1\\G10", "1", "word", "11")],
             ["warning: line 5: M5 overlaps K4M0 on line 4",
              "warning: line 7: d100 duplicates line 1"], ["Q5", "X3000"],
             "plan: 12 lines, 10 accepted in 5 blocks, 2 refused, 2 warnings, "
             "1 blank or comment line skipped"),
            (["--bits-as-words"], "M5\nM16\nX1F\n",
             [("M0", "M0-M31", "2", "words", "1,2"),
              ("X10", "X10-X1F", "1", "word", "3")], [], [],
             "plan: 3 lines, 3 accepted in 2 blocks, 0 refused, 0 warnings"),
            (["--max-points", "8", "--max-gap", "0"], "K8M0\nM31\nM33\n",
             [("M0", "M0-M31", "32", "bits", "1,2"),
              ("M33", "M33", "1", "bit", "3")],
             ["warning: line 2: M31 overlaps K8M0 on line 1",
              "warning: block 1: M0 spans 32 points, more than --max-points 8: its tags share "
              "points (lines 1,2)"], [],
             "plan: 3 lines, 3 accepted in 2 blocks, 0 refused, 2 warnings"),
            # One of each: the singular forms.
            ([], "D5\nd5\n", [("D5", "D5", "1", "word", "1,2")],
             ["warning: line 2: d5 duplicates line 1"], [],
             "plan: 2 lines, 2 accepted in 1 block, 0 refused, 1 warning"),
            ([], "D5\n", [("D5", "D5", "1", "word", "1")], [], [],
             "plan: 1 line, 1 accepted in 1 block, 0 refused, 0 warnings"),
        ]
        for options, stdin, blocks, warnings, refused, summary in rows:
            with self.subTest(options=options, stdin=stdin):
                done = run(["plan", *options], stdin=stdin)
                self.assertEqual(done.returncode, EXIT_FAILED if refused else EXIT_OK,
                                 done.stderr)
                got_blocks, rest = self.text_plan(done.stdout)
                self.assertEqual(got_blocks, blocks)
                self.assertEqual(rest[:len(warnings)], warnings)
                # The refusals are convert --detail's own answers to those lines, converted
                # with no count check as the plan converts them.
                detail = run(["convert", "--detail", "--count", "-1"],
                             stdin=stdin).stdout.splitlines()
                expected = [line for line in detail
                            if any(f": {text} " in line for text in refused)]
                self.assertEqual(rest[len(warnings):], expected)
                self.assertEqual(done.stderr.splitlines()[-1], summary)

    def test_json(self):
        done, objects = run_json(["plan", "--max-points", "16"], stdin=self.LIST)
        self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
        blocks = [o for o in objects if "block" in o and "warning" not in o]
        warnings = [o for o in objects if "warning" in o]
        refused = [o for o in objects if "input" in o]
        self.assertEqual(len(objects), len(blocks) + len(warnings) + len(refused))
        rows = [
            {"block": 1, "start": "D100", "device_code": 0x20, "extension_code": 0,
             "extension_number": 0, "unit": "word", "bit_device": False, "first": 100,
             "points": 16, "lines": [1, 3, 7]},
            {"block": 2, "start": "D131", "first": 131, "points": 1, "lines": [2]},
            # M16 touches the run of K4M0 and M5 but shares no point: the bound parts them.
            {"block": 3, "start": "M0", "device_code": 0x01, "unit": "bit", "bit_device": True,
             "first": 0, "points": 16, "lines": [4, 5]},
            {"block": 4, "start": "M16", "first": 16, "points": 1, "lines": [6]},
            {"block": 5, "start": "M100", "first": 100, "points": 32, "lines": [13]},
            {"block": 6, "start": "U3E0\\G10", "device_code": 0x23, "extension_code": 0xD0,
             "extension_number": 0x3E0, "first": 10, "points": 1, "lines": [10]},
            {"block": 7, "start": "U3E1\\G10", "extension_number": 0x3E1, "lines": [11]},
        ]
        self.assertEqual(len(blocks), len(rows))
        for block, row in zip(blocks, rows):
            self.assertAnswer(block, row)
        self.assertEqual(warnings, [
            {"warning": "overlap", "line": 5, "other_line": 4},
            {"warning": "duplicate", "line": 7, "other_line": 1},
            {"warning": "too_long", "line": 13, "block": 5, "points": 32}])
        _, detail = run_json(["convert", "--detail"], stdin=self.LIST)
        self.assertEqual(refused, [a for a in detail if not a["ok"]])
        self.assertEqual([a["line"] for a in refused], [8, 9])

    def test_the_list_is_read_as_convert_reads_it(self):
        done, objects = run_json(["--comments", "//", "plan"],
                                 stdin="\ufeffD100\r\n// D102\n\n  \nD101\r\n")
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual([(o["start"], o["lines"]) for o in objects], [("D100", [1, 5])])
        self.assertIn("3 blank or comment lines skipped", done.stderr)
        # A list file is read as standard input is; a file that is no list is a usage error.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tags.txt")
            with open(path, "w", encoding="utf-8") as tags:
                tags.write("D5\nM0\n\nD6\n")
            done, objects = run_json(["plan", path])
            self.assertEqual([(o["start"], o["lines"]) for o in objects],
                             [("D5", [1, 4]), ("M0", [2])])
            for missing, why in ((os.path.join(folder, "none.txt"), "No such file"),
                                 (folder, "a directory")):
                done = run(["plan", missing])
                self.assertEqual(done.returncode, EXIT_USAGE, done.stdout)
                self.assertIn("tag list " + missing + ": " + why, done.stderr)
        # The reader's own refusals and the plug-in's come in line order.
        done, objects = run_json(["plan"], stdin="Q1\n" + "D" * (1 << 20 | 5) + "\nQ2\nD5\n")
        self.assertEqual([(o["line"], o["reason"]) for o in objects if "input" in o],
                         [(1, "unknown_device"), (2, "too_long"), (3, "unknown_device")])
        # --summary counts the lines as convert's does.
        done = run(["--summary", "plan"], stdin="D1\nQ5\n\nD2\n")
        self.assertEqual(parse_summary(done.stderr), {"total": 3, "ok": 2, "failed": 1,
                                                      "unknown_device": 1, "skipped": 1})

    def svg(self, options, stdin):
        import xml.etree.ElementTree as ElementTree
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "plän.svg")  # a name beyond ASCII
            done, objects = run_json(["plan", "--svg", path, *options], stdin=stdin)
            self.assertIn(done.returncode, (EXIT_OK, EXIT_FAILED), done.stderr)
            with open(path, encoding="utf-8") as picture:
                text = picture.read()
        root = ElementTree.fromstring(text)  # well-formed, or this raises
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        for outside in ("<script", "href", "@import", "url(", "@font-face"):
            self.assertNotIn(outside, text)
        return root, objects

    def test_svg(self):
        ns = "{http://www.w3.org/2000/svg}"
        rows = [([], self.LIST, 4), (["--bits-as-words"], self.LIST, 4),
                (["--max-points", "1"], "D0\nD1\nD2\n", 1)]
        for options, stdin, devices in rows:
            with self.subTest(options=options):
                root, objects = self.svg(options, stdin)
                blocks = [o for o in objects if "block" in o and "warning" not in o]
                refused = [o for o in objects if "input" in o]
                marks = lambda kind: [e for e in root.iter() if e.get("class") == kind]
                self.assertEqual(len(marks("block")), len(blocks))
                self.assertEqual(len(marks("tag")), sum(len(b["lines"]) for b in blocks))
                self.assertEqual(len(marks("device")), devices)
                titles = [bar.find(ns + "title").text.split(":")[0] for bar in marks("block")]
                self.assertEqual(titles, [b["start"] for b in blocks])
                legend = "".join(e.text or "" for e in marks("refused"))
                self.assertIn(f"{len(refused)} line", legend)

    def test_svg_of_a_realistic_list(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        sys.dont_write_bytecode = True
        import make_device_list
        lines, _ = make_device_list.make()
        root, objects = self.svg(["--comments", "//"], "".join(l + "\n" for l in lines))
        blocks = [o for o in objects if "block" in o and "warning" not in o]
        self.assertGreater(len(blocks), 10)
        self.assertEqual(len([e for e in root.iter() if e.get("class") == "block"]),
                         len(blocks))
        # Every block keeps a label of its own in sight: within the plot, and not over
        # another label of its lane.
        ns = "{http://www.w3.org/2000/svg}"
        labels = [(float(e.get("y")), float(e.get("x")), e.text) for e in root.iter(ns + "text")
                  if e.get("class") == "block-label"]
        self.assertEqual(len(labels), len(blocks))
        lanes = {}
        for y, x, text in labels:
            lanes.setdefault(y, []).append((x, x + 6 * len(text)))
        for spans in lanes.values():
            for (_, end), (start, _) in zip(spans, spans[1:]):
                self.assertLessEqual(end, start)
        bars = [e for e in root.iter(ns + "rect") if e.get("class") == "block"]
        self.assertTrue(all(150 <= float(b.get("x")) and
                            float(b.get("x")) + float(b.get("width")) <= 985 for b in bars))

    def test_help_and_man_page_name_every_key(self):
        _, objects = run_json(["plan", "--max-points", "1"], stdin="K4M0\nM5\nm5\nQ5\n")
        keys = {key for o in objects if "input" not in o for key in o}
        keys |= {o["warning"] for o in objects if "warning" in o}
        self.assertTrue({"block", "too_long", "overlap", "duplicate"} <= keys, keys)
        texts = {"help plan": run(["help", "plan"]).stdout,
                 "--help-all": run(["--help-all"], plugin=False).stdout}
        if ARGS.man_page:
            done = subprocess.run(["man", "-l", ARGS.man_page], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="200"), timeout=60)
            texts["man page"] = re.sub(r".\x08", "", done.stdout).replace("\u2010\n", "")
        for where, text in texts.items():
            for key in sorted(keys):
                with self.subTest(where=where, key=key):
                    self.assertIn(key, text)

    def test_option_values_are_refused_in_words(self):
        # (arguments, the first line of standard error); each ends the run with status 2
        # before anything is read or written.
        rows = [
            (["plan", "--max-points", "0"], "--max-points must be at least 1"),
            (["plan", "--max-points", "18446744073709551616"],
             "--max-points must be at most 18446744073709551615"),
            (["plan", "--max-points", "1" + "0" * 40],
             "--max-points must be at most 18446744073709551615"),
            (["plan", "--max-points", "-3"], "--max-points must be at least 1"),
            (["plan", "--max-gap", "-1"], "--max-gap must be at least 0"),
            (["plan", "--max-gap", "0x10"], "--max-gap must be a whole number, not 0x10"),
            (["plan", "--max-gap", "1.5"], "--max-gap must be a whole number, not 1.5"),
            (["convert", "--count", "x", "D1"], "--count must be a whole number, not x"),
            (["convert", "--count", "2147483648", "D1"], "--count must be at most 2147483647"),
            (["check", "--count", "-2147483649", "D1"], "--count must be at least -2147483648"),
            (["radix", "--radix", "99999999999", "1"], "--radix must be at most 2147483647"),
            (["--kind", "h", "plan"],
             "qvcpu: plan converts through --kind hvp or hvq; the h kind converts nothing"),
            (["plan", "tags-one.txt", "tags-two.txt"],
             "qvcpu: unexpected argument tags-two.txt"),
        ]
        for args, first_line in rows:
            with self.subTest(args=args):
                done = run(args, stdin="D1\n")
                self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                self.assertEqual(done.stderr.splitlines()[0], first_line)
                self.assertEqual(done.stdout, "")
        # The largest value is a value like any other.
        done = run(["plan", "--max-points", "18446744073709551615", "--max-gap", "0"],
                   stdin="D1\nD9\n")
        self.assertEqual((done.returncode, done.stdout),
                         (EXIT_OK, "D1  D1  1 word  line 1\nD9  D9  1 word  line 2\n"))

    def test_the_picture_replaces_its_file_only_when_the_run_ends_well(self):
        with tempfile.TemporaryDirectory() as folder:
            list_path = os.path.join(folder, "tags.txt")
            old = os.path.join(folder, "old.svg")

            def reset():
                with open(list_path, "w", encoding="utf-8") as tags:
                    tags.write("D5\nD6\n")
                with open(old, "w", encoding="utf-8") as picture:
                    picture.write("the old picture")

            missing = os.path.join(folder, "none.txt")
            # (arguments, standard input's file or None, exit status, standard error's
            # first line): a failed run leaves both files as they were.
            rows = [
                (["--svg", list_path, list_path], None, EXIT_USAGE,
                 f"qvcpu: --svg {list_path}: the file that is read as the input; write to "
                 "another file"),
                (["--svg", list_path], list_path, EXIT_USAGE,
                 f"qvcpu: --svg {list_path}: the file that is read as the input; write to "
                 "another file"),
                (["--svg", list_path, "-"], list_path, EXIT_USAGE,
                 f"qvcpu: --svg {list_path}: the file that is read as the input; write to "
                 "another file"),
                (["--svg", old, missing], None, EXIT_USAGE,
                 f"qvcpu: tag list {missing}: No such file or directory"),
                (["--svg", old, folder], None, EXIT_USAGE,
                 f"qvcpu: tag list {folder}: a directory, not a list"),
                (["--svg", os.path.join(folder, "no", "plan.svg"), list_path], None, EXIT_USAGE,
                 f"qvcpu: --svg {os.path.join(folder, 'no', 'plan.svg')}: No such file or "
                 "directory"),
            ]
            for args, stdin_path, status, first_line in rows:
                with self.subTest(args=args, stdin=stdin_path):
                    reset()
                    if stdin_path:
                        with open(stdin_path, "rb") as stdin:
                            done = subprocess.run(
                                tool_command() + ["--plugin", ARGS.plugin, "plan", *args],
                                stdin=stdin, capture_output=True, text=True, timeout=60)
                    else:
                        done = run(["plan", *args])
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertEqual(done.stderr.splitlines()[0], first_line)
                    self.assertEqual(done.stdout, "")
                    with open(list_path, encoding="utf-8") as tags:
                        self.assertEqual(tags.read(), "D5\nD6\n")
                    with open(old, encoding="utf-8") as picture:
                        self.assertEqual(picture.read(), "the old picture")
                    self.assertEqual(sorted(os.listdir(folder)), ["old.svg", "tags.txt"])
            # A run that ends well puts the picture in place, and nothing else beside it.
            reset()
            done = run(["plan", "--svg", old, list_path])
            self.assertEqual(done.returncode, EXIT_OK, done.stderr)
            with open(old, encoding="utf-8") as picture:
                self.assertTrue(picture.read().startswith("<?xml"))
            self.assertEqual(sorted(os.listdir(folder)), ["old.svg", "tags.txt"])
            if windows():
                return
            # A link is followed: the file it names is replaced and the link stays. What is
            # no file (/dev/null) is written as it stands.
            reset()
            link = os.path.join(folder, "link.svg")
            os.symlink(old, link)
            for target in (link, os.devnull):
                done = run(["plan", "--svg", target, list_path])
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
            self.assertTrue(os.path.islink(link))
            with open(old, encoding="utf-8") as picture:
                self.assertTrue(picture.read().startswith("<?xml"))
            self.assertEqual(sorted(os.listdir(folder)), ["link.svg", "old.svg", "tags.txt"])
            done = run(["plan", "--svg", folder, list_path])
            self.assertEqual((done.returncode, done.stderr.splitlines()[0]),
                             (EXIT_USAGE, f"qvcpu: --svg {folder}: Is a directory"))

    def test_the_last_points_of_a_device_are_planned(self):
        # (list, the blocks in text form): no count check refuses a tag at the end of its
        # device, and a Kn that runs past the end is planned as it is written.
        rows = [
            ("D116479.F\n", ["D116479  D116479  1 word  line 1"]),
            ("M131071\n", ["M131071  M131071  1 bit  line 1"]),
            ("X2FF1\nX2FFF\n", ["X2FF1  X2FF1-X2FFF  15 bits  lines 1,2"]),
            ("B1FFFF\nSM4095\n", ["B1FFFF  B1FFFF  1 bit  line 1",
                                   "SM4095  SM4095  1 bit  line 2"]),
            ("K4X2FFF\n", ["X2FFF  X2FFF-X300E  16 bits  line 1"]),
        ]
        for stdin, blocks in rows:
            with self.subTest(stdin=stdin):
                done = run(["plan"], stdin=stdin)
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                self.assertEqual(done.stdout.splitlines(), blocks)
        # A refusal's hint names only what plan offers: never a count.
        done = run(["plan"], stdin="X3000\nD116480\nQ5\n")
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertNotIn("--count", done.stdout)
        self.assertNotIn("--ex", done.stdout)

    def test_numbers_past_32_bits(self):
        done = run(["plan"], stdin="K8#SFFFFFFF8\n#S100000000\n")
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "S#0FFFFFFF8  S#0FFFFFFF8-S#100000017  32 bits  lines 1,2",
            "warning: line 2: #S100000000 overlaps K8#SFFFFFFF8 on line 1"])
        done, objects = run_json(["plan"], stdin="K8#SFFFFFFF8\n")
        self.assertEqual(objects, [{
            "block": 1, "start": "S#0FFFFFFF8", "device_code": 0x81, "extension_code": 0,
            "extension_number": 0, "unit": "bit", "bit_device": True, "first": 0xFFFFFFF8,
            "points": 32, "lines": [1]}])

    def test_every_line_that_converts_is_in_a_block(self):
        # Random lists over every built-in device, its last points among them, with and
        # without modifiers: a line that convert --ex or convert --detail --count 0 takes
        # is in a block, and the plan's hints name only its own options.
        import random
        _, devices = run_json(["devices"])
        rng = random.Random(7)
        lines = []
        for device in devices:
            if device["mnemonic"] == "U":
                continue
            name, radix, last = device["mnemonic"], device["radix"], device["max"]
            if device["table"] == "module_device":
                name = f"U{rng.choice(['3E0', '3E3', '0', 'FF'])}\\{name}"
            number = lambda n: f"{n:X}" if radix == 16 else str(n)
            picks = [last, last - 1, last - 15, 0, rng.randrange(last + 1), last + 1]
            for n in picks:
                lines.append(name + number(n))
                if "bit_of_word" in device["modifiers"]:
                    lines.append(f"{name}{number(n)}.{rng.randrange(16):X}")
                if "digit_designation" in device["modifiers"]:
                    lines.append(f"K{rng.randrange(1, 9)}{name}{number(n)}")
        rng.shuffle(lines)
        stdin = "".join(line + "\n" for line in lines)
        accepted = set()
        for form in (["--ex"], ["--detail", "--count", "0"]):
            _, answers = run_json(["convert", *form], stdin=stdin)
            accepted |= {a["line"] for a in answers if a["ok"]}
        done, objects = run_json(["plan"], stdin=stdin)
        planned = {line for o in objects if "block" in o and "warning" not in o
                   for line in o["lines"]}
        self.assertGreater(len(accepted), len(lines) // 2)
        self.assertEqual(accepted - planned, set())
        # The options plan and the tool take, from their help's option lines alone.
        options = {word for text in (run(["help", "plan"]).stdout,
                                     run(["--help"], plugin=False).stdout)
                   for line in text.splitlines() if re.match(r"^  (-h,)?--", line)
                   for word in re.findall(r"--[a-z-]+", line.split("  ")[1])}
        self.assertIn("--max-gap", options)
        self.assertNotIn("--count", options)
        for o in objects:
            if "input" in o:
                self.assertLessEqual(set(re.findall(r"--[a-z-]+", o.get("hint", ""))), options, o)

    def test_the_picture_names_devices_and_points_in_their_radix(self):
        ns = "{http://www.w3.org/2000/svg}"
        stdin = "D100\nD101\nD110\nD131\nK4M0\nM5\nM16\nX1A\nX1B\nQ5\nd100\nU3E0\\G10\n"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "plan.svg")
            done = run(["plan", "--svg", path], stdin=stdin)
            self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
            import xml.etree.ElementTree as ElementTree
            root = ElementTree.parse(path).getroot()
            rsvg = shutil.which("rsvg-convert")
            if rsvg:
                png = os.path.join(folder, "plan.png")
                subprocess.run([rsvg, "-o", png, path], check=True, timeout=60)
                with open(png, "rb") as picture:
                    head = picture.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]),
                                 (int(float(root.get("width"))), int(float(root.get("height")))))
        texts = lambda kind: [e.text for e in root.iter(ns + "text") if e.get("class") == kind]
        self.assertEqual(texts("device-label"), ["D", "M", "X", "U3E0\\G"])
        self.assertEqual(texts("block-label"), ["100-110", "131", "0-16", "1A-1B", "10"])
        self.assertEqual(texts("block-points"), ["11 words", "1", "17 bits", "2", "1"])
        # Each line's axis from its first number to its last, in the device's radix.
        self.assertEqual(texts("axis-label"), ["100", "131", "0", "16", "1A", "1B", "10"])
        # One scale for every bar: widths are in proportion to the points, a block of one
        # point among them; the gap from D110 to D131 is cut to a mark.
        widths = [float(e.get("width")) for e in root.iter(ns + "rect")
                  if e.get("class") == "block"]
        self.assertAlmostEqual(widths[0] / widths[1], 11, delta=0.2)
        self.assertAlmostEqual(widths[2] / widths[3], 17 / 2, delta=0.2)
        self.assertGreaterEqual(min(widths), 2)
        self.assertEqual(len(texts("gap")), 1)


class ExitStatusTest(ToolCase):
    def test_all_ok_some_failed(self):
        self.assertEqual(run(["convert", "D1", "M16"]).returncode, EXIT_OK)
        self.assertEqual(run(["convert", "D1", "Q1"]).returncode, EXIT_FAILED)

    def test_usage_errors(self):
        cases = [["bogus"], ["convert", "--bogus", "D1"], ["--kind", "hvx", "convert", "D1"],
                 ["--cpu-type", "0x1G", "convert", "D1"],
                 ["--cpu-type", "0x100000000", "convert", "D1"],
                 ["--registry", "/nonexistent/registry.reg", "convert", "D1"],
                 ["--device-table", "/nonexistent/table", "convert", "D1"], ["table"]]
        for args in cases:
            with self.subTest(args=args):
                done = run(args)
                self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertNotEqual(done.stderr, "")

    def test_missing_plug_in_names_the_path_and_why(self):
        done = run(["--plugin", "/nonexistent/libQVCPU_MOTION_HVP.so", "convert", "D1"],
                   plugin=False)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn("/nonexistent/libQVCPU_MOTION_HVP.so", done.stderr)
        self.assertIn("LoadLibraryW error 126" if windows() else "No such file", done.stderr)

    @linux_only("the Windows loader checks a DLL's sections itself")
    def test_truncated_plug_in_is_refused_before_it_is_loaded(self):
        # A copy cut short keeps its headers; mapping it would fault the tool.
        with open(os.path.realpath(ARGS.plugin), "rb") as plugin:
            data = plugin.read()
        # The end of the last loaded segment in a 64-bit little-endian ELF file: a cut one
        # byte short of it is the smallest harm the check must see.
        phoff, = struct.unpack_from("<Q", data, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
        loaded_end = 0
        for i in range(phnum):
            entry = phoff + i * phentsize
            kind, = struct.unpack_from("<I", data, entry)
            offset, = struct.unpack_from("<Q", data, entry + 0x08)
            filesz, = struct.unpack_from("<Q", data, entry + 0x20)
            if kind == 1:  # PT_LOAD
                loaded_end = max(loaded_end, offset + filesz)
        with tempfile.TemporaryDirectory() as directory:
            for size in (20 * 1024, loaded_end - 1):
                with self.subTest(size=size):
                    path = os.path.join(directory, f"cut-{size}.so")
                    with open(path, "wb") as cut:
                        cut.write(data[:size])
                    done = run(["--plugin", path, "convert", "D1"], plugin=False)
                    self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                    self.assertIn(path, done.stderr)
                    self.assertIn("not a complete module file", done.stderr)
                    self.assertEqual(done.stdout, "")

    def test_library_without_the_exports_is_refused(self):
        # Any shared library of the system lacks the 23 exports.
        library = "kernel32.dll" if windows() else "libm.so.6"
        done = run(["--plugin", library, "convert", "D1"], plugin=False)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn("CommunicationCPUH", done.stderr)
        self.assertIn(library, done.stderr)

    def test_default_plug_in_is_found_without_plugin_option(self):
        done, answers = run_json(["info"], plugin=False)
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual(os.path.realpath(answers[0]["plugin"]), os.path.realpath(ARGS.plugin))


class TableTest(ToolCase):
    def write(self, directory, data):
        path = os.path.join(directory, "devices.tbl")
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_kept_entries_in_table_order(self):
        entries = [(0x3404, [1, 2]), (0x5A01, [0xABCD]), (0x0307, []), (0x1234, [9, 9, 9]),
                   (0x3300, [7, 8])]
        kept = [entries[1], entries[2], entries[4]]
        with tempfile.TemporaryDirectory() as scratch:
            path = self.write(scratch, device_check_table(entries))
            for kind in ["hvp", "h"]:
                with self.subTest(kind=kind):
                    done, answers = run_json(["--kind", kind, "table", path])
                    self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                    answer = answers[0]
                    self.assertEqual(answer["input"], path)
                    self.assertEqual(
                        [(e["device_code"], e["body"]) for e in answer["entries"]],
                        [(code, body) for code, body in kept])
                    self.assertEqual(answer["table_size"],
                                     sum(2 * (3 + len(body)) for _, body in kept) + 4)

    def test_empty_table_holds_only_the_terminator(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = self.write(scratch, device_check_table([]))
            _, answers = run_json(["table", path])
            self.assertAnswer(answers[0], {"ok": True, "table_size": 4, "entries": []})

    def test_global_options_make_the_table_before_the_first_request(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = self.write(scratch, device_check_table([(0x3300, [1]), (0x3404, [2])]))
            _, answers = run_json(["info"])
            self.assertEqual(answers[0]["table_size"], 232)  # no table made yet
            _, answers = run_json(["--device-table", path, "info"])
            self.assertEqual(answers[0]["table_size"], 2 * 4 + 4)
            _, answers = run_json(["--cpu-type", "0x1012", "info"])
            self.assertEqual(answers[0]["table_size"], 4)
            done, _ = run_json(["--device-table", path, "--cpu-type", "4114", "convert", "D1"])
            self.assertEqual(done.returncode, EXIT_OK, done.stderr)
            # A CPU type that the built-in library does not serve leaves the object without
            # a library, so the type must have reached DeviceCheckTableMake2.
            done, answers = run_json(["--cpu-type", "0x2011", "convert", "D100"])
            self.assertEqual(done.returncode, EXIT_FAILED)
            self.assertFalse(answers[0]["ok"])

    def test_malformed_tables_are_refused_before_the_plug_in_sees_them(self):
        cases = {
            "short": b"\x01\x00",
            "count past the end": device_check_table([(0x3300, [1])], word_count=9),
            "entry past the count": device_check_table([(0x3300, [1, 2])], word_count=4),
            "entry shorter than its header": struct.pack("<I3H", 3, 2, 0, 0x3300),
        }
        with tempfile.TemporaryDirectory() as scratch:
            for name, data in cases.items():
                with self.subTest(case=name):
                    path = self.write(scratch, data)
                    for args in (["table", path], ["--device-table", path, "nop"]):
                        done = run(args)
                        self.assertEqual(done.returncode, EXIT_USAGE, args)
                        self.assertIn(path, done.stderr)
                        self.assertEqual(done.stdout, "")


class HvqTest(ToolCase):
    """The HVQ kind with the reference module, found through the sample registry.

    On Windows the registry is the system's: the file is imported into Wine's registry for
    the class, and removed after; the cases that name registry files are Linux's."""

    ROOT_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH"

    @classmethod
    def wine_registry(cls, *args):
        subprocess.run(shlex.split(ARGS.emulator) + list(args), capture_output=True,
                       timeout=120)

    @classmethod
    def setUpClass(cls):
        if ARGS.registry and windows():
            cls.wine_registry("reg", "delete", cls.ROOT_KEY, "/f")
            cls.wine_registry("regedit", "/S", ARGS.registry)

    @classmethod
    def tearDownClass(cls):
        if ARGS.registry and windows():
            cls.wine_registry("reg", "delete", cls.ROOT_KEY, "/f")

    def setUp(self):
        if not ARGS.registry:
            self.skipTest("needs --registry")

    def hvq(self, args, env=None, **kwargs):
        registry = [] if windows() else ["--registry", ARGS.registry]
        return run_json(["--kind", "hvq"] + registry + args, env=env, **kwargs)

    def test_a_dropped_lead_number_is_said(self):
        # The plain and detail forms leave a lead number out where the device takes none,
        # and the answer says so; the EX form writes it, and says nothing.
        for flags, hint in ((["convert"], "--ex writes it"), (["convert", "--detail"], ""),
                            (["convert", "--ex"], None)):
            with self.subTest(flags=flags):
                done, answers = self.hvq(flags + ["5\tD100", "D100"])
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                self.assertNotIn("hint", answers[1])
                if hint is None:
                    self.assertNotIn("hint", answers[0])
                    self.assertEqual(answers[0]["extension_number"], 5)
                    continue
                self.assertIn("the record leaves out the lead number 5", answers[0]["hint"])
                self.assertIn(hint, answers[0]["hint"])

    def test_an_explanation_words_its_own_code(self):
        # A size check hands the lead number to the module, which refuses the text: the
        # words are of that refusal, never of the conversion that takes the text.
        _, answers = self.hvq(["size-check", "12\tD100", "E\tER\t\\R10"])
        for answer in answers:
            self.assertEqual(answer["result"], NUMBER_OUT_OF_RANGE)
            self.assertNotEqual(answer["error"], "success")
            self.assertNotIn("block number", answer["error"])
        self.assertEqual(answers[0]["reason"], "lead_number")
        # A text too long for the module's buffer never reaches the module.
        _, answers = self.hvq(["convert", "D" + "1" * 120])
        self.assertEqual((answers[0]["result"], answers[0]["reason"]),
                         (DEVICE_TEXT_REFUSED, "too_long"))

    def test_same_records_as_the_built_in_library(self):
        designations = ["D100", "U3E0\\G10", "M16", "X1F0", "W0A", "SD5", "D116479"]
        for flags in ([], ["--detail"], ["--ex"]):
            with self.subTest(flags=flags):
                _, hvp = run_json(["convert"] + flags + designations)
                done, hvq = self.hvq(["convert"] + flags + designations)
                self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
                self.assertEqual([a["record"] for a in hvq], [a["record"] for a in hvp])
                self.assertEqual([a["size"] for a in hvq], [a["size"] for a in hvp])

    def test_plan_through_the_module(self):
        # The module's records decide the devices: its own J networks are apart by number.
        shared = ["D100", "D101", "M5", "K4M0", "U3E0\\G10", "X1F0"]
        _, hvp = run_json(["plan"], stdin="".join(t + "\n" for t in shared))
        networks = ["J1\\W100", "J1\\W101", "J2\\W100"]
        done, hvq = self.hvq(["plan"], stdin="".join(t + "\n" for t in shared + networks))
        self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
        blocks = [o for o in hvq if "block" in o and "warning" not in o]
        self.assertEqual(blocks[:4], [o for o in hvp if "block" in o and "warning" not in o])
        self.assertEqual([(b["start"], b["points"], b["lines"]) for b in blocks[4:]],
                         [("J1\\W100", 2, [7, 8]), ("J2\\W100", 1, [9])])

    def test_check_names_radix_and_lead_numbers(self):
        rows = [("X10", {"ok": True, "name": "X", "radix": 16, "number": 16, "size": 1}),
                ("J1\\W100", {"ok": True, "name": "J1\\W", "radix": 16, "number": 0x100}),
                ("3\tX10", {"ok": True, "name": "3\tX", "radix": 16}),
                ("U3E0\\G10", {"ok": True, "name": "U3E0\\G", "radix": 10}),
                ("D100", {"ok": True, "name": "", "radix": 10})]
        done, answers = self.hvq(["check"], stdin="".join(text + "\n" for text, _ in rows))
        self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
        for (text, expected), answer in zip(rows, answers):
            with self.subTest(text=text):
                self.assertEqual(answer["input"], text)
                self.assertAnswer(answer, expected)

    def test_lead_number_goes_into_the_ex_record(self):
        _, answers = self.hvq(["convert", "--ex", "5\tD100"])
        self.assertAnswer(answers[0], {"ok": True, "device_code": 0x20, "extension_code": 0xD8,
                                       "extension_number": 5, "device_number": 100})

    def test_no_range_check_selects_kind_10(self):
        # The HVP kind checks ranges in every form; the HVQ kind's kinds 10 and 11 do not.
        _, checked = self.hvq(["convert", "D116480"])
        _, unchecked = self.hvq(["convert", "--no-range-check", "D116480"])
        _, unchecked_detail = self.hvq(["convert", "--detail", "--no-range-check", "D116480"])
        self.assertAnswer(checked[0], {"result": NUMBER_OUT_OF_RANGE})
        self.assertAnswer(unchecked[0], {"ok": True, "device_number": 116480})
        self.assertAnswer(unchecked_detail[0], {"ok": True, "device_number": 116480})

    def test_module_services(self):
        _, answers = self.hvq(["nop"])
        self.assertAnswer(answers[0], {"ok": True, "nop_code": 0x5D410001})
        _, answers = self.hvq(["format", "30D10001000001000000", "22006400000000000000"])
        self.assertEqual([a.get("text") for a in answers], ["J1\\W100", "ZR100"])

    @linux_only("it names registry files")
    def test_info_names_the_module_the_registry_selects(self):
        done, answers = self.hvq(["info"])
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        module = answers[0]["module"]
        self.assertTrue(os.path.isfile(module), module)
        self.assertEqual(os.path.basename(os.path.dirname(module)), "CodeGenerator")
        # The module that converts is the one named: a copy of the registry pointing at a
        # copy of that module is answered with the copy.
        def moved(text, scratch):
            os.makedirs(os.path.join(scratch, "CodeGenerator"))
            shutil.copy(module, os.path.join(scratch, "CodeGenerator"))
            return text.replace(os.path.dirname(os.path.dirname(module)).replace("\\", "\\\\"),
                                scratch.replace("\\", "\\\\"))
        registry = self.broken(moved)
        _, answers = run_json(["--kind", "hvq", "--registry", registry, "info"])
        self.assertEqual(answers[0]["module"],
                         os.path.join(os.path.dirname(registry), "CodeGenerator",
                                      os.path.basename(module)))
        # A registry that names no module for the CPU type: info says why, as the others do.
        registry = self.broken(lambda text, _: text.replace("CodeGeneratorWPK]", "Other]"))
        done = run(["--kind", "hvq", "--registry", registry, "info"])
        self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertIn("has no key", done.stderr)

    @linux_only("it names registry files")
    def test_registry_option_overrides_the_environment(self):
        absent = os.path.join(tempfile.gettempdir(), "absent.reg")
        env = dict(os.environ, QVCPU_REGISTRY=absent)
        done, answers = self.hvq(["convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
        # Without --registry the environment's registry is the one, and it is missing.
        done, answers = run_json(["--kind", "hvq", "convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertEqual(done.stdout, "")
        self.assertIn("QVCPU_REGISTRY=" + absent + ": no such file", done.stderr)
        env["QVCPU_REGISTRY"] = ARGS.registry
        done, _ = run_json(["--kind", "hvq", "convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_OK)

    def test_refusals_come_from_the_code_and_the_re_asked_forms(self):
        rows = [("X1F", "bit_boundary", BOUNDARY_HINT),
                ("D100.F", "needs_detail", DETAIL_HINT),
                ("ER65535\\R0", "block_number", ""),
                ("D116480", "out_of_range", "")]
        _, answers = self.hvq(["convert"] + [text for text, _, _ in rows])
        for (text, reason, hint), answer in zip(rows, answers):
            with self.subTest(text=text):
                self.assertAnswer(answer, {"ok": False, "reason": reason, "hint": hint})
                # The module decides its devices: no ranges from the built-in tables.
                self.assertNotIn(" takes ", answer["error"])
                self.assertNotIn("(X10", answer["error"])
        # Lead numbers are the HVQ kind's own.
        _, answers = self.hvq(["convert", "3\tD100"])
        self.assertAnswer(answers[0], {"ok": True})

    def broken(self, transform):
        """A copy of the sample registry changed by transform, in a scratch folder."""
        with open(ARGS.registry, encoding="utf-8") as source:
            text = source.read()
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        path = os.path.join(scratch, "registry.reg")
        with open(path, "w", encoding="utf-8") as out:
            out.write(transform(text, scratch))
        return path

    def assertFailsLoudly(self, registry, *expected):
        for command in (["convert", "D1"], ["nop"], ["check", "X10"]):
            done = run(["--kind", "hvq", "--registry", registry] + command)
            self.assertEqual(done.returncode, EXIT_USAGE, command)
            self.assertEqual(done.stdout, "")
            for words in expected:
                self.assertIn(words, done.stderr)

    @linux_only("it names registry files")
    def test_missing_registry_file(self):
        missing = os.path.join(tempfile.gettempdir(), "qvcpu-no-such.reg")
        self.assertFailsLoudly(missing, "registry file " + missing + ": no such file")

    @linux_only("it names registry files")
    def test_missing_key(self):
        def drop_pk(text, _):
            return text.split("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran"
                              "\\CodeGeneratorWPK]")[0]
        registry = self.broken(drop_pk)
        self.assertFailsLoudly(registry, registry, "has no key",
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran"
                               "\\CodeGeneratorWPK")

    @linux_only("it names registry files")
    def test_an_earlier_generator_key_stops_the_loading(self):
        registry = self.broken(lambda text, _: text.replace("CodeGeneratorWJZW]", "Other]"))
        self.assertFailsLoudly(registry, "CodeGeneratorWJZW", "PK generator")

    @linux_only("it names registry files")
    def test_missing_value(self):
        registry = self.broken(lambda text, _: text.replace('"InstallPath"', '"Elsewhere"'))
        self.assertFailsLoudly(registry, registry, 'no value "InstallPath"', "CurrentVersion")

    @linux_only("it names registry files")
    def test_module_not_found(self):
        registry = self.broken(lambda text, _: text.replace("qvcg_reference", "qvcg_absent"))
        self.assertFailsLoudly(registry, "code-generator module not found",
                               "CodeGenerator/libqvcg_absent.so", "CodeGeneratorName")

    @linux_only("it names registry files")
    def test_module_that_does_not_load(self):
        def point_at_junk(text, scratch):
            os.mkdir(os.path.join(scratch, "CodeGenerator"))
            with open(os.path.join(scratch, "CodeGenerator", "junk.so"), "w") as junk:
                junk.write("not a shared library\n")
            text = re.sub(r'"InstallPath"="[^"]*"', '"InstallPath"="%s/"' % scratch, text)
            return re.sub(r'"CodeGeneratorName"="[^"]*"', '"CodeGeneratorName"="junk.so"', text)
        registry = self.broken(point_at_junk)
        self.assertFailsLoudly(registry, "junk.so does not load")

    @linux_only("it names registry files")
    def test_module_without_the_entry_points(self):
        # The plug-in itself is a shared library that loads but is no code generator.
        def point_at_plug_in(text, scratch):
            os.mkdir(os.path.join(scratch, "CodeGenerator"))
            shutil.copy(ARGS.plugin, os.path.join(scratch, "CodeGenerator", "plugin.so"))
            text = re.sub(r'"InstallPath"="[^"]*"', '"InstallPath"="%s/"' % scratch, text)
            return re.sub(r'"CodeGeneratorName"="[^"]*"', '"CodeGeneratorName"="plugin.so"', text)
        registry = self.broken(point_at_plug_in)
        self.assertFailsLoudly(registry, "plugin.so lacks the entry point ObjectNew")

    @linux_only("it names registry files")
    def test_module_cut_short(self):
        # Mapping a file cut short would kill the tool with SIGBUS; the check refuses it.
        def point_at_cut_module(text, scratch):
            os.mkdir(os.path.join(scratch, "CodeGenerator"))
            with open(ARGS.plugin, "rb") as whole:
                data = whole.read()
            with open(os.path.join(scratch, "CodeGenerator", "cut.so"), "wb") as cut:
                cut.write(data[:8192])  # the headers, not the loadable parts
            text = re.sub(r'"InstallPath"="[^"]*"', '"InstallPath"="%s/"' % scratch, text)
            return re.sub(r'"CodeGeneratorName"="[^"]*"', '"CodeGeneratorName"="cut.so"', text)
        registry = self.broken(point_at_cut_module)
        self.assertFailsLoudly(registry, "cut.so does not load: it is cut short")

    @linux_only("it names registry files")
    def test_paths_that_leave_the_installation(self):
        rows = [
            ("a name with ../", r'"CodeGeneratorName"="[^"]*"', '"CodeGeneratorName"="../x.so"',
             ['CodeGeneratorName "../x.so"', "without a separator or \"..\""]),
            ("a relative InstallPath", r'"InstallPath"="[^"]*"', '"InstallPath"="modules/"',
             ['InstallPath "modules/" must be an absolute path']),
        ]
        for row, pattern, replacement, words in rows:
            with self.subTest(row=row):
                registry = self.broken(
                    lambda text, _, p=pattern, r=replacement: re.sub(p, r, text))
                self.assertFailsLoudly(registry, registry, *words)

    @linux_only("it names registry files")
    def test_directory_given_as_the_registry(self):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        self.assertFailsLoudly(directory, "registry file " + directory,
                               "not a regular file")


class InstallTest(ToolCase):
    """Installs the build into a scratch prefix and uses it as an integrator would."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.cmake:
            raise unittest.SkipTest("needs --cmake, --build-dir and --consumer-source")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        cls.second_prefix = os.path.join(cls.scratch.name, "second")
        for prefix in (cls.prefix, cls.second_prefix):
            done = subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", prefix],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def find(self, name):
        for directory, _, files in os.walk(self.prefix):
            if name in files:
                return os.path.join(directory, name)
        self.fail(f"{name} is not installed under {self.prefix}")

    def test_installed_tool_finds_the_installed_plug_in(self):
        tool = self.installed("bin", "qvcpu")
        plugin = self.find("libQVCPU_MOTION_HVP.so")
        done, answers = run_json(["info"], tool=tool, plugin=False)
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual(answers[0]["plugin"], plugin)
        _, answers = run_json(["convert", "D100"], tool=tool, plugin=False)
        self.assertAnswer(answers[0], {"ok": True, "device_code": 0x20, "device_number": 100})

    def test_moved_tree_still_finds_its_own_plug_in(self):
        moved = os.path.join(self.scratch.name, "moved")
        shutil.copytree(self.prefix, moved, symlinks=True)
        try:
            done, answers = run_json(["info"], tool=os.path.join(moved, "bin", "qvcpu"),
                                     plugin=False)
            self.assertEqual(done.returncode, EXIT_OK, done.stderr)
            self.assertTrue(answers[0]["plugin"].startswith(moved + os.sep), answers[0])
        finally:
            shutil.rmtree(moved)

    def test_public_headers_are_installed(self):
        for header in ["exports.h", "records.h", "cstring.h", "result_codes.h", "cpu_data.h",
                       "codegen_module.h"]:
            self.assertTrue(os.path.isfile(self.installed("include", "qvcpu", header)), header)

    def test_host_project_finds_the_package(self):
        build = os.path.join(self.scratch.name, "consumer")
        command = [ARGS.cmake, "-S", ARGS.consumer_source, "-B", build,
                   "-DCMAKE_PREFIX_PATH=" + self.prefix]
        if ARGS.sanitize:
            # A sanitized plug-in runs only in a host with the same sanitizer run time.
            flags = "-fsanitize=" + ARGS.sanitize
            command += ["-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler,
                        "-DCMAKE_CXX_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags]
        configure = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        compile_ = subprocess.run([ARGS.cmake, "--build", build], capture_output=True,
                                  text=True)
        self.assertEqual(compile_.returncode, 0, compile_.stdout + compile_.stderr)
        done = subprocess.run([os.path.join(build, "consumer")], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        path, result, code, number, size = done.stdout.split()
        self.assertEqual(path, self.find("libQVCPU_MOTION_HVP.so"))
        self.assertEqual((result, code, number, size), ("0", "0x20", "100", "2"))

    def test_each_installed_tree_converts_through_hvq_with_no_environment(self):
        if os.path.exists("/etc/qvcpu/registry.reg"):
            self.skipTest("/etc/qvcpu/registry.reg exists and would be the registry")
        env = {key: value for key, value in os.environ.items() if key != "QVCPU_REGISTRY"}
        for prefix in (self.prefix, self.second_prefix):
            with self.subTest(prefix=prefix):
                registry = os.path.join(prefix, "share", "qvcpu", "registry.reg")
                if not os.path.isfile(registry):
                    self.skipTest("no reference module in this build")
                with open(registry, encoding="utf-8") as text:
                    self.assertIn('"InstallPath"="%s/' % prefix, text.read())
                done, answers = run_json(["--kind", "hvq", "convert", "D100", "ZR10"],
                                         tool=os.path.join(prefix, "bin", "qvcpu"),
                                         plugin=False, env=env)
                self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
                self.assertEqual([a["device_code"] for a in answers], [0x20, 0x22])
                # The tree's own registry was chosen, not the build's or the other tree's.
                _, info = run_json(["--kind", "hvq", "info"],
                                   tool=os.path.join(prefix, "bin", "qvcpu"), plugin=False,
                                   env=env)
                self.assertEqual(info[0]["registry"], registry)

    def test_man_page_completion_and_sample_are_installed(self):
        page = self.find("qvcpu.1")
        self.assertTrue(page.startswith(os.path.join(self.prefix, "share", "man", "man1")), page)
        done = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="100"), timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("unknown_device", done.stdout)
        completion = self.installed("share", "bash-completion", "completions", "qvcpu")
        done = subprocess.run(["bash", "-c", 'source "$0" && complete -p qvcpu', completion],
                              capture_output=True, text=True, timeout=60)
        self.assertIn("_qvcpu qvcpu", done.stdout, done.stderr)
        sample = self.installed("share", "qvcpu", "sample-device-check-table.tbl")
        done, answers = run_json(["table", sample], tool=self.installed("bin", "qvcpu"),
                                 plugin=False)
        self.assertEqual(done.returncode, EXIT_OK, done.stderr)
        self.assertEqual(len(answers[0]["entries"]), 4)

    def test_hvq_kind_with_the_installed_module_and_sample_registry(self):
        registry = self.installed("share", "qvcpu", "registry.reg")
        if not os.path.isfile(registry):
            self.skipTest("no reference module in this build")
        with open(registry, encoding="utf-8") as text:
            self.assertIn('"InstallPath"="%s/' % self.prefix, text.read())
        done, answers = run_json(["--kind", "hvq", "--registry", registry, "convert", "D100"],
                                 tool=self.installed("bin", "qvcpu"), plugin=False)
        self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
        self.assertAnswer(answers[0], {"ok": True})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--registry")
    parser.add_argument("--cmake")
    parser.add_argument("--build-dir")
    parser.add_argument("--consumer-source")
    parser.add_argument("--source-dir", help="the source tree, for the tables and docs")
    parser.add_argument("--man-page", help="the built qvcpu.1")
    parser.add_argument("--completion", help="the bash completion script")
    parser.add_argument("--sanitize",
                        help="sanitizers the plug-in is built with, e.g. address,undefined")
    parser.add_argument("--emulator",
                        help="the command that runs the Windows build of the tool, e.g. wine")
    parser.add_argument("--cxx-compiler",
                        help="the build's compiler, for a sanitized host project")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
