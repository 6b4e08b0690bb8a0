// tests/devlib/code_generator_interface_test.cpp - the holder: Open by CPU type and its
// conversions.

#include "devlib/code_generator_interface.h"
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
using testing::SameBytes;

// Served are the types whose bits 4-15 read 0x101: 0x1010 to 0x101F, and higher bits are
// not looked at.
TEST(CodeGeneratorInterfaceOpen, ServesTheTypeFamily0x1010) {
    // A type is served when (type >> 4) & 0xFFF is 0x101. 0x11011 gives 0x101 once the bit above
    // is masked off, while 0x100F gives 0x100, 0x1020 gives 0x102 and 0x2011 gives 0x201, so these
    // three are refused.
    const struct {
        std::uint32_t type;
        bool served;
    } rows[] = {
        {0x1010, true},  {0x1011, true},  {0x1018, true},  {0x101C, true},
        {0x101F, true},  {0x11011, true}, {0x0001, false}, {0x1000, false},
        {0x100F, false}, {0x1020, false}, {0x2011, false}, {0x0000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // A new holder per row is needed because a refused Open keeps the type stored before it; a
        // shared holder would report an earlier row's type where 0 is expected.
        QVCodeGeneratorInterface holder;
        EXPECT_EQ(holder.Open(row.type, nullptr, 0), row.served ? kOk : kCpuTypeNotServed);
        EXPECT_EQ(holder.HasLibrary(), row.served);
        EXPECT_EQ(holder.CpuType(), row.served ? row.type : 0u);
    }
}

TEST(CodeGeneratorInterfaceOpen, ReopensByTypeAndKeepsTheTypeOfTheLastGoodOpen) {
    QVCodeGeneratorInterface holder;
    EXPECT_EQ(holder.CpuType(), 0u);
    EXPECT_FALSE(holder.HasLibrary());
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    ASSERT_EQ(holder.Open(0x1012, nullptr, 0), kOk);
    EXPECT_EQ(holder.CpuType(), 0x1012u);
    EXPECT_TRUE(holder.HasLibrary());

    // A type not served drops the library but not the stored type.
    EXPECT_EQ(holder.Open(0x2011, nullptr, 0), kCpuTypeNotServed);
    EXPECT_FALSE(holder.HasLibrary());
    EXPECT_EQ(holder.CpuType(), 0x1012u);

    // Opening the stored type again makes a library, since none is held.
    EXPECT_EQ(holder.Open(0x1012, nullptr, 0), kOk);
    EXPECT_TRUE(holder.HasLibrary());
    EXPECT_EQ(holder.Close(), kOk);
    EXPECT_FALSE(holder.HasLibrary());
    // Close with no library held answers kOk too, so a caller may close twice.
    EXPECT_EQ(holder.Close(), kOk);
}

// After a failed Open nothing may reach the missing library.
TEST(CodeGeneratorInterfaceOpen, WithoutALibraryEveryCallAnswersNoCodeGenerator) {
    QVCodeGeneratorInterface holder;
    ASSERT_EQ(holder.Open(0x2011, nullptr, 0), kCpuTypeNotServed);
    Devcode devcode = testing::Sentinel<Devcode>();
    Edevcode record = Rec(0x20, 0, 100, 0);
    // Only the first slot holds the mark, the rest are zero. That is enough here, since text
    // written to the buffer would start at slot 0.
    char16_t buffer[100] = {u'#'};
    EXPECT_EQ(holder.ChangeTextToDevcode(u"D100", 0, &devcode), kNoCodeGenerator);
    EXPECT_EQ(holder.ChangeEdevToTextcode(&record, 0, buffer), kNoCodeGenerator);
    // D100 with range check 1 would parse if a library were held, so kNoCodeGenerator can come
    // only from its absence.
    EXPECT_EQ(holder.TextToDevcode(u"D100", 1, &devcode, nullptr, nullptr, nullptr, nullptr),
              kNoCodeGenerator);
    EXPECT_EQ(holder.TextToEdevcode(u"D100", 1, &record, nullptr, nullptr, nullptr, nullptr),
              kNoCodeGenerator);
    EXPECT_EQ(holder.EdevToTextcode(&record, 1, buffer), kNoCodeGenerator);
    EXPECT_TRUE(SameBytes(devcode, testing::Sentinel<Devcode>()));
    EXPECT_EQ(buffer[0], u'#');
}

// The columns code and written are separate because two refusals with the same code differ in the
// output: K4M0 leaves the caller's Devcode alone, Q1 sets it to zero.
struct ChangeTextRow {
    std::u16string_view text;
    // The rows with an even value, 0 or 2, have the range check on, and those with an odd one, 1
    // or 7, have it off: the lowest bit switches it off.
    std::uint32_t options;
    ResultCode code;
    bool written; // whether the output is overwritten (a zero Devcode on a parse failure)
    Devcode devcode{};
};

// GoogleTest finds this operator by argument-dependent lookup when it prints a row, so it must
// stay in the row's namespace; otherwise a failure shows raw bytes.
std::ostream& operator<<(std::ostream& os, const ChangeTextRow& row) {
    return os << '"' << Printable(row.text) << "\" options " << row.options;
}

// D ends at 116479, so D99999999 is out of range and its rows differ only by option. The expected
// fields are device code, second code, then the low and high 32 bits of the number: S#100000000 is
// 2^32, hence 0 and 1. For U3E0\G10 the second code is the prefix's and the last field holds the
// module number 0x3E0.
const ChangeTextRow kChangeTextRows[] = {
    {u"D100", 0, kOk, true, {0x20, 0, 100, 0}},
    {u"U3E0\\G10", 0, kOk, true, {0x23, 0xD0, 10, 0x3E0}},
    {u"S#100000000", 0, kOk, true, {0x81, 0x81, 0, 1}},
    // Modifiers are refused before anything is written.
    {u"K4M0", 0, kLibraryTextFault, false},
    {u"D100.0", 0, kLibraryTextFault, false},
    // A failed parse hands back a zero Devcode with the parser's code.
    {u"D99999999", 0, kLibraryNumberFault, true, {}},
    {u"D99999999", 2, kLibraryNumberFault, true, {}},
    {u"Q1", 0, kLibraryTextFault, true, {}},
    {u"D99999999", 1, kOk, true, {0x20, 0, 99999999, 0}},
    {u"D99999999", 7, kOk, true, {0x20, 0, 99999999, 0}},
};

class ChangeTextToDevcodeTest : public ::testing::TestWithParam<ChangeTextRow> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a holder without a library
    // does not add failures of its own.
    void SetUp() override { ASSERT_EQ(holder_.Open(0x1011, nullptr, 0), kOk); }
    QVCodeGeneratorInterface holder_;
};

