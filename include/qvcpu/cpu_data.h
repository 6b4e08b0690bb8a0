// qvcpu/cpu_data.h - the fixed key/answer exchange of SetCpuData.
//
// SetCpuData writes a known key's answer at its fixed bytes of the record and nothing
// else; an unknown key writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvcpu {

struct CpuDataAnswer {
    std::uint32_t key;
    std::size_t offset; // first byte of the answer within the record
    std::size_t length; // bytes written
    const char* bytes;  // exactly length bytes (a string literal; its NUL is not written
                        // unless it lies within length)
};

// Module name, bytes 0-15.
inline constexpr std::uint32_t kCpuDataKeyModuleName = 0x00000100;
// Interface version, bytes 16-26.
inline constexpr std::uint32_t kCpuDataKeyVersion = 0x00000200;
// CPU kinds offered, bytes 8-20, NUL-terminated.
inline constexpr std::uint32_t kCpuDataKeyKinds = 0x00000300;

inline constexpr CpuDataAnswer kCpuDataAnswers[] = {
    {kCpuDataKeyModuleName, 0, 16, "QVCPU_MOTION_HVP"},
    {kCpuDataKeyVersion, 16, 11, "VER01.00.00"},
    {kCpuDataKeyKinds, 8, 13, "CPUH,HVP,HVQ"},
};

} // namespace qvcpu
