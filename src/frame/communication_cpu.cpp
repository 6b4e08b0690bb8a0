// frame/communication_cpu.cpp - default behaviour of the CPU interface, radix conversion
// and the CPU data exchange.
#include "frame/communication_cpu.h"

#include "support/text.h"

#include <qvcpu/cpu_data.h>
#include <qvcpu/result_codes.h>

#include <cstring>

namespace qvcpu {

QVCommunicationCPU::~QVCommunicationCPU() = default;

std::uint32_t QVCommunicationCPU::RadixConvertText(std::u16string_view digits, std::int32_t radix,
                                                   std::int32_t* value) noexcept {
    // Without a place for the value the request is refused as a text would be.
    if (value == nullptr) {
        return kDeviceTextRefused;
    }
    // A radix the conversion has no base for is refused whatever the text, rather than
    // guessed at.
    if (digits.empty() || (radix != 0 && (radix < 2 || radix > 36))) {
        return kDeviceTextRefused;
    }
    // Radix 10 checks decimal digits; every other radix checks hexadecimal digits, even
    // where the conversion below then stops early (radix 8 and "19" give 1).
    const auto inClass = [radix](char16_t c) {
        return radix == 10 ? IsDecimalDigit(c) : IsHexDigit(c);
    };
    if (!inClass(digits.front())) {
        return kDeviceTextRefused;
    }
    for (const char16_t c : digits) {
        if (!inClass(c)) {
            return kNumberOutOfRange;
        }
    }
    *value = WideToLong(digits, radix);
    return kOk;
}

std::uint32_t QVCommunicationCPU::SetCpuData(std::uint32_t key, CpuDataRecord* record) {
    // The exchange always answers 0; without a record there is nothing to write.
    if (record == nullptr) {
        return kOk;
    }
    for (const CpuDataAnswer& answer : kCpuDataAnswers) {
        if (answer.key == key) {
            std::memcpy(record->bytes + answer.offset, answer.bytes, answer.length);
            break;
        }
    }
    return kOk;
}

} // namespace qvcpu
