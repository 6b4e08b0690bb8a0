// support/text.h - the system's own locale-independent character classes and number reading.
//
// None of these consult the C library's locale: the plug-in answers the same in every
// host process.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvcpu {

constexpr bool IsDecimalDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}
constexpr bool IsHexDigit(char16_t c) noexcept {
    return IsDecimalDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
// space: U+0020 only.
constexpr bool IsSpace(char16_t c) noexcept {
    return c == u' ';
}
// blank: U+0020 or the ideographic space U+3000.
constexpr bool IsBlank(char16_t c) noexcept {
    return c == u' ' || c == u'\u3000';
}
// white space: U+0009 to U+000D, U+0020 and U+3000, and nothing else.
constexpr bool IsWhiteSpace(char16_t c) noexcept {
    return (c >= u'\t' && c <= u'\r') || IsBlank(c);
}
// Upper-casing touches the 26 ASCII letters only.
constexpr char16_t ToUpperAscii(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Value of a digit in bases up to 36 (0-9, then A-Z or a-z), or 36 for a character that is
// no digit: a digit of base b is one whose value is below b.
constexpr int DigitValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'Z') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 10;
    }
    return 36;
}

// Reads a number as the C library's wide-string-to-long conversion does in base (0 or 2 to
// 36; 0 reads a leading 0 as octal, else decimal), clamped to the signed 32-bit range. No
// 0x prefix is read: the callers' texts are digits alone, or read in base 10. Leading white
// space and a sign are accepted; reading stops at the first character that is not a digit
// of the base; no digits give 0. Other bases give 0. *end, when given, is where reading
// stopped: 0 when no digit was read.
std::int32_t WideToLong(std::u16string_view text, int base, std::size_t* end = nullptr) noexcept;

// The lead number of a device text without one.
inline constexpr std::uint32_t kNoLeadNumber = 0xFFFFFFFF;

// A device text split at its first TAB: the lead number before it and the body after it.
struct LeadNumberSplit {
    std::uint32_t value = kNoLeadNumber; // before the TAB read as WideToLong (base 10) reads
                                         // it; kNoLeadNumber without TAB
    bool number = false;                 // before the TAB stands a number and nothing else:
                                         // white space, a sign, at least one decimal digit
    std::u16string_view body;            // after the TAB; the whole text without one
};

// The one reading of a lead number, for the conversions that take one and for whoever
// explains why a kind that takes none refused a text.
LeadNumberSplit SplitLeadNumber(std::u16string_view text) noexcept;

} // namespace qvcpu
