"""qvcpu.plan: the worked example of docs/python.md, and the plan the tool prints."""

import json
import os
import pathlib
import re
import subprocess
import sys
import tracemalloc

import pytest

import qvcpu
from tool_words import same_words

TOOL = os.environ.get("QVCPU_TEST_TOOL")
# The plug-in under test; without one, the package's own (an installed package's).
PLUGIN = os.environ.get("QVCPU_TEST_PLUGIN") or qvcpu.Plugin().path
DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def example():
    """The tag export, the script and its output, as the docs' planning section shows them."""
    text = DOCS.read_text(encoding="utf-8")
    section = text.split("## Planning block reads from a CSV tag export", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```(\w+)\n(.*?)```", section, re.S)
    assert [kind for kind, _ in blocks] == ["csv", "python", "text"]
    return [body for _, body in blocks]


@pytest.fixture(scope="module")
def cpu():
    return qvcpu.Plugin(PLUGIN).cpu("hvp")


def test_the_worked_example_prints_what_the_docs_show(tmp_path):
    tags, script, output = example()
    # As a spreadsheet program saves it: a byte order mark in front, and CRLF line ends.
    (tmp_path / "tags.csv").write_bytes(b"\xef\xbb\xbf" + tags.replace("\n", "\r\n").encode())
    (tmp_path / "plan_tags.py").write_text(script, encoding="utf-8")
    done = subprocess.run([sys.executable, "plan_tags.py"], cwd=tmp_path, capture_output=True,
                          text=True, env=dict(os.environ, QVCPU_PLUGIN=PLUGIN))
    assert done.stderr == ""
    assert done.stdout == output
    assert done.returncode == 1


@pytest.mark.skipif(not TOOL, reason="no command-line tool given")
def test_the_plan_is_the_tools(cpu, tmp_path):
    tags, _, _ = example()
    addresses = [row.split(",")[1] for row in tags.splitlines()[1:]]
    plan = cpu.plan(addresses, max_points=8, max_gap=4)
    done = subprocess.run([TOOL, "--plugin", PLUGIN, "--json", "plan", "--max-points", "8",
                           "--max-gap", "4"], input="".join(a + "\n" for a in addresses),
                          capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    objects = [json.loads(line) for line in done.stdout.splitlines()]
    blocks = [o for o in objects if "block" in o and "warning" not in o]
    warnings = [o for o in objects if "warning" in o]
    refused = [o for o in objects if "input" in o]
    assert [(b.start, b.device_code, b.extension_code, b.extension_number, b.unit,
             b.bit_device, b.first, b.points, list(b.lines)) for b in plan.blocks] == [
        (o["start"], o["device_code"], o["extension_code"], o["extension_number"], o["unit"],
         o["bit_device"], o["first"], o["points"], o["lines"]) for o in blocks]
    # The tool counts blocks from 1, Python indexes them from 0.
    assert [(w.kind, w.line, w.other_line, None if w.block is None else w.block + 1)
            for w in plan.warnings] == [
        (o["warning"], o["line"], o.get("other_line"), o.get("block")) for o in warnings]
    assert any(w.kind == "too_long" for w in plan.warnings)
    assert [(line, a.input, int(a.code), a.reason)
            for line, a in zip(plan.refused_lines, plan.refused)] == [
        (o["line"], o["input"], o["result"], o["reason"]) for o in refused]
    # The words are the tool's, each in its own host's terms.
    assert all(same_words(a, o) for a, o in zip(plan.refused, refused))


def test_lines_are_taken_as_convert_many_takes_them(cpu):
    rows = ["D100\r\n", b"D101\n", "", None, "\ufeffM1", 5, "M0"]
    plan = cpu.plan(iter(rows))
    assert [(b.start, b.lines) for b in plan.blocks] == [("D100", (1, 2)), ("M0", (7,))]
    assert plan.refused_lines == (3, 4, 5, 6)
    # Each refused row is answered as convert_many answers it.
    expected = [a for a in cpu.convert_many(rows, detail=True, count=-1) if not a.ok]
    assert plan.refused == tuple(expected)
    assert [a.reached_plugin for a in plan.refused] == [True, True, False, False]
    assert qvcpu.plan([]) == qvcpu.Plan((), (), (), ())


@pytest.mark.parametrize("texts,options,error,words", [
    ("D100", {}, TypeError, "texts must be an iterable of texts, not a single str"),
    (b"D100", {}, TypeError, "texts must be an iterable of texts, not a single bytes"),
    (5, {}, TypeError, "texts must be an iterable of texts, not int"),
    (["D100"], {"max_points": 0}, ValueError, "max_points must be at least 1"),
    (["D100"], {"max_points": -1}, ValueError, "max_points must be at least 1"),
    (["D100"], {"max_points": 1 << 64}, OverflowError,
     "max_points must be at most 18446744073709551615"),
    (["D100"], {"max_gap": -1}, OverflowError, "max_gap must be at least 0"),
    (["D100"], {"max_points": 1.5}, TypeError, "max_points must be an int, not float"),
    (["D100"], {"max_gap": 1 << 64}, OverflowError, "max_gap must be at most 18446744073709551615"),
])
def test_arguments_are_checked_where_they_enter(cpu, texts, options, error, words):
    # The words are the tool's, with the argument's name for the option's.
    with pytest.raises(error) as raised:
        cpu.plan(texts, **options)
    assert str(raised.value) == words


@pytest.mark.parametrize("texts,blocks", [
    # The last points of a device are planned: no count check refuses them.
    (["D116479.F", "M131071", "X2FF1", "X2FFF", "B1FFFF", "SM4095"],
     [("D116479", 116479, 1, (1,)), ("M131071", 131071, 1, (2,)), ("X2FF1", 0x2FF1, 15, (3, 4)),
      ("B1FFFF", 0x1FFFF, 1, (5,)), ("SM4095", 4095, 1, (6,))]),
    # Numbers past 32 bits: one block across 2^32.
    (["K8#SFFFFFFF8", "#S100000000"], [("S#0FFFFFFF8", 0xFFFFFFF8, 32, (1, 2))]),
])
def test_every_point_of_a_device_is_planned(cpu, texts, blocks):
    plan = cpu.plan(texts)
    assert [(b.start, b.first, b.points, tuple(b.lines)) for b in plan.blocks] == blocks
    assert plan.refused == ()


def test_an_iterator_of_rows_is_planned_without_a_list_of_them(cpu):
    # 247,552 rows from a generator, every point of D and M once: the plan holds its tags
    # in the host library, so Python's own allocations stay far below what a list of the
    # rows alone would take (some 14 MB).
    def rows():
        for number in range(131072):
            yield f"M{number}"
        for number in range(116480):
            yield f"D{number}"

    tracemalloc.start()
    try:
        plan = cpu.plan(rows())
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert len(plan.blocks) == 512 + 455
    assert sum(len(b.tags) for b in plan.blocks) == 247552
    assert peak < 3_000_000, peak
    assert plan.blocks[-1].lines[-1] == 247552


def test_a_blocks_tags_read_as_a_sequence(cpu):
    block = cpu.plan(["D5", "K4M0", "D6", "M3", "D7"]).blocks[0]
    assert block.lines == (1, 3, 5) and block.lines == [1, 3, 5]
    assert block.lines != (1, 3) and block.lines != "135"
    assert (len(block.tags), block.lines[-1], block.lines[1:], list(block.lines)) == (
        3, 5, (3, 5), [1, 3, 5])
    assert block.tags[0] == qvcpu.PlanTag(1, 5, 1)
    assert block.tags == (qvcpu.PlanTag(1, 5, 1), qvcpu.PlanTag(3, 6, 1), qvcpu.PlanTag(5, 7, 1))
    again = cpu.plan(["D5", "K4M0", "D6", "M3", "D7"]).blocks[0]
    assert again == block and hash(again) == hash(block)
    assert repr(block.lines) == "(1, 3, 5)"
    with pytest.raises(IndexError):
        block.tags[3]
    with pytest.raises(IndexError):
        block.lines[-4]
