// qvcpu/convert_request.h - the conversion forms, the request kinds and the words of a request.
//
// Names the six forms of converting text to a record once, maps each to its export and
// request kind, and fills a request's argument words so that no host builds them by hand.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvcpu {

// Request kinds of DeviceConvert; DeviceConvertEX takes kRequestDevcode and
// kRequestDevcodeNoRangeCheck only, and answers 0 to the others without reading a word.
inline constexpr std::uint32_t kRequestDevcode = 0;               // text to a Devcode
inline constexpr std::uint32_t kRequestEdevcode = 1;              // text to an Edevcode
inline constexpr std::uint32_t kRequestFormat = 3;                // an Edevcode to text
inline constexpr std::uint32_t kRequestDevcodeNoRangeCheck = 10;  // as 0, range unchecked
inline constexpr std::uint32_t kRequestEdevcodeNoRangeCheck = 11; // as 1, range unchecked

// One form of converting device text to a record.
struct ConvertForm {
    // The record is an Edevcode with its modifiers; else a Devcode, and modifiers are refused.
    bool detail;
    // The number and the requested points are checked against the device's range. The HVP
    // kind checks in every form; its NoRangeCheck forms convert as their twins.
    bool rangeCheck;
    // An EX form: bit devices need no 16-point boundary and are counted point by point.
    bool ex;

    friend constexpr bool operator==(ConvertForm, ConvertForm) = default;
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

// Every form, in the order of the request kinds (DeviceConvert's, then DeviceConvertEX's).
inline constexpr std::array<ConvertForm, 6> kConvertForms = {
    kDeviceCodeConvert,
    kDeviceCodeDetailConvert,
    kDeviceCodeConvertNoRangeCheck,
    kDeviceCodeDetailConvertNoRangeCheck,
    kDeviceCodeConvertEX,
    kDeviceCodeConvertNoRangeCheckEX,
};

// The plug-in's name of the conversion that form selects.
constexpr const char* ConvertFormName(ConvertForm form) noexcept {
    if (form.detail) {
        return form.rangeCheck ? "DeviceCodeDetailConvert" : "DeviceCodeDetailConvertNoRangeCheck";
    }
    if (form.ex) {
        return form.rangeCheck ? "DeviceCodeConvertEX" : "DeviceCodeConvertNoRangeCheckEX";
    }
    return form.rangeCheck ? "DeviceCodeConvert" : "DeviceCodeConvertNoRangeCheck";
}

// The four check conversions. A record whose extended word is not 0 is converted in the
// detail form; the EX check conversions have none.
enum class CheckForm : std::uint8_t {
    kConvert,        // DeviceCheckConvert
    kConvertEX,      // DeviceCheckConvertEX
    kNoRangeCheck,   // DeviceCheckConvertNoRangeCheck
    kNoRangeCheckEX, // DeviceCheckConvertNoRangeCheckEX
};

// The form in which a check conversion of form converts a record of the plain designation.
constexpr ConvertForm ConvertFormOf(CheckForm form) noexcept {
    const bool rangeCheck = form == CheckForm::kConvert || form == CheckForm::kConvertEX;
    const bool ex = form == CheckForm::kConvertEX || form == CheckForm::kNoRangeCheckEX;
    return {.detail = false, .rangeCheck = rangeCheck, .ex = ex};
}

// The check conversion that converts in the plain form with rangeCheck and ex.
constexpr CheckForm CheckFormOf(bool rangeCheck, bool ex) noexcept {
    return ex ? (rangeCheck ? CheckForm::kConvertEX : CheckForm::kNoRangeCheckEX)
              : (rangeCheck ? CheckForm::kConvert : CheckForm::kNoRangeCheck);
}

// The name of the export of form.
constexpr const char* CheckFormName(CheckForm form) noexcept {
    constexpr const char* kNames[] = {
        "DeviceCheckConvert",
        "DeviceCheckConvertEX",
        "DeviceCheckConvertNoRangeCheck",
        "DeviceCheckConvertNoRangeCheckEX",
    };
    return kNames[static_cast<std::size_t>(form)];
}

// The argument words of a DeviceConvertRequest. Word 0 is not read.
inline constexpr std::size_t kRequestWords = 6;
using RequestWords = void* [kRequestWords];

// Fills words for converting text in form and returns the request that points at them;
// words must outlive every use of the request. record is an Edevcode for a detail form,
// else a Devcode; record, size and number may be null (optional outputs). A form that is
// both detail and EX asks DeviceConvertEX for kind 1 or 11, which converts nothing.
inline DeviceConvertRequest TextRequest(RequestWords& words, ConvertForm form, CString* text,
                                        void* record, std::int32_t* count, std::uint32_t* size,
                                        std::uint32_t* number) noexcept {
    words[0] = nullptr;
    words[1] = text;
    words[2] = record;
    words[3] = count;
    words[4] = size;
    words[5] = number;
    const std::uint32_t kind = form.rangeCheck ? kRequestDevcode : kRequestDevcodeNoRangeCheck;
    return {form.detail ? kind + 1 : kind, words};
}

// As TextRequest, for writing record (only read) as text into text: request kind 3.
inline DeviceConvertRequest FormatRequest(RequestWords& words, CString* text,
                                          Edevcode* record) noexcept {
    const DeviceConvertRequest request =
        TextRequest(words, kDeviceCodeConvert, text, record, nullptr, nullptr, nullptr);
    return {kRequestFormat, request.arguments};
}

// Sends request, made for form, through the export that takes form. host offers
// DeviceConvert and DeviceConvertEX callable as host.DeviceConvert(cpu, &request).
template <class Host, class Object>
std::uint32_t SendConvert(Host& host, Object cpu, ConvertForm form, DeviceConvertRequest* request) {
    return form.ex ? host.DeviceConvertEX(cpu, request) : host.DeviceConvert(cpu, request);
}

// Sends record through the check conversion of form. host offers the four check exports as
// members of one type, callable as host.DeviceCheckConvert(cpu, record).
template <class Host, class Object>
std::uint32_t SendCheck(Host& host, Object cpu, CheckForm form, DeviceCheckRecord* record) {
    constexpr decltype(&Host::DeviceCheckConvert) kExports[] = {
        &Host::DeviceCheckConvert,
        &Host::DeviceCheckConvertEX,
        &Host::DeviceCheckConvertNoRangeCheck,
        &Host::DeviceCheckConvertNoRangeCheckEX,
    };
    return (host.*kExports[static_cast<std::size_t>(form)])(cpu, record);
}

} // namespace qvcpu