TEST_P(ChangeTextToDevcodeTest, ConvertsWithTheRangeCheckTheOptionsAskFor) {
    const ChangeTextRow& row = GetParam();
    // The view carries no promise of a terminator and the method takes a bare pointer, so the
    // string copy supplies the NUL.
    const std::u16string text(row.text);
    Devcode devcode = testing::Sentinel<Devcode>();
    ASSERT_EQ(holder_.ChangeTextToDevcode(text.c_str(), row.options, &devcode), row.code);
    const Devcode expected = row.written ? row.devcode : testing::Sentinel<Devcode>();
    EXPECT_TRUE(SameBytes(devcode, expected))
        << Describe(devcode) << " expected " << Describe(expected);
}

INSTANTIATE_TEST_SUITE_P(Designations, ChangeTextToDevcodeTest,
                         ::testing::ValuesIn(kChangeTextRows));

// TEST_F shares the fixture of the parameterised tests but has no parameter, so GetParam must not
// be called here.
TEST_F(ChangeTextToDevcodeTest, NullTextOrOutputIsRefused) {
    Devcode devcode = testing::Sentinel<Devcode>();
    EXPECT_EQ(holder_.ChangeTextToDevcode(nullptr, 0, &devcode), kHolderNullText);
    EXPECT_EQ(holder_.ChangeTextToDevcode(u"D100", 0, nullptr), kHolderNullText);
    EXPECT_TRUE(SameBytes(devcode, testing::Sentinel<Devcode>()));
    // Checked before the library is looked at.
    QVCodeGeneratorInterface closed;
    // With no library and a null text both refusals apply; kHolderNullText wins over
    // kNoCodeGenerator.
    EXPECT_EQ(closed.ChangeTextToDevcode(nullptr, 0, &devcode), kHolderNullText);
}

struct ChangeEdevRow {
    Edevcode record;
    std::uint32_t options;
    ResultCode code;
    std::u16string_view text{};
};

std::ostream& operator<<(std::ostream& os, const ChangeEdevRow& row) {
    return os << Describe(row.record) << " options " << row.options;
}

