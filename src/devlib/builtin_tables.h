// devlib/builtin_tables.h - the row of a device table, the built-in tables and their index.
//
// The tables' row order is part of their meaning: a look-up by mnemonic takes the first row
// whose name matches (#S before #, HG before G) and a look-up by code the first row with
// that code (S# before #S).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qvcpu {

#pragma pack(push, 1)
// One row of a device table. A table ends with a row of all zero bytes: look-ups by
// mnemonic stop at the first empty Name, look-ups by code at the first Code 0.
struct DeviceTableEntry {
    char16_t Name[5];             // mnemonic, upper case, NUL-terminated (at most 4 characters)
    std::uint8_t Code;            // device code written to DeviceCode / ExtensionCode
    std::uint16_t Kind;           // 1 bit device, 2 word device
    std::uint32_t Radix;          // 10 or 16
    std::uint64_t Min1, Max1;     // first number range, inclusive
    std::uint64_t Min2, Max2;     // second range, present only when Min2 < Max2
    std::uint32_t ModulePrefix;   // 1: a module number, a backslash and a module device follow
    std::uint32_t BitDesignation; // 1: a point and a hexadecimal bit number may follow
};
#pragma pack(pop)
static_assert(sizeof(DeviceTableEntry) == 57, "rows are packed without gaps");
static_assert(offsetof(DeviceTableEntry, Code) == 10 && offsetof(DeviceTableEntry, Kind) == 11 &&
                  offsetof(DeviceTableEntry, Radix) == 13 &&
                  offsetof(DeviceTableEntry, Min1) == 17 &&
                  offsetof(DeviceTableEntry, Max1) == 25 &&
                  offsetof(DeviceTableEntry, Min2) == 33 &&
                  offsetof(DeviceTableEntry, Max2) == 41 &&
                  offsetof(DeviceTableEntry, ModulePrefix) == 49 &&
                  offsetof(DeviceTableEntry, BitDesignation) == 53,
              "fields in order, without gaps");

// Device kinds the parser reports: a row's own kind (bit or word), and for a digit
// designation on a bit device the width its digit count needs (1-4, 5-8 or 9-16 digits).
inline constexpr std::uint16_t kKindBit = 1;
inline constexpr std::uint16_t kKindWord = 2;
inline constexpr std::uint16_t kKindDigits5To8 = 7;
inline constexpr std::uint16_t kKindDigits9To16 = 8;

} // namespace qvcpu

namespace qvcpu::devlib {

// The built-in device table.
// clang-format off
inline constexpr std::array<DeviceTableEntry, 14> kDeviceTable = {{
    // Name   Code  Kind Radix  Min1   Max1                   Min2  Max2  Prefix Bit
    {u"SD",   0x21, 2,   10,    0x000, 0x7FFFF,               0,    0x00, 0,     1},
    {u"SM",   0x02, 1,   10,    0x000, 0xFFF,                 0,    0x00, 0,     0},
    {u"S#",   0x81, 2,   16,    0x000, 0xFFFFFFFFFFFFFFFE,    0,    0x00, 0,     1},
    {u"#S",   0x81, 1,   16,    0x000, 0xFFFFFFFFFFFFFFFE,    0,    0x00, 0,     0},
    {u"#",    0x80, 2,   10,    0x000, 0x1A6FF,               0,    0x00, 0,     1},
    {u"B",    0x14, 1,   16,    0x000, 0x1FFFF,               0,    0x00, 0,     0},
    {u"D",    0x20, 2,   10,    0x000, 0x1C6FF,               0,    0x00, 0,     1},
    {u"F",    0x04, 1,   10,    0x000, 0x1FFFF,               0,    0x00, 0,     0},
    {u"M",    0x01, 1,   10,    0x000, 0x1FFFF,               0,    0x00, 0,     0},
    {u"U",    0xD0, 2,   16,    0x3E0, 0x3E3,                 0,    0xFF, 1,     1},
    {u"W",    0x30, 2,   16,    0x000, 0x176FF,               0,    0x00, 0,     1},
    {u"X",    0x10, 1,   16,    0x000, 0x2FFF,                0,    0x00, 0,     0},
    {u"Y",    0x11, 1,   16,    0x000, 0x2FFF,                0,    0x00, 0,     0},
    {u"",     0x00, 0,   0,     0x000, 0x0,                   0,    0x00, 0,     0}, // terminator: empty Name and Code 0 end every look-up
}};

// The devices that may follow a module prefix, its module number and a backslash. Range 1
// goes with module numbers in range 1 of the prefix row, range 2 with its range 2; HG has
// no range 2.
inline constexpr std::array<DeviceTableEntry, 3> kModuleDeviceTable = {{
    // Name   Code  Kind Radix  Min1   Max1                   Min2  Max2       Prefix Bit
    {u"HG",   0x2E, 2,   10,    0x000, 0x2FFF,                0,    0x0000000, 0,     0},
    {u"G",    0x23, 2,   10,    0x000, 0xFFFFFFF,             0,    0xFFFFFFF, 0,     0},
    {u"",     0x00, 0,   0,     0x000, 0x0,                   0,    0x0000000, 0,     0}, // terminator: empty Name and Code 0 end every look-up
}};
// clang-format on

// First[c] is the first row whose Name starts with the ASCII character c and Next[r] the
// next row after row r with the same first character, both in table order and only among
// the rows before the first empty Name; kNoRow ends a chain.
struct FirstCharacterIndex {
    static constexpr std::uint8_t kNoRow = 0xFF;
    std::uint8_t First[128];
    std::uint8_t Next[64];
};

// Builds the index of table; false when a Name before the first empty one does not start
// with an ASCII character or the rows do not fit the index. Usable at compile time.
constexpr bool MakeIndex(const DeviceTableEntry* table, FirstCharacterIndex& index) noexcept {
    std::ranges::fill(index.First, FirstCharacterIndex::kNoRow);
    std::ranges::fill(index.Next, FirstCharacterIndex::kNoRow);
    std::uint8_t last[128] = {};
    for (std::size_t r = 0; table[r].Name[0] != u'\0'; ++r) {
        const char16_t c = table[r].Name[0];
        if (c >= 128 || r >= std::size(index.Next)) {
            return false;
        }
        if (index.First[c] == FirstCharacterIndex::kNoRow) {
            index.First[c] = static_cast<std::uint8_t>(r);
        } else {
            index.Next[last[c]] = static_cast<std::uint8_t>(r);
        }
        last[c] = static_cast<std::uint8_t>(r);
    }
    return true;
}

// The index of the built-in device table (kDeviceTable), built at compile time.
inline constexpr FirstCharacterIndex kDeviceTableIndex = [] {
    FirstCharacterIndex index{};
    if (!MakeIndex(kDeviceTable.data(), index)) {
        throw "a name that is not ASCII, or too many rows"; // stops the constant evaluation
    }
    return index;
}();

} // namespace qvcpu::devlib
