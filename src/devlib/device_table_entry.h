// devlib/device_table_entry.h - the row of a device table and the device kinds.
#pragma once

#include <cstddef>
#include <cstdint>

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
