// tools/host/row_text.cpp - the words for a device row, written from its fields.
#include "host/row_text.h"

#include "devlib/device_rows.h"

#include <qvcpu/host/utf.h>

#include <cstdio>

namespace qvcpu::host {

std::string DeviceNumber(std::uint64_t value, std::uint32_t radix) {
    // The largest 64-bit value takes 20 decimal digits, so 24 bytes hold either form and its
    // terminating zero. 255 gives FF in radix 16 and 255 in any other radix.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, radix == 16 ? "%llX" : "%llu",
                  static_cast<unsigned long long>(value));
    return buffer;
}

const char* RadixName(std::uint32_t radix) noexcept {
    return radix == 16 ? "hexadecimal" : "decimal";
}

const char* UnitName(bool bit, std::uint64_t count) noexcept {
    if (count == 1) {
        return bit ? "bit" : "word";
    }
    return bit ? "bits" : "words";
}

RowText DescribeRow(const DeviceTableEntry& row, bool moduleDevice) {
    RowText text;
    char16_t name[devlib::kNameSlots];
    text.mnemonic = Utf16ToUtf8(
        std::u16string_view(name, static_cast<std::size_t>(devlib::CopyName(name, row) - name)));
    text.code = row.Code;
    text.access = UnitName(row.Kind == kKindBit);
    text.moduleDevice = moduleDevice;
    text.radix = row.Radix;
    text.min1 = row.Min1;
    text.max1 = row.Max1;
    text.min2 = row.Min2;
    text.max2 = row.Max2;
    text.second = text.min2 < text.max2 && (text.min2 != text.min1 || text.max2 != text.max1);
    text.numbers =
        DeviceNumber(text.min1, text.radix) + " to " + DeviceNumber(text.max1, text.radix);
    if (text.second) {
        text.numbers += " or " + DeviceNumber(text.min2, text.radix) + " to " +
                        DeviceNumber(text.max2, text.radix);
    }
    const std::string first = text.mnemonic + DeviceNumber(text.min1, text.radix);
    if (!moduleDevice && row.Kind == kKindBit) {
        text.modifiers.emplace_back("digit_designation");
        text.modifierTexts.push_back("digit designation (K4" + first + ")");
    }
    if (row.BitDesignation == 1) {
        text.modifiers.emplace_back("bit_of_word");
        text.modifierTexts.push_back("bit of a word (" + first +
                                     (row.ModulePrefix == 1 ? "\\G0" : "") + ".F)");
    }
    if (row.ModulePrefix == 1) {
        text.modifiers.emplace_back("module_prefix");
        text.modifierTexts.push_back("module prefix (" + first + "\\G0)");
    }
    return text;
}

std::vector<DeviceRow> BuiltinDeviceRows() {
    std::vector<DeviceRow> rows;
    for (const auto* table : {devlib::kDeviceTable.data(), devlib::kModuleDeviceTable.data()}) {
        const bool moduleDevice = table == devlib::kModuleDeviceTable.data();
        for (const DeviceTableEntry* row = table; row->Name[0] != u'\0'; ++row) {
            rows.push_back(DescribeRow(*row, moduleDevice));
        }
    }
    return rows;
}

std::string RowTakes(const DeviceTableEntry& row) {
    const RowText text = DescribeRow(row, false);
    return text.mnemonic + " takes " + text.numbers + " (" + RadixName(text.radix) + ")";
}

} // namespace qvcpu::host
