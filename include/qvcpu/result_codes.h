// qvcpu/result_codes.h - every result code the plug-in answers, with its meaning.
//
// Codes 0x018xxxxx are the CPU operations' own; codes 0x04xxxxxx come from the code
// generators (built-in library or external module) and pass through some operations.
#pragma once

#include <cstdint>

namespace qvcpu {

using ResultCode = std::uint32_t;

inline constexpr ResultCode kOk = 0;
inline constexpr ResultCode kNotSupported = 0x1800001;
// Memory cannot be allocated: the selection list of a device check table, or a string the
// operation writes (its manager answered null). The operation then changes nothing.
inline constexpr ResultCode kNoMemory = 0x1800003;
inline constexpr ResultCode kSelectionNoMemory = kNoMemory;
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
    struct Meaning {
        ResultCode code;
        const char* text;
    };
    constexpr Meaning kMeanings[] = {
        {kOk, "success"},
        {kNotSupported, "operation not supported by this CPU kind"},
        {kNoMemory, "memory cannot be allocated (a selection list, or a string's manager)"},
        {kDeviceTextRefused, "device text refused"},
        {kNumberOutOfRange, "number out of range or malformed"},
        {kCountReduced, "count runs past the end of the range; count reduced"},
        {kBlockNumberInvalid, "block number of a block file register is invalid"},
        {kDeviceTableMissing, "a device table is missing"},
        {kGeneratorNoMemory, "memory allocation failed in the code generator"},
        {kNoCodeGenerator, "no external code-generator module selected"},
        {kHolderNullText, "null text or output given to the code generator"},
        {kLibraryTextFault, "device text or argument fault in the code generator"},
        {kLibraryNumberFault, "device number fault in the code generator"},
        {kModifiersUnsupported, "modifiers that the device does not support"},
        {kHolderNullRecord, "null record or buffer given to the code generator"},
        {kCpuTypeNotServed, "CPU type not served by the built-in library"},
        {kNoRangeKnown, "no device range known"},
        {kDeviceCodeNotFound, "device code not found in the device tables"},
        {kTextTooLong, "formatted text would be 100 characters or longer"},
    };
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code == code) {
            return meaning.text;
        }
    }
    return "unknown result code";
}

} // namespace qvcpu
