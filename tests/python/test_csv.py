"""Tag exports (CSV) through the list helpers: the column's fields with their lines."""

import csv
import io
import json
import os
import pathlib
import random
import re
import subprocess
import sys

import pytest

import qvcpu

TOOL = os.environ.get("QVCPU_TEST_TOOL")
PLUGIN = os.environ.get("QVCPU_TEST_PLUGIN") or qvcpu.Plugin().path

# The tool's tag export (tests/tool/tag-export.csv), as a spreadsheet saves it: a byte order
# mark, CRLF line ends, quoted fields holding the delimiter, a quote and a line break, a
# blank line, a record without the column and one whose field is empty. The records start
# on lines 2, 3, 4, 6, 8, 9, 10 and 11.
TAG_EXPORT = (pathlib.Path(__file__).resolve().parents[2] / "tests" / "tool" /
              "tag-export.csv").read_bytes()
EXPECTED = [(2, "D100", True), (3, "X1F", False), (4, "M16", True), (6, "U3E0\\G10", True),
            (8, "Q5", False), (9, "", False), (10, "", False), (11, "D101", True)]


@pytest.fixture(scope="module")
def cpu():
    return qvcpu.Plugin(PLUGIN).cpu("hvp")


@pytest.fixture
def export(tmp_path):
    path = tmp_path / "tags.csv"
    path.write_bytes(TAG_EXPORT)
    return path


@pytest.mark.parametrize("encoding,newline", [
    ("utf-8", ""), ("utf-8-sig", ""), ("utf-8", None), ("utf-8-sig", None)])
def test_convert_many_answers_every_record_with_its_line(cpu, export, encoding, newline):
    with open(export, encoding=encoding, newline=newline) as tags:
        answers = list(cpu.convert_many(tags, column="Tag"))
    assert [(a.line, a.input, a.ok) for a in answers] == EXPECTED
    assert answers[0].record == qvcpu.Devcode(0x20, 0, 100, 0)
    missing = answers[5]
    assert (missing.reason, missing.explanation, missing.reached_plugin) == (
        "column", "the record has 1 field, and the column is field 2", False)
    assert repr(answers[0]).startswith("Answer(input='D100', line=2, record=Devcode(")


