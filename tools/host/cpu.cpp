// tools/host/cpu.cpp - one CPU object: the records a host builds for each export, and the
// answers read back from them.
#include <qvcpu/host/plugin.h>
#include <qvcpu/host/utf.h>

#include "host/explain.h"
#include "library.h"

#include <qvcpu/cstring.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace qvcpu::host {
namespace {

// Request kinds of DeviceConvert and DeviceConvertEX.
constexpr std::uint32_t kKindDevcode = 0;
constexpr std::uint32_t kKindEdevcode = 1;
constexpr std::uint32_t kKindFormat = 3;
constexpr std::uint32_t kKindDevcodeNoRangeCheck = 10;
constexpr std::uint32_t kKindEdevcodeNoRangeCheck = 11;

// The four check conversions, as CheckRequest's form.
enum CheckForm { kCheck, kCheckEx, kCheckNoRangeCheck, kCheckNoRangeCheckEx };

CpuKind ExplainedKind(Kind kind) noexcept {
    switch (kind) {
    case Kind::H:
        return CpuKind::kH;
    case Kind::Hvp:
        return CpuKind::kHvp;
    case Kind::Hvq:
        return CpuKind::kHvq;
    }
    return CpuKind::kH;
}

// A CString ends at its first NUL, so a text that holds one would reach the plug-in cut
// short and be answered for its first part.
bool HoldsNul(std::u16string_view text) noexcept {
    return text.find(u'\0') != std::u16string_view::npos;
}

Failure NulRefusal() {
    Failure failure;
    failure.code = kDeviceTextRefused;
    failure.meaning = ResultCodeMeaning(kDeviceTextRefused);
    failure.reachedPlugin = false;
    Explanation explanation = ExplainEmbeddedNul();
    failure.reason = std::move(explanation.reason);
    failure.explanation = std::move(explanation.text);
    failure.hint = std::move(explanation.hint);
    return failure;
}

// Runs request on text widened from UTF-8, or refuses a text that holds a NUL; memchr
// finds it in the UTF-8 bytes before anything is widened.
template <class Request>
auto FromUtf8(std::string_view text, Request&& request) -> decltype(request(u"")) {
    if (!text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return NulRefusal();
    }
    const std::u16string wide = Utf8ToUtf16(text);
    return request(std::u16string_view(wide));
}

template <class Request>
auto FromUtf16(std::u16string_view text, Request&& request) -> decltype(request(u"")) {
    if (HoldsNul(text)) {
        return NulRefusal();
    }
    return request(text);
}

} // namespace

struct Cpu::Asked {
    Request request;
};

Failure Cpu::Refusal(ResultCode code, const Asked& asked, std::u16string_view text) {
    Failure failure;
    failure.code = code;
    failure.meaning = ResultCodeMeaning(code);
    if (explain_) {
        Explanation explanation =
            Explain(*exports_, cpu_, ExplainedKind(kind_), asked.request, text, code);
        failure.reason = std::move(explanation.reason);
        failure.explanation = std::move(explanation.text);
        failure.hint = std::move(explanation.hint);
    }
    return failure;
}

Cpu::Cpu(std::shared_ptr<const detail::Library> library, Kind kind, QVCPU_OBJECT cpu) noexcept
    : library_(std::move(library)), exports_(&library_->exports), cpu_(cpu), kind_(kind) {}

Cpu::Cpu(Cpu&& other) noexcept
    : library_(std::move(other.library_)), exports_(std::exchange(other.exports_, nullptr)),
      cpu_(std::exchange(other.cpu_, nullptr)), kind_(other.kind_) {}

Cpu& Cpu::operator=(Cpu&& other) noexcept {
    if (this != &other) {
        if (cpu_ != nullptr) {
            exports_->DeleteCPU(cpu_);
        }
        library_ = std::move(other.library_);
        exports_ = std::exchange(other.exports_, nullptr);
        cpu_ = std::exchange(other.cpu_, nullptr);
        kind_ = other.kind_;
    }
    return *this;
}

Cpu::~Cpu() {
    // The object goes before the library: library_ is released after this body.
    if (cpu_ != nullptr) {
        exports_->DeleteCPU(cpu_);
    }
}

