// tests/devlib/formatter_test.cpp - Edevcode records back to canonical designation text.
//
// The buffer starts filled with a sentinel: a failure must leave all of it as it was.

#include "devlib/generator_library.h"
#include "devlib_test_support.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace qvcpu {
namespace {

using testing::Describe;
using testing::Printable;
using testing::Rec;

struct FormatRow {
    Edevcode record;
    // Only the value 1 switches the check on: number 200000 is refused under 1 and written under 0
    // and 2.
    std::int32_t rangeCheck;
    ResultCode code;
    std::u16string_view text{};
};

std::ostream& operator<<(std::ostream& os, const FormatRow& row) {
    return os << Describe(row.record) << " range check " << row.rangeCheck;
}

// Hexadecimal numbers gain a leading 0 when they would start with a letter: X number 10 becomes
// X0A while 0x1F stays X1F, and module number 10 becomes U0A. The bit number gains none, as in
// D100.F. The digit count is the field from bit 6 on plus one, so 0x01C0 gives 7 + 1 and K8.
// Without a prefix the fourth Rec argument is the high half of the number: D with 0 and 1 is 2^32,
// written as 4294967296 when the check is off.
const FormatRow kFormatRows[] = {
    // Canonical forms of what the parser reads.
    {Rec(0x20, 0, 100, 0), 1, kOk, u"D100"},
    {Rec(0x10, 0, 10, 0), 1, kOk, u"X0A"},
    {Rec(0x10, 0, 0x1F, 0), 1, kOk, u"X1F"},
    {Rec(0x14, 0, 0xA0, 0), 1, kOk, u"B0A0"},
    {Rec(0x30, 0, 0, 0), 1, kOk, u"W0"},
    {Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), 1, kOk, u"K4M0"},
    {Rec(0x10, 0, 0xF, 0, 0x0010, 0x0000), 1, kOk, u"K1X0F"},
    {Rec(0x20, 0, 100, 0, 0x0004, 0x000F), 1, kOk, u"D100.F"},
    {Rec(0x20, 0, 100, 0, 0x0004, 0x000A), 1, kOk, u"D100.A"},
    {Rec(0x23, 0xD0, 10, 0x3E0), 1, kOk, u"U3E0\\G10"},
    {Rec(0x23, 0xD0, 5, 10), 1, kOk, u"U0A\\G5"},
    {Rec(0x23, 0xD0, 10, 0x3E0, 0x0004, 5), 1, kOk, u"U3E0\\G10.5"},
    {Rec(0x2E, 0xD0, 12287, 0x3E3), 1, kOk, u"U3E3\\HG12287"},
    {Rec(0x81, 0x81, 0xFFFFFFFE, 0xFFFFFFFF), 1, kOk, u"S#0FFFFFFFFFFFFFFFE"},
    {Rec(0x81, 0, 5, 0), 1, kOk, u"S#5"},
    {Rec(0x80, 0, 108287, 0), 1, kOk, u"#108287"},
    // Reserved bytes do not take part.
    {Rec(0x20, 0, 1, 0, 0, 0, 0xFF, 0xFF), 1, kOk, u"D1"},
    // Range checks, and what is written without them.
    {Rec(0x20, 0, 200000, 0), 1, kLibraryNumberFault},
    {Rec(0x20, 0, 200000, 0), 0, kOk, u"D200000"},
    {Rec(0x20, 0, 200000, 0), 2, kOk, u"D200000"},
    {Rec(0x20, 0x20, 0, 1), 1, kLibraryNumberFault},
    {Rec(0x20, 0x20, 0, 1), 0, kOk, u"D4294967296"},
    {Rec(0x10, 0, 0x3000, 0), 1, kLibraryNumberFault},
    {Rec(0x20, 0, 100, 0, 0x0004, 0x003F), 1, kLibraryNumberFault},
    {Rec(0x20, 0, 100, 0, 0x0004, 0x003F), 0, kOk, u"D100.3F"},
    {Rec(0x01, 0, 0, 0, 0x0010, 0x03C0), 1, kLibraryNumberFault},
    {Rec(0x01, 0, 0, 0, 0x0010, 0x03C0), 0, kOk, u"K16M0"},
    {Rec(0x01, 0, 0, 0, 0x0010, 0x01C0), 1, kOk, u"K8M0"},
    {Rec(0x23, 0xD0, 10, 0x3E4), 1, kLibraryNumberFault},
    {Rec(0x23, 0xD0, 10, 0x3E4), 0, kOk, u"U3E4\\G10"},
    {Rec(0x23, 0xD0, 0x10000000, 0x3E0), 1, kLibraryNumberFault},
    {Rec(0x23, 0xD0, 0x0FFFFFFF, 0xFF), 1, kOk, u"U0FF\\G268435455"},
    // HG has no range 2: under module number 0 only SUB 0 passes the check.
    {Rec(0x2E, 0xD0, 0, 0), 1, kOk, u"U0\\HG0"},
    {Rec(0x2E, 0xD0, 1, 0), 1, kLibraryNumberFault},
    {Rec(0x2E, 0xD0, 1, 0), 0, kOk, u"U0\\HG1"},
    // Codes that name no device, or a device in the wrong role.
    {Rec(0, 0, 0, 0), 1, kDeviceCodeNotFound},
    {Rec(0x99, 0, 0, 0), 0, kDeviceCodeNotFound},
    {Rec(0x23, 0, 10, 0), 1, kDeviceCodeNotFound},
    {Rec(0x23, 0x20, 10, 0), 1, kDeviceCodeNotFound},
    {Rec(0x23, 0x55, 10, 0), 0, kDeviceCodeNotFound},
    {Rec(0x20, 0xD0, 10, 0x3E0), 0, kDeviceCodeNotFound},
    {Rec(0xD0, 0, 0x3E0, 0), 1, kDeviceCodeNotFound},
    {Rec(0xD0, 0xD0, 0x3E0, 0), 0, kDeviceCodeNotFound},
    // Modifiers the device does not support.
    {Rec(0x81, 0, 0, 0, 0x0010, 0x00C0), 1, kModifiersUnsupported},
    {Rec(0x20, 0, 0, 0, 0x0010, 0x00C0), 1, kModifiersUnsupported},
    {Rec(0x01, 0, 0, 0, 0x0004, 0x0001), 1, kModifiersUnsupported},
    {Rec(0x01, 0, 0, 0, 0x0014, 0x00C1), 0, kModifiersUnsupported},
    {Rec(0x20, 0, 100, 0, 0x0008, 0), 1, kModifiersUnsupported},
    {Rec(0x20, 0, 100, 0, 0x000C, 0), 1, kModifiersUnsupported},
    {Rec(0x01, 0, 0, 0, 0x0020, 0), 1, kModifiersUnsupported},
    {Rec(0x20, 0, 100, 0, 0x0001, 0), 1, kModifiersUnsupported},
    {Rec(0x20, 0, 100, 0, 0x0100, 0), 0, kModifiersUnsupported},
};

