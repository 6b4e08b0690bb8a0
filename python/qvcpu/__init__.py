"""The QVCPU_MOTION_HVP plug-in from Python.

Device designations to packed device-code records and back, through the plug-in's CPU
objects::

    import qvcpu
    cpu = qvcpu.Cpu("hvp")
    a = cpu.convert("D100")        # Answer(record=Devcode(device_code=0x20, ...), ...)
    cpu.format(a.record)           # "D100"
    cpu.convert("X1F")             # raises qvcpu.Refused (code 0x1802002)
    for a in cpu.convert_many(open("devices.txt")):
        print(a.input, a.ok, a.record)

A :class:`Plugin` loads the plug-in once; each :class:`Cpu` is one CPU object of a kind
("h", "hvp" or "hvq"). The plug-in stays loaded while any of them is alive. One Cpu is used
by one thread at a time (concurrent calls on one Cpu wait for each other); different Cpu
objects run on different threads at once, and the GIL is released inside the plug-in.

Every text argument is a ``str`` or UTF-8 ``bytes``; another type raises TypeError, and a
lone surrogate or bytes that are not UTF-8 raise ValueError. Integer arguments take an
``int`` (TypeError otherwise) within the range the plug-in takes (OverflowError otherwise).
Each message names the argument and repeats at most the first 60 characters of an input.
"""

from __future__ import annotations

import collections.abc
import dataclasses
import enum
import itertools
import operator
import os
import struct
import threading
from dataclasses import dataclass, field
from typing import Iterable, Iterator, Optional, Sequence, Tuple, Union

from . import _qvcpu

__all__ = [
    "Answer",
    "Block",
    "CheckAnswer",
    "CheckTable",
    "Cpu",
    "DEFAULT_CPU_TYPE",
    "Devcode",
    "Edevcode",
    "LoadError",
    "NO_COUNT_CHECK",
    "Plugin",
    "Plan",
    "PlanTag",
    "PlanWarning",
    "PointTable",
    "REASONS",
    "Reason",
    "Record",
    "Refused",
    "ResultCode",
    "WorkAnswer",
    "default_plugin",
    "plan",
]


def __dir__():
    # The package's names only, not the modules and typing helpers it imports.
    return sorted(__all__)


LoadError = _qvcpu.LoadError
"""The plug-in cannot be loaded or used as asked (an :class:`OSError`)."""

#: A count that asks for no point check.
NO_COUNT_CHECK = -1

#: The CPU type an HVQ object opens its code generator for when none is given.
DEFAULT_CPU_TYPE = _qvcpu.DEFAULT_CPU_TYPE



@dataclass(frozen=True)
class Reason:
    """One reason a refusal gives: its stable ``token`` (an answer's ``reason``), what it
    means, and what to do instead in no host's terms (an answer's ``hint`` says it in the
    package's calls and arguments)."""

    token: str
    meaning: str
    hint: str


#: Every reason, in the order the command-line tool's help lists them.
REASONS = tuple(Reason(*row) for row in _qvcpu.reasons())

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_UINT16 = (0, 2**16 - 1)
_UINT64 = (0, 2**64 - 1)
# convert_many reads this many lines ahead and converts them in one call.
_BATCH = 1024
_NOT_TEXTS = (str, bytes, bytearray)


def _integer(value, name: str, bounds: Tuple[int, int], below=OverflowError) -> int:
    """value as an int within bounds: TypeError for another type, OverflowError outside
    (or below, for a value under the least bound)."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    low, high = bounds
    if number < low:
        raise below(f"{name} must be at least {low}")
    if number > high:
        raise OverflowError(f"{name} must be at most {high}")
    return number


def _integers(values, name: str, bounds: Tuple[int, int]) -> list:
    """A sequence of ints, each as :func:`_integer` takes it; a str or bytes is refused."""
    if isinstance(values, _NOT_TEXTS):
        raise TypeError(f"{name} must be a sequence of ints, not {type(values).__name__}")
    try:
        items = list(values)
    except TypeError:
        raise TypeError(f"{name} must be a sequence of ints, not {type(values).__name__}") \
            from None
    return [_integer(v, f"{name}[{i}]", bounds) for i, v in enumerate(items)]


def _path(value, name: str) -> bytes:
    """A file path as str, bytes or os.PathLike, in the file system's encoding."""
    try:
        path = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{name} must be str, bytes or os.PathLike, not "
                        f"{type(value).__name__}") from None
    if b"\0" in path:
        raise ValueError(f"{name} holds a NUL character: {_qvcpu.shown(value)}")
    return path


