// python/qvcpu_module.cpp - the extension qvcpu._qvcpu: the host library for Python.
//
// The extension answers conversions with the package's own Answer objects, made here so that
// a batch costs no Python call per answer, and the other operations in plain values (codes,
// bytes, numbers) that the pure-Python layer in qvcpu/__init__.py turns into answers and
// exceptions. Text arguments are checked where they enter: a str, or bytes holding UTF-8;
// anything else raises TypeError or ValueError naming the argument. The GIL is released
// around every call into the plug-in (once for a whole batch), and each Cpu holds a lock of
// its own, so that one Cpu shared by Python threads is still used by one thread at a time.
#include <qvcpu/host/host.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace {

using qvcpu::CheckForm;
using qvcpu::host::CheckOptions;
using qvcpu::host::Cpu;
using qvcpu::host::Failure;
using qvcpu::host::Kind;
using qvcpu::host::Plugin;
using qvcpu::host::Result;

// What every answer carries first: the code, and on failure the reason token, the reason in
// words, the hint, the outputs of kCountReduced (None elsewhere) and whether the request
// reached the plug-in.
using Head = std::tuple<std::uint32_t, std::string, std::string, std::string,
                        std::optional<std::int32_t>, std::optional<std::uint32_t>, bool>;

template <class T>
Head HeadOf(const Result<T>& result) {
    if (result.Ok()) {
        return {qvcpu::kOk, {}, {}, {}, std::nullopt, std::nullopt, true};
    }
    const Failure& failure = result.Error();
    return {failure.code,  failure.reason, failure.explanation,  failure.hint,
            failure.count, failure.size,   failure.reachedPlugin};
}

// Text arguments ---------------------------------------------------------------------------

// At most this many characters (or bytes) of an input are repeated in a message.
constexpr Py_ssize_t kShownLength = 60;

// The repr of value's first kShownLength characters or bytes, then "…" when it has more,
// so that no message repeats a whole long input.
std::string Shown(py::handle value) {
    const Py_ssize_t length = PyObject_Length(value.ptr());
    if (length < 0) {
        PyErr_Clear();
        return py::repr(value).cast<std::string>();
    }
    if (length <= kShownLength) {
        return py::repr(value).cast<std::string>();
    }
    const py::object head =
        py::reinterpret_steal<py::object>(PySequence_GetSlice(value.ptr(), 0, kShownLength));
    if (!head) {
        throw py::error_already_set();
    }
    return py::repr(head).cast<std::string>() + "\u2026";
}

// Why a text argument is not taken: the exception it raises and the message.
struct TextFault {
    PyObject* type;
    std::string message;
};

// A text argument as a str and its UTF-8. The UTF-8 lies in the str's own buffer, so it is
// handed out only by a Text that is kept: Utf8() of a temporary does not compile, and a view
// never outlives the str it points into.
class Text {
public:
    Text(py::object text, std::string_view utf8) : text_(std::move(text)), utf8_(utf8) {}

    const py::object& Object() const noexcept { return text_; }
    std::string_view Utf8() const& noexcept { return utf8_; }
    std::string_view Utf8() const&& = delete;

private:
    py::object text_;
    std::string_view utf8_;
};

// value as a text: a str, or bytes that hold UTF-8 (decoded to a str). name is the argument
// that the fault's message names.
std::variant<Text, TextFault> TextOf(py::handle value, const std::string& name) {
    py::object text;
    if (PyUnicode_Check(value.ptr())) {
        text = py::reinterpret_borrow<py::object>(value);
    } else if (PyBytes_Check(value.ptr())) {
        text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
            PyBytes_AS_STRING(value.ptr()), PyBytes_GET_SIZE(value.ptr()), "strict"));
        if (!text) {
            Py_ssize_t at = 0;
            const py::error_already_set error;
            PyUnicodeDecodeError_GetStart(error.value().ptr(), &at);
            const auto byte = static_cast<unsigned char>(PyBytes_AS_STRING(value.ptr())[at]);
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return TextFault{PyExc_ValueError, name + " is not UTF-8: byte " + hex + " at offset " +
                                                   std::to_string(at) + " of " + Shown(value)};
        }
    } else {
        return TextFault{PyExc_TypeError,
                         name + " must be str or bytes, not " + Py_TYPE(value.ptr())->tp_name};
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 == nullptr) {
        // Only a lone surrogate has no UTF-8 form.
        PyErr_Clear();
        const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
        Py_ssize_t at = 0;
        Py_UCS4 unit = 0;
        for (; at < length; ++at) {
            unit = PyUnicode_READ_CHAR(text.ptr(), at);
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                break;
            }
        }
        char code[12];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unit));
        return TextFault{PyExc_ValueError, name + " holds a lone surrogate " + code + " at index " +
                                               std::to_string(at) +
                                               ", which is no character: " + Shown(value)};
    }
    return Text{std::move(text), std::string_view(utf8, static_cast<std::size_t>(size))};
}

// As TextOf, raising the fault.
Text TextArgument(py::handle value, const std::string& name) {
    std::variant<Text, TextFault> text = TextOf(value, name);
    if (auto* fault = std::get_if<TextFault>(&text)) {
        PyErr_SetString(fault->type, fault->message.c_str());
        throw py::error_already_set();
    }
    return std::get<Text>(std::move(text));
}

