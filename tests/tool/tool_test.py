#!/usr/bin/env python3
# tests/tool/tool_test.py - runs the built qvcpu tool and checks its answers.
#
# Usage: tool_test.py --tool QVCPU --plugin LIB [--registry FILE] [--cmake CMAKE
#        --build-dir DIR --consumer-source DIR] [unittest arguments, e.g. a TestCase name]
#
# JSON answers are parsed and compared field by field; text answers are split into their
# columns and key=value outputs, never compared as whole lines.
import argparse
import json
import os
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


def run(args, stdin=None, tool=None, plugin=True, env=None):
    command = [tool or ARGS.tool]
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
        ([], "K4M0", {"result": DEVICE_TEXT_REFUSED, "ok": False,
                      "error": "device text refused", "record": None, "count": None}),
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
        self.assertIn("device text refused", lines[1])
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
    def test_lines_from_stdin_answered_in_order(self):
        lines = ["D100", "3\tX10", "M16", "", "K4M0", "U3E0\\G10"]
        done, answers = run_json(["convert"], stdin="\n".join(lines) + "\r\n")
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertEqual([answer["input"] for answer in answers], lines)
        self.assertEqual([answer["ok"] for answer in answers],
                         [True, False, True, False, False, True])

    def test_dash_reads_stdin_in_place(self):
        _, answers = run_json(["size-check", "D1", "-", "D3"], stdin="D2\n")
        self.assertEqual([answer["input"] for answer in answers], ["D1", "D2", "D3"])
        self.assertEqual([answer["record"][4:6] for answer in answers], ["01", "02", "03"])

    def test_text_mode_escapes_the_lead_number_tab(self):
        done = run(["check"], stdin="3\tX10\n")
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertTrue(done.stdout.startswith("3\\tX10"), done.stdout)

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
        self.assertIn("No such file", done.stderr)

    def test_library_without_the_exports_is_refused(self):
        # Any shared library of the system lacks the 23 exports.
        done = run(["--plugin", "libm.so.6", "convert", "D1"], plugin=False)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn("CommunicationCPUH", done.stderr)
        self.assertIn("libm.so.6", done.stderr)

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
    """The HVQ kind with the reference module, found through the sample registry."""

    def setUp(self):
        if not ARGS.registry:
            self.skipTest("needs --registry")

    def hvq(self, args, env=None, **kwargs):
        return run_json(["--kind", "hvq", "--registry", ARGS.registry] + args, env=env,
                        **kwargs)

    def test_same_records_as_the_built_in_library(self):
        designations = ["D100", "U3E0\\G10", "M16", "X1F0", "W0A", "SD5", "D116479"]
        for flags in ([], ["--detail"], ["--ex"]):
            with self.subTest(flags=flags):
                _, hvp = run_json(["convert"] + flags + designations)
                done, hvq = self.hvq(["convert"] + flags + designations)
                self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
                self.assertEqual([a["record"] for a in hvq], [a["record"] for a in hvp])
                self.assertEqual([a["size"] for a in hvq], [a["size"] for a in hvp])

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

    def test_registry_option_overrides_the_environment(self):
        env = dict(os.environ, QVCPU_REGISTRY=os.path.join(tempfile.gettempdir(), "absent.reg"))
        done, answers = self.hvq(["convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_OK, done.stdout + done.stderr)
        # Without --registry the environment's (absent) registry leaves no module loaded.
        done, answers = run_json(["--kind", "hvq", "convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_FAILED)
        self.assertAnswer(answers[0], {"result": DEVICE_TEXT_REFUSED})
        env["QVCPU_REGISTRY"] = ARGS.registry
        done, _ = run_json(["--kind", "hvq", "convert", "D1"], env=env)
        self.assertEqual(done.returncode, EXIT_OK)


class InstallTest(ToolCase):
    """Installs the build into a scratch prefix and uses it as an integrator would."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.cmake:
            raise unittest.SkipTest("needs --cmake, --build-dir and --consumer-source")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        done = subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix],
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
    parser.add_argument("--sanitize",
                        help="sanitizers the plug-in is built with, e.g. address,undefined")
    parser.add_argument("--cxx-compiler",
                        help="the build's compiler, for a sanitized host project")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
