// cpu/convert_form.h - what the converting kinds read from a conversion form.
//
// DeviceCodeConvert, DeviceCodeConvertEX, DeviceCodeDetailConvert and their NoRangeCheck
// forms differ in three choices, which the converting kinds read from a ConvertForm.
#pragma once

#include <qvcpu/convert_request.h>

namespace qvcpu {

// Only the plain non-EX forms require a bit device to start on a 16-point boundary.
constexpr bool AlignsBitDevices(ConvertForm form) noexcept {
    return !form.detail && !form.ex;
}
// Every form but the EX ones counts the points of a bit device in 16-point words.
constexpr bool CountsBitsInWords(ConvertForm form) noexcept {
    return !form.ex;
}

} // namespace qvcpu
