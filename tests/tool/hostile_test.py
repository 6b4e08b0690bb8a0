#!/usr/bin/env python3
# tests/tool/hostile_test.py - the tool against hostile input, files and outputs.
#
# Usage: as tool_test.py, whose options and helpers it shares.
#
# Each row is one attack: what the tool is given, the exit status it must end with and the
# words it must say. Fixtures (a directory, a FIFO, sparse files, /dev/full) are made in a
# scratch folder per test.
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # importing the shared helpers writes nothing into the sources
import tool_test  # noqa: E402
from tool_test import (EXIT_FAILED, EXIT_USAGE, ToolCase,  # noqa: E402
                       device_check_table)

REGISTRY_HEADER = b"Windows Registry Editor Version 5.00\r\n\r\n"
FILE_CAP = 16 << 20
LINE_CAP = 1 << 20


def run_bytes(args, stdin=b"", stdout=subprocess.PIPE, plugin=True):
    """Runs the tool with bytes in and out; stdin may be a file object."""
    command = [tool_test.ARGS.tool]
    if plugin:
        command += ["--plugin", tool_test.ARGS.plugin]
    command += args
    kwargs = {"stdin": stdin} if not isinstance(stdin, bytes) else {"input": stdin}
    return subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, timeout=300, **kwargs)


class Fixtures:
    """The files the rows name, made once per test in a scratch folder."""

    def __init__(self, directory):
        self.dir = directory
        self.fifo = os.path.join(directory, "fifo")
        os.mkfifo(self.fifo)
        table = device_check_table([(0x3300, [1, 2])])
        self.odd_table = self.write("odd.tbl", table + b"\0")
        self.big_table = self.sparse("big.tbl", 64 << 20)
        self.bad_utf8_registry = self.write(
            "bad-utf8.reg", REGISTRY_HEADER + b"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
                                              b"\"Name\"=\"x\xff\"\r\n")
        self.big_registry = self.sparse("big.reg", FILE_CAP + 841)
        self.odd_registry = self.write("odd.reg", b"\xff\xfeW\0i\0n")
        self.loop = os.path.join(directory, "loop-a")
        os.symlink(os.path.join(directory, "loop-b"), self.loop)
        os.symlink(self.loop, os.path.join(directory, "loop-b"))
        # Module names holding a terminal's title sequence and a line feed.
        self.evil_name_registry = self.hvq_registry(
            "evil-name.reg", b"hex(1):65,00,1b,00,5d,00,30,00,3b,00,07,00,0a,00,00,00")
        # Names and an install path that lead out of the CodeGenerator folder, and module
        # files cut short (the plug-in's own file serves: any module file would).
        self.dotdot_registry = self.hvq_registry("dotdot.reg", b'"../other/evil.so"')
        self.backslash_registry = self.hvq_registry("backslash.reg", b'"..\\\\other\\\\evil.so"')
        self.relative_registry = self.hvq_registry("relative.reg", b'"module.so"',
                                                   install=b"relative/")
        os.mkdir(os.path.join(directory, "CodeGenerator"))
        with open(os.path.realpath(tool_test.ARGS.plugin), "rb") as module:
            whole = module.read()
        for size in (4096, 20000):
            self.write(f"CodeGenerator/cut{size}.so", whole[:size])
            setattr(self, f"cut{size}_registry",
                    self.hvq_registry(f"cut{size}.reg", b'"cut%d.so"' % size))

    def hvq_registry(self, name, module_name, install=None):
        """A registry whose three generators all name module_name (registry text) below
        install (this folder when not given)."""
        keys = b"HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\"
        install = install if install is not None else self.dir.encode() + b"/"
        return self.write(
            name, REGISTRY_HEADER + b"[" + keys + b"CurrentVersion]\r\n"
            b"\"InstallPath\"=\"" + install + b"\"\r\n" +
            b"".join(b"[" + keys + generator + b"]\r\n\"CodeGeneratorName\"=" + module_name +
                     b"\r\n" for generator in (b"CodeGeneratorW", b"CodeGeneratorWJZW",
                                              b"CodeGeneratorWPK")))

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def sparse(self, name, size):
        path = self.write(name, b"")
        os.truncate(path, size)
        return path