_DELIMITERS = (",", ";", "\t")


def _csv_reader(column, delimiter, header) -> Optional["_qvcpu.CsvReader"]:
    """The reader of a tag export's column for the list helpers; None without a column."""
    if column is None:
        if delimiter is not None or not header:
            raise ValueError("delimiter and header read a tag export, which needs a column")
        return None
    if isinstance(column, str):
        if not column:
            raise ValueError("column must be a header name or a number from 1, not ''")
        name, number = column, 0
    elif isinstance(column, bool) or not isinstance(column, int):
        raise TypeError(f"column must be a str (a header name) or an int (a number from 1), "
                        f"not {type(column).__name__}")
    elif column < 1:
        raise ValueError(f"column must be a number from 1, not {column}")
    else:
        name, number = "", column
    if delimiter is not None and delimiter not in _DELIMITERS:
        raise ValueError(f"delimiter must be ',', ';' or '\\t', not {delimiter!r}")
    if name and not header:
        raise ValueError("without a header line a column is chosen by its number")
    return _qvcpu.CsvReader(name, number, delimiter or "", bool(header))


def _csv_hint(first) -> str:
    """The hint for a list read one text a row whose first row is a tag export's header."""
    header = _qvcpu.csv_header(first) if isinstance(first, (str, bytes)) else None
    if header is None:
        return ""
    names = ", ".join(header[:6]) + (", ..." if len(header) > 6 else "")
    return (f"the rows look like a tag export (CSV) with the columns {names}: read the "
            f"designations' column with column=\"NAME\" or column=NUMBER (from 1)")


def _texts(values, name: str):
    """An iterator over values, an iterable of texts; a single str or bytes is refused."""
    if isinstance(values, _NOT_TEXTS):
        raise TypeError(f"{name} must be an iterable of texts, not a single "
                        f"{type(values).__name__}")
    try:
        return iter(values)
    except TypeError:
        raise TypeError(f"{name} must be an iterable of texts, not "
                        f"{type(values).__name__}") from None


def _batches(rows, csv):
    """rows a batch at a time, each with the number of rows before it and, for the first of
    a list read one text a row, the tag-export hint of its first row; the last is empty."""
    first = 0
    while True:
        batch = list(itertools.islice(rows, _BATCH))
        hint = _csv_hint(batch[0]) if first == 0 and batch and csv is None else ""
        yield first, batch, hint
        if not batch:
            return
        first += len(batch)


def _hinted(answers, hint):
    """answers with hint on the first refused one; the hint that is left, or ""."""
    if not hint:
        return answers, hint
    for i, answer in enumerate(answers):
        if not answer.ok:
            answers[i] = dataclasses.replace(answer, hint=hint)
            return answers, ""
    return answers, hint


class ResultCode(enum.IntEnum):
    """The plug-in's result codes; ``code.meaning`` says what each means."""

    OK = 0
    NOT_SUPPORTED = 0x1800001
    SELECTION_NO_MEMORY = 0x1800003
    DEVICE_TEXT_REFUSED = 0x1802001
    NUMBER_OUT_OF_RANGE = 0x1802002
    COUNT_REDUCED = 0x1802005
    BLOCK_NUMBER_INVALID = 0x1802006
    DEVICE_TABLE_MISSING = 0x4000001
    GENERATOR_NO_MEMORY = 0x4000003
    NO_CODE_GENERATOR = 0x4000004
    HOLDER_NULL_TEXT = 0x4050004
    LIBRARY_TEXT_FAULT = 0x4052001
    LIBRARY_NUMBER_FAULT = 0x4052002
    MODIFIERS_UNSUPPORTED = 0x4053003
    HOLDER_NULL_RECORD = 0x4053006
    CPU_TYPE_NOT_SERVED = 0x4072001
    NO_RANGE_KNOWN = 0x4080003
    DEVICE_CODE_NOT_FOUND = 0x4080004
    TEXT_TOO_LONG = 0x4FFFFFF

    @property
    def meaning(self) -> str:
        """The meaning in words, as the plug-in's headers give it."""
        return _qvcpu.result_code_meaning(self.value)

    def __str__(self) -> str:
        return f"0x{self.value:X} {self.meaning}"


_CODES = {int(member): member for member in ResultCode}


def _code(value: int) -> Union[ResultCode, int]:
    """The code as a ResultCode member, or the plain number for a code the plug-in lacks."""
    return _CODES.get(value, value)