// The package's words for what an explanation proposes: its own calls and arguments, in
// the order of qvcpu::host::Term.
// clang-format off
constexpr qvcpu::host::Terms kPythonTerms = {{
    "convert_ex (ex=True)",                                   // kCountPoints
    "detail (detail=True)",                                   // kKeepModifiers
    "detail (detail=True) in place of convert_ex (ex=True)",  // kKeepModifiersNotEx
    "extended=True",                                          // kExtended
    "extended=True without ex=True",                          // kExtendedNotEx
    "detail",                                                 // kDetailInPlaceOfSize
    "count=NO_COUNT_CHECK",                                   // kSkipCountCheck
    "Cpu(\"hvq\")",                                           // kHvqKind
    "Cpu(\"hvp\") or Cpu(\"hvq\")",                           // kHvpOrHvqKind
    "Cpu(\"h\")",                                             // kFamilyCore
    "docs/devices.md",                                        // kDeviceList
    "leave out the lines that begin with '#'",                // kSkipComments
    "use a CPU type from 0x1010 to 0x101F",                   // kServedCpuType
}};
// clang-format on

// A refusal that the package makes itself, without asking the plug-in.
Failure OwnRefusal(qvcpu::host::Reason reason, std::string explanation, std::string hint = {}) {
    Failure failure;
    failure.code = qvcpu::kDeviceTextRefused;
    failure.meaning = qvcpu::ResultCodeMeaning(failure.code);
    failure.reason = qvcpu::host::TokenOf(reason);
    failure.explanation = std::move(explanation);
    failure.hint = std::move(hint);
    failure.reachedPlugin = false;
    return failure;
}

// A designation that starts with U+FEFF came from a file read with its byte order mark:
// the plug-in would answer "no device" for it, which hides the cause.
std::optional<Failure> ByteOrderMarkRefusal(std::string_view utf8) {
    if (!utf8.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    return OwnRefusal(qvcpu::host::Reason::kByteOrderMark,
                      std::string(qvcpu::host::RowOf(qvcpu::host::Reason::kByteOrderMark).meaning),
                      "read the file with encoding=\"utf-8-sig\", which drops it");
}

// Answers --------------------------------------------------------------------------------

// The package's classes and the names of their fields, handed over by the pure-Python
// layer at import. Never destroyed: the interpreter may be gone when statics end.
struct AnswerTypes {
    py::object answer, devcode, edevcode;
    py::dict codes; // int -> ResultCode member
    py::tuple noArguments;
    py::str input, code, record, number, size, count, reason, explanation, hint, reachedPlugin,
        line;
    py::str deviceCode, extensionCode, extensionNumber, modifierFlags, modifierValues, reserved;
};

AnswerTypes*& Types() {
    static AnswerTypes* types = nullptr;
    return types;
}

void BindAnswerTypes(py::object answer, py::object devcode, py::object edevcode, py::dict codes) {
    auto* types = new AnswerTypes{std::move(answer),
                                  std::move(devcode),
                                  std::move(edevcode),
                                  std::move(codes),
                                  py::tuple(),
                                  py::str("input"),
                                  py::str("code"),
                                  py::str("record"),
                                  py::str("number"),
                                  py::str("size"),
                                  py::str("count"),
                                  py::str("reason"),
                                  py::str("explanation"),
                                  py::str("hint"),
                                  py::str("reached_plugin"),
                                  py::str("line"),
                                  py::str("device_code"),
                                  py::str("extension_code"),
                                  py::str("extension_number"),
                                  py::str("modifier_flags"),
                                  py::str("modifier_values"),
                                  py::str("reserved")};
    delete Types();
    Types() = types;
}

const AnswerTypes& Bound() {
    if (Types() == nullptr) {
        throw std::logic_error("qvcpu._qvcpu: the answer types are not bound");
    }
    return *Types();
}

// A new reference to the Python value of a field.
PyObject* NewValue(std::uint32_t value) {
    return PyLong_FromUnsignedLong(value);
}
PyObject* NewValue(std::int32_t value) {
    return PyLong_FromLong(value);
}
PyObject* NewValue(bool value) {
    return PyBool_FromLong(value ? 1 : 0);
}
PyObject* NewValue(py::object value) {
    return value.release().ptr();
}

// fields[key] = value, taking value's reference: the answers are made field by field
// through the C API, which costs less than a pybind11 accessor for each.
void Put(const py::dict& fields, const py::str& key, PyObject* value) {
    const int failed = value == nullptr ? -1 : PyDict_SetItem(fields.ptr(), key.ptr(), value);
    Py_XDECREF(value);
    if (failed != 0) {
        throw py::error_already_set();
    }
}

// An instance of one of the package's frozen dataclasses with fields, made without calling
// its __init__: the fields not given keep their class defaults.
py::object Made(const py::object& type, const py::dict& fields) {
    auto* cls = reinterpret_cast<PyTypeObject*>(type.ptr());
    py::object made =
        py::reinterpret_steal<py::object>(cls->tp_new(cls, Bound().noArguments.ptr(), nullptr));
    if (!made || PyObject_GenericSetDict(made.ptr(), fields.ptr(), nullptr) != 0) {
        throw py::error_already_set();
    }
    return made;
}

// The UTF-8 of a str, which lives as long as it does: never of a temporary.
std::string_view Utf8Of(const py::str&& text) = delete;
std::string_view Utf8Of(const py::str& text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 == nullptr) {
        throw py::error_already_set();
    }
    return {utf8, static_cast<std::size_t>(size)};
}

