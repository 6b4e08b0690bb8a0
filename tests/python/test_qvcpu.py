"""The qvcpu package through the built plug-in, beside the command-line tool."""

import gc
import json
import os
import re
import subprocess
import sys
import threading

import pytest

import qvcpu
from tool_words import same_words

TOOL = os.environ.get("QVCPU_TEST_TOOL")
# The plug-in under test; without one, the package's own (an installed package's).
PLUGIN = os.environ.get("QVCPU_TEST_PLUGIN") or qvcpu.Plugin().path
REGISTRY = os.environ.get("QVCPU_TEST_REGISTRY")

DESIGNATIONS = ["D100", "d100", "M16", "X10", "X1F", "X1F0", "X3000", "W1FFF", "SD5",
                "U3E0\\G10", "J1\\W100", "K4M0", "D100.F", "ZR0", "Q5", "", "D116479",
                "1\tD100", "ER2\\R100", "D" + "1" * 120]


@pytest.fixture(scope="module")
def plugin():
    return qvcpu.Plugin(PLUGIN)


@pytest.fixture
def cpu(plugin):
    return plugin.cpu("hvp")


def tool_answers(*args):
    done = subprocess.run([TOOL, "--plugin", PLUGIN, "--json", *args], capture_output=True,
                          text=True)
    assert done.returncode in (0, 1), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.mark.parametrize("flags,detail,ex", [([], False, False), (["--detail"], True, False),
                                              (["--ex"], False, True)])
@pytest.mark.skipif(not TOOL, reason="no command-line tool given")
def test_designations_agree_with_the_tool(cpu, flags, detail, ex):
    expected = tool_answers("convert", *flags, "--", *DESIGNATIONS)
    answers = list(cpu.convert_many(DESIGNATIONS, detail=detail, ex=ex))
    assert len(answers) == len(expected)
    for answer, want in zip(answers, expected):
        assert answer.input == want["input"]
        assert int(answer.code) == want["result"], answer
        assert answer.ok == want["ok"]
        if want["ok"]:
            assert answer.record.hex() == want["record"]
            assert (answer.number, answer.size, answer.count) == (
                want["number"], want["size"], want["count"])
            assert answer.record.device_code == want["device_code"]
        else:
            # The same reason, words and hint as the tool gives, in the package's terms.
            assert answer.record is None
            assert same_words(answer, want), (answer, want)


def test_convert_answers_and_refusals(cpu):
    a = cpu.convert("D100")
    assert a.ok and a.record == qvcpu.Devcode(0x20, 0, 100, 0)
    assert (a.number, a.size, a.count) == (100, 2, 1)
    with pytest.raises(qvcpu.Refused) as refused:
        cpu.convert("X1F")
    assert refused.value.code is qvcpu.ResultCode.NUMBER_OUT_OF_RANGE
    assert refused.value.meaning == "number out of range or malformed"
    assert refused.value.reason == "bit_boundary"
    # The hint names the package's calls, not the tool's flags.
    assert "convert_ex" in refused.value.hint and "detail" in refused.value.hint
    assert "--" not in refused.value.hint
    assert refused.value.input == "X1F"
    assert str(refused.value).startswith("'X1F': 0x1802002 a bit device starts on a 16-point")
    with pytest.raises(qvcpu.Refused) as refused:
        cpu.convert("D116478", count=5)
    # The plug-in reduced the count to what fits and wrote the size.
    assert refused.value.code is qvcpu.ResultCode.COUNT_REDUCED
    assert refused.value.reason == "count"
    assert "count=NO_COUNT_CHECK" in refused.value.hint
    assert (refused.value.answer.count, refused.value.answer.size) == (2, 2)
    assert cpu.convert("D116478", count=qvcpu.NO_COUNT_CHECK).ok
    cpu.explanations = False
    with pytest.raises(qvcpu.Refused) as refused:
        cpu.convert("X1F")
    assert (refused.value.code, refused.value.reason) == (qvcpu.ResultCode.NUMBER_OUT_OF_RANGE, "")


def test_convert_many_takes_any_iterable_and_never_raises(cpu):
    def lines():
        yield "D100\n"
        yield "K4M0\r\n"
        yield "M16"
    answers = list(cpu.convert_many(lines()))
    assert [a.ok for a in answers] == [True, False, True]
    assert [a.input for a in answers] == ["D100", "K4M0", "M16"]
    assert answers[1].code == qvcpu.ResultCode.DEVICE_TEXT_REFUSED
    assert answers[1].reason == "needs_detail"
    # A NUL would cut the text short in the plug-in; the package refuses it itself.
    nul = next(cpu.convert_many(["D100\0XYZ"]))
    assert (nul.ok, nul.reached_plugin, nul.reason) == (False, False, "syntax")


