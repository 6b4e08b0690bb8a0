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

#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace qvcpu::fuzz {
namespace {

enum class Export : std::uint8_t {
    kConvert0,
    kConvert1,
    kConvert3,
    kConvert10,
    kConvert11,
    kConvertEX0,
    kConvertEX10,
    kCheck,
    kCheckEX,
    kCheckNoRange,
    kCheckNoRangeEX,
    kSizeCheck,
};
constexpr int kExportCount = 12;

constexpr std::uint32_t kCpuTypes[8] = {0x1011, 0x1012, 0x1018, 0x101F,
                                        0x0041, 0x0213, 0x2011, 0x1010};
constexpr std::uint32_t kUnwritten = 0xA5A5A5A5;
constexpr std::uint8_t kSharedCode = 0x81;

struct Request {
    Export target;
    std::u16string text;
    std::int32_t count;
    std::uint32_t extended;
    Edevcode record;
};

struct Answer {
    std::uint32_t result = kUnwritten;
    Edevcode record = Sentinel<Edevcode>();
    std::int32_t count = 0;
    std::uint32_t size = kUnwritten;
    std::uint32_t number = kUnwritten;
    std::uint32_t radix = kUnwritten;
    std::u16string text{u"untouched"};

    bool operator==(const Answer& o) const {
        return result == o.result && SameBytes(record, o.record) && count == o.count &&
               size == o.size && number == o.number && radix == o.radix && text == o.text;
    }
};

std::string Describe(const Request& r, const Answer& a) {
    char line[160];
    std::snprintf(
        line, sizeof(line),
        "export %d count %d extended %u -> result %X count %d size %X number %X radix %X record ",
        static_cast<int>(r.target), r.count, r.extended, a.result, a.count, a.size, a.number,
        a.radix);
    return "\"" + Printable(r.text) + "\" " + line + Hex(&a.record, sizeof(a.record)) + " text \"" +
           Printable(a.text) + "\"";
}

Answer Send(QVCPU_OBJECT cpu, const Request& r) {
    Answer a;
    a.count = r.count;
    CString text(r.text);
    switch (r.target) {
    case Export::kConvert3: {
        CString out(u"untouched");
        Edevcode record = r.record;
        void* words[6] = {nullptr, &out, &record, nullptr, nullptr, nullptr};
        DeviceConvertRequest request{3, words};
        a.result = DeviceConvert(cpu, &request);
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
        check.number = kUnwritten;
        check.size = kUnwritten;
        check.radix = kUnwritten;
        switch (r.target) {
        case Export::kCheck:
            a.result = DeviceCheckConvert(cpu, &check);
            break;
        case Export::kCheckEX:
            a.result = DeviceCheckConvertEX(cpu, &check);
            break;
        case Export::kCheckNoRange:
            a.result = DeviceCheckConvertNoRangeCheck(cpu, &check);
            break;
        default:
            a.result = DeviceCheckConvertNoRangeCheckEX(cpu, &check);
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
        a.result = DeviceSizeCheckConvert(cpu, &text, &out);
        std::memcpy(&a.record, &out, sizeof(out));
        break;
    }
    default: {
        void* words[6] = {nullptr, &text, &a.record, &a.count, &a.size, &a.number};
        DeviceConvertRequest request{0, words};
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
            break;
        }
        const bool ex = r.target == Export::kConvertEX0 || r.target == Export::kConvertEX10;
        a.result = ex ? DeviceConvertEX(cpu, &request) : DeviceConvert(cpu, &request);
        break;
    }
    }
    return a;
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
        QVCPU_FUZZ_CHECK(a.count == r.count && a.size == kUnwritten && a.number == kUnwritten &&
                             a.radix == kUnwritten,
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
} // namespace qvcpu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::fuzz;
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