py::str Utf8Str(std::string_view text) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// A Devcode of record's first 10 bytes, or with detail the whole Edevcode.
py::object RecordObject(const qvcpu::Edevcode& record, bool detail) {
    const AnswerTypes& t = Bound();
    py::dict fields;
    Put(fields, t.deviceCode, NewValue(record.DeviceCode));
    Put(fields, t.extensionCode, NewValue(record.ExtensionCode));
    Put(fields, t.number, NewValue(record.Number));
    Put(fields, t.extensionNumber, NewValue(record.ExtensionNumber));
    if (!detail) {
        return Made(t.devcode, fields);
    }
    Put(fields, t.modifierFlags, NewValue(record.ModifierFlags));
    Put(fields, t.modifierValues, NewValue(record.ModifierValues));
    Put(fields, t.reserved,
        NewValue(
            py::bytes(reinterpret_cast<const char*>(record.Reserved), sizeof record.Reserved)));
    return Made(t.edevcode, fields);
}

// The line of an answer to a row of a tag export, on fields; 0: none.
void PutLine(const py::dict& fields, std::size_t line) {
    if (line != 0) {
        Put(fields, Bound().line, PyLong_FromSize_t(line));
    }
}

// The Answer of a failed request on input, from line of a tag export (0: none).
py::object FailedAnswer(const py::object& input, const Failure& failure, std::size_t line = 0) {
    const AnswerTypes& t = Bound();
    py::dict fields;
    Put(fields, t.input, NewValue(input));
    PutLine(fields, line);
    py::int_ code(failure.code);
    const py::handle member = PyDict_GetItem(t.codes.ptr(), code.ptr());
    Put(fields, t.code,
        NewValue(member ? py::reinterpret_borrow<py::object>(member) : py::object(code)));
    Put(fields, t.reason, NewValue(Utf8Str(failure.reason)));
    Put(fields, t.explanation, NewValue(Utf8Str(failure.explanation)));
    Put(fields, t.hint, NewValue(Utf8Str(failure.hint)));
    if (!failure.reachedPlugin) {
        Put(fields, t.reachedPlugin, NewValue(false));
    }
    if (failure.count) {
        Put(fields, t.count, NewValue(*failure.count));
    }
    if (failure.size) {
        Put(fields, t.size, NewValue(*failure.size));
    }
    return Made(t.answer, fields);
}

// The Answer of a conversion on input: an Edevcode in a detail form, else a Devcode.
py::object ConversionAnswer(const py::object& input, const Result<qvcpu::host::Conversion>& result,
                            std::size_t line = 0) {
    if (!result) {
        return FailedAnswer(input, result.Error(), line);
    }
    const AnswerTypes& t = Bound();
    py::dict fields;
    Put(fields, t.input, NewValue(input));
    PutLine(fields, line);
    Put(fields, t.record, NewValue(RecordObject(result->record, result->form.detail)));
    Put(fields, t.number, NewValue(result->number));
    Put(fields, t.size, NewValue(result->size));
    Put(fields, t.count, NewValue(result->count));
    if (!result->hint.empty()) {
        Put(fields, t.hint, NewValue(Utf8Str(result->hint)));
    }
    return Made(t.answer, fields);
}

template <class Record>
py::bytes BytesOf(const Record& record) {
    return py::bytes(reinterpret_cast<const char*>(&record), sizeof record);
}

template <class Record>
Record RecordOf(const py::bytes& bytes) {
    const std::string raw = bytes;
    if (raw.size() != sizeof(Record) &&
        !(sizeof(Record) == sizeof(qvcpu::Edevcode) && raw.size() == sizeof(qvcpu::Devcode))) {
        throw py::value_error("a record is " + std::to_string(sizeof(Record)) + " bytes");
    }
    Record record{};
    std::memcpy(&record, raw.data(), raw.size());
    return record;
}

// The column of a tag export that convert_many and plan read from their rows, which are the
// export's lines: its reader, kept from one batch to the next.
class PyCsvReader {
public:
    // name: the column's header name, or empty for number (from 1); delimiter: ",", ";",
    // "\t", or empty to find it from the header.
    PyCsvReader(const std::string& name, std::size_t number, const std::string& delimiter,
                bool header)
        : reader(qvcpu::host::CsvColumn{name, name.empty() ? number : 0},
                 delimiter.empty() ? '\0' : delimiter[0], header) {}

    qvcpu::host::CsvColumnReader reader;
};

// The header fields of a row (str or UTF-8 bytes, its line end aside) when it begins a list
// as a tag export's header does, else None.
py::object CsvHeader(const py::handle& row) {
    std::variant<Text, TextFault> text = TextOf(row, "row");
    if (!std::holds_alternative<Text>(text)) {
        return py::none();
    }
    std::string_view line = std::get<Text>(text).Utf8();
    while (line.ends_with('\n') || line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);
    }
    const auto header = qvcpu::host::CsvHeaderOf(line);
    return header ? py::object(py::cast(*header)) : py::object(py::none());
}

