// tests/support/records.h - the record builder, sentinels and printers that every test shares.
//
// Free of GoogleTest, so the fuzz harnesses use the same helpers as the tests; a failing row
// or a broken property names its text and its record the same way everywhere.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvcpu::testing {

// An Edevcode from its fields, in the record's own field order.
constexpr Edevcode Rec(std::uint8_t deviceCode, std::uint8_t extensionCode, std::uint32_t number,
                       std::uint32_t extensionNumber = 0, std::uint16_t flags = 0,
                       std::uint16_t values = 0, std::uint8_t reserved0 = 0,
                       std::uint8_t reserved1 = 0) {
    return Edevcode{deviceCode, extensionCode,         number, extensionNumber, flags,
                    values,     {reserved0, reserved1}};
}

// Byte that fills every output which the call under test must leave alone.
inline constexpr std::uint8_t kSentinelByte = 0xA5;
inline constexpr std::uint32_t kSentinelWord = 0xA5A5A5A5;
inline constexpr char16_t kSentinelName[] = u"sentinel";
inline constexpr std::uint16_t kSentinelKind = 0xA5A5;
inline constexpr std::uint32_t kSentinelRadix = kSentinelWord;
inline constexpr std::uint64_t kSentinelPointCount = 0xA5A5A5A5A5A5A5A5;

// A check record of text, count and extended whose outputs hold sentinels, and whose name
// holds name, which only a successful check conversion replaces.
inline DeviceCheckRecord SentinelCheckRecord(std::u16string_view text, std::int32_t count,
                                             std::uint32_t extended, std::u16string_view name) {
    DeviceCheckRecord record;
    record.text = text;
    record.count = count;
    record.extended = extended;
    record.name = name;
    record.number = kSentinelWord;
    record.size = kSentinelWord;
    record.radix = kSentinelWord;
    return record;
}

// A value of T with every byte the sentinel byte: no successful call writes it.
template <class T>
T Sentinel() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memset(&value, kSentinelByte, sizeof(T));
    return value;
}

// Byte equality, reserved bytes and padding included.
template <class T>
bool SameBytes(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Printable ASCII as it stands, anything else as \uXXXX, so rows with tabs or U+3000 read
// clearly.
inline std::string Printable(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

// The text with spaces appended up to length characters.
inline std::u16string Padded(std::u16string_view text, std::size_t length) {
    std::u16string padded(text);
    padded.resize(length, u' ');
    return padded;
}

inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The bytes as hexadecimal pairs separated by spaces.
inline std::string Bytes(const void* data, std::size_t size) {
    std::string out;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", p[i]);
        out += i != 0 ? " " : "";
        out += byte;
    }
    return out;
}

inline std::string Describe(const Edevcode& r) {
    char text[96];
    std::snprintf(text, sizeof text, "{%02X %02X %08X %08X flags %04X values %04X res %02X%02X}",
                  r.DeviceCode, r.ExtensionCode, static_cast<unsigned>(r.Number),
                  static_cast<unsigned>(r.ExtensionNumber), r.ModifierFlags, r.ModifierValues,
                  r.Reserved[0], r.Reserved[1]);
    return text;
}
inline std::string Describe(const Devcode& r) {
    char text[64];
    std::snprintf(text, sizeof text, "{%02X %02X %08X %08X}", r.DeviceCode, r.ExtensionCode,
                  static_cast<unsigned>(r.Number), static_cast<unsigned>(r.ExtensionNumber));
    return text;
}

} // namespace qvcpu::testing

namespace qvcpu {
// Lets GoogleTest print records and strings in assertion messages.
inline void PrintTo(const Edevcode& r, std::ostream* os) {
    *os << testing::Describe(r);
}
inline void PrintTo(const Devcode& r, std::ostream* os) {
    *os << testing::Describe(r);
}
inline void PrintTo(const CString& s, std::ostream* os) {
    *os << '"' << testing::Printable(s.View()) << '"';
}
} // namespace qvcpu
