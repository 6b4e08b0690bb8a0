// tools/host/explain.cpp - reasons for refusals: for the HVP kind from the report of its own
// conversion, for every kind from the result code and re-asked forms.
#include "host/explain.h"

#include "cpu/hvp/hvp_conversion.h"
#include "cpu/hvq/hvq_rules.h"
#include "devlib/builtin_tables.h"
#include "devlib/designation_steps.h"
#include "devlib/generator_library.h"
#include "host/row_text.h"
#include "support/text.h"
#include "support/utf_codec.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/cstring.h>
#include <qvcpu/device_check_table.h>
#include <qvcpu/host/utf.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace qvcpu::host {
namespace {

// The HVP conversions refuse a designation of this many characters or more.
constexpr std::size_t kTextLimit = kDesignationBufferLength;
constexpr std::uint8_t kProbeDeviceCode = 0x20; // D, which every generator formats
constexpr char16_t kByteOrderMark = u'\uFEFF';

Explanation Make(Reason reason, std::string explanation, std::string hint = {}) {
    return {reason, std::move(explanation), std::move(hint)};
}

// The host's words for term.
std::string Say(const Terms& terms, Term term) {
    return std::string(TermIn(terms, term));
}

std::string UnknownDeviceHint(const Terms& terms) {
    return "see " + Say(terms, Term::kDeviceList) + "; other devices (ZR, J, ER, ...) need " +
           Say(terms, Term::kHvqKind) + " and a code-generator module that knows them";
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
    case kByteOrderMark:
        return "a byte order mark (U+FEFF)";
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

// The words for a module part refused at the report's step, after the prefix row.
Explanation ModulePartRefused(const ParseReport& report, std::uint32_t parse, const Quoted& quoted,
                              const Terms& terms) {
    const std::u16string_view text = quoted.text;
    const DeviceTableEntry& prefix = *report.row;
    const std::size_t at = report.position;
    const DeviceTableEntry* module = report.moduleRow;
    const std::string moduleTakes = module != nullptr ? RowTakes(*module) : ModuleTakes(prefix);
    switch (report.step) {
    case ParseStep::kModuleDevice:
        return Make(Reason::kUnknownDevice,
                    "no module device and number '" + Narrow(quoted, at) + "' after " +
                        Narrow(quoted, 0, at) + ": " + ModuleTakes(prefix),
                    UnknownDeviceHint(terms));
    case ParseStep::kModuleNoNumber:
        if (at >= text.size()) {
            return Make(Reason::kSyntax, "a number must follow the module device in " +
                                             Narrow(quoted, 0) + ": " + moduleTakes);
        }
        return Make(Reason::kSyntax,
                    At(quoted, at) + "; a number must follow the module device: " + moduleTakes);
    case ParseStep::kModuleNumberDigit:
        return Make(Reason::kSyntax, At(quoted, at) + "; " + moduleTakes);
    case ParseStep::kModuleTrailing:
        if (text[at] == u'\\' && at + 1 == text.size()) {
            return Make(Reason::kSyntax, "a trailing backslash: " + At(quoted, at) +
                                             "; a designation has one module part");
        }
        if (text[at] == u'\\') {
            return Make(Reason::kSyntax, "a second module part: " + At(quoted, at) +
                                             "; a designation has one module part");
        }
        return Make(Reason::kSyntax,
                    At(quoted, at) + "; only a bit part or blanks may follow the module part");
    case ParseStep::kModuleRange:
        return Make(Reason::kOutOfRange, ModuleTakes(prefix));
    default:
        break;
    }
    // kModulePart: no module part, an empty one, or one a derived library refused.
    if (at >= text.size()) {
        return Make(Reason::kSyntax, "a backslash and a module device must follow " +
                                         Narrow(quoted, 0) + ": " + ModuleTakes(prefix));
    }
    if (at + 1 >= text.size()) {
        return Make(Reason::kSyntax, "a module device must follow the backslash in " +
                                         Narrow(quoted, 0) + ": " + ModuleTakes(prefix));
    }
    return Make(parse == kLibraryTextFault ? Reason::kSyntax : Reason::kOutOfRange,
                std::string(ResultCodeMeaning(parse)) + ": " + ModuleTakes(prefix));
}

// The words for a bit part refused at the report's step.
Explanation BitPartRefused(const ParseReport& report, const Quoted& quoted) {
    const std::size_t at = report.position;
    const std::string name = DescribeRow(*report.row, false).mnemonic;
    switch (report.step) {
    case ParseStep::kBitNoNumber:
        if (at >= quoted.text.size()) {
            return Make(Reason::kSyntax, "a bit number " + BitNumbers() +
                                             " must follow the point in " + Narrow(quoted, 0));
        }
        return Make(Reason::kSyntax, "'" + Narrow(quoted, at) + "' after " + Narrow(quoted, 0, at) +
                                         " is no bit number " + BitNumbers());
    case ParseStep::kBitTrailing:
        return Make(Reason::kSyntax, At(quoted, at) + "; only blanks may follow the bit part");
    case ParseStep::kBitRange:
        return Make(Reason::kSyntax, "the bit number '" + Narrow(quoted, at + 1) + "' after " +
                                         Narrow(quoted, 0, at + 1) + " is above F: a bit is " +
                                         BitNumbers(".") + " of a word");
    default:
        // kBitPart: a point where the designation takes no bit.
        return Make(Reason::kSyntax,
                    At(quoted, at) + (report.row->BitDesignation == 1
                                          ? "; a digit designation takes no bit number"
                                          : "; " + name + " takes no bit number"));
    }
}

// The words for a refused parse, from its report.
Explanation Refused(const ParseReport& report, std::uint32_t parse, const Quoted& quoted,
                    const Terms& terms) {
    const std::u16string_view text = quoted.text;
    const DeviceTableEntry* row = report.row;
    const std::size_t at = report.position;
    const std::string name = row != nullptr ? DescribeRow(*row, false).mnemonic : "";
    const bool prefix = row != nullptr && row->ModulePrefix == 1;
    switch (report.step) {
    case ParseStep::kText:
        if (text.empty()) {
            return Make(Reason::kSyntax, "an empty designation");
        }
        return Make(Reason::kTooLong,
                    "a designation has at most " + std::to_string(kTextLimit - 1) +
                        " characters; this one has " + std::to_string(text.size()));
    case ParseStep::kMnemonic:
        if (at < text.size() && text[at] == kByteOrderMark) {
            return Make(Reason::kByteOrderMark,
                        "a byte order mark (U+FEFF) at column " + std::to_string(at + 1) +
                            " where a device name belongs",
                        std::string(RowOf(Reason::kByteOrderMark).hint));
        }
        return Make(Reason::kUnknownDevice, "no device " + NameAt(quoted, at),
                    UnknownDeviceHint(terms));
    case ParseStep::kNoNumber:
        if (prefix) {
            return Make(Reason::kSyntax,
                        "a module number must follow " + name + ": " + ModuleTakes(*row));
        }
        return Make(Reason::kSyntax, "a number must follow " + name + ": " + RowTakes(*row));
    case ParseStep::kDigitCount:
        return Make(Reason::kOutOfRange, "a digit designation counts K1 to K" +
                                             std::to_string(devlib::kDigitCountLimitChecked) +
                                             " digits; " + At(quoted, at));
    case ParseStep::kDigitDevice:
        return Make(Reason::kSyntax, "a digit designation takes a bit device; " + name + " is a " +
                                         DescribeRow(*row, false).access + " device");
    case ParseStep::kNumberDigit:
        return Make(Reason::kSyntax, At(quoted, at) + "; " + RowTakes(*row));
    case ParseStep::kTrailing:
        return Make(Reason::kSyntax, At(quoted, at) + "; only blanks may follow the designation");
    case ParseStep::kModulePart:
        if (!prefix) {
            return Make(Reason::kSyntax, At(quoted, at) + "; " + name + " is no module prefix");
        }
        return ModulePartRefused(report, parse, quoted, terms);
    case ParseStep::kModuleDevice:
    case ParseStep::kModuleNoNumber:
    case ParseStep::kModuleNumberDigit:
    case ParseStep::kModuleTrailing:
    case ParseStep::kModuleRange:
        return ModulePartRefused(report, parse, quoted, terms);
    case ParseStep::kBitPart:
    case ParseStep::kBitNoNumber:
    case ParseStep::kBitTrailing:
    case ParseStep::kBitRange:
        return BitPartRefused(report, quoted);
    case ParseStep::kRange:
        return Make(Reason::kOutOfRange, prefix ? ModuleTakes(*row) : RowTakes(*row));
    case ParseStep::kNone:
        break;
    }
    return Make(Reason::kOther, std::string(ResultCodeMeaning(parse)));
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

// The host's words for the detailed form of this request.
std::string DetailOption(const Request& request, const Terms& terms) {
    if (request.operation == Operation::kCheck) {
        return Say(terms, request.form.ex ? Term::kExtendedNotEx : Term::kExtended);
    }
    return Say(terms, request.form.ex ? Term::kKeepModifiersNotEx : Term::kKeepModifiers);
}

// A record's modifiers, which only the detailed request keeps.
Explanation NeedsDetail(const Request& request, std::uint16_t flags, const Terms& terms) {
    const char* what = (flags & kBitDesignationField) != 0     ? "a bit designation"
                       : (flags & kDigitDesignationField) != 0 ? "a digit designation"
                                                               : "a designation with modifiers";
    if (request.operation == Operation::kSizeCheck) {
        return Make(Reason::kNeedsDetail, std::string(what) + " is refused by a size check",
                    "use " + Say(terms, Term::kDetailInPlaceOfSize));
    }
    return Make(Reason::kNeedsDetail, std::string(what) + " needs " + DetailOption(request, terms),
                "write it without its modifiers for a plain record");
}

Explanation BitBoundary(const Request& request, const std::string& neighbours, const Terms& terms) {
    return Make(Reason::kBitBoundary,
                "a bit device starts on a 16-point boundary in word access" + neighbours,
                "use " + Say(terms, Term::kCountPoints) + " to count points, or " +
                    DetailOption(request, terms) + " for the record of that point itself");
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
        return Make(Reason::kSyntax, text.empty() ? "an empty number text"
                                                  : "the first character is not a " + digit);
    }
    if (result == kNumberOutOfRange) {
        return Make(Reason::kSyntax, "a character after the first is not a " + digit);
    }
    return Make(Reason::kOther, std::string(ResultCodeMeaning(result)));
}

// Codes of the generators and of a format request.
Explanation GeneratorCode(Kind kind, std::uint32_t result, const Terms& terms) {
    switch (result) {
    case kNoCodeGenerator:
        if (kind == Kind::H) {
            return Make(Reason::kNoCodeGenerator,
                        "the family core (" + Say(terms, Term::kFamilyCore) +
                            ") has no code generator",
                        "use " + Say(terms, Term::kHvpOrHvqKind));
        }
        if (kind == Kind::Hvq) {
            return Make(Reason::kNoCodeGenerator,
                        "no code-generator module is selected: the registry names none that "
                        "loads for this CPU type");
        }
        return Make(Reason::kNoCodeGenerator,
                    "the built-in generator serves no library for this CPU type",
                    Say(terms, Term::kServedCpuType));
    case kDeviceCodeNotFound:
        return Make(Reason::kUnknownDevice, "no device has the record's device code");
    case kModifiersUnsupported:
        return Make(Reason::kSyntax, "the record's device takes none of its modifiers");
    case kLibraryNumberFault:
        return Make(Reason::kOutOfRange, "the record's number lies outside its device's range");
    case kLibraryTextFault:
        return Make(Reason::kSyntax, "the record names no designation the generator can write");
    case kTextTooLong:
        return Make(Reason::kTooLong, "the designation would be 100 characters or more");
    default:
        return Make(Reason::kOther, std::string(ResultCodeMeaning(result)));
    }
}

// Whether text, after blanks, begins with a byte order mark.
bool StartsWithByteOrderMark(std::u16string_view text) {
    const std::size_t first = text.find_first_not_of(u" \t");
    return first != std::u16string_view::npos && text[first] == kByteOrderMark;
}

// 0x1802001 and 0x1802002 through a code-generator module, which decides its own grammar:
// the re-asked forms tell modifiers and the 16-point boundary apart from the rest. Every
// word belongs to result, whatever a re-asked form answers.
Explanation RefusedByModule(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, const Request& request,
                            std::u16string_view text, std::uint32_t result, const Terms& terms) {
    if (StartsWithByteOrderMark(text)) {
        return Make(Reason::kByteOrderMark, "the text starts with a byte order mark (U+FEFF)",
                    std::string(RowOf(Reason::kByteOrderMark).hint));
    }
    // A text that no pre-processing changes reaches the module only when it fits its buffer.
    if (result == kDeviceTextRefused && !HvqPreprocesses(text) &&
        text.size() >= kDesignationBufferLength) {
        return Make(Reason::kTooLong,
                    "a designation has at most " + std::to_string(kTextLimit - 1) +
                        " characters; this one has " + std::to_string(text.size()));
    }
    const bool sizeCheck = request.operation == Operation::kSizeCheck;
    // A plain form and a size check refuse modifiers that the detail form keeps.
    if ((result == kDeviceTextRefused && !request.form.detail) ||
        (sizeCheck && result == kNumberOutOfRange)) {
        const Reasked detail = Ask(
            host, cpu, text, {.detail = true, .rangeCheck = request.form.rangeCheck, .ex = false});
        if (detail.result == kOk && HvqPlainRecordHasModifiers(detail.record)) {
            return NeedsDetail(request, detail.record.ModifierFlags, terms);
        }
    }
    if (sizeCheck && result == kNumberOutOfRange) {
        // A size check hands the text to the module as it stands, lead number included.
        if (SplitLeadNumber(text).number) {
            return Make(Reason::kLeadNumber,
                        "a size check hands the lead number and TAB to the code-generator "
                        "module, which refused them",
                        "size-check what follows the TAB");
        }
        return Make(Reason::kOutOfRange,
                    "the code-generator module refused the designation in a size check: not "
                    "one of its devices, not written as the device takes it, or a number out "
                    "of its range");
    }
    if (result == kDeviceTextRefused) {
        return Make(Reason::kSyntax, "the code-generator module refused the designation: not one "
                                     "of its devices, or not written as the device takes it");
    }
    const ConvertForm ex{.detail = false, .rangeCheck = request.form.rangeCheck, .ex = true};
    const bool wordAccess =
        AlignsBitDevices(request.form) &&
        (request.operation == Operation::kConvert || request.operation == Operation::kCheck);
    if (wordAccess && Ask(host, cpu, text, ex).result == kOk) {
        return BitBoundary(request, "", terms);
    }
    return Make(Reason::kOutOfRange,
                "the number lies outside the device's range, or is malformed; the "
                "code-generator module decides its devices' ranges");
}

// The HVP kind's own conversion (or size check) of text in request's form, over a holder of
// the built-in library, with its report.
std::uint32_t RunHvp(const Request& request, std::u16string_view designation, HvpReport& report) {
    QVCodeGeneratorInterface holder;
    holder.Open(kDefaultCpuType, nullptr, 0);
    const CString text{designation};
    if (request.operation == Operation::kSizeCheck) {
        Devcode record{};
        return HvpSizeCheck(&holder, &text, &record, &report);
    }
    std::int32_t count = request.count;
    return HvpConvertReported(request.form, &holder, &text, &count, report);
}

// The words for an HVP refusal from the report of the conversion that gave it.
Explanation WordHvp(const Request& request, const HvpReport& report, std::u16string_view text,
                    std::string_view source, const Terms& terms) {
    switch (report.step) {
    case HvpStep::kTooLong:
        return Make(Reason::kTooLong,
                    "a designation has at most " + std::to_string(kTextLimit - 1) +
                        " characters; this one has " + std::to_string(text.size()));
    case HvpStep::kParse:
        if (report.parse.step != ParseStep::kText && SplitLeadNumber(text).number) {
            return Make(Reason::kLeadNumber, "the HVP kind takes no lead number; the HVQ kind does",
                        "convert what follows the TAB, or use " + Say(terms, Term::kHvqKind));
        }
        return Refused(report.parse, report.parseCode, Quoted(text, source), terms);
    case HvpStep::kModifiers:
        return NeedsDetail(request, report.record.ModifierFlags, terms);
    case HvpStep::kBitBoundary:
        return BitBoundary(
            request,
            Boundaries(report.name.View(), report.record.Number, report.radix, report.pointCount),
            terms);
    case HvpStep::kSizeCode:
        return Make(Reason::kSyntax, "the device's kind has no access width in this form");
    case HvpStep::kCount: {
        std::string words = "the count runs past the end of the device's range and was reduced "
                            "to what fits";
        if (report.parse.row != nullptr) {
            words += ": " + RowTakes(*report.parse.row);
        }
        return Make(Reason::kCount, words,
                    "use " + Say(terms, Term::kSkipCountCheck) + " to check no count");
    }
    case HvpStep::kArguments:
    case HvpStep::kNone:
        break;
    }
    return Make(Reason::kOther, "");
}

} // namespace

Explanation ExplainEmbeddedNul() {
    return Make(Reason::kSyntax, "a NUL character inside the line; a designation cannot hold one");
}

std::uint32_t HvpAnswer(const Request& request, std::u16string_view text) {
    HvpReport report;
    return RunHvp(request, text, report);
}

Explanation Explain(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, Kind kind,
                    const Request& request, std::u16string_view text, std::uint32_t result,
                    std::string_view source, const Terms& terms) {
    if (result == kNotSupported) {
        if (kind == Kind::H) {
            return Make(Reason::kNotSupported,
                        "the family core (" + Say(terms, Term::kFamilyCore) +
                            ") converts no device text",
                        "use " + Say(terms, Term::kHvpOrHvqKind));
        }
        return Make(Reason::kNotSupported, std::string("the ") +
                                               (kind == Kind::Hvp ? "HVP" : "HVQ") +
                                               " kind does not offer this operation");
    }
    if (request.operation == Operation::kRadix) {
        return Radix(request, text, result);
    }
    if (request.operation == Operation::kFormat) {
        return GeneratorCode(kind, result, terms);
    }
    const bool hvp = kind == Kind::Hvp;
    const bool refused = result == kDeviceTextRefused || result == kNumberOutOfRange;
    if (hvp && (refused || result == kCountReduced)) {
        if (refused && NoCodeGenerator(host, cpu)) {
            return GeneratorCode(kind, kNoCodeGenerator, terms);
        }
        HvpReport report;
        // Another build of the plug-in, or a derived table, may answer otherwise than the
        // built-in library here: then only the code's meaning is certain.
        Explanation explanation = RunHvp(request, text, report) == result
                                      ? WordHvp(request, report, text, source, terms)
                                      : Make(Reason::kOther, "");
        if (explanation.explanation.empty()) {
            explanation = Make(Reason::kOther, std::string(ResultCodeMeaning(result)));
        }
        const std::size_t first = text.find_first_not_of(u" \t");
        if (explanation.hint.empty() && first != std::u16string_view::npos && text[first] == u'#') {
            explanation.hint = Say(terms, Term::kSkipComments);
        }
        return explanation;
    }
    if (result == kCountReduced) {
        return Make(Reason::kCount,
                    "the count runs past the end of the device's range and was reduced to "
                    "what fits",
                    "use " + Say(terms, Term::kSkipCountCheck) + " to check no count");
    }
    if (result == kBlockNumberInvalid) {
        return Make(Reason::kBlockNumber, "the block number after ER must be decimal, 0 to 65534");
    }
    if (!refused) {
        return GeneratorCode(kind, result, terms);
    }
    if (NoCodeGenerator(host, cpu)) {
        return GeneratorCode(kind, kNoCodeGenerator, terms);
    }
    Explanation explanation = RefusedByModule(host, cpu, request, text, result, terms);
    const std::size_t first = text.find_first_not_of(u" \t");
    if (explanation.hint.empty() && first != std::u16string_view::npos && text[first] == u'#') {
        explanation.hint = Say(terms, Term::kSkipComments);
    }
    return explanation;
}

} // namespace qvcpu::host