class PyCpu;

// The tags of one block of a finished plan, read from the plan as they are asked for, so
// that a tag costs the host library's 24 bytes and no Python object until it is read.
class PyPlanTags {
public:
    PyPlanTags(std::shared_ptr<const qvcpu::host::BlockPlan> plan, std::size_t block)
        : plan_(std::move(plan)), block_(block) {}
    std::size_t Size() const { return Tags().size(); }
    // (line, first, points) of tag index, or its line alone.
    py::tuple Tag(std::size_t index) const {
        const qvcpu::host::PlanTag& tag = At(index);
        return py::make_tuple(tag.line, tag.first, tag.points);
    }
    std::size_t Line(std::size_t index) const { return At(index).line; }

private:
    const std::vector<qvcpu::host::PlanTag>& Tags() const { return plan_->blocks[block_].tags; }
    const qvcpu::host::PlanTag& At(std::size_t index) const {
        if (index >= Tags().size()) {
            throw py::index_error("tag index out of range");
        }
        return Tags()[index];
    }
    std::shared_ptr<const qvcpu::host::BlockPlan> plan_;
    std::size_t block_;
};

// A plan made from batches of rows as they come (PyCpu::PlanAdd), so that an iterator of
// rows is planned without a list of them; the Cpu it was begun on is kept alive with it.
class PyPlan {
public:
    PyPlan(py::object cpu, qvcpu::host::Cpu& host, const qvcpu::host::PlanOptions& options)
        : cpu_(std::move(cpu)), planner_(host, options) {}

    // (blocks, warnings, refused): each block as (start, device_code, extension_code,
    // extension_number, unit, bit_device, first, points, PlanTags), each warning as (kind,
    // line, other_line or None, block or None), each refused row as (line, Answer), in line
    // order. The plan is empty afterwards.
    py::tuple Finish();

private:
    friend class PyCpu;
    py::object cpu_;
    qvcpu::host::Planner planner_;
    // The rows refused, by the package or the plug-in, with their inputs as given; the
    // package's carry their answer already.
    struct Refused {
        std::size_t line;
        py::object input;
        std::optional<py::object> answer;
        bool lined = false; // a row of a tag export, whose answer carries its line
    };
    std::vector<Refused> refused_;
};

class PyCpu {
public:
    // Explanations name the package's calls and arguments.
    explicit PyCpu(Cpu cpu) : cpu_(std::move(cpu)) { cpu_.SetTerms(kPythonTerms); }

    // The Answer of one conversion of text.
    py::object Convert(const py::handle& value, std::int32_t count, bool detail, bool ex,
                       bool rangeCheck) {
        const Text text = TextArgument(value, "text");
        if (std::optional<Failure> refused = ByteOrderMarkRefusal(text.Utf8())) {
            return FailedAnswer(text.Object(), *refused);
        }
        const qvcpu::ConvertForm form = FormOf(detail, ex, rangeCheck);
        return ConversionAnswer(text.Object(),
                                Call([&] { return cpu_.Convert(text.Utf8(), form, count); }));
    }

    // One Answer per row of a batch, with the GIL released once for all of them. A row is a
    // str or bytes less its trailing newline; None converts as an empty text, and a row of
    // another type, or one that is not text, is refused without asking the plug-in.
    // first is the number of the batch's first row among all the rows, for the messages.
    // With csv the rows are the lines of a tag export, and each answer is to a record's
    // field, with its line; ended: the batch is the export's last (empty or not).
    py::list ConvertMany(const py::handle& batch, std::size_t first, std::int32_t count,
                         bool detail, bool ex, bool rangeCheck, PyCsvReader* csv, bool ended) {
        const std::vector<Row> prepared = RowsOf(batch, first, csv, ended);
        const qvcpu::ConvertForm form = FormOf(detail, ex, rangeCheck);
        return Answers(prepared, csv != nullptr,
                       [&](std::string_view text) { return cpu_.Convert(text, form, count); });
    }

    // (head, text or None).
    py::tuple Format(const py::bytes& record) {
        const qvcpu::Edevcode in = RecordOf<qvcpu::Edevcode>(record);
        Result<std::string> text = Call([&] { return cpu_.Format(in); });
        return py::make_tuple(HeadOf(text), text ? py::object(py::str(*text)) : py::none());
    }

    // (head, name, number, size, count, radix), the outputs None on failure.
    py::tuple Check(const py::handle& value, std::int32_t count, bool extended, bool ex,
                    bool rangeCheck) {
        const Text text = TextArgument(value, "text");
        const CheckForm form = qvcpu::CheckFormOf(rangeCheck, ex);
        Result<qvcpu::host::CheckAnswer> answer = Call([&] {
            return cpu_.Check(text.Utf8(), form, CheckOptions{count, extended});
        });
        if (!answer) {
            return py::make_tuple(HeadOf(answer), py::none(), py::none(), py::none(), py::none(),
                                  py::none());
        }
        return py::make_tuple(HeadOf(answer), answer->name, answer->number, answer->size,
                              answer->count, answer->radix);
    }

