// tests/support/requests.h - requests through every conversion export, and their answers.
//
// A Request names one export (and request kind), a designation and a count; Send runs it on
// one CPU object and gathers everything the call wrote into an Answer. Outputs start as a
// sentinel, so an Answer also shows which outputs were left alone, and two Answers compare
// equal only when the calls behaved identically. Free of GoogleTest, for the fuzz harnesses.
#pragma once

#include "records.h"

#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>

#include <cstdint>
#include <cstring>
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
    switch (r.target) {
    case Export::kConvert0:
    case Export::kConvert1:
    case Export::kConvert10:
    case Export::kConvert11:
    case Export::kConvertEX0:
    case Export::kConvertEX10: {
        void* words[6] = {nullptr, &text, &a.record, &a.count, &a.size, &a.number};
        DeviceConvertRequest request{0, words};
        const bool ex = r.target == Export::kConvertEX0 || r.target == Export::kConvertEX10;
        switch (r.target) {
        case Export::kConvert1:
            request.kind = 1;
            break;
        case Export::kConvert10:
        case Export::kConvertEX10:
            request.kind = 10;
            break;
        case Export::kConvert11:
            request.kind = 11;
            break;
        default:
            request.kind = 0;
            break;
        }
        a.result = ex ? host.DeviceConvertEX(cpu, &request) : host.DeviceConvert(cpu, &request);
        break;
    }
    case Export::kConvert3: {
        CString out(u"untouched");
        Edevcode record = r.record;
        void* words[6] = {nullptr, &out, &record, nullptr, nullptr, nullptr};
        DeviceConvertRequest request{3, words};
        a.result = host.DeviceConvert(cpu, &request);
        a.text = std::u16string(out.View());
        break;
    }
    case Export::kCheck:
    case Export::kCheckEX:
    case Export::kCheckNoRange:
    case Export::kCheckNoRangeEX: {
        DeviceCheckRecord check{};
        check.text = text;
        check.count = r.count;
        check.extended = r.extended;
        check.name = u"untouched";
        check.number = kSentinelWord;
        check.size = kSentinelWord;
        check.radix = kSentinelWord;
        switch (r.target) {
        case Export::kCheck:
            a.result = host.DeviceCheckConvert(cpu, &check);
            break;
        case Export::kCheckEX:
            a.result = host.DeviceCheckConvertEX(cpu, &check);
            break;
        case Export::kCheckNoRange:
            a.result = host.DeviceCheckConvertNoRangeCheck(cpu, &check);
            break;
        default:
            a.result = host.DeviceCheckConvertNoRangeCheckEX(cpu, &check);
            break;
        }
        a.count = check.count;
        a.number = check.number;
        a.size = check.size;
        a.radix = check.radix;
        a.text = std::u16string(check.name.View());
        break;
    }
    case Export::kSizeCheck: {
        Devcode out = Sentinel<Devcode>();
        a.result = host.DeviceSizeCheckConvert(cpu, &text, &out);
        std::memcpy(&a.record, &out, sizeof(out));
        break;
    }
    }
    return a;
}

} // namespace qvcpu::testing
