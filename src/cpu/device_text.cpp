// cpu/device_text.cpp - device text pre-processing (lead numbers, block file registers) and
// the family's record-to-text conversion.
#include "cpu/communication_cpu_h.h"

#include "devlib/code_generator_interface.h"
#include "support/text.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace qvcpu {
namespace {

// Registers per block of a block file register.
constexpr std::int64_t kRegistersPerBlock = 32768;

} // namespace

DecimalText Decimal(std::int64_t value) noexcept {
    char digits[sizeof(DecimalText::digits)];
    char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    DecimalText text{};
    std::copy(digits, end, text.digits);
    text.length = static_cast<std::size_t>(end - digits);
    return text;
}

std::uint32_t QVCommunicationCPUH::FileRegisterBlockConvert(CString* text, std::int32_t* count) {
    const std::u16string_view whole = text->View();
    const std::size_t backslash = whole.find(u'\\');
    if (backslash == std::u16string_view::npos) {
        return kOk;
    }
    const std::u16string_view prefix = whole.substr(0, backslash);
    std::u16string_view registers = whole.substr(backslash + 1);
    if (!prefix.starts_with(u"ER")) {
        return kOk; // not a block file register: left as it is
    }
    if (!registers.starts_with(u'R')) {
        return kDeviceTextRefused;
    }
    std::int32_t block = 0;
    if (RadixConvertText(prefix.substr(2), 10, &block) != kOk || block < 0 ||
        static_cast<std::uint32_t>(block) >= fileRegisterBlockLimit) {
        return kBlockNumberInvalid;
    }
    std::size_t split = registers.find(u"SZ");
    if (split == std::u16string_view::npos) {
        split = registers.find_first_of(u".Z");
    }
    std::u16string_view suffix;
    if (split != std::u16string_view::npos) {
        suffix = registers.substr(split);
        registers = registers.substr(0, split);
    }
    std::int32_t number = 0;
    if (const std::uint32_t code = RadixConvertText(registers.substr(1), 10, &number);
        code != kOk) {
        return code;
    }
    const std::int64_t serial = block * kRegistersPerBlock + number;
    const std::int64_t limit = serialFileRegisterLimit;
    if (serial >= limit) {
        return kNumberOutOfRange;
    }
    const std::int64_t requested = *count;
    if (requested + serial > limit) {
        *count = static_cast<std::int32_t>(limit - serial);
        return kCountReduced;
    }
    if (number > kRegistersPerBlock - 1) {
        return kNumberOutOfRange;
    }
    if (requested + number > kRegistersPerBlock) {
        *count = static_cast<std::int32_t>(kRegistersPerBlock - number);
        return kCountReduced;
    }
    // The suffix is part of text, so the new text is made apart and then copied in.
    CString serialText;
    if (!serialText.Set({u"ZR", Decimal(serial).View(), suffix}) || !text->Set(serialText.View())) {
        return kNoMemory;
    }
    return kOk;
}

std::uint32_t QVCommunicationCPUH::DeviceTextConvert(Edevcode* record, CString* text) {
    // Null pointers are refused before the holder is looked at, so they win over kNoCodeGenerator.
    if (record == nullptr || text == nullptr) {
        return kDeviceTextRefused;
    }
    // The plain kind has no holder; it answers as a generator without library does.
    if (!generatorInterface) {
        return kNoCodeGenerator;
    }
    // The built-in generator takes the same buffer and options as a module.
    return FormatRecord(*generatorInterface, *record, text);
}

std::uint32_t QVCommunicationCPUH::DeviceTextSplit(const char16_t* text, std::uint32_t* leadNumber,
                                                   CString* body) {
    const LeadNumberSplit split = SplitLeadNumber(text);
    if (!body->Set(split.body)) {
        return kNoMemory;
    }
    *leadNumber = split.value;
    return kOk;
}

} // namespace qvcpu
