// tools/host/explain.cpp - reasons for refusals, from the result code, re-asked forms and
// (for the HVP kind) the built-in device tables.
#include "host/explain.h"

#include "devlib/builtin_tables.h"

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <array>
#include <cstdio>
#include <optional>
#include <type_traits>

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

constexpr std::size_t kTextLimit = 100; // a designation of this many characters is refused
constexpr std::uint32_t kKindDevcode = 0;
constexpr std::uint32_t kKindEdevcode = 1;
constexpr std::uint32_t kKindFormat = 3;
constexpr std::uint32_t kKindDevcodeNoRangeCheck = 10;
constexpr std::uint32_t kKindEdevcodeNoRangeCheck = 11;
constexpr std::uint16_t kBitDesignationField = 0x000C;   // ModifierFlags bits 2-3
constexpr std::uint16_t kDigitDesignationField = 0x0030; // ModifierFlags bits 4-5
constexpr std::uint16_t kBitDeviceKind = 1;
constexpr std::uint64_t kPointsPerWord = 16;
constexpr std::uint8_t kProbeDeviceCode = 0x20; // D, which every generator formats

using Row = std::remove_cvref_t<decltype(devlib::kDeviceTable[0])>;

Explanation Make(const char* reason, std::string text, std::string hint = {}) {
    return {reason, std::move(text), std::move(hint)};
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// --- the built-in tables (HVP kind only) ---

std::u16string NameOf(const Row& row) {
    std::u16string name;
    for (std::size_t i = 0; i < sizeof row.Name / sizeof(char16_t) && row.Name[i] != u'\0'; ++i) {
        name.push_back(row.Name[i]);
    }
    return name;
}

std::string Number(std::uint64_t value, std::uint32_t radix) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, radix == 16 ? "%llX" : "%llu",
                  static_cast<unsigned long long>(value));
    return buffer;
}

const char* RadixName(std::uint32_t radix) {
    return radix == 16 ? "hexadecimal" : "decimal";
}

// "0 to 2FFF", with the second range when the row has one.
std::string Ranges(const Row& row) {
    const std::uint64_t min2 = row.Min2;
    const std::uint64_t max2 = row.Max2;
    const std::uint64_t min1 = row.Min1;
    const std::uint64_t max1 = row.Max1;
    std::string text = Number(min1, row.Radix) + " to " + Number(max1, row.Radix);
    if (min2 < max2 && (min2 != min1 || max2 != max1)) {
        text += " or " + Number(min2, row.Radix) + " to " + Number(max2, row.Radix);
    }
    return text;
}

// The rows are ASCII upper case; only ASCII letters of the text are folded.
std::u16string Upper(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return upper;
}

// The row whose mnemonic the text begins with, by the tables' own rule: the first row, in
// table order, whose name starts the text and is shorter than it. exact is set when no row
// does and the text is a mnemonic alone.
template <std::size_t N>
const Row* RowOf(const std::array<Row, N>& table, std::u16string_view upper, bool* exact) {
    for (const Row& row : table) {
        const std::u16string name = NameOf(row);
        if (!name.empty() && upper.size() > name.size() && upper.starts_with(name)) {
            return &row;
        }
    }
    for (const Row& row : table) {
        const std::u16string name = NameOf(row);
        if (!name.empty() && upper == name) {
            *exact = true;
            return &row;
        }
    }
    return nullptr;
}

const Row* BitRowByCode(std::uint8_t code) {
    for (const Row& row : devlib::kDeviceTable) {
        if (row.Code == code && row.Kind == kBitDeviceKind) {
            return &row;
        }
    }
    return nullptr;
}

// A leading digit designation (K and its digit count) stands before the device's mnemonic.
std::u16string_view AfterDigitDesignation(std::u16string_view upper, bool* present) {
    if (upper.size() >= 2 && upper[0] == u'K' && upper[1] >= u'0' && upper[1] <= u'9') {
        std::size_t i = 1;
        while (i < upper.size() && upper[i] >= u'0' && upper[i] <= u'9') {
            ++i;
        }
        *present = true;
        return upper.substr(i);
    }
    *present = false;
    return upper;
}

// The characters that stand where a mnemonic would: up to the first digit.
std::u16string_view LeadingName(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !(text[i] >= u'0' && text[i] <= u'9') && text[i] != u'\\') {
        ++i;
    }
    return text.substr(0, i == 0 ? text.size() : i);
}