    py::tuple SizeCheck(const py::handle& value) {
        const Text text = TextArgument(value, "text");
        Result<qvcpu::Devcode> answer = Call([&] { return cpu_.SizeCheck(text.Utf8()); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(BytesOf(*answer)) : py::none());
    }

    py::tuple Radix(const py::handle& value, std::int32_t radix) {
        const Text text = TextArgument(value, "text");
        Result<std::int32_t> answer = Call([&] { return cpu_.Radix(text.Utf8(), radix); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(py::int_(*answer)) : py::none());
    }

    std::uint32_t Nop() {
        return Call([&] { return cpu_.Nop(); });
    }

    py::tuple Sequence(std::uint32_t word1, qvcpu::host::SequenceValues values, std::uint32_t word6,
                       std::uint32_t word7) {
        Result<qvcpu::host::SequenceValues> answer =
            Call([&] { return cpu_.Sequence(word1, values, word6, word7); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(py::cast(*answer)) : py::none());
    }

    void MakeTable(const py::bytes& table, std::uint32_t cpuType) {
        const std::string raw = table;
        std::string error;
        std::optional<qvcpu::host::CheckTable> parsed = qvcpu::host::CheckTable::FromBytes(
            {reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}, &error);
        if (!parsed) {
            throw py::value_error("device check table: " + error);
        }
        Call([&] {
            cpu_.MakeTable(*parsed, cpuType);
            return 0;
        });
    }

    // (size, bytes): the device point table's size and its bytes (empty while none exists).
    py::tuple PointTable() {
        qvcpu::host::PointTable table = Call([&] { return cpu_.GetPointTable(); });
        return py::make_tuple(
            table.size,
            py::bytes(reinterpret_cast<const char*>(table.bytes.data()), table.bytes.size()));
    }

    void MakeWorkTable(const std::vector<std::uint32_t>& words) {
        Call([&] {
            cpu_.MakeWorkTable(words);
            return 0;
        });
    }

    py::tuple WorkConvert(std::uint32_t entry, std::uint32_t offset) {
        const qvcpu::host::WorkConversion answer =
            Call([&] { return cpu_.WorkConvert(entry, offset); });
        return py::make_tuple(BytesOf(answer.record), answer.size);
    }

    py::tuple ReadWorkTable(std::uint32_t first, std::uint32_t count) {
        Result<std::vector<std::uint32_t>> answer =
            Call([&] { return cpu_.ReadWorkTable(first, count); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(py::cast(*answer)) : py::none());
    }

    py::tuple CpuData(std::uint32_t key) {
        Result<qvcpu::CpuDataRecord> answer = Call([&] { return cpu_.CpuData(key); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(BytesOf(*answer)) : py::none());
    }

    // Adds the rows of batch, numbered from first + 1 and each taken as convert_many takes
    // it, to plan: those the package refuses itself are answered at once, the others are
    // converted in one call without the GIL and kept as their tags alone. With csv the rows
    // are the lines of a tag export, as convert_many reads them; ended: batch is its last.
    void PlanAdd(PyPlan& plan, const py::handle& batch, std::size_t first, PyCsvReader* csv,
                 bool ended);
    // A new plan on this Cpu, which self (this Cpu's Python object) keeps alive.
    std::unique_ptr<PyPlan> PlanBegin(py::object self, const qvcpu::host::PlanOptions& options) {
        return std::make_unique<PyPlan>(std::move(self), cpu_, options);
    }

    std::string KindName() const { return qvcpu::host::KindName(cpu_.GetKind()); }
    bool Explanations() const { return cpu_.Explanations(); }
    void SetExplanations(bool on) {
        std::lock_guard hold(lock_);
        cpu_.SetExplanations(on);
    }

private:
    // A row of a batch as the plug-in is asked: its input with its UTF-8, or the refusal that
    // the package answers for it itself.
    struct Row {
        Text text;
        std::optional<Failure> refused;
        std::size_t line = 0; // the row's number from 1, or the line its record starts on
    };

    // The rows of a batch whose first row is row first + 1: each row as it stands, or with
    // csv the field of each record that the rows complete, and with ended the refusal of a
    // record that the last row leaves open.
    static std::vector<Row> RowsOf(const py::handle& batch, std::size_t first, PyCsvReader* csv,
                                   bool ended) {
        const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(batch.ptr()));
        if (!items) {
            throw py::error_already_set();
        }
        std::vector<Row> rows;
        rows.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::size_t line = first + i + 1;
            if (csv == nullptr) {
                rows.push_back(RowOf(items[i], line));
            } else if (!items[i].is_none()) {
                // A byte order mark before the header is the reader's to drop.
                Row row = RowOf(items[i], line, false);
                if (row.refused) {
                    csv->reader.Drop();
                    rows.push_back(std::move(row));
                } else {
                    Take(csv->reader.Read(row.text.Utf8(), line), csv->reader, rows);
                }
            }
        }
        if (csv != nullptr && ended) {
            Take(csv->reader.End(), csv->reader, rows);
        }
        return rows;
    }

    // Adds what a tag export's reader completed to rows.
    static void Take(const qvcpu::host::CsvColumnReader::Field& field,
                     const qvcpu::host::CsvColumnReader& reader, std::vector<Row>& rows) {
        using Kind = qvcpu::host::CsvColumnReader::Field::Kind;
        if (field.kind == Kind::kNone) {
            return;
        }
        if (field.kind == Kind::kField) {
            py::str text = Utf8Str(field.text);
            const std::string_view utf8 = Utf8Of(text);
            std::optional<Failure> refused = ByteOrderMarkRefusal(utf8);
            rows.push_back({Text(std::move(text), utf8), std::move(refused), field.line});
            return;
        }
        qvcpu::host::CsvFault fault = qvcpu::host::CsvFaultOf(field, reader.Index(), reader.Cap());
        rows.push_back(
            {Text(py::str(""), {}),
             OwnRefusal(fault.reason, std::move(fault.explanation), std::move(fault.hint)),
             field.line});
    }

    // index counts the rows from 1, as the messages name them; markRefused: a row that
    // starts with a byte order mark is refused.
    static Row RowOf(py::handle value, std::size_t index, bool markRefused = true) {
        if (value.is_none()) {
            return {Text(py::str(""), {}), std::nullopt, index};
        }
        std::variant<Text, TextFault> text = TextOf(value, "row " + std::to_string(index));
        if (auto* fault = std::get_if<TextFault>(&text)) {
            const bool isText = PyUnicode_Check(value.ptr()) != 0;
            return {Text(isText ? py::reinterpret_borrow<py::object>(value) : py::str(""), {}),
                    OwnRefusal(qvcpu::host::Reason::kSyntax, fault->message), index};
        }
        Text row = LineEndless(std::get<Text>(std::move(text)));
        std::optional<Failure> refused =
            markRefused ? ByteOrderMarkRefusal(row.Utf8()) : std::nullopt;
        return {std::move(row), std::move(refused), index};
    }

    // row without the CRs and LFs at its end.
    static Text LineEndless(Text row) {
        const std::string_view utf8 = row.Utf8();
        std::size_t kept = utf8.size();
        while (kept > 0 && (utf8[kept - 1] == '\n' || utf8[kept - 1] == '\r')) {
            --kept;
        }
        if (kept == utf8.size()) {
            return row;
        }
        // CR and LF are one character and one byte each.
        const Py_ssize_t length = PyUnicode_GET_LENGTH(row.Object().ptr());
        py::object cut = py::reinterpret_steal<py::object>(PyUnicode_Substring(
            row.Object().ptr(), 0, length - static_cast<Py_ssize_t>(utf8.size() - kept)));
        Py_ssize_t size = 0;
        const char* bytes = cut ? PyUnicode_AsUTF8AndSize(cut.ptr(), &size) : nullptr;
        if (bytes == nullptr) {
            throw py::error_already_set();
        }
        return Text(std::move(cut), std::string_view(bytes, static_cast<std::size_t>(size)));
    }

    // Runs request on every row that the package did not refuse itself, in one call without
    // the GIL, and answers every row.
    // With lined, each answer carries its row's line.
    template <class Request>
    py::list Answers(const std::vector<Row>& rows, bool lined, Request&& request) {
        using Answer = std::invoke_result_t<Request&, std::string_view>;
        std::vector<std::optional<Answer>> results(rows.size());
        Call([&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!rows[i].refused) {
                    results[i].emplace(request(rows[i].text.Utf8()));
                }
            }
            return 0;
        });
        py::list answers(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t line = lined ? rows[i].line : 0;
            py::object answer = rows[i].refused
                                    ? FailedAnswer(rows[i].text.Object(), *rows[i].refused, line)
                                    : ConversionAnswer(rows[i].text.Object(), *results[i], line);
            PyList_SET_ITEM(answers.ptr(), static_cast<Py_ssize_t>(i), answer.release().ptr());
        }
        return answers;
    }

    // A detail conversion has no EX form: detail wins.
    static qvcpu::ConvertForm FormOf(bool detail, bool ex, bool rangeCheck) {
        return {.detail = detail, .rangeCheck = rangeCheck, .ex = ex && !detail};
    }

    friend class PyPlan;

    // Runs one plug-in request without the GIL and under this Cpu's lock.
    template <class F>
    std::invoke_result_t<F&> Call(F&& request) {
        py::gil_scoped_release released;
        std::lock_guard hold(lock_);
        return request();
    }

    Cpu cpu_;
    std::mutex lock_;
};

void PyCpu::PlanAdd(PyPlan& plan, const py::handle& batch, std::size_t first, PyCsvReader* csv,
                    bool ended) {
    const std::vector<Row> rows = RowsOf(batch, first, csv, ended);
    std::vector<bool> accepted(rows.size(), true);
    Call([&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].refused) {
                accepted[i] = plan.planner_.Add(rows[i].text.Utf8(), rows[i].line);
            }
        }
        return 0;
    });
    // An answer to a row of a tag export carries its line.
    const std::size_t lined = csv != nullptr ? 1 : 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.refused) {
            plan.refused_.push_back(
                {row.line, row.text.Object(),
                 FailedAnswer(row.text.Object(), *row.refused, lined * row.line), lined != 0});
        } else if (!accepted[i]) {
            plan.refused_.push_back({row.line, row.text.Object(), std::nullopt, lined != 0});
        }
    }
}

