// tools/host/explain.cpp - reasons for refusals: for the HVP kind from the built-in parser's
// own report of where it stopped, for every kind from the result code and re-asked forms.
#include "host/explain.h"

#include "devlib/builtin_tables.h"
#include "devlib/designation_steps.h"
#include "devlib/generator_library.h"
#include "host/row_text.h"
#include "support/text.h"
#include "support/utf_codec.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/cstring.h>
#include <qvcpu/host/utf.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace qvcpu::host {
namespace {

// clang-format off
constexpr std::array<ReasonToken, 12> kReasons = {{
    {"bit_boundary",      "word access reads a bit device 16 points at a time: X10, not X1F"},
    {"out_of_range",      "the number lies outside the device's range, or is malformed"},
    {"unknown_device",    "no device of that name in the built-in tables"},
    {"needs_detail",      "modifiers (D100.F, K4M0) need the detailed request"},
    {"syntax",            "not written as the device takes it, or a NUL in the line"},
    {"lead_number",       "a lead number and TAB, which only the HVQ kind takes"},
    {"too_long",          "a designation of 100 characters or more"},
    {"count",             "0x1802005: the count ran past the range's end and was reduced"},
    {"block_number",      "0x1802006: block number of ER2\\R100 empty, not decimal, too big"},
    {"not_supported",     "0x1800001: the CPU kind does not offer the operation"},
    {"no_code_generator", "HVQ without a loaded module, or HVP for a CPU type it lacks"},
    {"other",             "a code that no rule explains; the words are its meaning"},
}};
// clang-format on

// The HVP conversions refuse a designation of this many characters or more.
constexpr std::size_t kTextLimit = kDesignationBufferLength;
constexpr std::uint64_t kPointsPerWord = 16;
constexpr std::uint8_t kProbeDeviceCode = 0x20; // D, which every generator formats

constexpr const char* kUnknownDeviceHint =
    "see qvcpu devices; other devices (ZR, J, ER, ...) need --kind hvq and a "
    "code-generator module that knows them";

Explanation Make(const char* reason, std::string explanation, std::string hint = {}) {
    return {reason, std::move(explanation), std::move(hint)};
}

// The text the parser read, and the UTF-8 it was widened from when the request came in
// as UTF-8 (else empty). Words that quote the text quote the original bytes of the span,
// so that invalid UTF-8 reads in an explanation exactly as it reads in the input.
struct Quoted {
    // A text not widened from source is quoted from its own units.
    Quoted(std::u16string_view text, std::string_view source)
        : text(text), source(Utf8ToUtf16(source) == text ? source : std::string_view()) {}

    // The span [begin, end) of text in UTF-8.
    std::string Span(std::size_t begin, std::size_t end) const {
        if (source.empty()) {
            return Utf16ToUtf8(text.substr(begin, end - begin));
        }
        std::size_t unit = 0;
        std::size_t byte = 0;
        std::size_t first = source.size();
        while (byte < source.size() && unit < end) {
            // The widening's own steps: an ill-formed subpart became one unit.
            const Utf8Step step = Utf8Decode(source.substr(byte));
            unit += step.valid && step.code >= 0x10000 ? 2 : 1;
            if (first == source.size() && unit > begin) {
                first = byte; // the whole character that holds unit begin
            }
            byte += step.length;
        }
        return first < byte ? std::string(source.substr(first, byte - first)) : std::string();
    }

    std::u16string_view text;
    std::string_view source;
};

// The character at position as a person reads it in a message.
std::string CharacterName(const Quoted& quoted, std::size_t position) {
    const char16_t c = quoted.text[position];
    switch (c) {
    case u'\t':
        return "a TAB";
    case u' ':
        return "a blank";
    case u'\u3000':
        return "an ideographic space";
    default:
        if (c < 0x20 || c == 0x7F) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
            return buffer;
        }
        return "'" + quoted.Span(position, position + 1) + "'";
    }
}

