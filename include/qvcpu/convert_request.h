// qvcpu/convert_request.h - the conversion forms, the request kinds and the words of a request.
//
// Six forms convert device text to a record. A host reaches them through DeviceConvert and
// DeviceConvertEX with a request kind, and the check conversions through their record; this
// header names the forms once, maps each to its export and kind, and fills a request's
// argument words so that no host builds them by hand. Header only.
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

// The request kind that asks for form; the EX forms go through DeviceConvertEX. There is
// no detail EX form: a form with both set asks for kind 1 or 11 of DeviceConvertEX, which
// converts nothing.
constexpr std::uint32_t RequestKindOf(ConvertForm form) noexcept {
    return (form.rangeCheck ? kRequestDevcode : kRequestDevcodeNoRangeCheck) +
           (form.detail ? 1u : 0u);
}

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

// The name of the export of form.
constexpr const char* CheckFormName(CheckForm form) noexcept {
    switch (form) {
    case CheckForm::kConvert:
        return "DeviceCheckConvert";
    case CheckForm::kConvertEX:
        return "DeviceCheckConvertEX";
    case CheckForm::kNoRangeCheck:
        return "DeviceCheckConvertNoRangeCheck";
    case CheckForm::kNoRangeCheckEX:
        return "DeviceCheckConvertNoRangeCheckEX";
    }
    return "";
}

// The argument words of a DeviceConvertRequest. Word 0 is not read.
inline constexpr std::size_t kRequestWords = 6;
using RequestWords = void* [kRequestWords];

// Fills words for converting text in form and returns the request that points at them;
// words must outlive every use of the request. record is an Edevcode for a detail form,
// else a Devcode; record, size and number may be null (optional outputs).
inline DeviceConvertRequest TextRequest(RequestWords& words, ConvertForm form, CString* text,
                                        void* record, std::int32_t* count, std::uint32_t* size,
                                        std::uint32_t* number) noexcept {
    words[0] = nullptr;
    words[1] = text;
    words[2] = record;
    words[3] = count;
    words[4] = size;
    words[5] = number;
    return {RequestKindOf(form), words};
}

// Fills words for writing record as text into text (request kind 3) and returns the request
// that points at them; words must outlive every use of the request. record is only read.
inline DeviceConvertRequest FormatRequest(RequestWords& words, CString* text,
                                          Edevcode* record) noexcept {
    words[0] = nullptr;
    words[1] = text;
    words[2] = record;
    words[3] = nullptr;
    words[4] = nullptr;
    words[5] = nullptr;
    return {kRequestFormat, words};
}

// Sends request, made for form, through the export that takes form. host offers
// DeviceConvert and DeviceConvertEX callable as host.DeviceConvert(cpu, &request).
template <class Host, class Object>
std::uint32_t SendConvert(Host& host, Object cpu, ConvertForm form, DeviceConvertRequest* request) {
    return form.ex ? host.DeviceConvertEX(cpu, request) : host.DeviceConvert(cpu, request);
}

// Sends record through the check conversion of form. host offers the four check exports,
// callable as host.DeviceCheckConvert(cpu, record).
template <class Host, class Object>
std::uint32_t SendCheck(Host& host, Object cpu, CheckForm form, DeviceCheckRecord* record) {
    switch (form) {
    case CheckForm::kConvert:
        return host.DeviceCheckConvert(cpu, record);
    case CheckForm::kConvertEX:
        return host.DeviceCheckConvertEX(cpu, record);
    case CheckForm::kNoRangeCheck:
        return host.DeviceCheckConvertNoRangeCheck(cpu, record);
    case CheckForm::kNoRangeCheckEX:
        return host.DeviceCheckConvertNoRangeCheckEX(cpu, record);
    }
    return host.DeviceCheckConvert(cpu, record);
}

} // namespace qvcpu
