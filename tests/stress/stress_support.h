// stress/stress_support.h - the designations and requests that the stress tests send.
//
// Every export over every designation, as Requests that Send runs on one CPU object through
// the loaded plug-in.
#pragma once

#include "../support/requests.h"
#include "frame/host_support.h"

#include <qvcpu/result_codes.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qvcpu::testing {

// Designations of every form the plug-in reads, with faults of every kind among them, and
// a few with lead numbers and block file registers for the HVQ kind's pre-processing.
inline const std::vector<std::u16string>& StressDesignations() {
    static const std::vector<std::u16string> kTexts = {
        u"D100",
        u"d100",
        u"  D2000",
        u"D 100",
        u"X1F",
        u"XA",
        u"Y2FFF",
        u"M0",
        u"M15",
        u"M16",
        u"M131056",
        u"B0A0",
        u"F100",
        u"W1FF",
        u"SD100",
        u"SM4095",
        u"#100",
        u"#S5",
        u"S#100000000",
        u"K4M0",
        u"K8M100",
        u"K16M0",
        u"D100.F",
        u"W10.A",
        u"U3E0\\G10",
        u"U3E0\\HG10",
        u"UA\\G5",
        u"U3E0\\G10.5",
        u"D116479",
        u"D116480",
        u"Q100",
        u"DA",
        u"K9M0",
        u"U3E0",
        u"D100\t",
        u"",
        u"3\tD100",
        u"ER2\\R100",
        u"ZR100",
        u"J1\\W100",
        std::u16string(99, u'D'),
        std::u16string(100, u'D'),
    };
    return kTexts;
}

// Every export over every designation, with counts that pass, run past the range end, ask
// for no check, or are zero. Kind 3 writes the records that kind 1 made of the texts.
inline std::vector<Request> StressRequests(PluginHost& host, QVCPU_OBJECT cpu) {
    static constexpr std::int32_t kCounts[] = {-1, 0, 1, 16, 0x7FFFFFFF};
    std::vector<Request> requests;
    for (const std::u16string& text : StressDesignations()) {
        for (const std::int32_t count : kCounts) {
            for (int e = 0; e < kExportCount; ++e) {
                const auto target = static_cast<Export>(e);
                if (target == Export::kConvert3) {
                    continue;
                }
                const bool check = target >= Export::kCheck && target <= Export::kCheckNoRangeEX;
                requests.push_back({target, text, count, 0, Edevcode{}});
                if (check) {
                    requests.push_back({target, text, count, 1, Edevcode{}});
                }
            }
        }
        const Answer parsed = Send(host, cpu, {Export::kConvert1, text, -1, 0, Edevcode{}});
        Edevcode record{};
        if (parsed.result == kOk) {
            record = parsed.record;
        }
        requests.push_back({Export::kConvert3, u"", 0, 0, record});
    }
    return requests;
}

} // namespace qvcpu::testing