// The span [begin, end) of the text in UTF-8, without leading and trailing white space.
std::string Narrow(const Quoted& quoted, std::size_t begin,
                   std::size_t end = std::u16string_view::npos) {
    end = std::min(end, quoted.text.size());
    begin = std::min(begin, end);
    while (begin < end && IsWhiteSpace(quoted.text[begin])) {
        ++begin;
    }
    while (begin < end && IsWhiteSpace(quoted.text[end - 1])) {
        --end;
    }
    return quoted.Span(begin, end);
}

// "',' after M100 at column 5": the character at position and what stands before it.
std::string At(const Quoted& quoted, std::size_t position) {
    const std::string before = Narrow(quoted, 0, position);
    std::string words = position < quoted.text.size() ? CharacterName(quoted, position) : "the end";
    if (!before.empty()) {
        words += " after " + before;
    }
    return words + " at column " + std::to_string(position + 1);
}

// The letters that stand where a device name was looked for; never empty.
std::string NameAt(const Quoted& quoted, std::size_t position) {
    const std::u16string_view text = quoted.text;
    std::size_t end = position;
    while (end < text.size() &&
           ((DigitValue(text[end]) < 36 && !IsDecimalDigit(text[end])) || text[end] == u'#')) {
        ++end;
    }
    if (end > position) {
        return quoted.Span(position, end);
    }
    if (position >= text.size()) {
        return "name after " + quoted.Span(0, text.size());
    }
    return "name begins with " + At(quoted, position);
}

// "U takes module numbers 3E0 to 3E3 or 0 to FF (hexadecimal), then \ and G takes ...".
std::string ModuleTakes(const DeviceTableEntry& prefix) {
    const RowText row = DescribeRow(prefix, false);
    std::string words = row.mnemonic + " takes module numbers " + row.numbers + " (" +
                        RadixName(row.radix) + "), then \\ and a module device: ";
    const char* separator = "";
    for (const DeviceTableEntry& device : devlib::kModuleDeviceTable) {
        if (device.Name[0] != u'\0') {
            words += separator + RowTakes(device);
            separator = " or ";
        }
    }
    return words;
}

// "0 to F", or with point ".0 to .F".
std::string BitNumbers(const char* point = "") {
    return point + DeviceNumber(0, 16) + " to " + point + DeviceNumber(devlib::kBitNumberLimit, 16);
}

// The words for a refused parse, from its report.
Explanation Refused(const ParseReport& report, std::uint32_t parse, const Quoted& quoted) {
    const std::u16string_view text = quoted.text;
    const DeviceTableEntry* row = report.row;
    const std::size_t at = report.position;
    const std::string name = row != nullptr ? DescribeRow(*row, false).mnemonic : "";
    const bool prefix = row != nullptr && row->ModulePrefix == 1;
    switch (report.step) {
    case ParseStep::kText:
        if (text.empty()) {
            return Make("syntax", "an empty designation");
        }
        return Make("too_long", "a designation has at most " + std::to_string(kTextLimit - 1) +
                                    " characters; this one has " + std::to_string(text.size()));
    case ParseStep::kMnemonic:
        return Make("unknown_device", "no device " + NameAt(quoted, at), kUnknownDeviceHint);
    case ParseStep::kNoNumber:
        if (prefix) {
            return Make("syntax", "a module number must follow " + name + ": " + ModuleTakes(*row));
        }
        return Make("syntax", "a number must follow " + name + ": " + RowTakes(*row));
    case ParseStep::kDigitCount:
        return Make("out_of_range", "a digit designation counts K1 to K" +
                                        std::to_string(devlib::kDigitCountLimitChecked) +
                                        " digits; " + At(quoted, at));
    case ParseStep::kDigitDevice:
        return Make("syntax", "a digit designation takes a bit device; " + name + " is a " +
                                  DescribeRow(*row, false).access + " device");
    case ParseStep::kNumberDigit:
        return Make("syntax", At(quoted, at) + "; " + RowTakes(*row));
    case ParseStep::kTrailing:
        return Make("syntax", At(quoted, at) + "; only blanks may follow the designation");
    case ParseStep::kModulePart:
        if (!prefix) {
            return Make("syntax", At(quoted, at) + "; " + name + " is no module prefix");
        }
        if (at >= text.size()) {
            return Make("syntax", "a backslash and a module device must follow " +
                                      Narrow(quoted, 0) + ": " + ModuleTakes(*row));
        }
        if (parse == kLibraryTextFault) {
            return Make("unknown_device",
                        "no module device and number '" + Narrow(quoted, at + 1) + "' after " +
                            Narrow(quoted, 0, at + 1) + ": " + ModuleTakes(*row),
                        kUnknownDeviceHint);
        }
        return Make("out_of_range", ModuleTakes(*row));
    case ParseStep::kBitPart:
        if (parse == kLibraryTextFault) {
            return Make("syntax",
                        At(quoted, at) + (row->BitDesignation == 1
                                              ? "; a digit designation takes no bit number"
                                              : "; " + name + " takes no bit number"));
        }
        return Make("out_of_range", "the bit part '" + Narrow(quoted, at) + "' after " +
                                        Narrow(quoted, 0, at) + " is not one bit number " +
                                        BitNumbers());
    case ParseStep::kRange:
        if (prefix) {
            return Make("out_of_range", ModuleTakes(*row));
        }
        return Make("out_of_range",
                    RowTakes(*row) +
                        (row->BitDesignation == 1 ? ", a bit of a word " + BitNumbers(".") : ""));
    case ParseStep::kNone:
        break;
    }
    return Make("other", ResultCodeMeaning(parse));
}