def test_the_tool_gives_the_same_lines_and_fields(cpu, export):
    if not TOOL:
        pytest.skip("no tool under test")
    done = subprocess.run([TOOL, "--plugin", PLUGIN, "--json", "convert", "--column", "Tag",
                           str(export)], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    tool = [json.loads(line) for line in done.stdout.splitlines()]
    with open(export, encoding="utf-8", newline="") as tags:
        python = list(cpu.convert_many(tags, column=2))
    # The tool skips a record whose field is empty, as it skips a blank line.
    assert [(a["line"], a["input"], a["ok"]) for a in tool] == \
        [(a.line, a.input, a.ok) for a in python if a.input or a.reason == "column"]


def test_plan_reads_an_export_with_the_records_lines(cpu, export):
    with open(export, encoding="utf-8", newline="") as tags:
        plan = cpu.plan(tags, column="Tag")
    assert [block.lines for block in plan.blocks] == [(2, 11), (3,), (4,), (6,)]
    assert plan.refused_lines == (8, 9, 10)
    assert [answer.line for answer in plan.refused] == [8, 9, 10]
    assert plan.refused[1].reason == "column"


@pytest.mark.parametrize("rows,kwargs,expected", [
    (["Tag;Comment", "\"D1;x\";y", "M0;z"], {"column": "Tag"}, [(2, "D1;x"), (3, "M0")]),
    (["Comment\tTag", "a\tD1"], {"column": "Tag"}, [(2, "D1")]),
    (["D1,a", "M0,b"], {"column": 1, "header": False}, [(1, "D1"), (2, "M0")]),
    (["a|b", "D1,x"], {"column": 1, "delimiter": ","}, [(2, "D1")]),
    ([b"Tag\r\n", b"D1\r\n", None, "", "X10"], {"column": "Tag"}, [(2, "D1"), (5, "X10")]),
    (["Tag,C", "D1,\"open", "D2,x"], {"column": "Tag"}, [(2, "")]),
])
def test_delimiters_headers_and_rows(cpu, rows, kwargs, expected):
    assert [(a.line, a.input) for a in cpu.convert_many(rows, **kwargs)] == expected


def test_a_record_over_the_end_of_a_batch_is_read_whole(cpu):
    # The record that opens on the last row of the first batch of 1,024 closes in the next.
    rows = ["Tag,Comment"] + [f"D{i},x" for i in range(1, 1022)] + ['D9999,"a', 'b"', "M0,"]
    answers = list(cpu.convert_many(rows, column="Tag"))
    assert [(a.line, a.input) for a in answers[-2:]] == [(1023, "D9999"), (1025, "M0")]
    assert len(answers) == 1023


@pytest.mark.parametrize("kwargs,exception,words", [
    ({"column": "Nope"}, ValueError,
     "column Nope: the header (line 1) has no such column; its columns are Name, Tag, Comment"),
    ({"column": 4}, ValueError, "column 4: the header (line 1) has 3 columns: Name, Tag, Comment"),
    ({"column": 0}, ValueError, "column must be a number from 1, not 0"),
    ({"column": ""}, ValueError, "column must be a header name or a number from 1, not ''"),
    ({"column": 1.5}, TypeError, "column must be a str (a header name) or an int"),
    ({"column": True}, TypeError, "column must be a str (a header name) or an int"),
    ({"column": "Tag", "delimiter": "|"}, ValueError, "delimiter must be ',', ';' or '\\t'"),
    ({"column": "Tag", "header": False}, ValueError,
     "without a header line a column is chosen by its number"),
    ({"delimiter": ","}, ValueError, "delimiter and header read a tag export"),
])
def test_wrong_arguments_raise(cpu, export, kwargs, exception, words):
    with open(export, encoding="utf-8", newline="") as tags:
        with pytest.raises(exception) as raised:
            list(cpu.convert_many(tags, **kwargs))
    assert words in str(raised.value)
    with open(export, encoding="utf-8", newline="") as tags:
        with pytest.raises(exception):
            cpu.plan(tags, **kwargs)


def test_a_list_that_looks_like_an_export_says_how_to_read_it(cpu, export):
    hint = ("the rows look like a tag export (CSV) with the columns Name, Tag, Comment: read "
            "the designations' column with column=\"NAME\" or column=NUMBER (from 1)")
    with open(export, encoding="utf-8-sig") as tags:
        answers = list(cpu.convert_many(tags))
    assert answers[0].hint == hint
    assert all(answer.hint != hint for answer in answers[1:])
    with open(export, encoding="utf-8-sig") as tags:
        assert cpu.plan(tags).refused[0].hint == hint
    assert "tag export" not in next(cpu.convert_many(["5\tD100"])).hint  # a lead number


def test_fields_are_read_as_the_csv_module_reads_them(cpu):
    # Random records that the csv module writes, with delimiters, quotes, line breaks and
    # blanks in their fields: each column read back is the field the csv module reads, from
    # the line its record starts on.
    generator = random.Random(7)
    alphabet = ["D", "1", " ", ",", ";", "\t", '"', "\n", "\r\n", "x", "\\", "\u00e9"]
    for delimiter in (",", ";", "\t"):
        records = [[f"h{k}" for k in range(3)]]
        for _ in range(300):
            records.append(["".join(generator.choice(alphabet)
                                    for _ in range(generator.randrange(6)))
                            for _ in range(3)])
        text = io.StringIO(newline="")
        csv.writer(text, delimiter=delimiter, lineterminator="\r\n").writerows(records)
        lines = io.StringIO(text.getvalue(), newline="").readlines()
        expected = list(csv.reader(io.StringIO(text.getvalue(), newline=""),
                                   delimiter=delimiter))[1:]
        # Where each record starts: the lines of the records before it, from line 2. A
        # record of blanks and TABs alone is a line with no text, which is no record.
        starts, at = [], 2
        for record in expected:
            written = io.StringIO(newline="")
            csv.writer(written, delimiter=delimiter, lineterminator="\r\n").writerow(record)
            if written.getvalue().strip(" \t\r\n"):
                starts.append((at, record))
            at += written.getvalue().count("\n")
        for column in (1, 2, 3):
            answers = list(cpu.convert_many(lines, column=column, delimiter=delimiter))
            assert [(a.line, a.input) for a in answers] == \
                [(start, record[column - 1].replace("\r\n", "\n"))
                 for start, record in starts], (delimiter, column)


def test_the_docs_example_prints_what_the_docs_show(tmp_path):
    docs = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"
    section = docs.read_text(encoding="utf-8").split(
        "\n## Reading one column of a tag export\n", 1)[1].split("\n## ", 1)[0]
    (_, tags), (_, script), (_, output) = re.findall(r"^```(\w*)\n(.*?)^```$", section,
                                                     re.S | re.M)
    # As the docs say it is saved: a byte order mark and CRLF line ends.
    (tmp_path / "tags.csv").write_bytes(b"\xef\xbb\xbf" + tags.replace("\n", "\r\n").encode())
    (tmp_path / "read_tags.py").write_text(script, encoding="utf-8")
    done = subprocess.run([sys.executable, "read_tags.py"], cwd=tmp_path, capture_output=True,
                          text=True, env=dict(os.environ, QVCPU_PLUGIN=PLUGIN))
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == output