template <class Answer>
Result<Answer> Cpu::ConvertRequest(bool ex, std::uint32_t requestKind, std::u16string_view text,
                                   std::int32_t count) {
    CString designation(text);
    Answer answer;
    answer.count = count;
    // Word 0 is not read; words 1 to 5 are the pointers of the request kind.
    void* words[6] = {nullptr,       &designation, &answer.record,
                      &answer.count, &answer.size, &answer.number};
    DeviceConvertRequest request{requestKind, words};
    const ResultCode code =
        ex ? exports_->DeviceConvertEX(cpu_, &request) : exports_->DeviceConvert(cpu_, &request);
    if (code == kOk) {
        return answer;
    }
    const bool detail = requestKind == kKindEdevcode || requestKind == kKindEdevcodeNoRangeCheck;
    const bool noRangeCheck =
        requestKind == kKindDevcodeNoRangeCheck || requestKind == kKindEdevcodeNoRangeCheck;
    Failure failure = Refusal(code, {{Operation::kConvert, detail, ex, noRangeCheck, 10}}, text);
    if (code == kCountReduced) {
        failure.count = answer.count;
        failure.size = answer.size;
    }
    return failure;
}

Result<Conversion> Cpu::Convert(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(false, kKindDevcode, wide, count);
    });
}
Result<Conversion> Cpu::Convert(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(false, kKindDevcode, wide, count);
    });
}
Result<Conversion> Cpu::ConvertNoRangeCheck(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(false, kKindDevcodeNoRangeCheck, wide, count);
    });
}
Result<Conversion> Cpu::ConvertNoRangeCheck(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(false, kKindDevcodeNoRangeCheck, wide, count);
    });
}
Result<Conversion> Cpu::ConvertEx(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(true, kKindDevcode, wide, count);
    });
}
Result<Conversion> Cpu::ConvertEx(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(true, kKindDevcode, wide, count);
    });
}
Result<Conversion> Cpu::ConvertExNoRangeCheck(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(true, kKindDevcodeNoRangeCheck, wide, count);
    });
}
Result<Conversion> Cpu::ConvertExNoRangeCheck(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<Conversion>(true, kKindDevcodeNoRangeCheck, wide, count);
    });
}
Result<DetailConversion> Cpu::Detail(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<DetailConversion>(false, kKindEdevcode, wide, count);
    });
}
Result<DetailConversion> Cpu::Detail(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<DetailConversion>(false, kKindEdevcode, wide, count);
    });
}
Result<DetailConversion> Cpu::DetailNoRangeCheck(std::u16string_view text, std::int32_t count) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return ConvertRequest<DetailConversion>(false, kKindEdevcodeNoRangeCheck, wide, count);
    });
}
Result<DetailConversion> Cpu::DetailNoRangeCheck(std::string_view text, std::int32_t count) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return ConvertRequest<DetailConversion>(false, kKindEdevcodeNoRangeCheck, wide, count);
    });
}

Result<std::u16string> Cpu::FormatUtf16(const Edevcode& record) {
    Edevcode in = record;
    CString text;
    // Kind 3 reads word 2 as the record and writes the text through word 1.
    void* words[6] = {nullptr, &text, &in, nullptr, nullptr, nullptr};
    DeviceConvertRequest request{kKindFormat, words};
    const ResultCode code = exports_->DeviceConvert(cpu_, &request);
    if (code != kOk) {
        return Refusal(code, {{Operation::kFormat, false, false, false, 10}}, {});
    }
    return std::u16string(text.View());
}

Result<std::string> Cpu::Format(const Edevcode& record) {
    Result<std::u16string> text = FormatUtf16(record);
    if (!text) {
        return text.Error();
    }
    return Utf16ToUtf8(*text);
}

Result<std::string> Cpu::Format(const Devcode& record) {
    Edevcode extended{};
    std::memcpy(&extended, &record, sizeof record);
    return Format(extended);
}

