// devlib/device_rows.h - look-ups in device tables and number text shared by the library.
//
// Internal to the library: the parsers and the formatter reach the rows of a device table
// only through these helpers, so every look-up follows the same first-match rules.
#pragma once

#include "devlib/generator_library.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvcpu::devlib {

// Character slots of a row's Name, the terminating NUL included.
inline constexpr std::size_t kNameSlots = sizeof(DeviceTableEntry::Name) / sizeof(char16_t);

// Number of characters of a row's Name; a name that fills all five slots is taken whole.
constexpr std::size_t NameLength(const DeviceTableEntry& row) noexcept {
    std::size_t length = 0;
    while (length < kNameSlots && row.Name[length] != u'\0') {
        ++length;
    }
    return length;
}

// A view of a row's Name. Rows are packed, so the view may start at an odd address: read it
// with CopyView, never character by character.
constexpr std::u16string_view NameOf(const DeviceTableEntry& row) noexcept {
    return {row.Name, NameLength(row)};
}

// Writes a row's Name at out and returns the end; reads through the packed member.
inline char16_t* CopyName(char16_t* out, const DeviceTableEntry& row) noexcept {
    for (std::size_t i = 0; i < kNameSlots && row.Name[i] != u'\0'; ++i) {
        *out++ = row.Name[i];
    }
    return out;
}

// Writes the characters of a view that may be misaligned (a NameOf view) at out and returns
// the end; a byte copy is valid at any address.
inline char16_t* CopyView(char16_t* out, std::u16string_view text) noexcept {
    if (!text.empty()) {
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    }
    return out + text.size();
}

constexpr bool HasSecondRange(const DeviceTableEntry& row) noexcept {
    return row.Min2 < row.Max2;
}
constexpr bool InFirstRange(const DeviceTableEntry& row, std::uint64_t number) noexcept {
    return row.Min1 <= number && number <= row.Max1;
}
constexpr bool InSecondRange(const DeviceTableEntry& row, std::uint64_t number) noexcept {
    return row.Min2 <= number && number <= row.Max2;
}

// The first row whose Name starts text and is strictly shorter than text, or null. text is
// NUL-terminated and already upper-cased; the scan ends at the first row with an empty Name.
// A mnemonic alone ("D") therefore never matches.
inline const DeviceTableEntry* FindRowByMnemonic(const DeviceTableEntry* table,
                                                 const char16_t* text) noexcept {
    for (const DeviceTableEntry* row = table; row->Name[0] != u'\0'; ++row) {
        // One pass compares and measures the name; text[i] stays readable because every
        // character before it matched a non-NUL name character.
        std::size_t i = 0;
        while (i < kNameSlots && row->Name[i] != u'\0' && text[i] == row->Name[i]) {
            ++i;
        }
        if ((i == kNameSlots || row->Name[i] == u'\0') && text[i] != u'\0') {
            return row;
        }
    }
    return nullptr;
}

// The first row with Code code, or null; the scan ends at the first row with Code 0, so code
// 0 is never found.
inline const DeviceTableEntry* FindRowByCode(const DeviceTableEntry* table,
                                             std::uint8_t code) noexcept {
    for (const DeviceTableEntry* row = table; row->Code != 0; ++row) {
        if (row->Code == code) {
            return row;
        }
    }
    return nullptr;
}

// Longest text WriteNumber produces: a leading "0" and 16 hexadecimal or 20 decimal digits.
inline constexpr std::size_t kMaxNumberText = 20;

// Writes number at out in upper-case hexadecimal (radix 16) or decimal (any other radix)
// and returns the end. In hexadecimal, a text that would begin with A-F gets a leading "0"
// when zeroBeforeLetter is set, so that it cannot be read as a mnemonic. Locale-free.
inline char16_t* WriteNumber(char16_t* out, std::uint64_t number, std::uint32_t radix,
                             bool zeroBeforeLetter) noexcept {
    char digits[kMaxNumberText];
    const int base = radix == 16 ? 16 : 10;
    const auto end = std::to_chars(digits, digits + sizeof digits, number, base).ptr;
    if (zeroBeforeLetter && base == 16 && digits[0] >= 'a' && digits[0] <= 'f') {
        *out++ = u'0';
    }
    for (const char* c = digits; c != end; ++c) {
        // to_chars writes hexadecimal letters in lower case.
        *out++ = (*c >= 'a' && *c <= 'f') ? static_cast<char16_t>(*c - 'a' + u'A')
                                          : static_cast<char16_t>(*c);
    }
    return out;
}

} // namespace qvcpu::devlib
