// tests/devlib/devlib_test_support.h - record builders, printers and sentinels for devlib tests.
//
// Rows of the table-driven tests print themselves with these helpers, so a failing row names
// its text and the record it expected.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace qvcpu::testing {

constexpr Edevcode Rec(std::uint8_t deviceCode, std::uint8_t extensionCode, std::uint32_t number,
                       std::uint32_t extensionNumber, std::uint16_t flags = 0,
                       std::uint16_t values = 0) {
    return Edevcode{deviceCode, extensionCode, number, extensionNumber, flags, values, {0, 0}};
}

inline bool SameBytes(const Edevcode& a, const Edevcode& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool SameBytes(const Devcode& a, const Devcode& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A copy of a view into a packed table row, which may start at an odd address; the byte copy
// is valid there, a character-wise read is not.
inline std::u16string CopyOfView(std::u16string_view view) {
    std::u16string text(view.size(), u'\0');
    if (!view.empty()) {
        std::memcpy(text.data(), view.data(), view.size() * sizeof(char16_t));
    }
    return text;
}

// ASCII as it stands, anything else as \uXXXX, so rows with tabs or U+3000 read clearly.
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

// Values no successful call writes, to show that a failure left an output alone.
inline Edevcode SentinelEdevcode() {
    Edevcode r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}
inline Devcode SentinelDevcode() {
    Devcode r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}
inline constexpr char16_t kSentinelName[] = u"sentinel";
inline constexpr std::uint16_t kSentinelKind = 0xA5A5;
inline constexpr std::uint32_t kSentinelRadix = 0xA5A5A5A5;
inline constexpr std::uint64_t kSentinelPointCount = 0xA5A5A5A5A5A5A5A5;

} // namespace qvcpu::testing

namespace qvcpu {
// Lets GoogleTest print records in assertion messages.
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