class Record:
    """Base of the device-code records: immutable, with ``bytes(record)``."""

    _LAYOUT = struct.Struct("")

    @classmethod
    def from_bytes(cls, data: bytes) -> "Record":
        """A record from its bytes: 10 for a Devcode, 16 for an Edevcode.

        Called on :class:`Record` itself, the length chooses the type.
        """
        if cls is Record:
            for kind in (Devcode, Edevcode):
                if len(data) == kind._LAYOUT.size:
                    return kind.from_bytes(data)
            raise ValueError(f"a record is 10 or 16 bytes, not {len(data)}")
        if len(data) != cls._LAYOUT.size:
            raise ValueError(f"a {cls.__name__} is {cls._LAYOUT.size} bytes, not {len(data)}")
        return cls(*cls._LAYOUT.unpack(data))

    @classmethod
    def from_hex(cls, text: str) -> "Record":
        """A record from its bytes in hexadecimal, in memory order (as ``record.hex()``)."""
        return cls.from_bytes(bytes.fromhex(text))

    def hex(self) -> str:
        """The record's bytes in upper-case hexadecimal, in memory order."""
        return bytes(self).hex().upper()


@dataclass(frozen=True)
class Devcode(Record):
    """A device-code record without modifiers (10 bytes, little-endian)."""

    device_code: int
    extension_code: int = 0
    number: int = 0
    extension_number: int = 0

    _LAYOUT = struct.Struct("<BBII")

    def __bytes__(self) -> bytes:
        return self._LAYOUT.pack(self.device_code, self.extension_code, self.number,
                           self.extension_number)

    def __repr__(self) -> str:
        return (f"Devcode(device_code=0x{self.device_code:02X}, "
                f"extension_code=0x{self.extension_code:02X}, number={self.number}, "
                f"extension_number=0x{self.extension_number:X})")


@dataclass(frozen=True)
class Edevcode(Record):
    """A device-code record with its modifiers (16 bytes, little-endian)."""

    device_code: int
    extension_code: int = 0
    number: int = 0
    extension_number: int = 0
    modifier_flags: int = 0
    modifier_values: int = 0
    reserved: bytes = b"\0\0"

    _LAYOUT = struct.Struct("<BBIIHH2s")

    def __bytes__(self) -> bytes:
        return self._LAYOUT.pack(self.device_code, self.extension_code, self.number,
                           self.extension_number, self.modifier_flags, self.modifier_values,
                           self.reserved)

    def __repr__(self) -> str:
        text = (f"Edevcode(device_code=0x{self.device_code:02X}, "
                f"extension_code=0x{self.extension_code:02X}, number={self.number}, "
                f"extension_number=0x{self.extension_number:X}, "
                f"modifier_flags=0x{self.modifier_flags:X}, "
                f"modifier_values=0x{self.modifier_values:X}")
        if self.reserved != b"\0\0":
            text += f", reserved={self.reserved!r}"
        return text + ")"

    @property
    def devcode(self) -> Devcode:
        """The first 10 bytes: the record without its modifiers."""
        return Devcode.from_bytes(bytes(self)[:10])


@dataclass(frozen=True)
class Answer:
    """The plug-in's answer to one request.

    ``ok`` tells success; on success the outputs are set. Otherwise ``code`` and its
    ``meaning`` say what the plug-in answered, ``reason`` (the stable token of one of
    :data:`REASONS`), ``explanation`` (the reason in words) and ``hint`` (what to do
    instead, in the package's calls and arguments) say why, and on ``COUNT_REDUCED`` ``count`` and ``size`` hold what the plug-in
    wrote (the largest count that fits and the size code). ``reached_plugin`` is False for
    a text that the package refused itself (one holding a NUL character). ``line`` is the
    line a record starts on, for an answer to a tag export read by ``column``.
    """

    input: str
    code: Union[ResultCode, int] = ResultCode.OK
    record: Optional[Record] = None
    number: Optional[int] = None
    size: Optional[int] = None
    count: Optional[int] = None
    reason: str = ""
    hint: str = ""
    explanation: str = ""
    reached_plugin: bool = True
    line: Optional[int] = None

    @property
    def ok(self) -> bool:
        return self.code == ResultCode.OK

    @property
    def meaning(self) -> str:
        return _qvcpu.result_code_meaning(int(self.code))

    def __repr__(self) -> str:
        parts = [f"input={self.input!r}"]
        if self.line is not None:
            parts.append(f"line={self.line}")
        if not self.ok:
            parts.append(f"code=0x{int(self.code):X}")
            parts += [f"{name}={getattr(self, name)!r}"
                      for name in ("reason", "explanation", "hint") if getattr(self, name)]
        parts += [f"{name}={value!r}" for name, value in self._outputs() if value is not None]
        return f"{type(self).__name__}({', '.join(parts)})"

    def _outputs(self):
        return [("record", self.record), ("number", self.number), ("size", self.size),
                ("count", self.count)]

    def refused(self) -> "Refused":
        """The failure as an exception (precondition: not ok)."""
        return Refused(self)