py::tuple PyPlan::Finish() {
    PyCpu& cpu = cpu_.cast<PyCpu&>();
    const auto plan =
        std::make_shared<const qvcpu::host::BlockPlan>(cpu.Call([&] { return planner_.Finish(); }));
    py::list blocks;
    for (std::size_t k = 0; k < plan->blocks.size(); ++k) {
        const qvcpu::host::PlanBlock& block = plan->blocks[k];
        blocks.append(py::make_tuple(block.start, block.deviceCode, block.extensionCode,
                                     block.extensionNumber, PlanUnitName(block.unit),
                                     block.bitDevice, block.first, block.points,
                                     PyPlanTags(plan, k)));
    }
    py::list warnings;
    for (const qvcpu::host::PlanWarning& warning : plan->warnings) {
        const bool tooLong = warning.kind == qvcpu::host::PlanWarningKind::kTooLong;
        warnings.append(
            py::make_tuple(PlanWarningName(warning.kind), warning.line,
                           tooLong ? py::none() : py::object(py::int_(warning.otherLine)),
                           tooLong ? py::object(py::int_(warning.block)) : py::none()));
    }
    // The plug-in's refusals come in the order their rows were added, as refused_ holds them.
    py::list refused;
    auto next = plan->refused.begin();
    for (Refused& row : refused_) {
        py::object answer =
            row.answer ? *row.answer
                       : FailedAnswer(row.input, (next++)->failure, row.lined ? row.line : 0);
        refused.append(py::make_tuple(row.line, answer));
    }
    refused_.clear();
    return py::make_tuple(blocks, warnings, refused);
}

