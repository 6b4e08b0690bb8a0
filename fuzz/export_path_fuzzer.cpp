// fuzz/export_path_fuzzer.cpp - fuzzer-chosen requests through the conversion exports.
//
// Input: a byte choosing the CPU kind (HVP, or HVQ over the reference module) and the CPU
// type its generator is opened for, a byte choosing the export, the count, the extended
// flag, the record of a record-to-text request, and the designation as UTF-16 units.
//
// For every kind: outputs only on success (the record, the name, the text), and nothing
// the sanitizers object to. For HVP, which calls its parser with range check in every
// form, also: each NoRangeCheck twin answers exactly as its twin; a result of kind 0
// implies the same result and record from kind 1; the record of kind 1 writes back (kind
// 3) as a text that kind 1 reads as the same record; and every result is one the kind
// documents.

#include "fuzz_support.h"
#include "support/requests.h"

#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace qvcpu::testing {
namespace {

constexpr std::uint32_t kCpuTypes[8] = {0x1011, 0x1012, 0x1018, 0x101F,
                                        0x0041, 0x0213, 0x2011, 0x1010};
constexpr std::uint8_t kSharedCode = 0x81;

// The exports linked into this harness, in the shape of the loaded plug-in's host.
struct LinkedExports {
    PFN_DeviceConvert DeviceConvert = &::DeviceConvert;
    PFN_DeviceConvertEX DeviceConvertEX = &::DeviceConvertEX;
    PFN_DeviceCheckConvert DeviceCheckConvert = &::DeviceCheckConvert;
    PFN_DeviceCheckConvertEX DeviceCheckConvertEX = &::DeviceCheckConvertEX;
    PFN_DeviceCheckConvertNoRangeCheck DeviceCheckConvertNoRangeCheck =
        &::DeviceCheckConvertNoRangeCheck;
    PFN_DeviceCheckConvertNoRangeCheckEX DeviceCheckConvertNoRangeCheckEX =
        &::DeviceCheckConvertNoRangeCheckEX;
    PFN_DeviceSizeCheckConvert DeviceSizeCheckConvert = &::DeviceSizeCheckConvert;
};

Answer Send(QVCPU_OBJECT cpu, const Request& r) {
    LinkedExports exports;
    return testing::Send(exports, cpu, r);
}

std::string Describe(const Request& r, const Answer& a) {
    std::ostringstream text;
    text << r << " -> " << a;
    return text.str();
}

// Outputs on failure: the record and the name or text never; HVP also leaves the count,
// size and number alone on every failure but a reduced count.
void CheckOutputs(const Request& r, const Answer& a, bool strict) {
    const Answer untouched;
    if (a.result == kOk) {
        return;
    }
    QVCPU_FUZZ_CHECK(SameBytes(a.record, untouched.record), "record written on failure: %s",
                     Describe(r, a).c_str());
    QVCPU_FUZZ_CHECK(a.text == untouched.text, "name or text written on failure: %s",
                     Describe(r, a).c_str());
    if (strict && a.result != kCountReduced) {
        QVCPU_FUZZ_CHECK(a.count == r.count && a.size == kSentinelWord &&
                             a.number == kSentinelWord && a.radix == kSentinelWord,
                         "output written on failure: %s", Describe(r, a).c_str());
    }
}

bool Documented(Export e, std::uint32_t result) {
    switch (e) {
    case Export::kConvert3:
        return true; // the formatter's own codes pass through
    case Export::kSizeCheck:
        return result == kOk || result == kDeviceTextRefused || result == kNumberOutOfRange;
    default:
        return result == kOk || result == kDeviceTextRefused || result == kNumberOutOfRange ||
               result == kCountReduced;
    }
}

// served: the CPU type is one the built-in library serves, so the holder has a library.
void CheckHvp(QVCPU_OBJECT cpu, const Request& r, const Answer& a, bool served) {
    CheckOutputs(r, a, true);
    if (!served) {
        return;
    }
    QVCPU_FUZZ_CHECK(Documented(r.target, a.result), "undocumented result: %s",
                     Describe(r, a).c_str());
    Export twin = r.target;
    switch (r.target) {
    case Export::kConvert0:
        twin = Export::kConvert10;
        break;
    case Export::kConvert1:
        twin = Export::kConvert11;
        break;
    case Export::kConvertEX0:
        twin = Export::kConvertEX10;
        break;
    case Export::kCheck:
        twin = Export::kCheckNoRange;
        break;
    case Export::kCheckEX:
        twin = Export::kCheckNoRangeEX;
        break;
    default:
        break;
    }
    if (twin != r.target) {
        Request other = r;
        other.target = twin;
        const Answer b = Send(cpu, other);
        QVCPU_FUZZ_CHECK(a == b, "twins differ: %s\n  and %s", Describe(r, a).c_str(),
                         Describe(other, b).c_str());
    }
    if (r.target == Export::kConvert0 && a.result == kOk) {
        const Request detail{Export::kConvert1, r.text, r.count, 0, Edevcode{}};
        const Answer d = Send(cpu, detail);
        QVCPU_FUZZ_CHECK(d.result == kOk && std::memcmp(&d.record, &a.record, 10) == 0 &&
                             d.record.ModifierFlags == 0 && d.count == a.count &&
                             d.size == a.size && d.number == a.number,
                         "kind 0 %s but kind 1 %s", Describe(r, a).c_str(),
                         Describe(detail, d).c_str());
    }
    if (r.target == Export::kConvert1 && a.result == kOk && a.record.DeviceCode != kSharedCode) {
        const Request back{Export::kConvert3, u"", 0, 0, a.record};
        const Answer t = Send(cpu, back);
        QVCPU_FUZZ_CHECK(t.result == kOk, "record of %s does not write back: %X",
                         Describe(r, a).c_str(), t.result);
        const Request again{Export::kConvert1, t.text, -1, 0, Edevcode{}};
        const Answer p = Send(cpu, again);
        QVCPU_FUZZ_CHECK(p.result == kOk && SameBytes(p.record, a.record),
                         "%s writes back as \"%s\", which converts as %s", Describe(r, a).c_str(),
                         Printable(t.text).c_str(), Describe(again, p).c_str());
    }
}

QVCPU_OBJECT Hvp() {
    static QVCPU_OBJECT cpu = CommunicationCPUHVP();
    return cpu;
}

QVCPU_OBJECT Hvq() {
#if defined(QVCPU_FUZZ_REGISTRY)
    static QVCPU_OBJECT cpu = [] {
        // The reference module named by the build's sample registry, before the object
        // reads the registry.
        setenv("QVCPU_REGISTRY", QVCPU_FUZZ_REGISTRY, 1);
        return CommunicationCPUHVQ();
    }();
    return cpu;
#else
    return nullptr;
#endif
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::testing;
    Input in(data, size);
    const std::uint8_t choice = in.Byte();
    Request r{};
    r.target = static_cast<Export>(in.Byte() % kExportCount);
    r.count = static_cast<std::int32_t>(in.Word());
    r.extended = in.Byte() & 1u;
    if (r.target == Export::kConvert3) {
        for (std::size_t i = 0; i < sizeof(r.record); ++i) {
            reinterpret_cast<std::uint8_t*>(&r.record)[i] = in.Byte();
        }
    }
    r.text = in.RestText();
    const bool hvq = (choice & 1u) != 0;
    QVCPU_OBJECT cpu = hvq ? Hvq() : Hvp();
    if (cpu == nullptr) {
        return 0;
    }
    const std::uint32_t cpuType = kCpuTypes[(choice >> 1) & 7u];
    DeviceCheckTableMake2(cpu, nullptr, cpuType);
    const Answer a = Send(cpu, r);
    if (hvq) {
        CheckOutputs(r, a, false);
    } else {
        CheckHvp(cpu, r, a, (cpuType & 0xFFF0) == 0x1010);
    }
    return 0;
}
