// tools/host/cpu.cpp - one CPU object: the records a host builds for each export, and the
// answers read back from them.
#include <qvcpu/host/plugin.h>
#include <qvcpu/host/utf.h>

#include "host/explain.h"
#include "library.h"

#include "support/text.h"

#include <qvcpu/cstring.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qvcpu::host {
namespace {

// A CString ends at its first NUL, so a text that holds one would reach the plug-in cut
// short and be answered for its first part.
bool HoldsNul(std::u16string_view text) noexcept {
    return text.find(u'\0') != std::u16string_view::npos;
}

// The failure of code; without an explanation its reason, words and hint stay empty.
Failure Failed(ResultCode code) {
    Failure failure;
    failure.code = code;
    failure.meaning = ResultCodeMeaning(code);
    return failure;
}

Failure Failed(ResultCode code, Explanation why) {
    Failure failure = Failed(code);
    failure.reason = TokenOf(why.reason);
    failure.explanation = std::move(why.explanation);
    failure.hint = std::move(why.hint);
    return failure;
}

// Uses the code of a refused text, so callers handle it like any other refusal; reachedPlugin
// tells them that the plug-in was never asked.
Failure NulRefusal() {
    Failure failure = Failed(kDeviceTextRefused, ExplainEmbeddedNul());
    failure.reachedPlugin = false;
    return failure;
}

// The hint for an HVQ record that leaves out the lead number of text: the plain form and the
// detail form apply one only where the device takes it, and the record then says so.
std::string DroppedLeadNumber(std::u16string_view text, ConvertForm form, const Edevcode& record,
                              const Terms& terms) {
    if (form.ex || text.find(u'\t') == std::u16string_view::npos) {
        return {};
    }
    const LeadNumberSplit lead = SplitLeadNumber(text);
    const bool highHalf = form.detail && (record.ExtensionNumber >> 16) == (lead.value & 0xFFFF);
    if (!lead.number || CarriesLeadNumber(record.ExtensionCode) || highHalf) {
        return {};
    }
    std::string hint = "the record leaves out the lead number " +
                       std::to_string(static_cast<std::int32_t>(lead.value)) +
                       ": the device takes none";
    return form.detail ? hint
                       : hint + "; " + std::string(TermIn(terms, Term::kCountPoints)) +
                             " writes it into the record all the same";
}

} // namespace

// The calls below fill it with double braces: the outer pair is Asked, the inner one the Request's
// operation, form and radix in that order.
struct Cpu::Asked {
    Request request;
};

// A request without a text (a format, a sequence, a read) is asked about as a format request
// is: explained by the code and the kind alone.
Failure Cpu::Refusal(ResultCode code, const Asked& asked, std::u16string_view text,
                     std::string_view source) {
    if (!explain_) {
        return Failed(code);
    }
    return Failed(
        code, Explain(Exports(), cpu_.get(), kind_, asked.request, text, code, source, *terms_));
}

// The deleter owns a share of the library, so the code behind DeleteCPU is still loaded when the
// object is destroyed.
void Cpu::Delete::operator()(QVCPU_OBJECT cpu) const noexcept {
    library->exports.DeleteCPU(cpu);
}

Cpu::Cpu(std::shared_ptr<const detail::Library> library, Kind kind, QVCPU_OBJECT cpu) noexcept
    : cpu_(cpu, Delete{std::move(library)}), kind_(kind) {}

const PluginHost& Cpu::Exports() const noexcept {
    return cpu_.get_deleter().library->exports;
}

Result<Conversion> Cpu::Convert(std::u16string_view text, ConvertForm form, std::int32_t count,
                                std::string_view source) {
    if (form.detail && form.ex) {
        // DeviceConvertEX answers its detail kinds without converting anything.
        throw std::invalid_argument("no conversion form is both detail and EX");
    }
    if (HoldsNul(text)) {
        return NulRefusal();
    }
    CString designation(text);
    Conversion answer;
    answer.form = form;
    answer.count = count;
    RequestWords words;
    DeviceConvertRequest request = TextRequest(words, form, &designation, &answer.record,
                                               &answer.count, &answer.size, &answer.number);
    const ResultCode code = SendConvert(Exports(), cpu_.get(), form, &request);
    if (code == kOk) {
        if (kind_ == Kind::Hvq && explain_) {
            answer.hint = DroppedLeadNumber(text, form, answer.record, *terms_);
        }
        return answer;
    }
    Failure failure = Refusal(code, {{Operation::kConvert, form, 10, count}}, text, source);
    if (code == kCountReduced) {
        failure.count = answer.count;
        failure.size = answer.size;
    }
    return failure;
}