// What a row takes besides its number, as examples written from its own fields.
std::string Modifiers(const Row& row) {
    const std::string name = Narrow(NameOf(row));
    const std::string first = Number(row.Min1, row.Radix);
    std::string text;
    const auto add = [&text](const std::string& item) {
        text += (text.empty() ? "" : ", ") + item;
    };
    if (row.Kind == kBitDeviceKind) {
        add("a digit designation (K4" + name + first + ")");
    }
    if (row.BitDesignation == 1) {
        add("a bit of a word (" + name + first + (row.ModulePrefix == 1 ? "\\G0" : "") + ".F)");
    }
    if (row.ModulePrefix == 1) {
        add("a module device (" + name + first + "\\G0)");
    }
    return text;
}

std::string Takes(const Row& row) {
    return Narrow(NameOf(row)) + " takes " + Ranges(row) + " (" + RadixName(row.Radix) + ")";
}

// The module device named after the prefix's backslash, if the text has one.
const Row* ModuleDeviceOf(std::u16string_view upper, bool* backslash, bool* exact) {
    const std::size_t at = upper.find(u'\\');
    *backslash = at != std::u16string_view::npos;
    return *backslash ? RowOf(devlib::kModuleDeviceTable, upper.substr(at + 1), exact) : nullptr;
}

std::string ModuleTakes(const Row& prefix, const Row* device) {
    std::string text = Narrow(NameOf(prefix)) + " takes module numbers " + Ranges(prefix) + " (" +
                       RadixName(prefix.Radix) + ")";
    if (device != nullptr) {
        text += ", then \\" + Takes(*device);
    } else {
        text += ", then \\ and a module device: ";
        bool first = true;
        for (const Row& row : devlib::kModuleDeviceTable) {
            if (row.Name[0] != u'\0') {
                text += (first ? "" : " or ") + Takes(row);
                first = false;
            }
        }
    }
    return text;
}

// --- asking again through the exports ---

struct Reasked {
    std::uint32_t result = kOk;
    Edevcode record{};
};

// DeviceConvert kind 1 (11): the designation with its modifiers; no count check.
Reasked AskDetail(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, std::u16string_view designation,
                  bool noRangeCheck) {
    Reasked answer;
    CString text{std::u16string(designation)};
    std::int32_t count = -1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* words[6] = {nullptr, &text, &answer.record, &count, &size, &number};
    DeviceConvertRequest request{noRangeCheck ? kKindEdevcodeNoRangeCheck : kKindEdevcode, words};
    answer.result = host.DeviceConvert(cpu, &request);
    return answer;
}

// DeviceConvertEX kind 0 (10): bit devices counted in points; no count check.
Reasked AskEx(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, std::u16string_view designation,
              bool noRangeCheck) {
    Reasked answer;
    CString text{std::u16string(designation)};
    Devcode record{};
    std::int32_t count = -1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* words[6] = {nullptr, &text, &record, &count, &size, &number};
    DeviceConvertRequest request{noRangeCheck ? kKindDevcodeNoRangeCheck : kKindDevcode, words};
    answer.result = host.DeviceConvertEX(cpu, &request);
    answer.record.DeviceCode = record.DeviceCode;
    answer.record.Number = record.Number;
    return answer;
}

// Whether the object has no code generator to ask: formatting D0, which every generator
// writes, then answers 0x4000004.
bool NoCodeGenerator(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu) {
    Edevcode record{};
    record.DeviceCode = kProbeDeviceCode;
    CString text;
    void* words[6] = {nullptr, &text, &record, nullptr, nullptr, nullptr};
    DeviceConvertRequest request{kKindFormat, words};
    return host.DeviceConvert(cpu, &request) == kNoCodeGenerator;
}

// --- the rules ---

const char* CpuKindName(CpuKind kind) {
    switch (kind) {
    case CpuKind::kH:
        return "family core (h)";
    case CpuKind::kHvp:
        return "HVP";
    case CpuKind::kHvq:
        return "HVQ";
    }
    return "";
}

// The option of the tool that asks for the detailed form of this request.
std::string DetailOption(const Request& request) {
    if (request.operation == Operation::kCheck) {
        return request.ex ? "--extended without --ex" : "--extended";
    }
    return request.ex ? "--detail in place of --ex" : "--detail";
}

