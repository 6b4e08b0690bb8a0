// tools/host/row_text.h - one row of the built-in device tables, in words.
//
// The device reference (`qvcpu devices`) and the explanations of refusals describe rows of
// the same tables; both write them through these functions, from the row's own fields.
#pragma once

#include "devlib/builtin_tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvcpu::host {

// What a row says about the designations it takes.
struct RowText {
    std::string mnemonic;
    unsigned code = 0;
    std::string access; // "bit" or "word"
    unsigned radix = 0;
    std::uint64_t min1 = 0, max1 = 0;
    bool second = false; // a second range, distinct from the first
    std::uint64_t min2 = 0, max2 = 0;
    std::string numbers;                    // "0 to 2FFF", with " or ..." for a second range
    std::vector<std::string> modifiers;     // tokens: digit_designation, bit_of_word, ...
    std::vector<std::string> modifierTexts; // the same with an example: "bit of a word (D0.F)"
};

// The words for row; moduleDevice: a row of the module device table, which takes no digit
// designation of its own.
RowText DescribeRow(const DeviceTableEntry& row, bool moduleDevice);

// A device number as the device writes it: upper-case hexadecimal in radix 16, else decimal.
std::string DeviceNumber(std::uint64_t value, std::uint32_t radix);

// "hexadecimal" or "decimal".
const char* RadixName(std::uint32_t radix);

// "D takes 0 to 116479 (decimal)".
std::string RowTakes(const DeviceTableEntry& row);

} // namespace qvcpu::host