// The object's answer to designation in form, without a count check: the record as an
// Edevcode, which holds a plain form's Devcode in its first bytes.
struct Reasked {
    std::uint32_t result = kOk;
    Edevcode record{};
};

Reasked Ask(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, std::u16string_view designation,
            ConvertForm form) {
    Reasked answer;
    CString text{designation};
    std::int32_t count = kNoCountCheck;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    RequestWords words;
    DeviceConvertRequest request =
        TextRequest(words, form, &text, &answer.record, &count, &size, &number);
    answer.result = SendConvert(host, cpu, form, &request);
    return answer;
}

// Whether the object has no code generator to ask: formatting D0, which every generator
// writes, then answers 0x4000004.
bool NoCodeGenerator(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu) {
    Edevcode record{};
    record.DeviceCode = kProbeDeviceCode;
    CString text;
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &text, &record);
    return host.DeviceConvert(cpu, &request) == kNoCodeGenerator;
}

// The option of the tool that asks for the detailed form of this request.
std::string DetailOption(const Request& request) {
    if (request.operation == Operation::kCheck) {
        return request.form.ex ? "--extended without --ex" : "--extended";
    }
    return request.form.ex ? "--detail in place of --ex" : "--detail";
}

// A record's modifiers, which only the detailed request keeps.
Explanation NeedsDetail(const Request& request, std::uint16_t flags) {
    const char* what = (flags & kBitDesignationField) != 0     ? "a bit designation"
                       : (flags & kDigitDesignationField) != 0 ? "a digit designation"
                                                               : "a designation with modifiers";
    if (request.operation == Operation::kSizeCheck) {
        return Make("needs_detail", std::string(what) + " is refused by a size check",
                    "use convert --detail");
    }
    return Make("needs_detail", std::string(what) + " needs " + DetailOption(request),
                "write it without its modifiers for a plain record");
}

// Word access reads a bit device 16 points at a time.
bool WordAccess(const Request& request) {
    return !request.form.ex && !request.form.detail &&
           (request.operation == Operation::kConvert || request.operation == Operation::kCheck);
}

Explanation BitBoundary(const Request& request, const std::string& neighbours) {
    return Make("bit_boundary",
                "a bit device starts on a 16-point boundary in word access" + neighbours,
                "use --ex to count points, or " + DetailOption(request) +
                    " for the record of that point itself");
}