@dataclass(frozen=True, repr=False)
class CheckAnswer(Answer):
    """What a check conversion wrote: name, number, size, count and radix."""

    name: Optional[str] = None
    radix: Optional[int] = None

    def _outputs(self):
        return [("name", self.name), ("number", self.number), ("size", self.size),
                ("count", self.count), ("radix", self.radix)]


@dataclass(frozen=True)
class WorkAnswer:
    """A work device entry as a record, with the entry's size."""

    record: Devcode
    size: int


@dataclass(frozen=True)
class PointTable:
    """The device point table: its size as the plug-in reports it, its bytes and entries."""

    size: int
    data: bytes
    table: "CheckTable"


@dataclass(frozen=True)
class PlanTag:
    """One tag of a block: its line (from 1), the device number of its first point (a bit
    number for a bit device) and the points it covers on its device."""

    line: int
    first: int
    points: int


class _PlanItems(collections.abc.Sequence):
    """Items of a block read from the plan as they are asked for, so that a tag holds no
    Python object until it is read. Compares equal to any sequence of the same items, a
    tuple among them."""

    __slots__ = ("_tags",)

    def __init__(self, tags):
        self._tags = tags

    def __len__(self) -> int:
        return len(self._tags)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return tuple(self._item(i) for i in range(*index.indices(len(self))))
        index = operator.index(index)
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError(f"{type(self).__name__[1:]} index out of range")
        return self._item(index)

    def __eq__(self, other) -> bool:
        if (not isinstance(other, collections.abc.Sequence)
                or isinstance(other, (str, bytes, bytearray))):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __hash__(self) -> int:
        return hash(tuple(self))

    def __repr__(self) -> str:
        return repr(tuple(self))


class _PlanLines(_PlanItems):
    """The lines of a block's tags, in list order."""

    __slots__ = ()

    def _item(self, index: int) -> int:
        return self._tags.line(index)


class _PlanTags(_PlanItems):
    """The :class:`PlanTag` of each tag of a block, in list order."""

    __slots__ = ()

    def _item(self, index: int) -> "PlanTag":
        return PlanTag(*self._tags.tag(index))


@dataclass(frozen=True)
class Block:
    """One block read: a run of points on one device.

    ``start`` names its first point as the plug-in formats it ("D100", "M16"). The device
    is ``device_code``, ``extension_code`` and ``extension_number``. ``points`` counts the
    ``unit`` ("word" or "bit"); ``first`` is the device number of the first point, a bit
    number when ``bit_device`` (a multiple of 16 when bits are planned as words).
    ``lines`` are the lines of its ``tags``, in list order: both are read-only sequences
    that read the plan as they are asked for (a tag costs about 24 bytes, not a Python
    object each), and compare equal to a tuple of the same items.
    """

    start: str
    device_code: int
    extension_code: int
    extension_number: int
    unit: str
    bit_device: bool
    first: int
    points: int
    lines: Sequence[int]
    tags: Sequence[PlanTag]


@dataclass(frozen=True)
class PlanWarning:
    """A warning of a plan: ``kind`` "duplicate" (``line`` converts to the record of the
    earlier ``other_line``), "overlap" (``line`` shares points with ``other_line``) or
    "too_long" (``block``, an index into ``Plan.blocks``, spans more than ``max_points``:
    its tags share points)."""

    kind: str
    line: int
    other_line: Optional[int] = None
    block: Optional[int] = None


@dataclass(frozen=True)
class Plan:
    """The fewest block reads for a tag list: ``blocks`` by device, then by first point;
    ``warnings``; and ``refused``, the :class:`Answer` of each refused line, whose line
    numbers are ``refused_lines``."""

    blocks: Tuple[Block, ...]
    warnings: Tuple[PlanWarning, ...]
    refused: Tuple[Answer, ...]
    refused_lines: Tuple[int, ...]


