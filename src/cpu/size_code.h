// cpu/size_code.h - the access width that a device kind gives, shared by the converting kinds.
#pragma once

#include <qvcpu/records.h>

#include <cstdint>
#include <optional>

namespace qvcpu {

// The devices of kind 5, which is sized by the device code; other codes of kind 5 have no
// size code.
struct Kind5Device {
    std::uint8_t deviceCode;
    std::uint32_t sizeCode;
};
// clang-format off
inline constexpr Kind5Device kKind5Devices[] = {
    {0x52, kSizeQuadWord},
    {0x56, kSizeDoubleWord},
    {0x5A, kSizeQuadWord},
};
// clang-format on

// Size code of a device kind (read as a signed 16-bit value), or nothing when the kind has
// none. Kind 5 is sized by its device code; kinds 9 and 10 are sized only where modifiers
// are kept (withModifiers), since a plain record cannot carry them.
constexpr std::optional<std::uint32_t> SizeCodeOf(std::uint16_t kind, std::uint8_t deviceCode,
                                                  bool withModifiers) noexcept {
    switch (static_cast<std::int16_t>(kind)) {
    case 1:
        return kSizeBit;
    case 2:
    case 3:
    case 4:
        return kSizeWord;
    case 5:
        for (const Kind5Device& device : kKind5Devices) {
            if (device.deviceCode == deviceCode) {
                return device.sizeCode;
            }
        }
        return std::nullopt;
    case 6:
    case 7:
        return kSizeDoubleWord;
    case 8:
        return kSizeQuadWord;
    case 9:
        return withModifiers ? std::optional<std::uint32_t>(kSizeWord) : std::nullopt;
    case 10:
        return withModifiers ? std::optional<std::uint32_t>(kSizeDoubleWord) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace qvcpu