class EdevToTextcodeTest : public ::testing::TestWithParam<FormatRow> {
protected:
    // GoogleTest builds the fixture anew per row, so nothing an earlier row left in the library
    // can help a later one.
    QVCGGeneratorLibraryPKHVP library_;
};

TEST_P(EdevToTextcodeTest, WritesTheCanonicalTextOnlyOnSuccess) {
    const FormatRow& row = GetParam();
    std::array<char16_t, 100> buffer;
    buffer.fill(u'#');
    // The record is passed by address, so this copy is what shows that formatting leaves its input
    // alone, on failure as well.
    const Edevcode before = row.record;

    // A wrong code ends the test here, so the branch below can go by row.code for what the buffer
    // must hold.
    ASSERT_EQ(library_.EdevToTextcode(&row.record, row.rangeCheck, buffer.data()), row.code);
    EXPECT_TRUE(testing::SameBytes(row.record, before));
    if (row.code == kOk) {
        // The view stops at the first NUL; a text without one would run on into the # filling and
        // fail to match.
        const std::u16string_view text(buffer.data());
        EXPECT_EQ(text, row.text) << Printable(text);
    } else {
        // The whole buffer is looked at, since a text begun and then given up would change only
        // some of the slots.
        EXPECT_TRUE(
            std::all_of(buffer.begin(), buffer.end(), [](char16_t c) { return c == u'#'; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, EdevToTextcodeTest, ::testing::ValuesIn(kFormatRows));

TEST(EdevToTextcodeArguments, NullRecordOrBufferIsATextFault) {
    QVCGGeneratorLibraryPKHVP library;
    const Edevcode record = Rec(0x20, 0, 100, 0);
    char16_t buffer[100] = {};
    // The library answers a null argument with kLibraryTextFault, where the holder in front of it
    // has its own code, kHolderNullRecord.
    EXPECT_EQ(library.EdevToTextcode(nullptr, 1, buffer), kLibraryTextFault);
    EXPECT_EQ(library.EdevToTextcode(&record, 1, nullptr), kLibraryTextFault);
}

// A derived library whose tables can be withheld or replaced: the parser and the formatter
// must reach the tables only through the virtual accessors.
class TableLibrary final : public QVCGGeneratorLibraryPKBase {
public:
    // The pointers are kept, not the rows, so the tables must outlive the library. Null is allowed
    // and stands for a table that is not there.
    TableLibrary(const DeviceTableEntry* table, const DeviceTableEntry* moduleTable)
        : table_(table), moduleTable_(moduleTable) {}
    const DeviceTableEntry* GetDeviceTable() override { return table_; }
    const DeviceTableEntry* GetModuleDeviceTable() override { return moduleTable_; }

private:
    const DeviceTableEntry* table_;
    const DeviceTableEntry* moduleTable_;
};

// One value-initialised row is a table with nothing before its terminator: present, but empty.
constexpr DeviceTableEntry kTerminatorOnly[] = {{}};
// An octal device: a radix the formatter cannot write.
constexpr DeviceTableEntry kOctalTable[] = {
    {u"R", 0x40, 2, 8, 0, 0xFFFF, 0, 0, 0, 0},
    {},
};

// A table can be absent, present but empty, or filled. The formatter reports the first as
// kDeviceTableMissing and the second as kDeviceCodeNotFound; the parser answers kLibraryTextFault
// to both.
TEST(DerivedLibraryTables, MissingOrEmptyTablesAreReported) {
    const Edevcode record = Rec(0x20, 0, 100, 0);
    char16_t buffer[100] = {};
    Edevcode parsed{};

    TableLibrary noTable(nullptr, devlib::kModuleDeviceTable.data());
    EXPECT_EQ(noTable.TextToEdevcode(u"D100", 1, &parsed, nullptr, nullptr, nullptr, nullptr),
              kLibraryTextFault);
    EXPECT_EQ(noTable.EdevToTextcode(&record, 1, buffer), kDeviceTableMissing);

    // The record is a plain D100 and needs no module row, yet formatting fails: the formatter
    // wants both tables even for a record that uses one.
    TableLibrary noModuleTable(devlib::kDeviceTable.data(), nullptr);
    EXPECT_EQ(noModuleTable.EdevToTextcode(&record, 1, buffer), kDeviceTableMissing);
    EXPECT_EQ(
        noModuleTable.TextToEdevcode(u"U3E0\\G10", 1, &parsed, nullptr, nullptr, nullptr, nullptr),
        kLibraryTextFault);

    TableLibrary emptyTable(kTerminatorOnly, devlib::kModuleDeviceTable.data());
    EXPECT_EQ(emptyTable.TextToEdevcode(u"D100", 1, &parsed, nullptr, nullptr, nullptr, nullptr),
              kLibraryTextFault);
    EXPECT_EQ(emptyTable.EdevToTextcode(&record, 1, buffer), kDeviceCodeNotFound);

    // With the check off, a refusal cannot come from the range, so it is the absent G row that
    // ends the parse.
    TableLibrary emptyModuleTable(devlib::kDeviceTable.data(), kTerminatorOnly);
    EXPECT_EQ(emptyModuleTable.TextToEdevcode(u"U3E0\\G10", 0, &parsed, nullptr, nullptr, nullptr,
                                              nullptr),
              kLibraryTextFault);
    // The prefix code 0xD0 still has its row in the full device table; it is the module code 0x23
    // that has none to match.
    const Edevcode moduleRecord = Rec(0x23, 0xD0, 10, 0x3E0);
    EXPECT_EQ(emptyModuleTable.EdevToTextcode(&moduleRecord, 1, buffer), kDeviceCodeNotFound);
}

// Reading and writing differ in the radix they take: the parse computes 1 * 8 + 7 = 15, while the
// formatter has no text form for radix 8 and refuses the record the parser has just made.
TEST(DerivedLibraryTables, ARadixOtherThanTenOrSixteenCannotBeWritten) {
    TableLibrary octal(kOctalTable, kTerminatorOnly);
    Edevcode parsed{};
    std::uint32_t radix = 0;
    // The parser takes the row's radix as it stands: "17" in radix 8 is 15.
    ASSERT_EQ(octal.TextToEdevcode(u"R17", 1, &parsed, nullptr, nullptr, &radix, nullptr), kOk);
    EXPECT_EQ(std::uint32_t{parsed.Number}, 15u); // a copy: the field is packed
    EXPECT_EQ(radix, 8u);
    // Filled rather than zeroed, so that a terminator stored at the start before the refusal would
    // show as well.
    char16_t buffer[100];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(octal.EdevToTextcode(&parsed, 1, buffer), kLibraryTextFault);
    EXPECT_EQ(buffer[0], u'#');
}

} // namespace
} // namespace qvcpu
