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
"""

from __future__ import annotations

import enum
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
    "Devcode",
    "Edevcode",
    "LoadError",
    "NO_COUNT_CHECK",
    "Plugin",
    "Plan",
    "PlanTag",
    "PlanWarning",
    "PointTable",
    "Record",
    "Refused",
    "ResultCode",
    "WorkAnswer",
    "default_plugin",
    "plan",
]

LoadError = _qvcpu.LoadError
"""The plug-in cannot be loaded or used as asked (an :class:`OSError`)."""

#: A count that asks for no point check.
NO_COUNT_CHECK = -1

#: The CPU type an HVQ object opens its code generator for when none is given.
DEFAULT_CPU_TYPE = 0x1011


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
    ``meaning`` say what the plug-in answered, ``reason`` (a stable token such as
    "bit_boundary"), ``explanation`` (the reason in words) and ``hint`` (what to do
    instead) say why, and on ``COUNT_REDUCED`` ``count`` and ``size`` hold what the plug-in
    wrote (the largest count that fits and the size code). ``reached_plugin`` is False for
    a text that the package refused itself (one holding a NUL character).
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

    @property
    def ok(self) -> bool:
        return self.code == ResultCode.OK

    @property
    def meaning(self) -> str:
        return _qvcpu.result_code_meaning(int(self.code))

    def __repr__(self) -> str:
        parts = [f"input={self.input!r}"]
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


@dataclass(frozen=True)
class Block:
    """One block read: a run of points on one device.

    ``start`` names its first point as the plug-in formats it ("D100", "M16"). The device
    is ``device_code``, ``extension_code`` and ``extension_number``. ``points`` counts the
    ``unit`` ("word" or "bit"); ``first`` is the device number of the first point, a bit
    number when ``bit_device`` (a multiple of 16 when bits are planned as words).
    ``lines`` are the lines of its ``tags``, in list order.
    """

    start: str
    device_code: int
    extension_code: int
    extension_number: int
    unit: str
    bit_device: bool
    first: int
    points: int
    lines: Tuple[int, ...]
    tags: Tuple[PlanTag, ...]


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
        text = f"{answer.input!r}: 0x{int(answer.code):X} {answer.explanation or self.meaning}"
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
        object.__setattr__(self, "rows",
                           tuple((int(code), tuple(int(w) for w in body)) for code, body in rows))

    def __bytes__(self) -> bytes:
        return _qvcpu.pack_check_table([(code, list(body)) for code, body in self.rows])

    @classmethod
    def from_bytes(cls, data: bytes) -> "CheckTable":
        return cls(_qvcpu.unpack_check_table(bytes(data)))

    @classmethod
    def from_point_table(cls, data: bytes) -> "CheckTable":
        """The entries of a device point table's bytes (up to its terminator)."""
        return cls(_qvcpu.unpack_point_table(bytes(data)))


def _head(answer_head) -> dict:
    code, reason, explanation, hint, count, size, reached = answer_head
    fields = {"code": _code(code), "reason": reason, "explanation": explanation, "hint": hint,
              "reached_plugin": reached}
    if count is not None:
        fields["count"] = count
    if size is not None:
        fields["size"] = size
    return fields


