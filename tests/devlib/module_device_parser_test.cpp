// tests/devlib/module_device_parser_test.cpp - the part after a module prefix's backslash.
//
// The record comes in with every field set, so a row shows that only DeviceCode, Number and
// ExtensionNumber change on success and nothing changes on failure.

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "devlib_test_support.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <string>

namespace qvcpu {
namespace {

using testing::Describe;
using testing::Printable;
using testing::Rec;
using testing::SameBytes;

// A failure row gives only the first four members; the defaulted ones are not looked at then,
// since the test checks the sentinels instead.
struct ModuleRow {
    std::u16string_view text;
    // The number is 64 bits wide on the way in, but the record keeps its low 32 bits as
    // ExtensionNumber.
    std::uint64_t moduleNumber;
    std::int32_t rangeCheck;
    ResultCode code;
    std::uint8_t deviceCode = 0;
    std::uint32_t number = 0;
    std::u16string_view name{};
    std::uint64_t pointCount = 0;
    // Characters read from the start of the text, blanks before the number included: HG 5 gives 4.
    // What follows the number is not counted, so G10.5 and G10 with a trailing blank both give 3.
    std::uint32_t consumed = 0;
};

std::ostream& operator<<(std::ostream& os, const ModuleRow& row) {
    return os << '"' << Printable(row.text) << "\" module number 0x" << std::hex << row.moduleNumber
              << std::dec << " range check " << row.rangeCheck;
}

// This equals 2^28, so the last G in range is 268435455; the parser reports the count, not the
// last number.
constexpr std::uint64_t kG = 268435456;
constexpr std::uint64_t kHG = 12288;

// HG10 under module number 5 is refused with the check on; with it off, the text parses and
// reports a point count of 1, while G under 0x3E4, in neither range, reports 0. G4294967306 is
// 2^32 + 10 and so becomes 10 without the check. A text that ends where the number should start is
// kLibraryTextFault, a wrong character in that place is kLibraryNumberFault.
const ModuleRow kModuleRows[] = {
    {u"G10", 0x3E0, 1, kOk, 0x23, 10, u"G", kG, 3},
    {u"HG 5", 0x3E0, 1, kOk, 0x2E, 5, u"HG", kHG, 4},
    {u"HG12287", 0x3E3, 1, kOk, 0x2E, 12287, u"HG", kHG, 7},
    {u"G10.5", 0x3E0, 1, kOk, 0x23, 10, u"G", kG, 3},
    {u"G10 ", 0x3E0, 1, kOk, 0x23, 10, u"G", kG, 3},
    {u"G10\u3000", 0x3E0, 1, kOk, 0x23, 10, u"G", kG, 3},
    {u"G\t0", 0xFF, 1, kOk, 0x23, 0, u"G", kG, 3},
    {u"G268435455", 0, 1, kOk, 0x23, 268435455, u"G", kG, 10},
    {u"G10\t", 0x3E0, 1, kLibraryNumberFault},
    {u"G1A", 0x3E0, 1, kLibraryNumberFault},
    {u"GX", 0x3E0, 1, kLibraryNumberFault},
    {u"G.5", 0x3E0, 1, kLibraryNumberFault},
    {u"G", 0x3E0, 1, kLibraryTextFault},
    {u"G ", 0x3E0, 1, kLibraryTextFault},
    {u"W10", 0x3E0, 1, kLibraryTextFault},
    {u"", 0x3E0, 1, kLibraryTextFault},
    // HG exists only under module numbers of range 1.
    {u"HG10", 5, 1, kLibraryNumberFault},
    {u"HG0", 5, 1, kLibraryNumberFault},
    {u"HG10", 5, 0, kOk, 0x2E, 10, u"HG", 1, 4},
    {u"HG12288", 0x3E0, 1, kLibraryNumberFault},
    // Module numbers outside both ranges of U.
    {u"G10", 0x3E4, 1, kLibraryNumberFault},
    {u"G10", 0x100, 1, kLibraryNumberFault},
    {u"G10", 0x3E4, 0, kOk, 0x23, 10, u"G", 0, 3},
    {u"G268435456", 0x3E0, 1, kLibraryNumberFault},
    {u"G268435456", 0x3E0, 0, kOk, 0x23, 268435456, u"G", kG, 10},
    // Without range check the number is cut to its low 32 bits.
    {u"G4294967306", 0x3E0, 0, kOk, 0x23, 10, u"G", kG, 11},
};

// The second code 0xD0 and the modifiers 0x0004 and 0x0005 have to survive a success. The device
// code, number and extension number differ from what the rows write, so a store left out would
// show.
constexpr Edevcode kIncoming = Rec(0x55, 0xD0, 0x11111111, 0x22222222, 0x0004, 0x0005);

class ParseModuleDeviceTest : public ::testing::TestWithParam<ModuleRow> {
protected:
    QVCGGeneratorLibraryPKHVP library_;
    const DeviceTableEntry* prefix_ = devlib::FindRowByMnemonic(devlib::kDeviceTable.data(), u"U0");
};

TEST_P(ParseModuleDeviceTest, FillsTheDeviceFieldsOnlyOnSuccess) {
    const ModuleRow& row = GetParam();
    // A null prefix makes the parser answer kLibraryTextFault, so without this stop the rows that
    // expect that code would pass for the wrong reason.
    ASSERT_NE(prefix_, nullptr);
    const std::u16string text(row.text);
    Edevcode record = kIncoming;
    std::u16string_view name = u"sentinel";
    std::uint16_t kind = testing::kSentinelKind;
    std::uint32_t radix = testing::kSentinelRadix;
    std::uint64_t pointCount = testing::kSentinelPointCount;
    std::uint32_t consumed = 0xA5A5A5A5;

    ASSERT_EQ(library_.ParseModuleDevice(text.c_str(), prefix_, row.moduleNumber, row.rangeCheck,
                                         &record, &name, &kind, &radix, &pointCount, &consumed),
              row.code);
    if (row.code == kOk) {
        // Starting from the incoming record and replacing three fields makes the byte comparison
        // cover the untouched ones too.
        Edevcode expected = kIncoming;
        expected.DeviceCode = row.deviceCode;
        expected.Number = row.number;
        expected.ExtensionNumber = static_cast<std::uint32_t>(row.moduleNumber);
        EXPECT_TRUE(SameBytes(record, expected))
            << Describe(record) << " expected " << Describe(expected);
        // On success the view points to a name inside a packed table row, hence the byte copy; in
        // the failure branch it still shows the test's own literal and can be compared directly.
        EXPECT_EQ(testing::CopyOfView(name), row.name);
        EXPECT_EQ(kind, kKindWord);
        EXPECT_EQ(radix, 10u);
        EXPECT_EQ(pointCount, row.pointCount);
        EXPECT_EQ(consumed, row.consumed);
    } else {
        EXPECT_TRUE(SameBytes(record, kIncoming)) << Describe(record);
        EXPECT_EQ(name, u"sentinel");
        EXPECT_EQ(kind, testing::kSentinelKind);
        EXPECT_EQ(radix, testing::kSentinelRadix);
        EXPECT_EQ(pointCount, testing::kSentinelPointCount);
        EXPECT_EQ(consumed, 0xA5A5A5A5u);
    }
}

INSTANTIATE_TEST_SUITE_P(ModuleDevices, ParseModuleDeviceTest, ::testing::ValuesIn(kModuleRows));

TEST_F(ParseModuleDeviceTest, RefusesEveryMissingArgument) {
    Edevcode record{};
    std::u16string_view name;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
    std::uint32_t consumed = 0;
    // Module number 0x3E0 and range check 1 are fixed here, which leaves the pointers to be
    // withheld one at a time.
    auto parse = [&](const char16_t* text, const DeviceTableEntry* prefix, Edevcode* r,
                     std::u16string_view* n, std::uint16_t* k, std::uint32_t* x, std::uint64_t* p,
                     std::uint32_t* c) {
        return library_.ParseModuleDevice(text, prefix, 0x3E0, 1, r, n, k, x, p, c);
    };
    // The call with nothing missing comes first: it shows that G10 parses, so the refusals below
    // are due to their one null.
    EXPECT_EQ(parse(u"G10", prefix_, &record, &name, &kind, &radix, &pointCount, &consumed), kOk);
    EXPECT_EQ(parse(nullptr, prefix_, &record, &name, &kind, &radix, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", nullptr, &record, &name, &kind, &radix, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, nullptr, &name, &kind, &radix, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, &record, nullptr, &kind, &radix, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, &record, &name, nullptr, &radix, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, &record, &name, &kind, nullptr, &pointCount, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, &record, &name, &kind, &radix, nullptr, &consumed),
              kLibraryTextFault);
    EXPECT_EQ(parse(u"G10", prefix_, &record, &name, &kind, &radix, &pointCount, nullptr),
              kLibraryTextFault);
}

} // namespace
} // namespace qvcpu
