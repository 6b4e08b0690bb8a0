// tests/support/requests.h - requests through every conversion export, and their answers.
//
// A Request names one export (and request kind), a designation and a count; Send runs it on
// one CPU object, the conversion and check targets by their public forms, and gathers
// everything the call wrote into an Answer. Outputs start as a sentinel, so an Answer also
// shows which outputs were left alone, and two Answers compare equal only when the calls
// behaved identically. Free of GoogleTest, for the fuzz harnesses.
#pragma once

#include "records.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

namespace qvcpu::testing {

enum class Export : std::uint8_t {
    kConvert0,       // DeviceConvert kind 0
    kConvert1,       // DeviceConvert kind 1
    kConvert3,       // DeviceConvert kind 3 (record to text)
    kConvert10,      // DeviceConvert kind 10
    kConvert11,      // DeviceConvert kind 11
    kConvertEX0,     // DeviceConvertEX kind 0
    kConvertEX10,    // DeviceConvertEX kind 10
    kCheck,          // DeviceCheckConvert
    kCheckEX,        // DeviceCheckConvertEX
    kCheckNoRange,   // DeviceCheckConvertNoRangeCheck
    kCheckNoRangeEX, // DeviceCheckConvertNoRangeCheckEX
    kSizeCheck,      // DeviceSizeCheckConvert
};
inline constexpr int kExportCount = 12;

inline const char* ExportName(Export e) {
    static constexpr const char* kNames[kExportCount] = {
        "DeviceConvert/0",
        "DeviceConvert/1",
        "DeviceConvert/3",
        "DeviceConvert/10",
        "DeviceConvert/11",
        "DeviceConvertEX/0",
        "DeviceConvertEX/10",
        "DeviceCheckConvert",
        "DeviceCheckConvertEX",
        "DeviceCheckConvertNoRangeCheck",
        "DeviceCheckConvertNoRangeCheckEX",
        "DeviceSizeCheckConvert",
    };
    return kNames[static_cast<int>(e)];
}

// The form of a conversion target, or nothing for the others.
inline std::optional<ConvertForm> ConvertFormOf(Export e) {
    switch (e) {
    case Export::kConvert0:
        return kDeviceCodeConvert;
    case Export::kConvert1:
        return kDeviceCodeDetailConvert;
    case Export::kConvert10:
        return kDeviceCodeConvertNoRangeCheck;
    case Export::kConvert11:
        return kDeviceCodeDetailConvertNoRangeCheck;
    case Export::kConvertEX0:
        return kDeviceCodeConvertEX;
    case Export::kConvertEX10:
        return kDeviceCodeConvertNoRangeCheckEX;
    default:
        return std::nullopt;
    }
}

// The form of a check target, or nothing for the others.
inline std::optional<CheckForm> CheckFormOf(Export e) {
    switch (e) {
    case Export::kCheck:
        return CheckForm::kConvert;
    case Export::kCheckEX:
        return CheckForm::kConvertEX;
    case Export::kCheckNoRange:
        return CheckForm::kNoRangeCheck;
    case Export::kCheckNoRangeEX:
        return CheckForm::kNoRangeCheckEX;
    default:
        return std::nullopt;
    }
}

struct Request {
    Export target;
    std::u16string text;    // the designation (kind 3: ignored)
    std::int32_t count;     // the count; for the check records also the extended flag's source
    std::uint32_t extended; // check records only
    Edevcode record;        // kind 3 only: the record to write as text
};

// Everything a call wrote. Fields the call does not have keep their sentinels on both sides.
struct Answer {
    std::uint32_t result = kSentinelWord;
    Edevcode record = Sentinel<Edevcode>();
    std::int32_t count = 0;
    std::uint32_t size = kSentinelWord;
    std::uint32_t number = kSentinelWord;
    std::uint32_t radix = kSentinelWord;
    // The name of a check record, or the text of kind 3; the other requests leave it as
    // it starts.
    std::u16string text{u"untouched"};

    friend bool operator==(const Answer& a, const Answer& b) {
        return a.result == b.result && SameBytes(a.record, b.record) && a.count == b.count &&
               a.size == b.size && a.number == b.number && a.radix == b.radix && a.text == b.text;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{result " << Hex(a.result) << ", record " << Bytes(&a.record, sizeof(a.record))
              << ", count " << a.count << ", size " << Hex(a.size) << ", number " << Hex(a.number)
              << ", radix " << Hex(a.radix) << ", text \"" << Printable(a.text) << "\"}";
}

inline std::ostream& operator<<(std::ostream& os, const Request& r) {
    return os << ExportName(r.target) << " \"" << Printable(r.text) << "\" count " << r.count
              << " extended " << r.extended;
}

// Runs one request on cpu through exports, which has a member function of each export's
// name (the loaded plug-in's host, or the exports linked in), and gathers what it wrote.
template <class Exports>
Answer Send(Exports& host, QVCPU_OBJECT cpu, const Request& r) {
    Answer a;
    a.count = r.count;
    CString text(r.text);
    if (const auto form = ConvertFormOf(r.target)) {
        RequestWords words;
        DeviceConvertRequest request =
            TextRequest(words, *form, &text, &a.record, &a.count, &a.size, &a.number);
        a.result = SendConvert(host, cpu, *form, &request);
    } else if (const auto check = CheckFormOf(r.target)) {
        DeviceCheckRecord record{};
        record.text = text;
        record.count = r.count;
        record.extended = r.extended;
        record.name = u"untouched";
        record.number = kSentinelWord;
        record.size = kSentinelWord;
        record.radix = kSentinelWord;
        a.result = SendCheck(host, cpu, *check, &record);
        a.count = record.count;
        a.number = record.number;
        a.size = record.size;
        a.radix = record.radix;
        a.text = std::u16string(record.name.View());
    } else if (r.target == Export::kConvert3) {
        CString out(u"untouched");
        Edevcode record = r.record;
        RequestWords words;
        DeviceConvertRequest request = FormatRequest(words, &out, &record);
        a.result = host.DeviceConvert(cpu, &request);
        a.text = std::u16string(out.View());
    } else {
        Devcode out = Sentinel<Devcode>();
        a.result = host.DeviceSizeCheckConvert(cpu, &text, &out);
        std::memcpy(&a.record, &out, sizeof(out));
    }
    return a;
}

} // namespace qvcpu::testing
