// python/qvcpu_module.cpp - the extension qvcpu._qvcpu: the host library for Python.
//
// The extension answers in plain values (codes, bytes, numbers); the pure-Python layer in
// qvcpu/__init__.py turns them into records, answers and exceptions. The GIL is released
// around every call into the plug-in, and each Cpu holds a lock of its own, so that one
// Cpu shared by Python threads is still used by one thread at a time.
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

class PyCpu {
public:
    explicit PyCpu(Cpu cpu) : cpu_(std::move(cpu)) {}

    // (head, record bytes or None, number, size, count): the answer's outputs on success.
    // A detail conversion has no EX form: detail wins.
    py::tuple Convert(const std::string& text, std::int32_t count, bool detail, bool ex,
                      bool rangeCheck) {
        const qvcpu::ConvertForm form{
            .detail = detail, .rangeCheck = rangeCheck, .ex = ex && !detail};
        Result<qvcpu::host::Conversion> answer =
            Call([&] { return cpu_.Convert(text, form, count); });
        return Outputs(answer);
    }

    // (head, text or None).
    py::tuple Format(const py::bytes& record) {
        const qvcpu::Edevcode in = RecordOf<qvcpu::Edevcode>(record);
        Result<std::string> text = Call([&] { return cpu_.Format(in); });
        return py::make_tuple(HeadOf(text), text ? py::object(py::str(*text)) : py::none());
    }

    // (head, name, number, size, count, radix), the outputs None on failure.
    py::tuple Check(const std::string& text, std::int32_t count, bool extended, bool ex,
                    bool rangeCheck) {
        const CheckForm form =
            ex ? (rangeCheck ? CheckForm::kConvertEX : CheckForm::kNoRangeCheckEX)
               : (rangeCheck ? CheckForm::kConvert : CheckForm::kNoRangeCheck);
        Result<qvcpu::host::CheckAnswer> answer = Call([&] {
            return cpu_.Check(text, form, CheckOptions{count, extended});
        });
        if (!answer) {
            return py::make_tuple(HeadOf(answer), py::none(), py::none(), py::none(), py::none(),
                                  py::none());
        }
        return py::make_tuple(HeadOf(answer), answer->name, answer->number, answer->size,
                              answer->count, answer->radix);
    }

    py::tuple SizeCheck(const std::string& text) {
        Result<qvcpu::Devcode> answer = Call([&] { return cpu_.SizeCheck(text); });
        return py::make_tuple(HeadOf(answer), answer ? py::object(BytesOf(*answer)) : py::none());
    }

    py::tuple Radix(const std::string& text, std::int32_t radix) {
        Result<std::int32_t> answer = Call([&] { return cpu_.Radix(text, radix); });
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

    // (blocks, warnings, refused) of a plan of texts, numbered from 1: each block as
    // (start, device_code, extension_code, extension_number, unit, bit_device, first,
    // points, [(line, first, points)]), each warning as (kind, line, other_line or None,
    // block or None), each refusal as (line, text, head).
    py::tuple Plan(const std::vector<std::string>& texts, std::uint64_t maxPoints,
                   std::uint64_t maxGap, bool bitsAsWords) {
        const qvcpu::host::PlanOptions options{maxPoints, maxGap, bitsAsWords};
        const qvcpu::host::BlockPlan plan =
            Call([&] { return qvcpu::host::Plan(cpu_, texts, options); });
        py::list blocks;
        for (const qvcpu::host::PlanBlock& block : plan.blocks) {
            py::list tags;
            for (const qvcpu::host::PlanTag& tag : block.tags) {
                tags.append(py::make_tuple(tag.line, tag.first, tag.points));
            }
            blocks.append(py::make_tuple(block.start, block.deviceCode, block.extensionCode,
                                         block.extensionNumber, PlanUnitName(block.unit),
                                         block.bitDevice, block.first, block.points, tags));
        }
        py::list warnings;
        for (const qvcpu::host::PlanWarning& warning : plan.warnings) {
            const bool tooLong = warning.kind == qvcpu::host::PlanWarningKind::kTooLong;
            warnings.append(
                py::make_tuple(PlanWarningName(warning.kind), warning.line,
                               tooLong ? py::none() : py::object(py::int_(warning.otherLine)),
                               tooLong ? py::object(py::int_(warning.block)) : py::none()));
        }
        py::list refused;
        for (const qvcpu::host::PlanRefusal& refusal : plan.refused) {
            const Result<int> failed(refusal.failure);
            refused.append(py::make_tuple(refusal.line, refusal.text, HeadOf(failed)));
        }
        return py::make_tuple(blocks, warnings, refused);
    }

    std::string KindName() const { return qvcpu::host::KindName(cpu_.GetKind()); }
    bool Explanations() const { return cpu_.Explanations(); }
    void SetExplanations(bool on) {
        std::lock_guard hold(lock_);
        cpu_.SetExplanations(on);
    }

private:
    // Runs one plug-in request without the GIL and under this Cpu's lock.
    template <class F>
    std::invoke_result_t<F&> Call(F&& request) {
        py::gil_scoped_release released;
        std::lock_guard hold(lock_);
        return request();
    }

    static py::tuple Outputs(const Result<qvcpu::host::Conversion>& answer) {
        if (!answer) {
            return py::make_tuple(HeadOf(answer), py::none(), py::none(), py::none(), py::none());
        }
        const py::bytes record(reinterpret_cast<const char*>(&answer->record),
                               answer->RecordSize());
        return py::make_tuple(HeadOf(answer), record, answer->number, answer->size, answer->count);
    }

    Cpu cpu_;
    std::mutex lock_;
};

class PyPlugin {
public:
    // An empty path: $QVCPU_PLUGIN, else installedPath, else the plug-in recorded when this
    // extension was built.
    PyPlugin(const std::string& path, const std::string& registry,
             const std::optional<std::string>& installedPath)
        : plugin_(Load(path, registry, installedPath)) {}

    std::unique_ptr<PyCpu> MakeCpu(const std::string& name) {
        const std::optional<Kind> kind = qvcpu::host::KindFromName(name);
        if (!kind) {
            throw py::value_error("unknown CPU kind " + name + " (h, hvp or hvq)");
        }
        py::gil_scoped_release released;
        return std::make_unique<PyCpu>(plugin_.MakeCpu(*kind));
    }

    const std::string& Path() const { return plugin_.Path(); }
    const std::string& Registry() const { return plugin_.Registry(); }

private:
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
        "recorded_plugin", [] { return std::string(qvcpu::host::InstalledPlugin()); },
        "The plug-in recorded when this extension was built.");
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
        .def("plan", &PyCpu::Plan, py::arg("texts"), py::arg("max_points"), py::arg("max_gap"),
             py::arg("bits_as_words"));

    py::class_<PyPlugin>(m, "Plugin")
        .def(py::init<const std::string&, const std::string&, const std::optional<std::string>&>(),
             py::arg("path"), py::arg("registry"), py::arg("installed_path"))
        .def_property_readonly("path", &PyPlugin::Path)
        .def_property_readonly("registry", &PyPlugin::Registry)
        .def("make_cpu", &PyPlugin::MakeCpu, py::arg("kind"));
}