class Refused(Exception):
    """The plug-in refused a request.

    Attributes: ``code`` (a :class:`ResultCode`), ``meaning``, ``reason`` (a stable token),
    ``explanation`` (the reason in words), ``hint`` (what to do instead; any of the three
    may be empty), ``input``, and the ``answer`` itself (with the reduced ``count`` and
    ``size`` on ``COUNT_REDUCED``).
    """

    def __init__(self, answer: Answer):
        self.answer = answer
        self.code = answer.code
        self.meaning = answer.meaning
        self.reason = answer.reason
        self.explanation = answer.explanation
        self.hint = answer.hint
        self.input = answer.input
        text = (f"{_qvcpu.shown(answer.input)}: 0x{int(answer.code):X} "
                f"{answer.explanation or self.meaning}")
        if answer.hint:
            text += f", or {answer.hint}"
        super().__init__(text)


@dataclass(frozen=True)
class CheckTable:
    """A device check table: rows of (device code, body words).

    ``bytes(table)`` is the packed table a CPU object reads (word count first);
    :meth:`from_bytes` reads one back and refuses a malformed one with ValueError.
    """

    rows: Tuple[Tuple[int, Tuple[int, ...]], ...] = field(default=())

    def __init__(self, rows: Iterable[Tuple[int, Sequence[int]]] = ()):
        if isinstance(rows, _NOT_TEXTS):
            raise TypeError(f"rows must be an iterable of (device code, body words), not "
                            f"{type(rows).__name__}")
        checked = []
        for i, row in enumerate(rows):
            try:
                code, body = row
            except (TypeError, ValueError):
                raise TypeError(f"rows[{i}] must be a pair (device code, body words), not "
                                f"{type(row).__name__}") from None
            checked.append((_integer(code, f"rows[{i}] device code", _UINT16),
                            tuple(_integers(body, f"rows[{i}] body", _UINT16))))
        object.__setattr__(self, "rows", tuple(checked))

    def __bytes__(self) -> bytes:
        return _qvcpu.pack_check_table([(code, list(body)) for code, body in self.rows])

    @classmethod
    def from_bytes(cls, data: bytes) -> "CheckTable":
        return cls(_qvcpu.unpack_check_table(_bytes(data, "data")))

    @classmethod
    def from_point_table(cls, data: bytes) -> "CheckTable":
        """The entries of a device point table's bytes (up to its terminator)."""
        return cls(_qvcpu.unpack_point_table(_bytes(data, "data")))


def _as_str(text) -> str:
    """A text argument that the extension has taken, as a str."""
    return text.decode("utf-8") if isinstance(text, bytes) else text


def _bytes(value, name: str) -> bytes:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{name} must be bytes, not {type(value).__name__}")
    return bytes(value)


# Conversions answer with these classes, made in the extension without calling __init__.
_qvcpu.bind_answer_types(Answer, Devcode, Edevcode, _CODES)


def _head(answer_head) -> dict:
    code, reason, explanation, hint, count, size, reached = answer_head
    fields = {"code": _code(code), "reason": reason, "explanation": explanation, "hint": hint,
              "reached_plugin": reached}
    if count is not None:
        fields["count"] = count
    if size is not None:
        fields["size"] = size
    return fields


def _or_raise(answer: Answer) -> Answer:
    if not answer.ok:
        raise Refused(answer)
    return answer