Result<CheckAnswer> Cpu::CheckRequest(int form, std::u16string_view text, CheckOptions options) {
    DeviceCheckRecord record{};
    record.text = text;
    record.count = options.count;
    record.extended = options.extended ? 1 : 0;
    ResultCode code = kOk;
    switch (form) {
    case kCheck:
        code = exports_->DeviceCheckConvert(cpu_, &record);
        break;
    case kCheckEx:
        code = exports_->DeviceCheckConvertEX(cpu_, &record);
        break;
    case kCheckNoRangeCheck:
        code = exports_->DeviceCheckConvertNoRangeCheck(cpu_, &record);
        break;
    default:
        code = exports_->DeviceCheckConvertNoRangeCheckEX(cpu_, &record);
        break;
    }
    if (code != kOk) {
        const bool ex = form == kCheckEx || form == kCheckNoRangeCheckEx;
        const bool noRangeCheck = form == kCheckNoRangeCheck || form == kCheckNoRangeCheckEx;
        Failure failure =
            Refusal(code, {{Operation::kCheck, options.extended, ex, noRangeCheck, 10}}, text);
        if (code == kCountReduced) {
            failure.count = record.count;
            failure.size = record.size;
        }
        return failure;
    }
    return CheckAnswer{Utf16ToUtf8(record.name.View()), record.number, record.size, record.count,
                       record.radix};
}

Result<CheckAnswer> Cpu::Check(std::u16string_view text, CheckOptions options) {
    return FromUtf16(text,
                     [&](std::u16string_view wide) { return CheckRequest(kCheck, wide, options); });
}
Result<CheckAnswer> Cpu::Check(std::string_view text, CheckOptions options) {
    return FromUtf8(text,
                    [&](std::u16string_view wide) { return CheckRequest(kCheck, wide, options); });
}
Result<CheckAnswer> Cpu::CheckEx(std::u16string_view text, CheckOptions options) {
    return FromUtf16(
        text, [&](std::u16string_view wide) { return CheckRequest(kCheckEx, wide, options); });
}
Result<CheckAnswer> Cpu::CheckEx(std::string_view text, CheckOptions options) {
    return FromUtf8(
        text, [&](std::u16string_view wide) { return CheckRequest(kCheckEx, wide, options); });
}
Result<CheckAnswer> Cpu::CheckNoRangeCheck(std::u16string_view text, CheckOptions options) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return CheckRequest(kCheckNoRangeCheck, wide, options);
    });
}
Result<CheckAnswer> Cpu::CheckNoRangeCheck(std::string_view text, CheckOptions options) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return CheckRequest(kCheckNoRangeCheck, wide, options);
    });
}
Result<CheckAnswer> Cpu::CheckNoRangeCheckEx(std::u16string_view text, CheckOptions options) {
    return FromUtf16(text, [&](std::u16string_view wide) {
        return CheckRequest(kCheckNoRangeCheckEx, wide, options);
    });
}
Result<CheckAnswer> Cpu::CheckNoRangeCheckEx(std::string_view text, CheckOptions options) {
    return FromUtf8(text, [&](std::u16string_view wide) {
        return CheckRequest(kCheckNoRangeCheckEx, wide, options);
    });
}

Result<Devcode> Cpu::SizeCheckRequest(std::u16string_view text) {
    const CString designation(text);
    Devcode record{};
    const ResultCode code = exports_->DeviceSizeCheckConvert(cpu_, &designation, &record);
    if (code != kOk) {
        return Refusal(code, {{Operation::kSizeCheck, false, false, false, 10}}, text);
    }
    return record;
}
Result<Devcode> Cpu::SizeCheck(std::u16string_view text) {
    return FromUtf16(text, [&](std::u16string_view wide) { return SizeCheckRequest(wide); });
}
Result<Devcode> Cpu::SizeCheck(std::string_view text) {
    return FromUtf8(text, [&](std::u16string_view wide) { return SizeCheckRequest(wide); });
}

Result<std::int32_t> Cpu::RadixRequest(std::u16string_view text, std::int32_t radix) {
    std::int32_t value = 0;
    const ResultCode code = exports_->RadixConvert(cpu_, CString(text), radix, &value);
    if (code != kOk) {
        return Refusal(code, {{Operation::kRadix, false, false, false, radix}}, text);
    }
    return value;
}
Result<std::int32_t> Cpu::Radix(std::u16string_view text, std::int32_t radix) {
    return FromUtf16(text, [&](std::u16string_view wide) { return RadixRequest(wide, radix); });
}
Result<std::int32_t> Cpu::Radix(std::string_view text, std::int32_t radix) {
    return FromUtf8(text, [&](std::u16string_view wide) { return RadixRequest(wide, radix); });
}