// Number 200000 lies above D's last, 116479; it is refused under options 0 and 6 but written under
// 7. With options 1 the bit number 0x3F is written as it stands, past the F that the check allows.
// Code 0x23 without a prefix code is not found even with the check off.
const ChangeEdevRow kChangeEdevRows[] = {
    {Rec(0x20, 0, 100, 0), 0, kOk, u"D100"},
    {Rec(0x20, 0, 200000, 0), 0, kLibraryNumberFault},
    {Rec(0x20, 0, 200000, 0), 6, kLibraryNumberFault},
    {Rec(0x20, 0, 200000, 0), 7, kOk, u"D200000"},
    {Rec(0x20, 0, 100, 0, 0x0004, 0x003F), 1, kOk, u"D100.3F"},
    {Rec(0x23, 0, 10, 0), 7, kDeviceCodeNotFound},
};

class ChangeEdevToTextcodeTest : public ::testing::TestWithParam<ChangeEdevRow> {
protected:
    void SetUp() override { ASSERT_EQ(holder_.Open(0x1011, nullptr, 0), kOk); }
    QVCodeGeneratorInterface holder_;
};

TEST_P(ChangeEdevToTextcodeTest, FormatsWithTheRangeCheckTheOptionsAskFor) {
    const ChangeEdevRow& row = GetParam();
    std::array<char16_t, 128> buffer;
    buffer.fill(u'#');
    ASSERT_EQ(holder_.ChangeEdevToTextcode(&row.record, row.options, buffer.data()), row.code);
    if (row.code == kOk) {
        // Building the view from a bare pointer measures up to the first NUL, so a missing
        // terminator would bring the # filling into the comparison.
        EXPECT_EQ(std::u16string_view(buffer.data()), row.text);
    } else {
        EXPECT_TRUE(
            std::all_of(buffer.begin(), buffer.end(), [](char16_t c) { return c == u'#'; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, ChangeEdevToTextcodeTest, ::testing::ValuesIn(kChangeEdevRows));

TEST_F(ChangeEdevToTextcodeTest, NullRecordOrBufferIsRefused) {
    const Edevcode record = Rec(0x20, 0, 100, 0);
    char16_t buffer[100] = {u'#'};
    EXPECT_EQ(holder_.ChangeEdevToTextcode(nullptr, 0, buffer), kHolderNullRecord);
    EXPECT_EQ(holder_.ChangeEdevToTextcode(&record, 0, nullptr), kHolderNullRecord);
    EXPECT_EQ(buffer[0], u'#');
}

// The forwarders pass their arguments on unchanged, the range check value included.
TEST_F(ChangeEdevToTextcodeTest, ForwardersReachTheLibrary) {
    Edevcode record{};
    CString name;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
    // K4 is stored as the count minus one from bit 6 on: 3 << 6 is 0x00C0, with 0x0010 in the
    // flags.
    ASSERT_EQ(holder_.TextToEdevcode(u"K4M0", 1, &record, &name, &kind, &radix, &pointCount), kOk);
    EXPECT_TRUE(SameBytes(record, Rec(0x01, 0, 0, 0, 0x0010, 0x00C0)));
    EXPECT_EQ(name, u"M");
    EXPECT_EQ(kind, kKindWord);
    EXPECT_EQ(radix, 10u);
    EXPECT_EQ(pointCount, 131072u);
    // Here 1 turns the check on, the opposite of an options value of 1 in the Change methods.
    // D116480 is one past the last D.
    EXPECT_EQ(holder_.TextToEdevcode(u"D116480", 1, &record, nullptr, nullptr, nullptr, nullptr),
              kLibraryNumberFault);

    Devcode devcode{};
    // The library's own code comes through: ChangeTextToDevcode answers the same text with
    // kLibraryTextFault.
    EXPECT_EQ(holder_.TextToDevcode(u"K4M0", 1, &devcode, nullptr, nullptr, nullptr, nullptr),
              kLibraryNumberFault);
    ASSERT_EQ(holder_.TextToDevcode(u"D116480", 0, &devcode, nullptr, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(std::uint32_t{devcode.Number}, 116480u); // a copy: the field is packed

    char16_t buffer[100] = {};
    const Edevcode wide = Rec(0x20, 0, 200000, 0);
    EXPECT_EQ(holder_.EdevToTextcode(&wide, 1, buffer), kLibraryNumberFault);
    ASSERT_EQ(holder_.EdevToTextcode(&wide, 0, buffer), kOk);
    EXPECT_EQ(std::u16string_view(buffer), u"D200000");
}

} // namespace
} // namespace qvcpu
