// qvcpu/host/reasons.h - why a request was refused: one vocabulary of reasons, and the terms
// in which each host names what to do instead.
//
// Every refusal that the host library explains carries one Reason. Its row below gives the
// stable token (Failure::reason, the tool's JSON key reason, Python's Answer.reason), what it
// means, and what to do instead in no host's terms. A failure's own hint says the same in the
// terms of the host that asked: the Terms it gave its Cpu. Header only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvcpu::host {

enum class Reason : std::uint8_t {
    kBitBoundary,
    kOutOfRange,
    kUnknownDevice,
    kNeedsDetail,
    kSyntax,
    kLeadNumber,
    kTooLong,
    kCount,
    kBlockNumber,
    kNotSupported,
    kNoCodeGenerator,
    kByteOrderMark,
    kColumn,
    kOther,
};

struct ReasonRow {
    Reason reason;
    std::string_view token;   // stable, for machines
    std::string_view meaning; // one line, for the help
    std::string_view hint;    // what to do instead, in no host's terms; empty when nothing
};

// In the order of Reason, which is the order the help and the summaries list them in.
// clang-format off
inline constexpr std::array<ReasonRow, 14> kReasons = {{
    {Reason::kBitBoundary,     "bit_boundary",      "word access reads a bit device 16 points at a time: X10, not X1F",   "count points, or keep the modifiers for the record of that point"},
    {Reason::kOutOfRange,      "out_of_range",      "the number lies outside the device's range, or is malformed",        ""},
    {Reason::kUnknownDevice,   "unknown_device",    "no device of that name in the built-in tables",                      "use the HVQ kind with a code-generator module that knows the device"},
    {Reason::kNeedsDetail,     "needs_detail",      "modifiers (D100.F, K4M0) need the detailed request",                 "keep the modifiers, or write the designation without them"},
    {Reason::kSyntax,          "syntax",            "not written as the device takes it, or a NUL in the line",           ""},
    {Reason::kLeadNumber,      "lead_number",       "a lead number and TAB, which only the HVQ kind takes",               "use the HVQ kind, or convert what follows the TAB"},
    {Reason::kTooLong,         "too_long",          "a designation of 100 characters or more",                            ""},
    {Reason::kCount,           "count",             "0x1802005: the count ran past the range's end and was reduced",      "skip the count check, or ask for fewer points"},
    {Reason::kBlockNumber,     "block_number",      "0x1802006: block number of ER2\\R100 empty, not decimal, too big",   ""},
    {Reason::kNotSupported,    "not_supported",     "0x1800001: the CPU kind does not offer the operation",               "use a kind that offers it"},
    {Reason::kNoCodeGenerator, "no_code_generator", "HVQ without a loaded module, or HVP for a CPU type it lacks",        "use a CPU type that a code generator serves"},
    {Reason::kByteOrderMark,   "byte_order_mark",   "the text starts with a byte order mark (U+FEFF)",                    "read the text without its byte order mark"},
    {Reason::kColumn,          "column",            "a tag export's record lacks the column, or leaves a quote open", "check the record's quotes and delimiters, or choose another column"},
    {Reason::kOther,           "other",             "a code that no rule explains; the words are its meaning",            ""},
}};
// clang-format on

constexpr const ReasonRow& RowOf(Reason reason) noexcept {
    return kReasons[static_cast<std::size_t>(reason)];
}

constexpr std::string_view TokenOf(Reason reason) noexcept {
    return RowOf(reason).token;
}

// The reason of a token as TokenOf writes it; nothing for another text.
constexpr std::optional<Reason> ReasonNamed(std::string_view token) noexcept {
    for (const ReasonRow& row : kReasons) {
        if (row.token == token) {
            return row.reason;
        }
    }
    return std::nullopt;
}

namespace detail {
constexpr bool RowsInOrder() noexcept {
    for (std::size_t i = 0; i < kReasons.size(); ++i) {
        if (static_cast<std::size_t>(kReasons[i].reason) != i) {
            return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::RowsInOrder(), "kReasons lists the reasons in the order of Reason");

// What a hint or an explanation proposes, named in a host's own terms: a tool's flags, a
// language's calls and arguments.
enum class Term : std::uint8_t {
    kCountPoints,         // the EX form: bit devices counted in points
    kKeepModifiers,       // the detail form of a conversion
    kKeepModifiersNotEx,  // the detail form, in place of the EX form
    kExtended,            // a check with the record's extended word set
    kExtendedNotEx,       // the same, in a check form that is not EX
    kDetailInPlaceOfSize, // a detail conversion in place of a size check
    kSkipCountCheck,      // no count check
    kHvqKind,             // the HVQ kind
    kHvpOrHvqKind,        // the HVP or the HVQ kind
    kFamilyCore,          // the family core's kind, which converts nothing
    kDeviceList,          // where the built-in devices are listed
    kSkipComments,        // a whole hint: leave out lines that begin with '#'
    kServedCpuType,       // a whole hint: a CPU type that the built-in library serves
};
inline constexpr std::size_t kTermCount = 13;

// A host's words for each Term, indexed by it.
using Terms = std::array<std::string_view, kTermCount>;

constexpr std::string_view TermIn(const Terms& terms, Term term) noexcept {
    return terms[static_cast<std::size_t>(term)];
}

// The terms of a C++ host, which every Cpu speaks until it is given others.
// clang-format off
inline constexpr Terms kCppTerms = {{
    "an EX form (kDeviceCodeConvertEX)",
    "the detail form (kDeviceCodeDetailConvert)",
    "kDeviceCodeDetailConvert in place of kDeviceCodeConvertEX",
    "CheckOptions::extended",
    "CheckOptions::extended with a form that is not EX",
    "Convert with kDeviceCodeDetailConvert",
    "count kNoCountCheck",
    "Kind::Hvq",
    "Kind::Hvp or Kind::Hvq",
    "Kind::H",
    "docs/devices.md",
    "leave out the lines that begin with '#'",
    "open the table for a CPU type from 0x1010 to 0x101F",
}};
// clang-format on

} // namespace qvcpu::host