// "(X10, X20)": the 16-point boundaries around number, the second only when it lies below
// pointCount.
std::string Boundaries(std::u16string_view name, std::uint64_t number, std::uint32_t radix,
                       std::uint64_t pointCount) {
    const std::uint64_t below = number / kPointsPerWord * kPointsPerWord;
    const std::uint64_t above = below + kPointsPerWord;
    const std::string device = Utf16ToUtf8(name);
    std::string text = " (" + device + DeviceNumber(below, radix);
    if (above < pointCount) {
        text += ", " + device + DeviceNumber(above, radix);
    }
    return text + ")";
}

Explanation Radix(const Request& request, std::u16string_view text, std::uint32_t result) {
    const std::string digit = request.radix == 10 ? "decimal digit" : "hexadecimal digit";
    if (result == kDeviceTextRefused) {
        return Make("syntax", text.empty() ? "an empty number text"
                                           : "the first character is not a " + digit);
    }
    if (result == kNumberOutOfRange) {
        return Make("syntax", "a character after the first is not a " + digit);
    }
    return Make("other", ResultCodeMeaning(result));
}

// Codes of the generators and of a format request.
Explanation GeneratorCode(Kind kind, std::uint32_t result) {
    switch (result) {
    case kNoCodeGenerator:
        if (kind == Kind::H) {
            return Make("no_code_generator", "the family core (--kind h) has no code generator",
                        "use --kind hvp or --kind hvq");
        }
        if (kind == Kind::Hvq) {
            return Make("no_code_generator",
                        "no code-generator module is selected: the registry names none that "
                        "loads for this CPU type");
        }
        return Make("no_code_generator",
                    "the built-in generator serves no library for this CPU type",
                    "use a CPU type from 0x1010 to 0x101F");
    case kDeviceCodeNotFound:
        return Make("unknown_device", "no device has the record's device code");
    case kModifiersUnsupported:
        return Make("syntax", "the record's device takes none of its modifiers");
    case kLibraryNumberFault:
        return Make("out_of_range", "the record's number lies outside its device's range");
    case kLibraryTextFault:
        return Make("syntax", "the record names no designation the generator can write");
    case kTextTooLong:
        return Make("too_long", "the designation would be 100 characters or more");
    default:
        return Make("other", ResultCodeMeaning(result));
    }
}

// 0x1802001 and 0x1802002 through a code-generator module, which decides its own grammar:
// the re-asked forms tell modifiers and the 16-point boundary apart from the rest.
Explanation RefusedByModule(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, const Request& request,
                            std::u16string_view text, std::uint32_t result) {
    std::uint32_t code = result;
    const bool sizeCheck = request.operation == Operation::kSizeCheck;
    if ((code == kDeviceTextRefused && !request.form.detail) || sizeCheck) {
        const Reasked detail = Ask(
            host, cpu, text, {.detail = true, .rangeCheck = request.form.rangeCheck, .ex = false});
        if (detail.result == kOk && detail.record.ModifierFlags != 0) {
            return NeedsDetail(request, detail.record.ModifierFlags);
        }
        if (sizeCheck) {
            code = detail.result; // a size check answers 0x1802002 for every refusal
        }
    }
    if (code == kDeviceTextRefused) {
        return Make("syntax", "the code-generator module refused the designation: not one of "
                              "its devices, or not written as the device takes it");
    }
    if (code != kNumberOutOfRange) {
        return GeneratorCode(Kind::Hvq, code);
    }
    const ConvertForm ex{.detail = false, .rangeCheck = request.form.rangeCheck, .ex = true};
    if (WordAccess(request) && Ask(host, cpu, text, ex).result == kOk) {
        return BitBoundary(request, "");
    }
    return Make("out_of_range", "the number lies outside the device's range, or is malformed; "
                                "the code-generator module decides its devices' ranges");
}

} // namespace

std::span<const ReasonToken> Reasons() noexcept {
    return kReasons;
}

Explanation ExplainEmbeddedNul() {
    return Make("syntax", "a NUL character inside the line; a designation cannot hold one");
}