def _bound(name: str, value, least: int) -> int:
    """value as a whole number of at least least that fits in 64 bits."""
    if isinstance(value, bool):
        raise TypeError(f"{name} is a whole number, not a bool")
    value = operator.index(value)
    if value < least:
        raise ValueError(f"{name} is at least {least}, not {value}")
    if value >= 1 << 64:
        raise OverflowError(f"{name} {value} does not fit in 64 bits")
    return value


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

    def __init__(self, kind: str = "hvp", plugin: Optional["Plugin"] = None,
                 cpu_type: Optional[int] = None, *, _cpu=None):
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

    def _convert(self, text: str, count: int, detail: bool, ex: bool, range_check: bool) -> Answer:
        head, record, number, size, count_out = self._cpu.convert(text, count, detail, ex,
                                                                  range_check)
        if record is not None:
            record = (Edevcode if detail else Devcode).from_bytes(record)
            return Answer(text, ResultCode.OK, record, number, size, count_out)
        return Answer(input=text, **_head(head))

    def convert(self, text: str, count: int = 1, *, range_check: bool = True) -> Answer:
        """A designation to a :class:`Devcode` (DeviceConvert kind 0; kind 10 without the
        range check). ``count`` points from the device number on, NO_COUNT_CHECK for none."""
        return _or_raise(self._convert(text, count, False, False, range_check))

    def convert_ex(self, text: str, count: int = 1, *, range_check: bool = True) -> Answer:
        """As :meth:`convert`, with bit devices counted in points (DeviceConvertEX)."""
        return _or_raise(self._convert(text, count, False, True, range_check))

    def detail(self, text: str, count: int = 1, *, range_check: bool = True) -> Answer:
        """A designation with its modifiers to an :class:`Edevcode` (kinds 1 and 11)."""
        return _or_raise(self._convert(text, count, True, False, range_check))

    def convert_many(self, lines: Iterable[str], count: int = 1, *, detail: bool = False,
                     ex: bool = False, range_check: bool = True) -> Iterator[Answer]:
        """One :class:`Answer` per line of any iterable of strings, without raising for a
        refusal. A trailing newline is removed from each line."""
        for line in lines:
            yield self._convert(line.rstrip("\r\n"), count, detail, ex, range_check)

    def plan(self, texts: Iterable[str], max_points: int = 256, max_gap: int = 16,
             bits_as_words: bool = False) -> Plan:
        """The fewest block reads for ``texts``, one designation each, numbered from 1.

        Each text is converted as :meth:`detail` converts it (a trailing newline removed,
        as :meth:`convert_many` does); refused lines are answered, not raised, and left out.
        A tag covers a word (D100), the word of a bit (D100.F), a bit (M5) or 4 x n bits
        (K4M0) of its device. A block spans at most ``max_points`` points and bridges at
        most ``max_gap`` points that no tag covers between one tag and the next; tags that
        share points always share a block, even one longer than ``max_points`` (with a
        warning). ``bits_as_words`` plans bit devices in 16-point words.
        """
        if isinstance(texts, (str, bytes)):
            raise TypeError("texts is an iterable of designations, not one string")
        lines = []
        for text in texts:
            if not isinstance(text, str):
                raise TypeError(f"a designation is a str, not {type(text).__name__}")
            lines.append(text.rstrip("\r\n"))
        max_points = _bound("max_points", max_points, 1)
        max_gap = _bound("max_gap", max_gap, 0)
        blocks, warnings, refused = self._cpu.plan(lines, max_points, max_gap,
                                                    bool(bits_as_words))
        return Plan(
            blocks=tuple(Block(start, code, extension_code, extension_number, unit, bit_device,
                               first, points, tuple(line for line, _, _ in tags),
                               tuple(PlanTag(*tag) for tag in tags))
                         for (start, code, extension_code, extension_number, unit, bit_device,
                              first, points, tags) in blocks),
            warnings=tuple(PlanWarning(*warning) for warning in warnings),
            refused=tuple(Answer(input=text, **_head(head)) for _, text, head in refused),
            refused_lines=tuple(line for line, _, _ in refused))

    def format(self, record: Union[Record, bytes]) -> str:
        """A record to its designation text (DeviceConvert kind 3)."""
        head, text = self._cpu.format(bytes(record))
        _or_raise(Answer(input=bytes(record).hex().upper(), **_head(head)))
        return text

    def check(self, text: str, count: int = 1, *, extended: bool = False, ex: bool = False,
              range_check: bool = True) -> CheckAnswer:
        """A check conversion: DeviceCheckConvert, or its EX and NoRangeCheck forms.
        ``extended`` converts with the modifiers."""
        head, name, number, size, count_out, radix = self._cpu.check(text, count, extended, ex,
                                                                     range_check)
        fields = _head(head)
        if name is not None:
            fields.update(name=name, number=number, size=size, count=count_out, radix=radix)
        return _or_raise(CheckAnswer(input=text, **fields))

    def size_check(self, text: str) -> Devcode:
        """A designation to a Devcode without a count check (DeviceSizeCheckConvert)."""
        head, record = self._cpu.size_check(text)
        _or_raise(Answer(input=text, **_head(head)))
        return Devcode.from_bytes(record)

    def radix(self, text: str, radix: int = 10) -> int:
        """Number text in radix 10 or 16 (RadixConvert)."""
        head, value = self._cpu.radix(text, radix)
        _or_raise(Answer(input=text, **_head(head)))
        return value

    def nop(self) -> int:
        """The NOP code word (GetNopCodeData)."""
        return self._cpu.nop()

    def sequence(self, word1: int, values: Sequence[int] = (0, 0, 0, 0), word6: int = 0,
                 word7: int = 0) -> Tuple[int, int, int, int]:
        """A monitor sequence (DeviceSequenceConvert): the four values written back."""
        head, out = self._cpu.sequence(word1, list(values), word6, word7)
        _or_raise(Answer(input="sequence", **_head(head)))
        return tuple(out)

    # Tables -----------------------------------------------------------------------------

    def make_table(self, table: Union[CheckTable, bytes, None] = None,
                   cpu_type: int = DEFAULT_CPU_TYPE) -> None:
        """Builds the device point table and opens the code generator for ``cpu_type``
        (DeviceCheckTableMake2). ``table`` is a CheckTable or its packed bytes."""
        self._cpu.make_table(bytes(table if table is not None else CheckTable()), cpu_type)

    def point_table(self) -> PointTable:
        """The device point table (DevicePointTableSizeGet, ...AddressGet, ...Get)."""
        size, data = self._cpu.point_table()
        return PointTable(size=size, data=data, table=CheckTable.from_point_table(data))

    def make_work_table(self, words: Sequence[int]) -> None:
        """Loads the first words of the 257-word work device table (WorkDeviceTableMake)."""
        self._cpu.make_work_table(list(words))

    def work_convert(self, entry: int, offset: int = 0) -> WorkAnswer:
        """Entry 1 to 128 plus offset as a record, with the entry's size (WorkDeviceConvert)."""
        record, size = self._cpu.work_convert(entry, offset)
        return WorkAnswer(record=Devcode.from_bytes(record), size=size)

    def read_work_table(self, first: int = 0, count: int = 257) -> Tuple[int, ...]:
        """Words of the work device table (WorkDeviceTableRead)."""
        head, words = self._cpu.read_work_table(first, count)
        _or_raise(Answer(input="read_work_table", **_head(head)))
        return tuple(words)

    def cpu_data(self, key: int) -> bytes:
        """The 32-byte answer record of SetCpuData for ``key`` (zero where nothing is written)."""
        head, record = self._cpu.cpu_data(key)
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
        self._plugin = _qvcpu.Plugin(os.fspath(path) if path is not None else "",
                                     os.fspath(registry) if registry is not None else "",
                                     _installed_plugin())

    @property
    def path(self) -> str:
        return self._plugin.path

    @property
    def registry(self) -> Optional[str]:
        return self._plugin.registry or None

    def cpu(self, kind: str = "hvp", cpu_type: Optional[int] = None) -> Cpu:
        """A new CPU object of ``kind`` ("h", "hvp" or "hvq").

        An HVQ object selects its code-generator module by CPU type, so it gets an empty
        device check table for ``cpu_type`` (DEFAULT_CPU_TYPE when not given) before it is
        returned; other kinds only when ``cpu_type`` is given.
        """
        made = Cpu(_cpu=self._plugin.make_cpu(kind))
        if cpu_type is not None or made.kind == "hvq":
            made.make_table(None, DEFAULT_CPU_TYPE if cpu_type is None else cpu_type)
        return made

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
         bits_as_words: bool = False, *, cpu: Optional[Cpu] = None) -> Plan:
    """The fewest block reads for ``texts`` (see :meth:`Cpu.plan`), on ``cpu`` or on a new
    HVP object of the default :class:`Plugin`."""
    return (cpu if cpu is not None else Cpu("hvp")).plan(texts, max_points, max_gap,
                                                         bits_as_words)
