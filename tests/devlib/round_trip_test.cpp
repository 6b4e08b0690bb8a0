// tests/devlib/round_trip_test.cpp - parse, format and parse again over a generated corpus.
//
// Each designation of the round-trip corpus of the built-in tables must parse, format to text
// that parses to the same record, and format to the same text again.

#include "../support/round_trip_corpus.h"
#include "devlib/generator_library.h"
#include "devlib_test_support.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvcpu {
namespace {

using testing::Describe;
using testing::Designation;
using testing::Printable;

struct Parsed {
    ResultCode code;
    Edevcode record{};
    CString name;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
};

Parsed Parse(QVCGGeneratorLibraryPKBase& library, const char16_t* text, std::int32_t check) {
    Parsed p;
    p.code =
        library.TextToEdevcode(text, check, &p.record, &p.name, &p.kind, &p.radix, &p.pointCount);
    return p;
}

TEST(RoundTrip, ParseFormatParseGivesTheSameRecordAndStableText) {
    QVCGGeneratorLibraryPKHVP library;
    const std::vector<Designation> corpus =
        testing::RoundTripCorpus(devlib::kDeviceTable.data(), devlib::kModuleDeviceTable.data());
    ASSERT_GT(corpus.size(), 1000u);
    for (const Designation& d : corpus) {
        SCOPED_TRACE(Printable(d.text) + (d.rangeCheck == 1 ? " (range check)" : ""));
        const Parsed first = Parse(library, d.text.c_str(), d.rangeCheck);
        ASSERT_EQ(first.code, kOk);

        char16_t text[100];
        ASSERT_EQ(library.EdevToTextcode(&first.record, d.rangeCheck, text), kOk)
            << Describe(first.record);
        const Parsed second = Parse(library, text, d.rangeCheck);
        ASSERT_EQ(second.code, kOk) << Printable(text);
        EXPECT_TRUE(testing::SameBytes(first.record, second.record))
            << Describe(first.record) << " became " << Describe(second.record) << " via "
            << Printable(text);

        char16_t again[100];
        ASSERT_EQ(library.EdevToTextcode(&second.record, d.rangeCheck, again), kOk);
        EXPECT_EQ(std::u16string_view(again), std::u16string_view(text));

        // #S and S# share 0x81 and differ in kind: only there may the reports differ.
        if (first.record.DeviceCode != 0x81) {
            EXPECT_EQ(second.name, first.name);
            EXPECT_EQ(second.kind, first.kind);
            EXPECT_EQ(second.radix, first.radix);
            EXPECT_EQ(second.pointCount, first.pointCount);
        }
    }
}

} // namespace
} // namespace qvcpu