std::optional<Explanation> NeedsDetail(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu,
                                       const Request& request, std::u16string_view text) {
    const Reasked detail = AskDetail(host, cpu, text, request.noRangeCheck);
    const std::uint16_t flags = detail.record.ModifierFlags;
    if (detail.result != kOk || flags == 0) {
        return std::nullopt;
    }
    const char* what = (flags & kBitDesignationField) != 0     ? "a bit designation"
                       : (flags & kDigitDesignationField) != 0 ? "a digit designation"
                                                               : "a designation with modifiers";
    if (request.operation == Operation::kSizeCheck) {
        return Make("needs_detail", std::string(what) + " is refused by a size check",
                    "use convert --detail");
    }
    return Make("needs_detail", std::string(what) + " needs " + DetailOption(request));
}

// 0x1802001 in the HVP kind, once modifiers are ruled out: what the tables say of the text.
Explanation RefusedByTables(std::u16string_view text) {
    if (text.empty()) {
        return Make("syntax", "an empty designation");
    }
    const std::u16string upper = Upper(text);
    bool digits = false;
    const std::u16string_view rest = AfterDigitDesignation(upper, &digits);
    bool exact = false;
    const Row* row = RowOf(devlib::kDeviceTable, rest, &exact);
    if (row == nullptr) {
        return Make("unknown_device", "no device " + Narrow(LeadingName(digits ? rest : text)));
    }
    const std::string name = Narrow(NameOf(*row));
    if (digits && row->Kind != kBitDeviceKind) {
        return Make("syntax",
                    "a digit designation takes a bit device; " + name + " is a word device");
    }
    if (row->ModulePrefix == 1) {
        bool backslash = false;
        bool moduleExact = false;
        const Row* device = ModuleDeviceOf(upper, &backslash, &moduleExact);
        if (!backslash) {
            return Make("syntax", "a module number, a backslash and a module device follow " +
                                      name + ": " + ModuleTakes(*row, nullptr));
        }
        if (device == nullptr) {
            return Make("unknown_device",
                        "no module device " +
                            Narrow(LeadingName(upper.substr(upper.find(u'\\') + 1))) + " after " +
                            name + ": " + ModuleTakes(*row, nullptr));
        }
        return Make("syntax", "not a designation of a module device: " + ModuleTakes(*row, device));
    }
    if (exact) {
        return Make("syntax", "a number must follow " + name + ": " + Takes(*row));
    }
    const std::string modifiers = Modifiers(*row);
    return Make("syntax", "not a designation of " + name + ": " + Takes(*row) +
                              (modifiers.empty() ? "" : ", and " + modifiers));
}

// 0x1802002 in the HVP kind, once the boundary is ruled out: the device's range.
Explanation OutOfRangeByTables(std::u16string_view text) {
    const std::u16string upper = Upper(text);
    bool digits = false;
    const std::u16string_view rest = AfterDigitDesignation(upper, &digits);
    bool exact = false;
    const Row* row = RowOf(devlib::kDeviceTable, rest, &exact);
    if (row == nullptr) {
        return Make("out_of_range", ResultCodeMeaning(kNumberOutOfRange));
    }
    std::string words;
    if (row->ModulePrefix == 1) {
        bool backslash = false;
        bool moduleExact = false;
        words = ModuleTakes(*row, ModuleDeviceOf(upper, &backslash, &moduleExact));
    } else {
        words = Takes(*row);
        if (row->BitDesignation == 1) {
            words += ", a bit of a word .0 to .F";
        }
    }
    if (digits) {
        words = "a digit designation counts K1 to K8 digits, and " + words;
    }
    return Make("out_of_range", words);
}