def test_format_round_trips(cpu):
    for text in ["D100", "M16", "W1FFF", "U3E0\\G10", "SD5", "X1F0", "D100.F", "K4M0"]:
        a = cpu.detail(text)
        assert cpu.format(a.record) == text
        assert cpu.format(bytes(a.record)) == text
        assert cpu.detail(cpu.format(a.record)).record == a.record
    assert cpu.format(cpu.convert("D100").record) == "D100"
    with pytest.raises(qvcpu.Refused) as refused:
        cpu.format(qvcpu.Devcode(0x0A))
    assert refused.value.code is qvcpu.ResultCode.DEVICE_CODE_NOT_FOUND


def test_records_are_immutable_values_with_bytes_and_hex():
    record = qvcpu.Record.from_hex("23D00A000000E0030000")
    assert record == qvcpu.Devcode(0x23, 0xD0, 10, 0x3E0)
    assert bytes(record).hex().upper() == "23D00A000000E0030000"
    assert "device_code=0x23" in repr(record) and "number=10" in repr(record)
    with pytest.raises(AttributeError):
        record.number = 11
    extended = qvcpu.Record.from_hex("010000000000000000001000C0000000")
    assert isinstance(extended, qvcpu.Edevcode)
    assert (extended.modifier_flags, extended.modifier_values) == (0x10, 0xC0)
    assert extended.devcode == qvcpu.Devcode(1)
    with pytest.raises(ValueError):
        qvcpu.Record.from_hex("2000")
    with pytest.raises(ValueError):
        qvcpu.Devcode.from_bytes(bytes(16))


def test_result_codes_have_their_meanings():
    for code in qvcpu.ResultCode:
        assert code.meaning != "unknown result code", code.name
    assert qvcpu.ResultCode(0x1802005).meaning.startswith("count runs past")
    assert str(qvcpu.ResultCode.NOT_SUPPORTED) == \
        "0x1800001 operation not supported by this CPU kind"


def test_check_size_check_radix_nop_and_cpu_data(cpu):
    x = cpu.check("X10")
    assert (x.name, x.radix, x.number, x.size) == ("X", 16, 16, 1)
    assert cpu.check("D100.F", extended=True).size == 1
    with pytest.raises(qvcpu.Refused):
        cpu.check("Q5")
    assert cpu.size_check("D100") == qvcpu.Devcode(0x20, 0, 100, 0)
    assert cpu.radix("1A", 16) == 26
    with pytest.raises(qvcpu.Refused):
        cpu.radix("1G", 16)
    assert cpu.nop() == 0
    assert cpu.cpu_data(0x100)[:16] == b"QVCPU_MOTION_HVP"
    assert cpu.cpu_data(0x1234) == bytes(32)
    with pytest.raises(qvcpu.Refused) as refused:
        cpu.sequence(0)
    assert refused.value.code is qvcpu.ResultCode.NOT_SUPPORTED


def test_tables(cpu):
    table = qvcpu.CheckTable([(0x3404, [9]), (0x3300, [1, 2]), (0x5A00, [3])])
    assert qvcpu.CheckTable.from_bytes(bytes(table)) == table
    assert cpu.point_table().size == 232
    cpu.make_table(table)
    point = cpu.point_table()
    assert point.table.rows == ((0x3300, (1, 2)), (0x5A00, (3,)))
    assert point.size == len(point.data) == 22
    with pytest.raises(ValueError, match="at least 3"):
        cpu.make_table(b"\x03\x00\x00\x00\x02\x00\x00\x00\x00\x00")
    cpu.make_work_table([0, 0, 0, 0x1000, 0x200])
    work = cpu.work_convert(2, 0x10)
    assert (work.record, work.size) == (qvcpu.Devcode(0x3F, 0, 0x1010, 0), 0x200)
    assert cpu.read_work_table(3, 2) == (0x1000, 0x200)
    with pytest.raises(IndexError):
        cpu.work_convert(129)


