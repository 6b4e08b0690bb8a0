// qvcpu/host/devices.h - the rows of the built-in device tables, in words.
//
// The HVP kind converts with tables built into the plug-in; these are their rows as a
// device reference shows them, written from the rows' own fields. The explanations of
// refusals describe the same rows through the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcpu::host {

// What a row says about the designations it takes.
struct DeviceRow {
    std::string mnemonic;
    unsigned code = 0;
    std::string access; // UnitName: "bit" or "word"
    unsigned radix = 0;
    std::uint64_t min1 = 0, max1 = 0;
    bool second = false; // a second range, distinct from the first
    std::uint64_t min2 = 0, max2 = 0;
    std::string numbers;                    // "0 to 2FFF", with " or ..." for a second range
    std::vector<std::string> modifiers;     // tokens: digit_designation, bit_of_word, ...
    std::vector<std::string> modifierTexts; // the same with an example: "bit of a word (D0.F)"
    bool moduleDevice = false; // a row of the module device table, after a module prefix
};

// The rows of the device table, then those of the module device table, in table order.
std::vector<DeviceRow> BuiltinDeviceRows();

// "hexadecimal" or "decimal".
const char* RadixName(std::uint32_t radix) noexcept;

// The unit a device's points are read in: "bit" or "word", and "bits" or "words" for a
// count of points other than 1.
const char* UnitName(bool bit, std::uint64_t count = 1) noexcept;

} // namespace qvcpu::host