// The neighbouring boundaries of a bit device's number: "(X10, X20)".
std::string Boundaries(const Reasked& ex) {
    const Row* row = BitRowByCode(ex.record.DeviceCode);
    if (row == nullptr) {
        return {};
    }
    const std::string name = Narrow(NameOf(*row));
    const std::uint64_t below = ex.record.Number / kPointsPerWord * kPointsPerWord;
    const std::uint64_t above = below + kPointsPerWord;
    std::string text = " (" + name + Number(below, row->Radix);
    if (above <= row->Max1) {
        text += ", " + name + Number(above, row->Radix);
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
Explanation GeneratorCode(CpuKind kind, std::uint32_t result) {
    switch (result) {
    case kNoCodeGenerator:
        if (kind == CpuKind::kH) {
            return Make("no_code_generator", "the family core (--kind h) has no code generator",
                        "use --kind hvp or --kind hvq");
        }
        if (kind == CpuKind::kHvq) {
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

} // namespace

std::span<const ReasonToken> Reasons() noexcept {
    return kReasons;
}

Explanation ExplainEmbeddedNul() {
    return Make("syntax", "a NUL character inside the line; a designation cannot hold one");
}

Explanation Explain(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, CpuKind kind,
                    const Request& request, std::u16string_view text, std::uint32_t result) {
    if (result == kNotSupported) {
        if (kind == CpuKind::kH) {
            return Make("not_supported", "the family core (--kind h) converts no device text",
                        "use --kind hvp or --kind hvq");
        }
        return Make("not_supported", std::string("the ") + CpuKindName(kind) +
                                         " kind does not offer this operation");
    }
    if (request.operation == Operation::kRadix) {
        return Radix(request, text, result);
    }
    if (request.operation == Operation::kFormat) {
        return GeneratorCode(kind, result);
    }
    const bool hvp = kind == CpuKind::kHvp;
    if (result == kCountReduced) {
        std::string words = "the count runs past the end of the device's range and was reduced "
                            "to what fits";
        bool exact = false;
        bool digits = false;
        const Row* row =
            hvp ? RowOf(devlib::kDeviceTable, AfterDigitDesignation(Upper(text), &digits), &exact)
                : nullptr;
        if (row != nullptr && row->ModulePrefix != 1) {
            words += ": " + Takes(*row);
        }
        return Make("count", words, "use --count -1 to check no count");
    }
    if (result == kBlockNumberInvalid) {
        return Make("block_number", "the block number after ER must be decimal, 0 to 65534");
    }
    if (result != kDeviceTextRefused && result != kNumberOutOfRange) {
        return GeneratorCode(kind, result);
    }
    if (text.size() >= kTextLimit) {
        return Make("too_long", "a designation has at most 99 characters; this one has " +
                                    std::to_string(text.size()));
    }
    if (NoCodeGenerator(host, cpu)) {
        return GeneratorCode(kind, kNoCodeGenerator);
    }
    if (hvp && text.find(u'\t') != std::u16string_view::npos) {
        return Make("lead_number", "the HVP kind takes no lead number; the HVQ kind does");
    }
    // A size check answers 0x1802002 for every refusal; the detailed kind tells them apart.
    std::uint32_t code = result;
    if (request.operation == Operation::kSizeCheck) {
        if (std::optional<Explanation> modifiers = NeedsDetail(host, cpu, request, text)) {
            return *modifiers;
        }
        code = AskDetail(host, cpu, text, request.noRangeCheck).result;
    }
    if (code == kDeviceTextRefused) {
        if (!request.detail && request.operation != Operation::kSizeCheck) {
            if (std::optional<Explanation> modifiers = NeedsDetail(host, cpu, request, text)) {
                return *modifiers;
            }
        }
        if (hvp) {
            return RefusedByTables(text);
        }
        return Make("syntax", "the code-generator module refused the designation: not one of "
                              "its devices, or not written as the device takes it");
    }
    if (code != kNumberOutOfRange) {
        return GeneratorCode(kind, code);
    }
    // Word access reads a bit device 16 points at a time: if the EX form, which counts
    // points, takes the designation, the number was off a 16-point boundary.
    const bool wordAccess =
        !request.ex && !request.detail &&
        (request.operation == Operation::kConvert || request.operation == Operation::kCheck);
    if (wordAccess) {
        const Reasked ex = AskEx(host, cpu, text, request.noRangeCheck);
        if (ex.result == kOk) {
            return Make("bit_boundary",
                        "a bit device starts on a 16-point boundary in word access" +
                            (hvp ? Boundaries(ex) : std::string()),
                        "use --ex to count points");
        }
    }
    if (hvp) {
        return OutOfRangeByTables(text);
    }
    return Make("out_of_range", "the number lies outside the device's range, or is malformed; "
                                "the code-generator module decides its devices' ranges");
}

} // namespace qvcpu::host