class HostileInputTest(ToolCase):
    # (row, arguments with {names} of Fixtures, exit status, words on standard error)
    ROWS = [
        ("H1 a name with ../", ["--registry", "{dotdot_registry}", "--kind", "hvq", "convert",
                                "D100"], EXIT_USAGE,
         'CodeGeneratorName "../other/evil.so" of HKEY_LOCAL_MACHINE\\SOFTWARE'),
        ("H1 a name with ..\\", ["--registry", "{backslash_registry}", "--kind", "hvq",
                                 "convert", "D100"], EXIT_USAGE,
         'without a separator or ".."'),
        ("H1 a relative InstallPath", ["--registry", "{relative_registry}", "--kind", "hvq",
                                       "convert", "D100"], EXIT_USAGE,
         'InstallPath "relative/" must be an absolute path'),
        ("H2 a module cut to 4,096 bytes", ["--registry", "{cut4096_registry}", "--kind", "hvq",
                                            "convert", "D100"], EXIT_USAGE,
         "{dir}/CodeGenerator/cut4096.so does not load: it is cut short"),
        ("H2 a module cut to 20,000 bytes", ["--registry", "{cut20000_registry}", "--kind",
                                             "hvq", "convert", "D100"], EXIT_USAGE,
         "{dir}/CodeGenerator/cut20000.so does not load: it is cut short"),
        ("H5 directory table", ["table", "{dir}"], EXIT_USAGE,
         "device check table {dir}: not a regular file"),
        ("H5 directory device table", ["--device-table", "{dir}", "convert", "D100"], EXIT_USAGE,
         "device check table {dir}: not a regular file"),
        ("H6 /dev/zero table", ["table", "/dev/zero"], EXIT_USAGE,
         "device check table /dev/zero: not a regular file"),
        ("H6 /dev/urandom table", ["table", "/dev/urandom"], EXIT_USAGE, "not a regular file"),
        ("H6 FIFO table", ["table", "{fifo}"], EXIT_USAGE,
         "device check table {fifo}: not a regular file"),
        ("H6 64 MiB table", ["table", "{big_table}"], EXIT_USAGE,
         "device check table {big_table}: larger than 16 MiB (67108864 bytes)"),
        ("H7 one byte too many", ["table", "{odd_table}"], EXIT_USAGE,
         "device check table {odd_table}: 15 bytes, an odd length"),
        ("H11 bad UTF-8 in an unrelated key",
         ["--registry", "{bad_utf8_registry}", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         "registry file {bad_utf8_registry}: invalid UTF-8 at byte 87 (line 4)"),
        ("H11 16 MiB + 841 bytes",
         ["--registry", "{big_registry}", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         "registry file {big_registry}: larger than 16 MiB (16778057 bytes)"),
        ("H11 UTF-16 of odd length",
         ["--registry", "{odd_registry}", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         "registry file {odd_registry}: UTF-16 of odd length (7 bytes)"),
        ("H11 directory registry", ["--registry", "{dir}", "--kind", "hvq", "convert", "D100"],
         EXIT_USAGE, "registry file {dir}: not a regular file"),
        ("H11 /dev/zero registry",
         ["--registry", "/dev/zero", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         "registry file /dev/zero: not a regular file"),
        ("H11 FIFO registry", ["--registry", "{fifo}", "--kind", "hvq", "convert", "D100"],
         EXIT_USAGE, "registry file {fifo}: not a regular file"),
        # A file whose size the system reports as 0 is read to its end: what it holds is
        # judged, not a change while it was read.
        ("a /proc file as the registry",
         ["--registry", "/proc/self/status", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         'registry file /proc/self/status: the first line is not "Windows Registry Editor '
         'Version 5.00" or "REGEDIT4"'),
        # The status file's length changes with the process; the kernel's name does not.
        ("a /proc file as the table", ["table", "/proc/sys/kernel/ostype"], EXIT_USAGE,
         "device check table /proc/sys/kernel/ostype: the word count 1970170188 runs past the"),
        # A loop of symbolic links has one cause, whichever reader meets it.
        ("a symbolic link loop as the registry",
         ["--registry", "{loop}", "--kind", "hvq", "convert", "D100"], EXIT_USAGE,
         "registry file {loop}: cannot be opened: Too many levels of symbolic links"),
        ("a symbolic link loop as the table", ["table", "{loop}"], EXIT_USAGE,
         "device check table {loop}: cannot be opened: Too many levels of symbolic links"),
        ("a symbolic link loop as the device table",
         ["--device-table", "{loop}", "convert", "D100"], EXIT_USAGE,
         "device check table {loop}: cannot be opened: Too many levels of symbolic links"),
    ]

    # (row, arguments) whose standard output is /dev/full: exit 2 and these words.
    FULL_ROWS = [
        ("H3 devices", ["devices"]),
        ("H3 --version", ["--version"]),
        ("H3 help", ["help"]),
        ("H3 help convert", ["help", "convert"]),
        ("H3 --json devices", ["--json", "devices"]),
        ("H3 convert", ["convert", "D100"]),
        ("H4 --help", ["--help"]),
        ("H4 --help-all", ["--help-all"]),
        ("H4 convert --help", ["convert", "--help"]),
    ]

    def test_full_output_is_reported(self):
        with open("/dev/full", "wb") as full:
            for row, args in self.FULL_ROWS:
                with self.subTest(row=row):
                    done = run_bytes(args, stdout=full)
                    self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                    self.assertIn(b"qvcpu: cannot write standard output: No space left on device",
                                  done.stderr)

    def test_empty_option_values_are_usage_errors(self):
        # H12: an empty value is never a silent fall back to the default.
        for option in ["--registry", "--plugin", "--device-table", "--cpu-type", "--comments"]:
            with self.subTest(option=option):
                done = run_bytes([option, "", "convert", "D100"], plugin=option != "--plugin")
                self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                self.assertIn(option.encode() + b": an empty value is not allowed", done.stderr)
                self.assertEqual(done.stdout, b"")

    def test_rows(self):
        with tempfile.TemporaryDirectory() as directory:
            fixtures = Fixtures(directory)
            names = vars(fixtures)
            for row, args, status, words in self.ROWS:
                with self.subTest(row=row):
                    done = run_bytes([arg.format(**names) for arg in args])
                    stderr = done.stderr.decode()
                    self.assertEqual(done.returncode, status, stderr)
                    self.assertIn(words.format(**names), stderr)
                    self.assertEqual(done.stdout, b"")

    def test_unreadable_standard_input_is_an_error(self):
        # H9: a directory as standard input, and a closed one, are not an empty list.
        with tempfile.TemporaryDirectory() as directory:
            folder = os.open(directory, os.O_RDONLY)
            try:
                done = run_bytes(["convert", "-"], stdin=folder)
            finally:
                os.close(folder)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn(b"cannot read standard input: Is a directory", done.stderr)
        done = subprocess.run(["bash", "-c", '"$0" --plugin "$1" convert - <&-',
                               tool_test.ARGS.tool, tool_test.ARGS.plugin],
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, EXIT_USAGE)
        self.assertIn(b"cannot read standard input: Bad file descriptor", done.stderr)
        self.assertNotIn(b"total", done.stdout + done.stderr)

    def test_lines_past_the_cap_are_too_long_and_the_next_line_is_read(self):
        # H8: each line past the cap is answered too_long with its number, the lines after it
        # as usual; an exact cap is still read whole, as is a last line without a line feed.
        lines = [b"D" * (LINE_CAP + 1), b"D100", b"D" * LINE_CAP, b"X" * (3 * LINE_CAP + 7),
                 b"D7"]
        done = run_bytes(["--json", "convert"], stdin=b"\n".join(lines))
        answers = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
        self.assertEqual([a["line"] for a in answers], [1, 2, 3, 4, 5])
        self.assertEqual([a["reason"] if not a["ok"] else "ok" for a in answers],
                         ["too_long", "ok", "too_long", "too_long", "ok"])
        self.assertIsNone(answers[0]["result"])  # cut lines never reach the plug-in
        self.assertIn(f"this one has {LINE_CAP + 1}, of which the input shows the first 256",
                      answers[0]["error"])
        self.assertEqual(answers[0]["input"], "D" * 256)
        self.assertEqual(answers[2]["result"], tool_test.DEVICE_TEXT_REFUSED)
        self.assertIn(f"this one has {3 * LINE_CAP + 7}", answers[3]["error"])

    def test_endless_line_keeps_memory_flat(self):
        # H8: 200 MB of NULs with no line feed, as head -c cuts /dev/zero, in a few MB.
        source = subprocess.Popen(["head", "-c", "200M", "/dev/zero"], stdout=subprocess.PIPE)
        tool = subprocess.Popen([tool_test.ARGS.tool, "--plugin", tool_test.ARGS.plugin,
                                 "--json", "convert", "-"], stdin=source.stdout,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        source.stdout.close()
        out = tool.stdout.read()
        err = tool.stderr.read()
        _, status, usage = os.wait4(tool.pid, 0)
        tool.returncode = os.waitstatus_to_exitcode(status)
        source.wait(timeout=60)
        peak_kib = usage.ru_maxrss
        self.assertEqual(tool.returncode, EXIT_FAILED, err)
        answers = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(answers), 1)
        self.assertEqual((answers[0]["line"], answers[0]["reason"]), (1, "too_long"))
        self.assertIn(f"this one has {200 << 20}", answers[0]["error"])
        self.assertLess(peak_kib, 64 * 1024)


def raw_controls(data):
    """The control characters of data (C0 but the line feeds that end its lines, DEL, and C1
    in UTF-8), which must never reach a terminal."""
    controls = [byte for byte in data if (byte < 0x20 and byte != 0x0A) or byte == 0x7F]
    return controls + [c for c in data.decode(errors="replace") if 0x80 <= ord(c) <= 0x9F]


class EscapeTest(ToolCase):
    """H10 and H13: what repeats input or registry text is escaped, once and the same way."""

    # (row, arguments, standard input, what the text line shows, how often: once in the
    # input column, twice where the explanation quotes it too)
    TEXT_ROWS = [
        ("H10 a terminal reset", ["convert", "-"], b"\033c\n", "\\x1Bc", 1),
        ("H10 a line feed in an argument", ["check", "ZZ\nfake"], b"", "ZZ\\x0Afake", 1),
        ("H10 a CR inside a line", ["convert", "-"], b"Q\rZ1\n", "Q\\x0DZ", 1),
        ("H10 a C1 control the explanation quotes", ["convert", "-"], b"\xc2\x9b1\n",
         "\\xC2\\x9B", 2),
    ]

    def test_text_form_escapes_input_and_explanation(self):
        for row, args, stdin, shown, times in self.TEXT_ROWS:
            with self.subTest(row=row):
                done = run_bytes(args, stdin=stdin)
                self.assertEqual(done.returncode, EXIT_FAILED, done.stderr)
                self.assertEqual(raw_controls(done.stdout), [])
                lines = done.stdout.decode(errors="strict").splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertEqual(lines[0].count(shown), times, lines[0])

    def test_json_escapes_the_same_fields(self):
        done = run_bytes(["--json", "check", "-"], stdin=b"\033c\nZZ\rfake\n\xc2\x9b1\n")
        self.assertEqual(raw_controls(done.stdout), [])
        answers = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual([a["input"] for a in answers], ["\033c", "ZZ\rfake", "\x9b1"])
        self.assertIn("\\u009b", done.stdout.decode().splitlines()[2].split('"error"')[1])

    # (bytes, the text form's escape, U+FFFD in JSON: one per maximal ill-formed subpart)
    UTF8_ROWS = [
        (b"\xff", "\\xFF", 1),
        (b"\xed\xa0\x80", "\\xED\\xA0\\x80", 3),
        (b"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 4),
        (b"\xe2\x82", "\\xE2\\x82", 1),
    ]

    def test_invalid_utf8_has_one_rendering(self):
        for data, escape, replacements in self.UTF8_ROWS:
            with self.subTest(data=data):
                line = b"Q" + data + b"1\n"
                text = run_bytes(["convert", "-"], stdin=line).stdout.decode()
                self.assertIn("Q" + escape + "1  ", text)
                answer = json.loads(run_bytes(["--json", "convert", "-"], stdin=line).stdout)
                self.assertEqual(answer["input"], "Q" + "\ufffd" * replacements + "1")
                # The explanation quotes the text as the plug-in received it: the same
                # replacements, never more.
                self.assertIn(answer["error"].count("\ufffd"), (0, replacements), answer)
        # A real U+FFFD stands as it is in both forms, unlike the bytes it replaces.
        text = run_bytes(["convert", "-"], stdin="Q\ufffd1\n".encode()).stdout.decode()
        self.assertTrue(text.startswith("line 1: Q\ufffd1 "), text)

    # (row, designation before and after the bytes, what the explanation says around them)
    QUOTING_ROWS = [
        ("a bit part", b"D100.", b"", ("'", "' after D100. is no bit number")),
        ("a module device", b"U3E0\\", b"G1", ("no module device and number '", "G1' after")),
        ("a device name", b"", b"", ("no device name begins with '", "' at column 1")),
    ]

    def test_explanation_quotes_invalid_utf8_as_the_input_shows_it(self):
        for row, before, after, (left, right) in self.QUOTING_ROWS:
            for data, escape, replacements in self.UTF8_ROWS:
                # A device name is quoted one character (one ill-formed subpart) long.
                if not before and replacements > 1:
                    continue
                with self.subTest(row=row, data=data):
                    line = before + data + after + b"\n"
                    args = ["convert", "--detail", "-"]
                    text = run_bytes(args, stdin=line).stdout.decode(errors="strict")
                    self.assertNotIn("\ufffd", text)
                    self.assertIn(left + escape + right, text)
                    answer = json.loads(run_bytes(["--json"] + args, stdin=line).stdout)
                    self.assertIn(left + "\ufffd" * replacements + right, answer["error"])
        # A real U+FFFD is quoted as itself.
        line = "D100.\ufffd\n".encode()
        text = run_bytes(["convert", "-"], stdin=line).stdout.decode()
        self.assertIn("'\ufffd' after D100. is no bit number", text)

    def test_messages_on_standard_error_are_escaped(self):
        with tempfile.TemporaryDirectory() as directory:
            fixtures = Fixtures(directory)
            cases = [
                ("unknown subcommand", ["\033]0;owned\007"], "\\x1B]0;owned\\x07"),
                ("--kind", ["--kind", "\033c", "convert", "D1"], "\\x1Bc"),
                ("unexpected argument", ["convert", "--x\033c"], "\\x1Bc"),
                ("table path", ["table", directory + "/\033c\n"], "\\x1Bc\\x0A"),
                ("module name from the registry",
                 ["--registry", fixtures.evil_name_registry, "--kind", "hvq", "convert", "D1"],
                 "e\\x1B]0;\\x07\\x0A"),
            ]
            for row, args, shown in cases:
                with self.subTest(row=row):
                    done = run_bytes(args)
                    self.assertEqual(done.returncode, EXIT_USAGE, done.stderr)
                    self.assertEqual(raw_controls(done.stderr), [], done.stderr)
                    if shown is not None:
                        self.assertIn(shown, done.stderr.decode())


class HostileLinesTest(ToolCase):
    """Lines of a million characters of what is hardest to echo, in both forms: every
    answer is one line, every JSON line is valid, and nothing raw reaches the output."""

    LENGTH = 1000000
    LINES = [
        b'"' * LENGTH,
        b"\\" * LENGTH,
        (b"\x01\x1b\x08\r\x7f" * LENGTH)[:LENGTH],
        (b"\xff\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82" * LENGTH)[:LENGTH],
        (b'\t"\\\x1b]0;x\x07\xc2\x9b\xef\xbf\xbdD' * LENGTH)[:LENGTH],
    ]

    def test_each_line_one_answer(self):
        stdin = b"\n".join(self.LINES) + b"\n"
        for form in ([], ["--json"]):
            with self.subTest(form=form):
                done = run_bytes(form + ["convert", "-"], stdin=stdin)
                self.assertEqual(done.returncode, EXIT_FAILED, done.stderr[-2000:])
                self.assertEqual(raw_controls(done.stdout), [])
                lines = done.stdout.split(b"\n")
                self.assertEqual(lines.pop(), b"")
                self.assertEqual(len(lines), len(self.LINES))
                for number, line in enumerate(lines, 1):
                    text = line.decode()  # valid UTF-8 in both forms
                    if form:
                        answer = json.loads(text)
                        self.assertEqual(answer["line"], number)
                        self.assertEqual(answer["reason"], "too_long")
                    else:
                        self.assertTrue(text.startswith(f"line {number}: "), text[:80])


if __name__ == "__main__":
    tool_test.main()
