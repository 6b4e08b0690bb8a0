// fuzz/parser_fuzzer.cpp - any UTF-16 text through the built-in parser.
//
// The input's bytes are the text's UTF-16 units. It is parsed with and without range
// check. A failed parse must leave every output as it was; a successful one must format
// and parse back to the same record (a record of device code 0x81 aside: #S and S# share
// that code, so it always formats as S#) with the same name, kind and radix, and
// formatting that record again must give the same text. The point count may differ: a
// module number above 32 bits is kept as its low half, which may select another range. The
// parse with the CPU kinds' limit of 100 characters must answer as the unlimited one for a
// shorter text and refuse a longer one as a text fault, writing nothing.

#include "fuzz_support.h"

#include "devlib/generator_library.h"

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvcpu::testing {
namespace {

constexpr std::uint8_t kSharedCode = 0x81;

struct Parsed {
    std::uint32_t result;
    Edevcode record = Sentinel<Edevcode>();
    CString name{u"untouched"};
    std::uint16_t kind = kSentinelKind;
    std::uint32_t radix = kSentinelRadix;
    std::uint64_t pointCount = kSentinelPointCount;
};

Parsed Parse(QVCGGeneratorLibraryPKBase& library, const char16_t* text, std::int32_t check) {
    Parsed p{};
    p.result =
        library.TextToEdevcode(text, check, &p.record, &p.name, &p.kind, &p.radix, &p.pointCount);
    return p;
}

bool SameOutputs(const Parsed& a, const Parsed& b) {
    return a.result == b.result && SameBytes(a.record, b.record) && a.name == b.name &&
           a.kind == b.kind && a.radix == b.radix && a.pointCount == b.pointCount;
}

void Check(QVCGGeneratorLibraryPKHVP& library, const std::u16string& text, std::int32_t check) {
    const Parsed p = Parse(library, text.c_str(), check);
    // The parse with the CPU kinds' limit, over the built-in library's own instance: as the
    // unlimited parse below the limit, a text fault that writes nothing from it on.
    constexpr std::size_t kLimit = 100;
    Parsed limited{};
    limited.result =
        ParseDesignation(library, text.c_str(), kLimit, check, &limited.record, &limited.name,
                         &limited.kind, &limited.radix, &limited.pointCount);
    Parsed refused{};
    refused.result = kLibraryTextFault;
    const std::size_t length = std::u16string_view(text.c_str()).size(); // up to a NUL
    QVCPU_FUZZ_CHECK(SameOutputs(limited, length < kLimit ? p : refused),
                     "\"%s\" check %d: the limited parse answers %X, the unlimited one %X",
                     Printable(text).c_str(), check, limited.result, p.result);
    if (p.result != kOk) {
        QVCPU_FUZZ_CHECK(SameOutputs(Parsed{p.result}, p),
                         "\"%s\" check %d: result %X but an output was written",
                         Printable(text).c_str(), check, p.result);
        return;
    }
    if (p.record.DeviceCode == kSharedCode) {
        return;
    }
    char16_t formatted[100];
    const std::uint32_t format = library.EdevToTextcode(&p.record, check, formatted);
    QVCPU_FUZZ_CHECK(format == kOk, "\"%s\" check %d parses to %s, which formats with %X",
                     Printable(text).c_str(), check, Bytes(&p.record, sizeof(p.record)).c_str(),
                     format);
    const Parsed again = Parse(library, formatted, check);
    QVCPU_FUZZ_CHECK(again.result == kOk && SameBytes(again.record, p.record) &&
                         again.name == p.name && again.kind == p.kind && again.radix == p.radix,
                     "\"%s\" check %d: %s formats as \"%s\", which parses with %X to %s",
                     Printable(text).c_str(), check, Bytes(&p.record, sizeof(p.record)).c_str(),
                     Printable(formatted).c_str(), again.result,
                     Bytes(&again.record, sizeof(again.record)).c_str());
    char16_t canonical[100];
    QVCPU_FUZZ_CHECK(library.EdevToTextcode(&again.record, check, canonical) == kOk &&
                         std::u16string_view(canonical) == std::u16string_view(formatted),
                     "\"%s\" formats as \"%s\" but its re-parse as \"%s\"", Printable(text).c_str(),
                     Printable(formatted).c_str(), Printable(canonical).c_str());
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvcpu::QVCGGeneratorLibraryPKHVP library;
    const std::u16string text = qvcpu::testing::Input(data, size).RestText();
    qvcpu::testing::Check(library, text, 1);
    qvcpu::testing::Check(library, text, 0);
    return 0;
}