Result<Conversion> Cpu::Convert(std::string_view text, ConvertForm form, std::int32_t count) {
    // The widened text is a temporary that lives until the call returns. The original UTF-8 goes
    // along as the source, so that an explanation can quote the input's own bytes, even invalid
    // ones.
    return Convert(std::u16string_view(Utf8ToUtf16(text)), form, count, text);
}

Result<std::u16string> Cpu::FormatUtf16(const Edevcode& record) {
    // The request takes a pointer that is not const, so the plug-in gets a copy and the caller's
    // record stays untouched.
    Edevcode in = record;
    CString text;
    // Kind 3 reads word 2 as the record and writes the text through word 1.
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &text, &in);
    const ResultCode code = Exports().DeviceConvert(cpu_.get(), &request);
    if (code != kOk) {
        return Refusal(code, {{Operation::kFormat}}, {});
    }
    // The view points into the local CString, so the text is copied out before that is destroyed.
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
    // A Devcode matches the first bytes of an Edevcode; the rest stays zero, so the record is
    // formatted without modifiers.
    Edevcode extended{};
    std::memcpy(&extended, &record, sizeof record);
    return Format(extended);
}

Result<CheckAnswer> Cpu::Check(std::u16string_view text, CheckForm form, CheckOptions options,
                               std::string_view source) {
    if (HoldsNul(text)) {
        return NulRefusal();
    }
    DeviceCheckRecord record{};
    record.text = text;
    record.count = options.count;
    record.extended = options.extended ? 1 : 0;
    const ResultCode code = SendCheck(Exports(), cpu_.get(), form, &record);
    if (code != kOk) {
        ConvertForm asked = ConvertFormOf(form);
        asked.detail = options.extended;
        Failure failure =
            Refusal(code, {{Operation::kCheck, asked, 10, options.count}}, text, source);
        if (code == kCountReduced) {
            failure.count = record.count;
            failure.size = record.size;
        }
        return failure;
    }
    return CheckAnswer{Utf16ToUtf8(record.name.View()), record.number, record.size, record.count,
                       record.radix};
}

Result<CheckAnswer> Cpu::Check(std::string_view text, CheckForm form, CheckOptions options) {
    return Check(std::u16string_view(Utf8ToUtf16(text)), form, options, text);
}

Result<Devcode> Cpu::SizeCheck(std::u16string_view text, std::string_view source) {
    if (HoldsNul(text)) {
        return NulRefusal();
    }
    const CString designation(text);
    Devcode record{};
    const ResultCode code = Exports().DeviceSizeCheckConvert(cpu_.get(), &designation, &record);
    if (code != kOk) {
        // The request names only the operation; Explain treats a size check by rules of its own,
        // since its code does not tell modifiers from other refusals.
        return Refusal(code, {{Operation::kSizeCheck}}, text, source);
    }
    return record;
}
Result<Devcode> Cpu::SizeCheck(std::string_view text) {
    return SizeCheck(std::u16string_view(Utf8ToUtf16(text)), text);
}

Result<std::int32_t> Cpu::Radix(std::u16string_view text, std::int32_t radix,
                                std::string_view source) {
    if (HoldsNul(text)) {
        return NulRefusal();
    }
    std::int32_t value = 0;
    // The text's one reference goes to the plug-in, which releases it.
    const ResultCode code =
        Exports().RadixConvert(cpu_.get(), CString(text).Detach(), radix, &value);
    if (code != kOk) {
        return Refusal(code, {{Operation::kRadix, kDeviceCodeConvert, radix}}, text, source);
    }
    return value;
}
Result<std::int32_t> Cpu::Radix(std::string_view text, std::int32_t radix) {
    return Radix(std::u16string_view(Utf8ToUtf16(text)), radix, text);
}

std::uint32_t Cpu::Nop() {
    return Exports().GetNopCodeData(cpu_.get());
}

// The values come in by copy and the plug-in works on that copy in place, so after a refusal the
// caller's own values are unchanged.
Result<SequenceValues> Cpu::Sequence(std::uint32_t word1, SequenceValues values,
                                     std::uint32_t word6, std::uint32_t word7) {
    const ResultCode code = Exports().DeviceSequenceConvert(
        cpu_.get(), word1, &values[0], &values[1], &values[2], &values[3], word6, word7);
    if (code != kOk) {
        return Refusal(code, {{Operation::kFormat}}, {});
    }
    return values;
}

