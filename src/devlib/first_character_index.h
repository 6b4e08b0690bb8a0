// devlib/first_character_index.h - the rows of a device table by the first character of their Name.
#pragma once

#include "devlib/builtin_tables.h"
#include "devlib/device_table_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qvcpu::devlib {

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