class Cpu:
    """One CPU object of the plug-in.

    ``Cpu("hvp")`` makes one through the default :class:`Plugin`; ``plugin.cpu(kind)``
    through a given one. The object is deleted when the Cpu is collected or closed.
    Operations that the plug-in refuses raise :class:`Refused`, except
    :meth:`convert_many`, whose answers carry ``ok``.
    """

    def __init__(self, kind: Union[str, bytes] = "hvp", plugin: Optional["Plugin"] = None,
                 cpu_type: Optional[int] = None, *, _cpu=None):
        if plugin is not None and not isinstance(plugin, Plugin):
            raise TypeError(f"plugin must be a qvcpu.Plugin, not {type(plugin).__name__}")
        if _cpu is None:
            made = (plugin or default_plugin()).cpu(kind, cpu_type)
            _cpu = made._cpu
        self._cpu = _cpu

    @property
    def kind(self) -> str:
        """"h", "hvp" or "hvq"."""
        return self._cpu.kind

    @property
    def explanations(self) -> bool:
        """Whether refusals carry reason, explanation and hint (on by default). Explaining
        a refusal asks the object again, which changes nothing a later request sees; turn
        it off where only the codes matter."""
        return self._cpu.explanations

    @explanations.setter
    def explanations(self, on: bool) -> None:
        self._cpu.explanations = bool(on)

    def __repr__(self) -> str:
        return f"qvcpu.Cpu({self.kind!r})"

    # Conversions ------------------------------------------------------------------------

    def _convert(self, text, count, detail: bool, ex: bool, range_check) -> Answer:
        return self._cpu.convert(text, _integer(count, "count", _INT32), detail, ex,
                                 bool(range_check))

    def convert(self, text: Union[str, bytes], count: int = 1, *,
                range_check: bool = True) -> Answer:
        """A designation to a :class:`Devcode` (DeviceConvert kind 0; kind 10 without the
        range check). ``count`` points from the device number on, NO_COUNT_CHECK for none."""
        return _or_raise(self._convert(text, count, False, False, range_check))

    def convert_ex(self, text: Union[str, bytes], count: int = 1, *,
                   range_check: bool = True) -> Answer:
        """As :meth:`convert`, with bit devices counted in points (DeviceConvertEX)."""
        return _or_raise(self._convert(text, count, False, True, range_check))

    def detail(self, text: Union[str, bytes], count: int = 1, *,
               range_check: bool = True) -> Answer:
        """A designation with its modifiers to an :class:`Edevcode` (kinds 1 and 11)."""
        return _or_raise(self._convert(text, count, True, False, range_check))

    def convert_many(self, lines: Iterable[Union[str, bytes, None]], count: int = 1, *,
                     detail: bool = False, ex: bool = False, range_check: bool = True,
                     column: Union[str, int, None] = None, delimiter: Optional[str] = None,
                     header: bool = True) -> Iterator[Answer]:
        """One :class:`Answer` per line of an iterable of texts (str or UTF-8 bytes), never
        raising for a line. A trailing newline is removed from each line. A ``None`` line
        (a missing CSV column) is answered as an empty one; a line of another type, one that
        is not text, or one that starts with a byte order mark is refused without asking
        the plug-in (``reached_plugin`` False). When the first line looks like the header
        of a tag export, the first refusal's hint says how to choose its column.

        With ``column`` (a header name, or a number from 1) the lines are those of a tag
        export (CSV), such as ``open("tags.csv", encoding="utf-8", newline="")``: one
        :class:`Answer` per record after the header, to the record's field of that column,
        whose ``line`` is the line the record starts on. ``delimiter`` is ",", ";" or
        "\\t" (by default found from the header line); ``header=False`` reads an export
        without one (``column`` is then a number). Fields are quoted as RFC 4180 quotes them,
        so a record may span lines; a byte order mark before the header and lines with no
        text are left out, and a record without the column is refused with reason
        "column". A header that lacks the column raises ValueError.

        Lines are read up to 1,024 ahead and converted in one call, so answers to a stream
        come in batches; :meth:`convert` answers one line at once."""
        rows = _texts(lines, "lines")
        count = _integer(count, "count", _INT32)
        csv = _csv_reader(column, delimiter, header)
        return self._many(rows, count, bool(detail), bool(ex), bool(range_check), csv)

    def _many(self, rows, count, detail, ex, range_check, csv):
        hint = ""
        for first, batch, first_hint in _batches(rows, csv):
            hint = hint or first_hint
            answers = self._cpu.convert_many(batch, first, count, detail, ex, range_check, csv,
                                             not batch)
            if hint:
                answers, hint = _hinted(answers, hint)
            yield from answers

    def plan(self, texts: Iterable[Union[str, bytes, None]], max_points: int = 256,
             max_gap: int = 16, bits_as_words: bool = False, *,
             column: Union[str, int, None] = None, delimiter: Optional[str] = None,
             header: bool = True) -> Plan:
        """The fewest block reads for ``texts``, one designation each, numbered from 1; with
        ``column``, ``delimiter`` and ``header`` the texts are the lines of a tag export,
        read as :meth:`convert_many` reads one, and each tag's line is its record's.

        ``texts`` is any iterable, read a batch at a time: a generator over a file is
        planned without a list of its rows, each kept as its extent alone. Each text is
        taken as :meth:`convert_many` takes a line and converted as :meth:`detail` converts
        it with ``count=-1``, so that a tag at the last points of its device is planned;
        refused lines are answered, not raised, and left out.
        A tag covers a word (D100), the word of a bit (D100.F), a bit (M5) or 4 x n bits
        (K4M0) of its device. A block spans at most ``max_points`` points and bridges at
        most ``max_gap`` points that no tag covers between one tag and the next; tags that
        share points always share a block, even one longer than ``max_points`` (with a
        warning). ``bits_as_words`` plans bit devices in 16-point words.
        """
        rows = _texts(texts, "texts")
        # A block of no points is a wrong value, not one past the type.
        max_points = _integer(max_points, "max_points", (1, _UINT64[1]), below=ValueError)
        max_gap = _integer(max_gap, "max_gap", _UINT64)
        csv = _csv_reader(column, delimiter, header)
        # The rows are taken a batch at a time and kept as their tags alone.
        planning = self._cpu.plan_begin(max_points, max_gap, bool(bits_as_words))
        hint = ""
        for first, batch, first_hint in _batches(rows, csv):
            hint = hint or first_hint
            self._cpu.plan_add(planning, batch, first, csv, not batch)
        blocks, warnings, refused = planning.finish()
        answers, _ = _hinted([answer for _, answer in refused], hint)
        return Plan(
            blocks=tuple(Block(start, code, extension_code, extension_number, unit, bit_device,
                               first, points, _PlanLines(tags), _PlanTags(tags))
                         for (start, code, extension_code, extension_number, unit, bit_device,
                              first, points, tags) in blocks),
            warnings=tuple(PlanWarning(*warning) for warning in warnings),
            refused=tuple(answers),
            refused_lines=tuple(line for line, _ in refused))

    def format(self, record: Union[Record, bytes]) -> str:
        """A record to its designation text (DeviceConvert kind 3)."""
        if not isinstance(record, (Record, bytes, bytearray)):
            raise TypeError(f"record must be a Devcode, an Edevcode or bytes, not "
                            f"{type(record).__name__}")
        data = bytes(record)
        head, text = self._cpu.format(data)
        _or_raise(Answer(input=data.hex().upper(), **_head(head)))
        return text

    def check(self, text: str, count: int = 1, *, extended: bool = False, ex: bool = False,
              range_check: bool = True) -> CheckAnswer:
        """A check conversion: DeviceCheckConvert, or its EX and NoRangeCheck forms.
        ``extended`` converts with the modifiers."""
        head, name, number, size, count_out, radix = self._cpu.check(
            text, _integer(count, "count", _INT32), bool(extended), bool(ex), bool(range_check))
        fields = _head(head)
        if name is not None:
            fields.update(name=name, number=number, size=size, count=count_out, radix=radix)
        return _or_raise(CheckAnswer(input=_as_str(text), **fields))

    def size_check(self, text: str) -> Devcode:
        """A designation to a Devcode without a count check (DeviceSizeCheckConvert)."""
        head, record = self._cpu.size_check(text)
        _or_raise(Answer(input=_as_str(text), **_head(head)))
        return Devcode.from_bytes(record)

    def radix(self, text: str, radix: int = 10) -> int:
        """Number text in radix 10 or 16 (RadixConvert)."""
        head, value = self._cpu.radix(text, _integer(radix, "radix", _INT32))
        _or_raise(Answer(input=_as_str(text), **_head(head)))
        return value

    def nop(self) -> int:
        """The NOP code word (GetNopCodeData)."""
        return self._cpu.nop()

    def sequence(self, word1: int, values: Sequence[int] = (0, 0, 0, 0), word6: int = 0,
                 word7: int = 0) -> Tuple[int, int, int, int]:
        """A monitor sequence (DeviceSequenceConvert): the four values written back."""
        values = _integers(values, "values", _UINT32)
        if len(values) != 4:
            raise ValueError(f"values must hold 4 ints, not {len(values)}")
        head, out = self._cpu.sequence(_integer(word1, "word1", _UINT32), values,
                                       _integer(word6, "word6", _UINT32),
                                       _integer(word7, "word7", _UINT32))
        _or_raise(Answer(input="sequence", **_head(head)))
        return tuple(out)

    # Tables -----------------------------------------------------------------------------

    def make_table(self, table: Union[CheckTable, bytes, None] = None,
                   cpu_type: int = DEFAULT_CPU_TYPE) -> None:
        """Builds the device point table and opens the code generator for ``cpu_type``
        (DeviceCheckTableMake2). ``table`` is a CheckTable or its packed bytes."""
        if table is None:
            table = CheckTable()
        if not isinstance(table, (CheckTable, bytes, bytearray)):
            raise TypeError(f"table must be a CheckTable or bytes, not {type(table).__name__}")
        self._cpu.make_table(bytes(table), _integer(cpu_type, "cpu_type", _UINT32))

    def point_table(self) -> PointTable:
        """The device point table (DevicePointTableSizeGet, ...AddressGet, ...Get)."""
        size, data = self._cpu.point_table()
        return PointTable(size=size, data=data, table=CheckTable.from_point_table(data))

    def make_work_table(self, words: Sequence[int]) -> None:
        """Loads the first words of the 257-word work device table (WorkDeviceTableMake)."""
        self._cpu.make_work_table(_integers(words, "words", _UINT32))

    def work_convert(self, entry: int, offset: int = 0) -> WorkAnswer:
        """Entry 1 to 128 plus offset as a record, with the entry's size (WorkDeviceConvert)."""
        record, size = self._cpu.work_convert(_integer(entry, "entry", _UINT32),
                                              _integer(offset, "offset", _UINT32))
        return WorkAnswer(record=Devcode.from_bytes(record), size=size)

    def read_work_table(self, first: int = 0, count: int = 257) -> Tuple[int, ...]:
        """Words of the work device table (WorkDeviceTableRead)."""
        head, words = self._cpu.read_work_table(_integer(first, "first", _UINT32),
                                                _integer(count, "count", _UINT32))
        _or_raise(Answer(input="read_work_table", **_head(head)))
        return tuple(words)

    def cpu_data(self, key: int) -> bytes:
        """The 32-byte answer record of SetCpuData for ``key`` (zero where nothing is written)."""
        head, record = self._cpu.cpu_data(_integer(key, "key", _UINT32))
        _or_raise(Answer(input="cpu_data", **_head(head)))
        return record

    def close(self) -> None:
        """Deletes the CPU object now; the Cpu cannot be used afterwards."""
        self._cpu = _Closed()