std::uint32_t Cpu::Nop() {
    return exports_->GetNopCodeData(cpu_);
}

Result<SequenceValues> Cpu::Sequence(std::uint32_t word1, SequenceValues values,
                                     std::uint32_t word6, std::uint32_t word7) {
    const ResultCode code = exports_->DeviceSequenceConvert(cpu_, word1, &values[0], &values[1],
                                                            &values[2], &values[3], word6, word7);
    if (code != kOk) {
        // Explained by the code and the kind alone, as a format request is.
        return Refusal(code, {{Operation::kFormat, false, false, false, 10}}, {});
    }
    return values;
}

void Cpu::MakeTable(const CheckTable& table, std::uint32_t cpuType) {
    std::vector<std::uint32_t> words = table.Words();
    exports_->DeviceCheckTableMake2(cpu_, reinterpret_cast<DeviceCheckTable*>(words.data()),
                                    cpuType);
}

void Cpu::MakeTable(std::uint32_t cpuType) {
    exports_->DeviceCheckTableMake2(cpu_, nullptr, cpuType);
}

std::uint32_t Cpu::PointTableSize() {
    return exports_->DevicePointTableSizeGet(cpu_);
}

PointTable Cpu::GetPointTable() {
    PointTable table;
    table.size = exports_->DevicePointTableSizeGet(cpu_);
    std::uint16_t* address = nullptr;
    // Before the first table is built the size reads 232 while no table exists: only a
    // table that has an address is copied.
    if (exports_->DevicePointTableAddressGet(cpu_, &address) != kOk || address == nullptr) {
        return table;
    }
    table.bytes.resize(table.size);
    exports_->DevicePointTableGet(cpu_, table.bytes.data());
    std::optional<CheckTable> entries = CheckTable::FromPointTable(table.bytes);
    if (entries) {
        table.entries = std::move(*entries);
    }
    return table;
}

void Cpu::MakeWorkTable(std::span<const std::uint32_t> words) {
    if (words.size() > kWorkDeviceTableWords) {
        throw std::length_error("qvcpu: the work device table holds 257 words");
    }
    exports_->WorkDeviceTableMake(cpu_, words.data(),
                                  static_cast<std::uint32_t>(words.size() * sizeof(std::uint32_t)));
}

WorkConversion Cpu::WorkConvert(std::uint32_t entry, std::uint32_t offset) {
    if (entry < 1 || entry > kWorkDeviceEntries) {
        throw std::out_of_range("qvcpu: work device entries are numbered 1 to 128");
    }
    WorkConversion answer;
    exports_->WorkDeviceConvert(cpu_, entry, offset, &answer.record, &answer.size);
    return answer;
}

Result<std::vector<std::uint32_t>> Cpu::ReadWorkTable(std::uint32_t first, std::uint32_t count) {
    if (first > kWorkDeviceTableWords || count > kWorkDeviceTableWords - first) {
        throw std::out_of_range("qvcpu: the work device table holds words 0 to 256");
    }
    std::vector<std::uint32_t> words(count);
    const ResultCode code = exports_->WorkDeviceTableRead(cpu_, first, count, words.data());
    if (code != kOk) {
        // Explained by the code and the kind alone, as a format request is.
        return Refusal(code, {{Operation::kFormat, false, false, false, 10}}, {});
    }
    return words;
}

Result<CpuDataRecord> Cpu::CpuData(std::uint32_t key) {
    CpuDataRecord record{};
    const ResultCode code = exports_->SetCpuData(cpu_, key, &record);
    if (code != kOk) {
        // Explained by the code and the kind alone, as a format request is.
        return Refusal(code, {{Operation::kFormat, false, false, false, 10}}, {});
    }
    return record;
}

std::optional<std::string> Cpu::CpuDataText(std::uint32_t key) {
    for (const CpuDataAnswer& expected : kCpuDataAnswers) {
        if (expected.key != key) {
            continue;
        }
        const Result<CpuDataRecord> record = CpuData(key);
        if (!record) {
            return std::nullopt;
        }
        // The answer stands at its fixed place in the record; a NUL ends it early.
        const char* first = reinterpret_cast<const char*>(record->bytes) + expected.offset;
        return std::string(first, strnlen(first, expected.length));
    }
    return std::nullopt;
}

} // namespace qvcpu::host
