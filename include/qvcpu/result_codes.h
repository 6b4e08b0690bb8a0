// qvcpu/result_codes.h - every result code the plug-in answers, with its meaning.
//
// Results are u32; 0 is success. Codes 0x018xxxxx are the CPU operations' own; codes
// 0x04xxxxxx come from the code generators (built-in library or external module) and
// pass through some operations unchanged. Header only.
#pragma once

#include <cstdint>

namespace qvcpu {

using ResultCode = std::uint32_t;

inline constexpr ResultCode kOk = 0;
inline constexpr ResultCode kNotSupported = 0x1800001;
inline constexpr ResultCode kSelectionNoMemory = 0x1800003;
inline constexpr ResultCode kDeviceTextRefused = 0x1802001;
inline constexpr ResultCode kNumberOutOfRange = 0x1802002;
inline constexpr ResultCode kCountReduced = 0x1802005;
inline constexpr ResultCode kBlockNumberInvalid = 0x1802006;
inline constexpr ResultCode kDeviceTableMissing = 0x4000001;
inline constexpr ResultCode kGeneratorNoMemory = 0x4000003;
inline constexpr ResultCode kNoCodeGenerator = 0x4000004;
inline constexpr ResultCode kHolderNullText = 0x4050004;
inline constexpr ResultCode kLibraryTextFault = 0x4052001;
inline constexpr ResultCode kLibraryNumberFault = 0x4052002;
inline constexpr ResultCode kModifiersUnsupported = 0x4053003;
inline constexpr ResultCode kHolderNullRecord = 0x4053006;
inline constexpr ResultCode kCpuTypeNotServed = 0x4072001;
inline constexpr ResultCode kNoRangeKnown = 0x4080003;
inline constexpr ResultCode kDeviceCodeNotFound = 0x4080004;
inline constexpr ResultCode kTextTooLong = 0x4FFFFFF;

// The meaning of a result code as English text, for tools and host logs; never null.
// Codes that the plug-in does not define read "unknown result code".
constexpr const char* ResultCodeMeaning(ResultCode code) noexcept {
    switch (code) {
    case kOk:
        return "success";
    case kNotSupported:
        return "operation not supported by this CPU kind";
    case kSelectionNoMemory:
        return "memory for the selection list cannot be allocated";
    case kDeviceTextRefused:
        return "device text refused";
    case kNumberOutOfRange:
        return "number out of range or malformed";
    case kCountReduced:
        return "count runs past the end of the range; count reduced";
    case kBlockNumberInvalid:
        return "block number of a block file register is invalid";
    case kDeviceTableMissing:
        return "a device table is missing";
    case kGeneratorNoMemory:
        return "memory allocation failed in the code generator";
    case kNoCodeGenerator:
        return "no external code-generator module selected";
    case kHolderNullText:
        return "null text or output given to the code generator";
    case kLibraryTextFault:
        return "device text or argument fault in the code generator";
    case kLibraryNumberFault:
        return "device number fault in the code generator";
    case kModifiersUnsupported:
        return "modifiers that the device does not support";
    case kHolderNullRecord:
        return "null record or buffer given to the code generator";
    case kCpuTypeNotServed:
        return "CPU type not served by the built-in library";
    case kNoRangeKnown:
        return "no device range known";
    case kDeviceCodeNotFound:
        return "device code not found in the device tables";
    case kTextTooLong:
        return "formatted text would be 100 characters or longer";
    default:
        return "unknown result code";
    }
}

} // namespace qvcpu