class _Closed:
    def __getattr__(self, name):
        raise ValueError("this qvcpu.Cpu is closed")


class Plugin:
    """The plug-in, loaded once.

    ``path``: the plug-in to load; by default ``$QVCPU_PLUGIN``, else the installed
    plug-in. ``registry``: the registry file that HVQ objects read; a setting of the whole
    process, so a second Plugin naming another file raises :class:`LoadError`.
    """

    def __init__(self, path: Optional[Union[str, os.PathLike]] = None,
                 registry: Optional[Union[str, os.PathLike]] = None):
        self._plugin = _qvcpu.Plugin(_path(path, "path") if path is not None else b"",
                                     _path(registry, "registry") if registry is not None else b"",
                                     _installed_plugin())

    @property
    def path(self) -> str:
        return self._plugin.path

    @property
    def registry(self) -> Optional[str]:
        return self._plugin.registry or None

    def cpu(self, kind: Union[str, bytes] = "hvp", cpu_type: Optional[int] = None) -> Cpu:
        """A new CPU object of ``kind`` ("h", "hvp" or "hvq").

        An HVQ object selects its code-generator module by CPU type, so it gets an empty
        device check table for ``cpu_type`` (DEFAULT_CPU_TYPE when not given) before it is
        returned, and is returned only when that selected a module; other kinds get the
        table only when ``cpu_type`` is given.
        """
        if cpu_type is not None:
            cpu_type = _integer(cpu_type, "cpu_type", _UINT32)
        hvq = isinstance(kind, (str, bytes)) and kind.lower() in ("hvq", b"hvq")
        own = self._own_registry() if hvq else ""
        return Cpu(_cpu=self._plugin.make_ready_cpu(kind, cpu_type, own))

    def _own_registry(self) -> str:
        """The installed package's own registry (naming its reference module), which the
        host library's search takes after the system's and an installation's files and
        before a build tree's; empty where the package has none or a registry is named."""
        if self.registry is not None or os.environ.get("QVCPU_REGISTRY"):
            return ""
        try:
            from . import _paths  # written at install time
        except ImportError:
            return ""
        return _paths.registry() or ""

    def __repr__(self) -> str:
        return f"qvcpu.Plugin({self.path!r})"


def _installed_plugin() -> Optional[str]:
    """The plug-in of the installed package, or None in the build tree."""
    try:
        from . import _paths  # written at install time
    except ImportError:
        return None
    return _paths.plugin()


_default: Optional[Plugin] = None
_default_lock = threading.Lock()


def default_plugin() -> Plugin:
    """The Plugin that ``Cpu(kind)`` uses, loaded on first use with the default path."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Plugin()
        return _default


def plan(texts: Iterable[str], max_points: int = 256, max_gap: int = 16,
         bits_as_words: bool = False, *, cpu: Optional[Cpu] = None,
         column: Union[str, int, None] = None, delimiter: Optional[str] = None,
         header: bool = True) -> Plan:
    """The fewest block reads for ``texts`` (see :meth:`Cpu.plan`), on ``cpu`` or on a new
    HVP object of the default :class:`Plugin`."""
    return (cpu if cpu is not None else Cpu("hvp")).plan(
        texts, max_points, max_gap, bits_as_words, column=column, delimiter=delimiter,
        header=header)
