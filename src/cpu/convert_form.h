// cpu/convert_form.h - the six conversions of device text to a record, as one descriptor.
//
// DeviceCodeConvert, DeviceCodeConvertEX, DeviceCodeDetailConvert and their NoRangeCheck
// forms differ in three choices, which the converting kinds read from a ConvertForm.
#pragma once

namespace qvcpu {

struct ConvertForm {
    // The record is an Edevcode with its modifiers; else a Devcode, and modifiers are refused.
    bool detail;
    // The number and the requested points are checked against the device's range. The HVP
    // kind checks in every form; its NoRangeCheck forms convert as their twins.
    bool rangeCheck;
    // An EX form: bit devices need no 16-point boundary and are counted point by point.
    bool ex;
};

inline constexpr ConvertForm kDeviceCodeConvert{.detail = false, .rangeCheck = true, .ex = false};
inline constexpr ConvertForm kDeviceCodeConvertEX{.detail = false, .rangeCheck = true, .ex = true};
inline constexpr ConvertForm kDeviceCodeDetailConvert{
    .detail = true, .rangeCheck = true, .ex = false};
inline constexpr ConvertForm kDeviceCodeConvertNoRangeCheck{
    .detail = false, .rangeCheck = false, .ex = false};
inline constexpr ConvertForm kDeviceCodeConvertNoRangeCheckEX{
    .detail = false, .rangeCheck = false, .ex = true};
inline constexpr ConvertForm kDeviceCodeDetailConvertNoRangeCheck{
    .detail = true, .rangeCheck = false, .ex = false};

// Only the plain non-EX forms require a bit device to start on a 16-point boundary.
constexpr bool AlignsBitDevices(ConvertForm form) noexcept {
    return !form.detail && !form.ex;
}
// Every form but the EX ones counts the points of a bit device in 16-point words.
constexpr bool CountsBitsInWords(ConvertForm form) noexcept {
    return !form.ex;
}

} // namespace qvcpu