def test_the_h_kind_converts_nothing(plugin):
    h = plugin.cpu("h")
    assert h.kind == "h"
    with pytest.raises(qvcpu.Refused) as refused:
        h.convert("D100")
    assert refused.value.code is qvcpu.ResultCode.NOT_SUPPORTED
    with pytest.raises(ValueError):
        plugin.cpu("hvx")


def test_load_failure_names_the_path():
    with pytest.raises(qvcpu.LoadError, match="/nonexistent/plugin.so.*No such file"):
        qvcpu.Plugin("/nonexistent/plugin.so")


def test_one_cpu_per_thread_across_eight_threads(plugin):
    wrong = []

    def work(t):
        cpu = plugin.cpu("hvp")
        for n in range(1000):
            a = cpu.convert(f"D{n * 8 + t}")
            if a.number != n * 8 + t:
                wrong.append((t, n))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []


DROP_ORDER = """
import gc, sys, qvcpu
def mapped():
    return any(sys.argv[1] in line for line in open("/proc/self/maps"))
plugin = qvcpu.Plugin(sys.argv[1])
cpu = plugin.cpu("hvp")
del plugin
gc.collect()
assert mapped()
assert cpu.convert("D100").number == 100
cpu.close()
gc.collect()
assert not mapped(), "still mapped after the last object"
print("ok")
"""