Diagnosis DiagnoseHvp(const Request& request, std::u16string_view designation,
                      std::string_view source) {
    const std::u16string text(designation); // NUL-terminated for the parser
    QVCGGeneratorLibraryPKHVP library;
    Edevcode record{};
    CString name;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
    ParseReport report;
    const std::uint32_t parse =
        ParseDesignation(library, text.c_str(), kTextLimit, kRangeCheckOn, &record, &name, &kind,
                         &radix, &pointCount, &report);
    const bool sizeCheck = request.operation == Operation::kSizeCheck;
    if (parse != kOk) {
        // A size check answers 0x1802002 for every refusal of the generator, 0x1802001 for
        // a text too long to hand it.
        const bool tooLong = report.step == ParseStep::kText && !text.empty();
        const std::uint32_t code = !tooLong && (sizeCheck || parse == kLibraryNumberFault)
                                       ? kNumberOutOfRange
                                       : kDeviceTextRefused;
        const LeadNumberSplit lead = SplitLeadNumber(text);
        if (lead.number) {
            return {code,
                    Make("lead_number", "the HVP kind takes no lead number; the HVQ kind does",
                         "convert what follows the TAB, or use --kind hvq")};
        }
        return {code, Refused(report, parse, Quoted(text, source))};
    }
    if (record.ModifierFlags != 0 && (!request.form.detail || sizeCheck)) {
        return {sizeCheck ? kNumberOutOfRange : kDeviceTextRefused,
                NeedsDetail(request, record.ModifierFlags)};
    }
    if (WordAccess(request) && kind == kKindBit && record.Number % kPointsPerWord != 0) {
        return {kNumberOutOfRange,
                BitBoundary(request, Boundaries(name.View(), record.Number, radix, pointCount))};
    }
    // Taken: the words say what the device takes, for a refusal that came later (a count).
    return {kOk, Make("other", report.row != nullptr ? RowTakes(*report.row) : "")};
}

Explanation Explain(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, Kind kind,
                    const Request& request, std::u16string_view text, std::uint32_t result,
                    std::string_view source) {
    if (result == kNotSupported) {
        if (kind == Kind::H) {
            return Make("not_supported", "the family core (--kind h) converts no device text",
                        "use --kind hvp or --kind hvq");
        }
        return Make("not_supported", std::string("the ") + (kind == Kind::Hvp ? "HVP" : "HVQ") +
                                         " kind does not offer this operation");
    }
    if (request.operation == Operation::kRadix) {
        return Radix(request, text, result);
    }
    if (request.operation == Operation::kFormat) {
        return GeneratorCode(kind, result);
    }
    const bool hvp = kind == Kind::Hvp;
    if (result == kCountReduced) {
        std::string words = "the count runs past the end of the device's range and was reduced "
                            "to what fits";
        if (hvp) {
            const Diagnosis taken = DiagnoseHvp(request, text, source);
            if (taken.code == kOk && !taken.explanation.explanation.empty()) {
                words += ": " + taken.explanation.explanation;
            }
        }
        return Make("count", words, "use --count -1 to check no count");
    }
    if (result == kBlockNumberInvalid) {
        return Make("block_number", "the block number after ER must be decimal, 0 to 65534");
    }
    if (result != kDeviceTextRefused && result != kNumberOutOfRange) {
        return GeneratorCode(kind, result);
    }
    if (NoCodeGenerator(host, cpu)) {
        return GeneratorCode(kind, kNoCodeGenerator);
    }
    Explanation explanation;
    if (hvp) {
        Diagnosis diagnosis = DiagnoseHvp(request, text, source);
        // Another build of the plug-in, or a derived table, may answer otherwise than the
        // built-in tables read here: then only the code's meaning is certain.
        explanation = diagnosis.code == result ? std::move(diagnosis.explanation)
                                               : Make("other", ResultCodeMeaning(result));
    } else {
        explanation = RefusedByModule(host, cpu, request, text, result);
    }
    const std::size_t first = text.find_first_not_of(u" \t");
    if (explanation.hint.empty() && first != std::u16string_view::npos && text[first] == u'#') {
        explanation.hint = "use --comments '#' to skip comment lines";
    }
    return explanation;
}

} // namespace qvcpu::host