class PyPlugin {
public:
    // An empty path: $QVCPU_PLUGIN, else installedPath, else the plug-in recorded when this
    // extension was built.
    PyPlugin(const std::string& path, const std::string& registry,
             const std::optional<std::string>& installedPath)
        : plugin_(Load(path, registry, installedPath)) {}

    std::unique_ptr<PyCpu> MakeCpu(const py::handle& name) {
        const Kind kind = KindOf(name);
        py::gil_scoped_release released;
        return std::make_unique<PyCpu>(plugin_.MakeCpu(kind));
    }

    // A ready object (Plugin::MakeReadyCpu): the table step for cpuType when given, and
    // always for the HVQ kind, with own in the registry search.
    std::unique_ptr<PyCpu> MakeReadyCpu(const py::handle& name,
                                        std::optional<std::uint32_t> cpuType,
                                        const std::string& own) {
        const Kind kind = KindOf(name);
        qvcpu::host::ReadyOptions options;
        options.cpuType = cpuType.value_or(qvcpu::kDefaultCpuType);
        options.makeTable = cpuType.has_value();
        options.ownRegistry = own;
        py::gil_scoped_release released;
        return std::make_unique<PyCpu>(plugin_.MakeReadyCpu(kind, options));
    }

    const std::string& Path() const { return plugin_.Path(); }
    const std::string& Registry() const { return plugin_.Registry(); }

private:
    static Kind KindOf(const py::handle& name) {
        const Text text = TextArgument(name, "kind");
        const std::optional<Kind> kind = text.Utf8().find('\0') == std::string_view::npos
                                             ? qvcpu::host::KindFromName(text.Utf8())
                                             : std::nullopt;
        if (!kind) {
            PyErr_SetString(PyExc_ValueError,
                            ("kind must be \"h\", \"hvp\" or \"hvq\", not " + Shown(name)).c_str());
            throw py::error_already_set();
        }
        return *kind;
    }

    static Plugin Load(const std::string& path, const std::string& registry,
                       const std::optional<std::string>& installedPath) {
        qvcpu::host::LoadOptions options{path, registry};
        if (installedPath) {
            return Plugin::LoadWithDefault(std::move(options), *installedPath);
        }
        return Plugin::Load(std::move(options));
    }

    Plugin plugin_;
};

py::bytes
PackCheckTable(const std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>>& rows) {
    qvcpu::host::CheckTable table;
    for (const auto& [code, body] : rows) {
        table.Add(code, body);
    }
    const std::vector<std::uint8_t> bytes = table.Bytes();
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>>
RowsOf(const qvcpu::host::CheckTable& table) {
    std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> rows;
    for (const qvcpu::host::CheckTableRow& row : table.Rows()) {
        rows.emplace_back(row.deviceCode, row.body);
    }
    return rows;
}

auto UnpackTable(const py::bytes& bytes, bool pointTable) {
    const std::string raw = bytes;
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(raw.data()),
                                             raw.size());
    std::string error;
    std::optional<qvcpu::host::CheckTable> table =
        pointTable ? qvcpu::host::CheckTable::FromPointTable(view, &error)
                   : qvcpu::host::CheckTable::FromBytes(view, &error);
    if (!table) {
        throw py::value_error("device check table: " + error);
    }
    return RowsOf(*table);
}

} // namespace