def test_an_object_dropped_before_the_plugin_and_after_it():
    done = subprocess.run([sys.executable, "-c", DROP_ORDER, PLUGIN], capture_output=True,
                          text=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
    # The other order: the Cpu goes first, the Plugin still makes objects.
    plugin = qvcpu.Plugin(PLUGIN)
    cpu = plugin.cpu("hvp")
    del cpu
    gc.collect()
    assert plugin.cpu("hvp").convert("D1").number == 1


HVQ_LOAD_ERROR = """
import sys, qvcpu
try:
    qvcpu.Plugin(sys.argv[1], registry=sys.argv[2]).cpu("hvq")
except qvcpu.LoadError as error:
    print(error)
    sys.exit(3)
"""


@pytest.mark.skipif(not REGISTRY, reason="no reference module in this build")
@pytest.mark.parametrize("fault", ["missing registry", "missing module"])
def test_hvq_without_a_module_raises_load_error_naming_the_file(tmp_path, fault):
    # Each in a process of its own: the registry is a setting of the whole process.
    registry = str(tmp_path / "registry.reg")
    if fault == "missing module":
        with open(REGISTRY, encoding="utf-8") as source:
            text = source.read().replace("qvcg_reference", "qvcg_absent")
        with open(registry, "w", encoding="utf-8") as out:
            out.write(text)
        words = ["code-generator module not found", "libqvcg_absent.so", registry]
    else:
        words = ["registry file " + registry + ": no such file"]
    env = {k: v for k, v in os.environ.items() if k != "QVCPU_REGISTRY"}
    done = subprocess.run([sys.executable, "-c", HVQ_LOAD_ERROR, PLUGIN, registry],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 3, done.stdout + done.stderr
    for word in words:
        assert word in done.stdout


@pytest.mark.skipif(not REGISTRY, reason="no reference module in this build")
def test_hvq_with_the_reference_module():
    plugin = qvcpu.Plugin(PLUGIN, registry=REGISTRY)
    assert plugin.registry == REGISTRY
    hvq = plugin.cpu("hvq")
    hvp = qvcpu.Plugin(PLUGIN).cpu("hvp")
    for text in ["D100", "U3E0\\G10", "M16", "X1F0", "W0A", "SD5"]:
        assert hvq.convert(text).record == hvp.convert(text).record, text
    lead = hvq.convert_ex("5\tD100")
    assert (lead.record.extension_code, lead.record.extension_number) == (0xD8, 5)
    assert lead.hint == ""
    # The plain form leaves the lead number out, and says so in the package's terms.
    dropped = hvq.convert("5\tD100")
    assert dropped.record.extension_code == 0
    assert "leaves out the lead number 5" in dropped.hint and "convert_ex" in dropped.hint
    assert hvq.check("J1\\W100").name == "J1\\W"
    assert hvq.format(hvq.detail("D100").record) == "D100"
    # The registry is the process's: the same file again is fine, another one is refused.
    qvcpu.Plugin(PLUGIN, registry=REGISTRY)
    with pytest.raises(qvcpu.LoadError, match="second registry"):
        qvcpu.Plugin(PLUGIN, registry="/elsewhere/registry.reg")


# Edges: what a caller passes wrongly raises the built-in exception a Python user expects,
# naming the argument, with the whole message and never the binding's own words.
LONG = "X" * 1_000_000


def edge_cases(cpu, plugin):
    return [
        # (call, exception, words the message must hold)
        (lambda: cpu.convert(None), TypeError, "text must be str or bytes, not NoneType"),
        (lambda: cpu.convert(100), TypeError, "text must be str or bytes, not int"),
        (lambda: cpu.convert("D1\ud800"), ValueError, "text holds a lone surrogate U+D800 at index 2"),
        (lambda: cpu.convert(b"D\xff00"), ValueError, "text is not UTF-8: byte 0xFF at offset 1"),
        (lambda: cpu.convert("D100", count=2**40), OverflowError, "count must be at most 2147483647"),
        (lambda: cpu.convert("D100", count="1"), TypeError, "count must be an int, not str"),
        (lambda: cpu.check(b"\xed\xa0\x80"), ValueError, "text is not UTF-8: byte 0xED at offset 0"),
        (lambda: cpu.size_check(3.0), TypeError, "text must be str or bytes, not float"),
        (lambda: cpu.radix("10", 2**31), OverflowError, "radix must be at most 2147483647"),
        (lambda: cpu.format(5), TypeError, "record must be a Devcode, an Edevcode or bytes"),
        (lambda: cpu.convert_many("D100"), TypeError, "lines must be an iterable of texts, not a single str"),
        (lambda: cpu.convert_many(b"D100"), TypeError, "not a single bytes"),
        (lambda: cpu.convert_many(7), TypeError, "lines must be an iterable of texts, not int"),
        (lambda: cpu.convert_many(["D100"], count=-2**31 - 1), OverflowError, "count must be at least -2147483648"),
        (lambda: qvcpu.CheckTable([(0x3300, [1.5])]), TypeError, "rows[0] body[0] must be an int, not float"),
        (lambda: qvcpu.CheckTable([(0x13300, [1])]), OverflowError, "rows[0] device code must be at most 65535"),
        (lambda: qvcpu.CheckTable([5]), TypeError, "rows[0] must be a pair (device code, body words), not int"),
        (lambda: cpu.make_work_table(""), TypeError, "words must be a sequence of ints, not str"),
        (lambda: cpu.make_work_table(b"D100"), TypeError, "words must be a sequence of ints, not bytes"),
        (lambda: cpu.make_work_table([-1]), OverflowError, "words[0] must be at least 0"),
        (lambda: cpu.make_table("table"), TypeError, "table must be a CheckTable or bytes, not str"),
        (lambda: cpu.work_convert(2**32), OverflowError, "entry must be at most 4294967295"),
        (lambda: cpu.sequence(0, [1, 2]), ValueError, "values must hold 4 ints, not 2"),
        (lambda: qvcpu.Cpu(b"\xff\xfe", plugin), ValueError, "kind is not UTF-8: byte 0xFF at offset 0"),
        (lambda: qvcpu.Cpu("D100\x00", plugin), ValueError,
         "kind must be \"h\", \"hvp\" or \"hvq\", not 'D100\\x00'"),
        (lambda: qvcpu.Cpu(None, plugin), TypeError, "kind must be str or bytes, not NoneType"),
        (lambda: qvcpu.Cpu("hvp", "plugin"), TypeError, "plugin must be a qvcpu.Plugin, not str"),
        (lambda: plugin.cpu("hvp", cpu_type=-1), OverflowError, "cpu_type must be at least 0"),
        (lambda: qvcpu.Plugin(5), TypeError, "path must be str, bytes or os.PathLike, not int"),
        (lambda: qvcpu.Plugin("/lib/x\0.so"), ValueError, "path holds a NUL character"),
        # A refusal repeats at most 60 characters of the input.
        (lambda: cpu.convert(LONG), qvcpu.Refused, "'" + "X" * 60 + "'…: 0x1802001"),
        (lambda: cpu.convert(LONG + "\ud800"), ValueError, "'" + "X" * 60 + "'…"),
    ]


def test_edges_raise_the_builtin_exceptions_naming_the_argument(cpu, plugin):
    for number, (call, exception, words) in enumerate(edge_cases(cpu, plugin)):
        with pytest.raises(Exception) as raised:
            call()
        message = str(raised.value)
        assert type(raised.value) is exception, (number, words, raised.value)
        assert words in message, (number, message[:200])
        assert len(message) < 300, (number, len(message))
        for leaked in ("incompatible function arguments", "pybind11", "Invoked with"):
            assert leaked not in message, (number, message[:200])


def test_text_arguments_take_str_and_utf8_bytes_alike(cpu, plugin):
    assert cpu.convert(b"D100") == cpu.convert("D100")
    assert cpu.convert(b"D100").input == "D100"
    assert cpu.check(b"X10") == cpu.check("X10")
    assert cpu.radix(b"1A", 16) == 26
    assert qvcpu.Cpu(b"HVP", plugin).kind == "hvp"
    # Characters outside ASCII reach the plug-in whole, as UTF-8 does.
    assert next(cpu.convert_many(["D\uff11\uff10"])) == \
        next(cpu.convert_many(["D\uff11\uff10".encode()]))


# A bytes argument is decoded into a str that only the binding holds; each request must read
# that str's UTF-8 while it is still alive (under the asan suite a view that outlives it is a
# heap-use-after-free), so that bytes and str get the same answer, word for word.
@pytest.mark.parametrize("call,text,expected", [
    ("check", "\u00e9D100", "'\u00e9D100': 0x1802001 no device name begins with '\u00e9' at column 1"),
    ("check", "D100", "CheckAnswer(input='D100', name='D', number=100, size=2, count=1, radix=10)"),
    ("size_check", "\u00e9D100", "'\u00e9D100': 0x1802002 no device name begins with '\u00e9' at column 1"),
    ("size_check", "D100", "Devcode(device_code=0x20, extension_code=0x00, number=100, extension_number=0x0)"),
    ("radix", "\u00e91", "'\u00e91': 0x1802001 the first character is not a decimal digit"),
    ("radix", "1234", "1234"),
    ("convert", "\u00e9D100", "'\u00e9D100': 0x1802001 no device name begins with '\u00e9' at column 1"),
    ("detail", "D100.F", "Answer(input='D100.F', record=Edevcode("),
])
def test_bytes_and_str_get_the_same_answer(cpu, call, text, expected):
    def answer(argument):
        try:
            return repr(getattr(cpu, call)(argument))
        except qvcpu.Refused as refused:
            return str(refused)
    assert answer(text.encode()).startswith(expected)
    assert answer(text.encode()) == answer(text)


@pytest.mark.parametrize("row,input,reason,words", [
    (None, "", "syntax", "an empty designation"),
    ("", "", "syntax", "an empty designation"),
    ("\r\n", "", "syntax", "an empty designation"),
    (12, "", "syntax", "row 2 must be str or bytes, not int"),
    (["D100"], "", "syntax", "row 2 must be str or bytes, not list"),
    (b"D\xff", "", "syntax", "row 2 is not UTF-8: byte 0xFF at offset 1"),
    ("D\udc80", "D\udc80", "syntax", "row 2 holds a lone surrogate U+DC80 at index 1"),
    ("\ufeffD100", "\ufeffD100", "byte_order_mark", "byte order mark (U+FEFF)"),
    (b"\xef\xbb\xbfD100\n", "\ufeffD100", "byte_order_mark", "byte order mark (U+FEFF)"),
])
def test_convert_many_refuses_one_row_and_answers_the_others(cpu, row, input, reason, words):
    answers = list(cpu.convert_many(["D100", row, b"M16\r\n"]))
    assert [a.input for a in answers] == ["D100", input, "M16"]
    assert answers[0].ok and answers[2].ok
    refused = answers[1]
    assert (refused.ok, refused.code, refused.reason) == (
        False, qvcpu.ResultCode.DEVICE_TEXT_REFUSED, reason)
    assert words in refused.explanation
    if reason == "byte_order_mark":
        assert 'encoding="utf-8-sig"' in refused.hint
        assert not refused.reached_plugin


@pytest.mark.parametrize("detail,ex,range_check", [
    (False, False, True), (True, False, True), (False, True, True), (False, False, False),
    (True, False, False), (False, True, False)])
def test_a_batch_answers_as_single_conversions_do(cpu, detail, ex, range_check):
    # Past one batch, so that the second batch's answers and row numbers are checked too.
    texts = (DESIGNATIONS + [None, 7, "\ufeffX1"]) * 60
    batch = list(cpu.convert_many(texts, 3, detail=detail, ex=ex, range_check=range_check))
    assert len(batch) == len(texts)
    for number, (text, answer) in enumerate(zip(texts, batch)):
        if text is None or isinstance(text, int):
            if isinstance(text, int):
                assert f"row {number + 1} must be" in answer.explanation
            continue
        single = cpu._convert(text, 3, detail, ex, range_check)
        assert answer == single, (number, text)
        assert type(answer.record) is type(single.record)


def test_public_names():
    assert dir(qvcpu) == sorted(qvcpu.__all__)
    for name in qvcpu.__all__:
        assert hasattr(qvcpu, name), name
    assert "os" not in dir(qvcpu) and "dataclass" not in dir(qvcpu)


def docs_blocks(heading):
    """The fenced blocks below a heading of docs/python.md, up to the next heading."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "docs", "python.md"), encoding="utf-8") as text:
        section = text.read().split("\n" + heading + "\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```(\w*)\n(.*?)^```$", section, re.S | re.M)


def test_the_docs_csv_example_reads_a_file_saved_with_a_byte_order_mark(tmp_path):
    (_, devices), (_, script), (_, records) = docs_blocks("## Converting a CSV device list")
    # As a spreadsheet program saves it: a byte order mark, CRLF line ends.
    (tmp_path / "devices.csv").write_bytes(
        b"\xef\xbb\xbf" + devices.replace("\n", "\r\n").encode("utf-8"))
    (tmp_path / "convert_devices.py").write_text(script, encoding="utf-8")
    env = dict(os.environ, QVCPU_PLUGIN=PLUGIN)
    done = subprocess.run([sys.executable, "convert_devices.py"], cwd=tmp_path, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 1, done.stderr  # X1F is refused
    written = (tmp_path / "records.csv").read_text(encoding="utf-8")
    assert written.replace("\r\n", "\n") == records


HVQ_SWAP = """
import os, sys, threading, qvcpu
plugin_path, registry, good, bad = sys.argv[1:]
plugin = qvcpu.Plugin(plugin_path, registry=registry)
counts = {"served": 0, "refused": 0, "wrong": 0}
lock = threading.Lock()
done = threading.Event()

def make():
    for _ in range(150):
        try:
            outcome = "served" if plugin.cpu("hvq").convert("D100").number == 100 else "wrong"
        except qvcpu.LoadError:
            outcome = "refused"
        except qvcpu.Refused:
            outcome = "wrong"
        with lock:
            counts[outcome] += 1

def swap():
    i = 0
    while not done.is_set():
        with open(registry + ".new", "w", encoding="utf-8") as out:
            out.write(bad if i % 2 == 0 else good)
        os.replace(registry + ".new", registry)
        i += 1

makers = [threading.Thread(target=make) for _ in range(12)]
swapper = threading.Thread(target=swap)
swapper.start()
for maker in makers:
    maker.start()
for maker in makers:
    maker.join()
done.set()
swapper.join()
print(counts["served"], counts["refused"], counts["wrong"])
"""


@pytest.mark.skipif(not REGISTRY, reason="no reference module in this build")
def test_hvq_objects_made_while_the_registry_is_swapped_convert_or_raise(tmp_path):
    # In a process of its own, as the registry is the process's setting.
    with open(REGISTRY, encoding="utf-8") as source:
        good = source.read()
    bad = good.replace("qvcg_reference", "qvcg_absentxyz")
    registry = str(tmp_path / "swapped.reg")
    with open(registry, "w", encoding="utf-8") as out:
        out.write(good)
    env = {k: v for k, v in os.environ.items() if k != "QVCPU_REGISTRY"}
    done = subprocess.run([sys.executable, "-c", HVQ_SWAP, PLUGIN, registry, good, bad],
                          capture_output=True, text=True, env=env, timeout=240)
    assert done.returncode == 0, done.stderr
    served, refused, wrong = map(int, done.stdout.split())
    assert (wrong, served + refused) == (0, 1800)
    assert served > 0 and refused > 0


@pytest.mark.skipif(not TOOL, reason="no command-line tool given")
def test_reasons_are_the_tools(cpu):
    # One vocabulary: the package's reasons are the ones the tool's help lists, in order.
    help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True).stdout
    listed = re.findall(r"\n  ([a-z_]+) +\S", help_text.split("Reasons", 1)[1])
    tokens = [reason.token for reason in qvcpu.REASONS]
    assert listed[:len(tokens)] == tokens
    assert "byte_order_mark" in tokens
    # The package's own refusals use them too.
    bom = next(cpu.convert_many(["\ufeffD100"]))
    assert bom.reason == "byte_order_mark" and bom.reason in tokens
