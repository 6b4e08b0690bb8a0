// devlib/builtin_tables.h - the rows of the built-in device tables, as constant data.
//
// Their row order is part of their meaning: a look-up by mnemonic takes the first row whose
// name matches (#S before #, HG before G) and a look-up by code the first row with that
// code (S# before #S).
#pragma once

#include "devlib/device_table_entry.h"

#include <array>

namespace qvcpu::devlib {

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

} // namespace qvcpu::devlib