PYBIND11_MODULE(_qvcpu, m) {
    m.doc() = "The QVCPU_MOTION_HVP plug-in through the qvcpu host library (low level; use "
              "the qvcpu package).";
    py::register_exception<qvcpu::host::LoadError>(m, "LoadError", PyExc_OSError);

    m.def(
        "result_code_meaning", [](std::uint32_t code) { return qvcpu::ResultCodeMeaning(code); },
        "The meaning of a result code in words.");
    m.def(
        "reasons",
        [] {
            py::list rows;
            for (const qvcpu::host::ReasonRow& row : qvcpu::host::kReasons) {
                rows.append(
                    py::make_tuple(Utf8Str(row.token), Utf8Str(row.meaning), Utf8Str(row.hint)));
            }
            return rows;
        },
        "Every reason a refusal gives: token, meaning and what to do instead, in no host's "
        "terms.");
    m.def(
        "recorded_plugin", [] { return std::string(qvcpu::host::InstalledPlugin()); },
        "The plug-in recorded when this extension was built.");
    m.def("bind_answer_types", &BindAnswerTypes, py::arg("answer"), py::arg("devcode"),
          py::arg("edevcode"), py::arg("codes"),
          "The classes that conversions answer with, and the ResultCode members by value.");
    m.def(
        "shown", [](const py::handle& value) { return Shown(value); }, py::arg("value"),
        "The repr of value's first 60 characters, then an ellipsis when it has more.");
    m.attr("DEFAULT_CPU_TYPE") = qvcpu::kDefaultCpuType;
    m.def("pack_check_table", &PackCheckTable, py::arg("rows"),
          "(device code, body words) rows to the packed device check table.");
    m.def(
        "unpack_check_table", [](const py::bytes& bytes) { return UnpackTable(bytes, false); },
        py::arg("table"), "A packed device check table back to its rows.");
    m.def(
        "unpack_point_table", [](const py::bytes& bytes) { return UnpackTable(bytes, true); },
        py::arg("table"), "A device point table's bytes to its rows.");

    py::class_<PyCpu>(m, "Cpu")
        .def_property_readonly("kind", &PyCpu::KindName)
        .def_property("explanations", &PyCpu::Explanations, &PyCpu::SetExplanations)
        .def("convert", &PyCpu::Convert, py::arg("text"), py::arg("count"), py::arg("detail"),
             py::arg("ex"), py::arg("range_check"))
        .def("convert_many", &PyCpu::ConvertMany, py::arg("batch"), py::arg("first"),
             py::arg("count"), py::arg("detail"), py::arg("ex"), py::arg("range_check"),
             py::arg("csv").none(true), py::arg("ended"))
        .def("format", &PyCpu::Format, py::arg("record"))
        .def("check", &PyCpu::Check, py::arg("text"), py::arg("count"), py::arg("extended"),
             py::arg("ex"), py::arg("range_check"))
        .def("size_check", &PyCpu::SizeCheck, py::arg("text"))
        .def("radix", &PyCpu::Radix, py::arg("text"), py::arg("radix"))
        .def("nop", &PyCpu::Nop)
        .def("sequence", &PyCpu::Sequence, py::arg("word1"), py::arg("values"), py::arg("word6"),
             py::arg("word7"))
        .def("make_table", &PyCpu::MakeTable, py::arg("table"), py::arg("cpu_type"))
        .def("point_table", &PyCpu::PointTable)
        .def("make_work_table", &PyCpu::MakeWorkTable, py::arg("words"))
        .def("work_convert", &PyCpu::WorkConvert, py::arg("entry"), py::arg("offset"))
        .def("read_work_table", &PyCpu::ReadWorkTable, py::arg("first"), py::arg("count"))
        .def("cpu_data", &PyCpu::CpuData, py::arg("key"))
        .def(
            "plan_begin",
            [](py::object self, std::uint64_t maxPoints, std::uint64_t maxGap, bool bitsAsWords) {
                PyCpu& cpu = self.cast<PyCpu&>();
                return cpu.PlanBegin(std::move(self), {maxPoints, maxGap, bitsAsWords});
            },
            py::arg("max_points"), py::arg("max_gap"), py::arg("bits_as_words"))
        .def("plan_add", &PyCpu::PlanAdd, py::arg("plan"), py::arg("batch"), py::arg("first"),
             py::arg("csv").none(true), py::arg("ended"));

    py::class_<PyPlan>(m, "Plan").def("finish", &PyPlan::Finish);
    py::class_<PyPlanTags>(m, "PlanTags")
        .def("__len__", &PyPlanTags::Size)
        .def("tag", &PyPlanTags::Tag, py::arg("index"))
        .def("line", &PyPlanTags::Line, py::arg("index"));

    py::class_<PyCsvReader>(m, "CsvReader")
        .def(py::init<const std::string&, std::size_t, const std::string&, bool>(), py::arg("name"),
             py::arg("number"), py::arg("delimiter"), py::arg("header"));
    m.def("csv_header", &CsvHeader, py::arg("row"),
          "The header fields of a row that begins a list as a tag export's header does, else "
          "None.");

    py::class_<PyPlugin>(m, "Plugin")
        .def(py::init<const std::string&, const std::string&, const std::optional<std::string>&>(),
             py::arg("path"), py::arg("registry"), py::arg("installed_path"))
        .def_property_readonly("path", &PyPlugin::Path)
        .def_property_readonly("registry", &PyPlugin::Registry)
        .def("make_cpu", &PyPlugin::MakeCpu, py::arg("kind"))
        .def("make_ready_cpu", &PyPlugin::MakeReadyCpu, py::arg("kind"), py::arg("cpu_type"),
             py::arg("own_registry"));
}
