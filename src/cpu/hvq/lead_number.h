// cpu/hvq/lead_number.h - how a record from an external module carries a lead number.
//
// A lead number (the integer before a TAB in the host's text) goes into the record that the
// module returned for the rest of the text: the module marks the devices that take one, and
// the HVQ kind rewrites ExtensionCode and ExtensionNumber to carry it.
#pragma once

#include <cstdint>

namespace qvcpu {

// ModifierFlags bit 6: the device takes a lead number. The plain forms accept no other
// modifier bit.
inline constexpr std::uint16_t kLeadNumberCapable = 0x0040;
// ModifierFlags bit 15: the lead number also goes into the high half of ExtensionNumber.
inline constexpr std::uint16_t kLeadNumberHighHalf = 0x8000;
// Bit 7 of byte 14 (Reserved[0]) has the same meaning as ModifierFlags bit 15.
inline constexpr std::uint8_t kReservedLeadNumberHighHalf = 0x80;

// ExtensionCode values that take a lead number, and what each becomes with one.
inline constexpr std::uint8_t kExtensionPlain = 0x00;
inline constexpr std::uint8_t kExtensionD3 = 0xD3;
inline constexpr std::uint8_t kExtensionLeadFromPlain = 0xD8;
inline constexpr std::uint8_t kExtensionLeadFromD3 = 0xDA;

// Whether a record's ExtensionCode says that it carries a lead number.
constexpr bool CarriesLeadNumber(std::uint8_t extensionCode) noexcept {
    return extensionCode == kExtensionLeadFromPlain || extensionCode == kExtensionLeadFromD3;
}

} // namespace qvcpu