void Cpu::MakeTable(const CheckTable& table, std::uint32_t cpuType) {
    std::vector<std::uint32_t> words = table.Words();
    Exports().DeviceCheckTableMake2(cpu_.get(), reinterpret_cast<DeviceCheckTable*>(words.data()),
                                    cpuType);
    if (kind_ == Kind::Hvq) {
        RequireModule(cpuType);
    }
}

void Cpu::MakeTable(std::uint32_t cpuType) {
    Exports().DeviceCheckTableMake2(cpu_.get(), nullptr, cpuType);
    if (kind_ == Kind::Hvq) {
        RequireModule(cpuType);
    }
}

std::uint32_t Cpu::PointTableSize() {
    return Exports().DevicePointTableSizeGet(cpu_.get());
}

PointTable Cpu::GetPointTable() {
    PointTable table;
    table.size = Exports().DevicePointTableSizeGet(cpu_.get());
    std::uint16_t* address = nullptr;
    // Before the first table is built the size reads 232 while no table exists: only a
    // table that has an address is copied.
    if (Exports().DevicePointTableAddressGet(cpu_.get(), &address) != kOk || address == nullptr) {
        // The answer then holds the reported size but no bytes, so a caller must not take the size
        // as proof of a table.
        return table;
    }
    // DevicePointTableGet is given no buffer length, so the buffer must have the full reported
    // size before the call.
    table.bytes.resize(table.size);
    Exports().DevicePointTableGet(cpu_.get(), table.bytes.data());
    // No error text is asked for: if the entries cannot be read, entries is empty while the raw
    // bytes are still returned.
    table.entries = CheckTable::FromPointTable(table.bytes);
    return table;
}

void Cpu::MakeWorkTable(std::span<const std::uint32_t> words) {
    if (words.size() > kWorkDeviceTableWords) {
        throw std::length_error("the work device table holds 257 words");
    }
    Exports().WorkDeviceTableMake(cpu_.get(), words.data(),
                                  static_cast<std::uint32_t>(words.size() * sizeof(std::uint32_t)));
}

WorkConversion Cpu::WorkConvert(std::uint32_t entry, std::uint32_t offset) {
    if (entry < 1 || entry > kWorkDeviceEntries) {
        throw std::out_of_range("work device entries are numbered 1 to 128");
    }
    WorkConversion answer;
    Exports().WorkDeviceConvert(cpu_.get(), entry, offset, &answer.record, &answer.size);
    return answer;
}

Result<std::vector<std::uint32_t>> Cpu::ReadWorkTable(std::uint32_t first, std::uint32_t count) {
    if (first > kWorkDeviceTableWords || count > kWorkDeviceTableWords - first) {
        throw std::out_of_range("the work device table holds words 0 to 256");
    }
    std::vector<std::uint32_t> words(count);
    const ResultCode code = Exports().WorkDeviceTableRead(cpu_.get(), first, count, words.data());
    if (code != kOk) {
        return Refusal(code, {{Operation::kFormat}}, {});
    }
    return words;
}

Result<CpuDataRecord> Cpu::CpuData(std::uint32_t key) {
    CpuDataRecord record{};
    const ResultCode code = Exports().SetCpuData(cpu_.get(), key, &record);
    if (code != kOk) {
        return Refusal(code, {{Operation::kFormat}}, {});
    }
    return record;
}

std::optional<std::string> Cpu::CpuDataText(std::uint32_t key) {
    // Only a key listed in kCpuDataAnswers has a known place for its text; for another key the
    // plug-in is not asked. A refused read also gives nullopt, so the caller cannot tell the two
    // apart.
    const auto expected = std::ranges::find(kCpuDataAnswers, key, &CpuDataAnswer::key);
    if (expected == std::ranges::end(kCpuDataAnswers)) {
        return std::nullopt;
    }
    const Result<CpuDataRecord> record = CpuData(key);
    if (!record) {
        return std::nullopt;
    }
    // The answer stands at its fixed place in the record; a NUL ends it early.
    const char* first = reinterpret_cast<const char*>(record->bytes) + expected->offset;
    // The length bound matters when the text fills its whole field and no NUL follows it.
    return std::string(first, strnlen(first, expected->length));
}

} // namespace qvcpu::host
