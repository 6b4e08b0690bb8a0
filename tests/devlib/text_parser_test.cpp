// tests/devlib/text_parser_test.cpp - the designation parser, its length limit, its digit-count
// step and TextToDevcode.
//
// Every row runs against sentinel-filled outputs: a success must write every output, a failure
// none of them.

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

// The members after code hold what a success writes; a failure row leaves them at their defaults,
// and the test then compares with sentinels instead.
struct ParseRow {
    std::u16string_view text;
    std::int32_t rangeCheck;
    ResultCode code;
    Edevcode record{};
    std::u16string_view name{};
    // The kind follows the modifiers as well as the device: M under K4 is 2, under K5 and K8 it is
    // 7, under K9 and K16 it is 8, and D with a bit number is 1 where plain D is 2.
    std::uint16_t kind = 0;
    // This is the radix of the device's number, also for a bit designation: D100.F reports 10
    // although its bit number is read as hexadecimal.
    std::uint32_t radix = 0;
    // The count is that of the device's range and is not divided by digits or bits: K4M0 reports
    // M's full 131072.
    std::uint64_t pointCount = 0;
};

std::ostream& operator<<(std::ostream& os, const ParseRow& row) {
    return os << '"' << Printable(row.text) << "\" range check " << row.rangeCheck;
}

// Leaves the success outputs at their defaults, so a failure row cannot seem to promise values
// that are not compared.
constexpr ParseRow Fails(std::u16string_view text, std::int32_t rangeCheck, ResultCode code) {
    return {text, rangeCheck, code};
}

// A count, so the last number is one less: D116479 passes the range check and D116480 does not.
constexpr std::uint64_t kDPoints = 116480;
constexpr std::uint64_t kMPoints = 131072;
constexpr std::uint64_t kGPoints = 268435456;
// The largest 64-bit value. As a count it makes FFFFFFFFFFFFFFFE the last S# number in range;
// FFFFFFFFFFFFFFFF is equal to the count and fails.
constexpr std::uint64_t kSharpSPoints = 0xFFFFFFFFFFFFFFFF;
constexpr Edevcode kD100 = Rec(0x20, 0, 100, 0);
// The flag 0x0004 marks a bit designation, and the low four bits of the next field hold the bit
// number, here 15.
constexpr Edevcode kD100BitF = Rec(0x20, 0, 100, 0, 0x0004, 0x000F);
// The device code is that of G, the part after the backslash. The second code is the prefix's, and
// the extension number holds the module number 0x3E0 instead of high number bits.
constexpr Edevcode kU3E0G10 = Rec(0x23, 0xD0, 10, 0x3E0);

// D18446744073709551716 is 2^64 + 100 and so reads as D100. A number of 2^32 or more fills the
// extension number and repeats the device code as second code, as S#100000000 shows. Kn is stored
// as (n - 1) << 6: K5 gives 0x0100, K9 gives 0x0200. The name comes back in canonical form, UA as
// U0A. For U3E4\G10 ParseModuleDevice itself reports a count of 0, and the 0x3E4 expected here
// takes its place.
const ParseRow kParseRows[] = {
    // Plain word and bit devices, case and blanks.
    {u"D100", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"  d100", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D 100", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D\t100", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D\u3000100", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D100 ", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D100\u3000 ", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    Fails(u"\tD100", 1, kLibraryTextFault),
    Fails(u"\u3000D100", 1, kLibraryTextFault),
    Fails(u"D100\t", 1, kLibraryNumberFault),
    Fails(u"D1 00", 1, kLibraryNumberFault),
    Fails(u"", 1, kLibraryTextFault),
    Fails(u"D", 1, kLibraryTextFault),
    Fails(u"D ", 1, kLibraryNumberFault),
    Fails(u"Q100", 1, kLibraryTextFault),
    Fails(u"S5", 1, kLibraryTextFault),
    // Only the ASCII letters are upper-cased; other digits are not digits.
    Fails(u"\uFF44100", 1, kLibraryTextFault),
    Fails(u"D\uFF1100", 1, kLibraryNumberFault),
    // Radix and junk.
    Fails(u"DA", 1, kLibraryNumberFault),
    {u"XA", 1, kOk, Rec(0x10, 0, 10, 0), u"X", 1, 16, 12288},
    {u"X0A", 1, kOk, Rec(0x10, 0, 10, 0), u"X", 1, 16, 12288},
    {u"x1f", 1, kOk, Rec(0x10, 0, 31, 0), u"X", 1, 16, 12288},
    {u"B0A0", 1, kOk, Rec(0x14, 0, 0xA0, 0), u"B", 1, 16, 0x20000},
    Fails(u"DZ0", 1, kLibraryNumberFault),
    Fails(u"D0Z", 1, kLibraryNumberFault),
    // First matching row wins: SD and SM before S#, #S before #.
    {u"SD524287", 1, kOk, Rec(0x21, 0, 524287, 0), u"SD", 2, 10, 524288},
    {u"SM4095", 1, kOk, Rec(0x02, 0, 4095, 0), u"SM", 1, 10, 4096},
    {u"#S5", 1, kOk, Rec(0x81, 0, 5, 0), u"#S", 1, 16, kSharpSPoints},
    {u"#5", 1, kOk, Rec(0x80, 0, 5, 0), u"#", 2, 10, 108288},
    // Range edges; only a range check of exactly 1 is on.
    {u"D116479", 1, kOk, Rec(0x20, 0, 116479, 0), u"D", 2, 10, kDPoints},
    Fails(u"D116480", 1, kLibraryNumberFault),
    {u"D116480", 0, kOk, Rec(0x20, 0, 116480, 0), u"D", 2, 10, kDPoints},
    {u"D116480", 2, kOk, Rec(0x20, 0, 116480, 0), u"D", 2, 10, kDPoints},
    {u"D116480", -1, kOk, Rec(0x20, 0, 116480, 0), u"D", 2, 10, kDPoints},
    {u"X2FFF", 1, kOk, Rec(0x10, 0, 0x2FFF, 0), u"X", 1, 16, 12288},
    Fails(u"X3000", 1, kLibraryNumberFault),
    // Numbers above 32 bits, and wrapping modulo 2^64 before the range check.
    {u"S#FFFFFFFFFFFFFFFE", 1, kOk, Rec(0x81, 0x81, 0xFFFFFFFE, 0xFFFFFFFF), u"S#", 2, 16,
     kSharpSPoints},
    Fails(u"S#FFFFFFFFFFFFFFFF", 1, kLibraryNumberFault),
    {u"S#100000000", 1, kOk, Rec(0x81, 0x81, 0, 1), u"S#", 2, 16, kSharpSPoints},
    {u"S#FFFFFFFF", 1, kOk, Rec(0x81, 0, 0xFFFFFFFF, 0), u"S#", 2, 16, kSharpSPoints},
    {u"S#10000000000000005", 1, kOk, Rec(0x81, 0, 5, 0), u"S#", 2, 16, kSharpSPoints},
    {u"D18446744073709551716", 1, kOk, kD100, u"D", 2, 10, kDPoints},
    {u"D4294967296", 0, kOk, Rec(0x20, 0x20, 0, 1), u"D", 2, 10, kDPoints},
    // Digit designations.
    {u"K4M0", 1, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), u"M", 2, 10, kMPoints},
    {u"K 4M0", 1, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), u"M", 2, 10, kMPoints},
    {u" k1x0", 1, kOk, Rec(0x10, 0, 0, 0, 0x0010, 0x0000), u"X", 2, 16, 12288},
    {u"K5M0", 1, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x0100), u"M", 7, 10, kMPoints},
    {u"K8M0", 1, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x01C0), u"M", 7, 10, kMPoints},
    Fails(u"K9M0", 1, kLibraryNumberFault),
    {u"K9M0", 0, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x0200), u"M", 8, 10, kMPoints},
    {u"K16M0", 0, kOk, Rec(0x01, 0, 0, 0, 0x0010, 0x03C0), u"M", 8, 10, kMPoints},
    Fails(u"K17M0", 0, kLibraryNumberFault),
    Fails(u"K0M0", 1, kLibraryNumberFault),
    Fails(u"KM0", 1, kLibraryNumberFault),
    Fails(u"K", 1, kLibraryNumberFault),
    Fails(u"K4 M0", 1, kLibraryTextFault),
    Fails(u"K4D0", 1, kLibraryTextFault),
    Fails(u"K4M", 1, kLibraryTextFault),
    {u"K4#S0", 1, kOk, Rec(0x81, 0, 0, 0, 0x0010, 0x00C0), u"#S", 2, 16, kSharpSPoints},
    // Bit designations: a hexadecimal bit number that ends the designation.
    {u"D100.F", 1, kOk, kD100BitF, u"D", 1, 10, kDPoints},
    {u"D100. F", 1, kOk, kD100BitF, u"D", 1, 10, kDPoints},
    {u"D100.00F", 1, kOk, kD100BitF, u"D", 1, 10, kDPoints},
    {u"d100.f\u3000", 1, kOk, kD100BitF, u"D", 1, 10, kDPoints},
    {u"W1FF.0", 1, kOk, Rec(0x30, 0, 0x1FF, 0, 0x0004, 0), u"W", 1, 16, 0x17700},
    {u"D100.A", 1, kOk, Rec(0x20, 0, 100, 0, 0x0004, 0x000A), u"D", 1, 10, kDPoints},
    Fails(u"D100.10", 1, kLibraryNumberFault),
    Fails(u"D100.10", 0, kLibraryNumberFault),
    Fails(u"D100.", 1, kLibraryNumberFault),
    Fails(u"D100. ", 1, kLibraryNumberFault),
    Fails(u"D100.G", 1, kLibraryNumberFault),
    Fails(u"D100.F X", 1, kLibraryNumberFault),
    {u"D100.00000000000000000000000000F", 1, kOk, kD100BitF, u"D", 1, 10, kDPoints},
    Fails(u"D100 .F", 1, kLibraryNumberFault),
    Fails(u"M0.1", 1, kLibraryTextFault),
    Fails(u"K4W0.1", 1, kLibraryTextFault),
    Fails(u"K1M0.1", 1, kLibraryTextFault),
    // Module-relative designations.
    {u"U3E0\\G10", 1, kOk, kU3E0G10, u"U3E0\\G", 2, 10, kGPoints},
    {u"u3e0\\g10", 1, kOk, kU3E0G10, u"U3E0\\G", 2, 10, kGPoints},
    {u"U 3E0\\G 10 ", 1, kOk, kU3E0G10, u"U3E0\\G", 2, 10, kGPoints},
    {u"U3E0\\HG10", 1, kOk, Rec(0x2E, 0xD0, 10, 0x3E0), u"U3E0\\HG", 2, 10, 12288},
    {u"UA\\G5", 1, kOk, Rec(0x23, 0xD0, 5, 10), u"U0A\\G", 2, 10, kGPoints},
    {u"UFF\\G268435455", 1, kOk, Rec(0x23, 0xD0, 268435455, 0xFF), u"U0FF\\G", 2, 10, kGPoints},
    {u"U3E0\\G10.5", 1, kOk, Rec(0x23, 0xD0, 10, 0x3E0, 0x0004, 5), u"U3E0\\G", 1, 10, kGPoints},
    Fails(u"U0\\HG10", 1, kLibraryNumberFault),
    Fails(u"U3E0", 1, kLibraryNumberFault),
    Fails(u"U\\G10", 1, kLibraryNumberFault),
    Fails(u"U\\G10", 0, kLibraryNumberFault),
    Fails(u"D100\\G10", 1, kLibraryNumberFault),
    Fails(u"K4U3E0\\G10", 1, kLibraryTextFault),
    Fails(u"U3E0\\G10 5", 1, kLibraryNumberFault),
    Fails(u"U3E0\\D10", 1, kLibraryTextFault),
    Fails(u"U3E0\\G1A", 1, kLibraryNumberFault),
    Fails(u"U100\\G10", 1, kLibraryNumberFault),
    // A module number outside both ranges: the prefix row's point count stands in.
    {u"U3E4\\G10", 0, kOk, Rec(0x23, 0xD0, 10, 0x3E4), u"U3E4\\G", 2, 10, 0x3E4},
};

class TextToEdevcodeTest : public ::testing::TestWithParam<ParseRow> {
protected:
    QVCGGeneratorLibraryPKHVP library_;
};

// Runs the row twice, through the library method and through ParseDesignation with a report, so
// both entry points are held to the same expectations.
TEST_P(TextToEdevcodeTest, WritesEveryOutputOnSuccessAndNoneOnFailure) {
    const ParseRow& row = GetParam();
    const std::u16string text(row.text); // NUL-terminated
    // Sentinels in the five outputs separate a value that was written from one that was there
    // before; a success that forgot an output would still show its sentinel.
    Edevcode record = testing::Sentinel<Edevcode>();
    CString name(testing::kSentinelName);
    std::uint16_t kind = testing::kSentinelKind;
    std::uint32_t radix = testing::kSentinelRadix;
    std::uint64_t pointCount = testing::kSentinelPointCount;

    const ResultCode code = library_.TextToEdevcode(text.c_str(), row.rangeCheck, &record, &name,
                                                    &kind, &radix, &pointCount);

    // Stops on a wrong code, since the branch below chooses its expectations by row.code.
    ASSERT_EQ(code, row.code) << std::hex << "got 0x" << code;
    if (row.code == kOk) {
        EXPECT_TRUE(SameBytes(record, row.record))
            << Describe(record) << " expected " << Describe(row.record);
        EXPECT_EQ(name, row.name) << Printable(name.View());
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(radix, row.radix);
        EXPECT_EQ(pointCount, row.pointCount);
    } else {
        EXPECT_TRUE(SameBytes(record, testing::Sentinel<Edevcode>())) << Describe(record);
        EXPECT_EQ(name, testing::kSentinelName);
        EXPECT_EQ(kind, testing::kSentinelKind);
        EXPECT_EQ(radix, testing::kSentinelRadix);
        EXPECT_EQ(pointCount, testing::kSentinelPointCount);
    }

    // The parse that reports its failure answers alike, and reports a step exactly when it
    // refuses.
    Edevcode reported = testing::Sentinel<Edevcode>();
    ParseReport failure;
    // The name, kind, radix and count are null here, which leaves the record and the report as
    // outputs; kNoTextLimit lifts the length limit, as the first parse had none.
    EXPECT_EQ(ParseDesignation(library_, text.c_str(), kNoTextLimit, row.rangeCheck, &reported,
                               nullptr, nullptr, nullptr, nullptr, &failure),
              row.code);
    EXPECT_TRUE(SameBytes(reported, row.code == kOk ? row.record : testing::Sentinel<Edevcode>()))
        << Describe(reported);
    EXPECT_EQ(failure.step == ParseStep::kNone, row.code == kOk);
}

INSTANTIATE_TEST_SUITE_P(Designations, TextToEdevcodeTest, ::testing::ValuesIn(kParseRows));

// The result code alone cannot tell these failures apart: kLibraryNumberFault covers a bad digit
// count, a stray character and a number out of range alike. Step, position and row make the
// difference.
struct FailureRow {
    std::u16string_view text;
    ResultCode code;
    ParseStep step;
    // An index into the text as given, leading blanks counted: in a blank followed by D99999999
    // the number starts at 2.
    std::size_t position;
    std::u16string_view row; // name of the row found, empty for none
};

std::ostream& operator<<(std::ostream& os, const FailureRow& row) {
    return os << '"' << Printable(row.text) << '"';
}

constexpr ResultCode kText = kLibraryTextFault;
constexpr ResultCode kNumber = kLibraryNumberFault;

const FailureRow kFailureRows[] = {
    {u"", kText, ParseStep::kText, 0, u""},
    {u"ZR-1", kText, ParseStep::kMnemonic, 0, u""},
    {u"  Q100", kText, ParseStep::kMnemonic, 2, u""},
    {u"5\tD100", kText, ParseStep::kMnemonic, 0, u""},
    {u"K4", kText, ParseStep::kMnemonic, 2, u""},
    {u"K 4 M0", kText, ParseStep::kMnemonic, 3, u""},
    {u"K0M0", kNumber, ParseStep::kDigitCount, 1, u""},
    {u"K9M0", kNumber, ParseStep::kDigitCount, 1, u""},
    {u"K 4D0", kText, ParseStep::kDigitDevice, 3, u"D"},
    {u"DD100", kNumber, ParseStep::kNumberDigit, 1, u"D"},
    {u"D1OO", kNumber, ParseStep::kTrailing, 2, u"D"},
    {u"M100,", kNumber, ParseStep::kTrailing, 4, u"M"},
    {u"D100 ;spare", kNumber, ParseStep::kTrailing, 5, u"D"},
    {u"D100\t", kNumber, ParseStep::kTrailing, 4, u"D"},
    {u"# Tag export", kNumber, ParseStep::kTrailing, 2, u"#"},
    {u"D ", kNumber, ParseStep::kNoNumber, 2, u"D"},
    {u"d", kText, ParseStep::kNoNumber, 1, u"D"},
    {u"D100", kOk, ParseStep::kNone, 4, u"D"},
    {u"K4M0 ", kOk, ParseStep::kNone, 5, u"M"},
    {u"U\\G10", kNumber, ParseStep::kNoNumber, 1, u"U"},
    {u"D100\\G10", kNumber, ParseStep::kModulePart, 4, u"D"},
    {u"U3E0\\D10", kText, ParseStep::kModuleDevice, 5, u"U"},
    {u"U3E0\\", kText, ParseStep::kModulePart, 4, u"U"},
    {u"U3E0", kNumber, ParseStep::kModulePart, 4, u"U"},
    {u"U3E0\\G", kText, ParseStep::kModuleNoNumber, 6, u"U"},
    {u"U3E0\\G ", kText, ParseStep::kModuleNoNumber, 7, u"U"},
    {u"U100\\GG10", kNumber, ParseStep::kModuleNoNumber, 6, u"U"},
    {u"U3E0\\G1A", kNumber, ParseStep::kModuleNumberDigit, 7, u"U"},
    {u"UA\\G5\\", kNumber, ParseStep::kModuleTrailing, 5, u"U"},
    {u"  U3E0\\G10\\G1", kNumber, ParseStep::kModuleTrailing, 10, u"U"},
    {u"U\\G10Z", kNumber, ParseStep::kModuleTrailing, 5, u"U"},
    {u"M0.1", kText, ParseStep::kBitPart, 2, u"M"},
    {u"D100.G", kNumber, ParseStep::kBitNoNumber, 5, u"D"},
    {u" W  11.  ", kNumber, ParseStep::kBitNoNumber, 9, u"W"},
    {u"w10.F\t", kNumber, ParseStep::kBitTrailing, 5, u"W"},
    {u"W 1.F x", kNumber, ParseStep::kBitTrailing, 6, u"W"},
    {u"D100.10", kNumber, ParseStep::kBitRange, 4, u"D"},
    {u"D100.100", kNumber, ParseStep::kBitRange, 4, u"D"},
    {u" D99999999", kNumber, ParseStep::kRange, 2, u"D"},
    {u"B\t0020000", kNumber, ParseStep::kRange, 2, u"B"},
    {u"U0\\HG10", kNumber, ParseStep::kModuleRange, 2, u"U"},
    // The first fault in the order of the steps is named: the module part's character
    // before the module number's range.
    {u"U100\\G10Z", kNumber, ParseStep::kModuleTrailing, 8, u"U"},
};

TEST(ParseReport, NamesTheStepThePositionAndTheRowFound) {
    QVCGGeneratorLibraryPKHVP library;
    for (const FailureRow& row : kFailureRows) {
        const std::u16string text(row.text);
        ParseReport failure;
        // The report is the only output asked for. Its row is set on failures too once a device
        // name was found: D99999999 is out of range and still names D.
        EXPECT_EQ(ParseDesignation(library, text.c_str(), kNoTextLimit, kRangeCheckOn, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, &failure),
                  row.code)
            << row;
        EXPECT_EQ(failure.step, row.step) << row;
        EXPECT_EQ(failure.position, row.position) << row;
        // Rows are packed: their names are copied out before they are compared.
        char16_t name[devlib::kNameSlots] = {};
        // A null row means that no device was found. The end is then set to the start, which makes
        // an empty view and matches the empty name in the table.
        const char16_t* const nameEnd =
            failure.row == nullptr ? name : devlib::CopyName(name, *failure.row);
        EXPECT_EQ(std::u16string_view(name, static_cast<std::size_t>(nameEnd - name)), row.row)
            << row;
    }
}

// D1000 is valid in itself. Its 5 characters reach the limit of 5, so the refusal comes from the
// length, and the position is 5 - 1 = 4.
TEST(ParseReport, ATextAtTheLimitFailsAtItsLastAllowedCharacter) {
    QVCGGeneratorLibraryPKHVP library;
    ParseReport failure;
    EXPECT_EQ(ParseDesignation(library, u"D1000", 5, kRangeCheckOn, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &failure),
              kLibraryTextFault);
    EXPECT_EQ(failure.step, ParseStep::kText);
    EXPECT_EQ(failure.position, 4u);
}

// Null is answered with the same code as an empty text, and the record keeps its sentinel.
TEST(TextToEdevcodeArguments, NullTextIsATextFault) {
    QVCGGeneratorLibraryPKHVP library;
    Edevcode record = testing::Sentinel<Edevcode>();
    EXPECT_EQ(library.TextToEdevcode(nullptr, 1, &record, nullptr, nullptr, nullptr, nullptr),
              kLibraryTextFault);
    EXPECT_TRUE(SameBytes(record, testing::Sentinel<Edevcode>()));
}

// One call withholds the five outputs together, the other asks for the point count alone: filling
// one output may not depend on another being there.
TEST(TextToEdevcodeArguments, EveryOutputMayBeNull) {
    QVCGGeneratorLibraryPKHVP library;
    // This text has a prefix, a module device and a bit number, so the parse goes through all
    // three parts with nowhere to write.
    EXPECT_EQ(
        library.TextToEdevcode(u"U3E0\\G10.5", 1, nullptr, nullptr, nullptr, nullptr, nullptr),
        kOk);
    std::uint64_t pointCount = 0;
    EXPECT_EQ(library.TextToEdevcode(u"X1F", 1, nullptr, nullptr, nullptr, nullptr, &pointCount),
              kOk);
    EXPECT_EQ(pointCount, 12288u);
}

// Texts of 128 characters and more take the heap copy; they must parse exactly like short ones.
TEST(TextToEdevcodeArguments, LongTextsParseLikeShortOnes) {
    QVCGGeneratorLibraryPKHVP library;
    // With the 6 characters of the designation the shortest text has 129, already past the length
    // at which the copy moves to the heap.
    for (const std::size_t blanks : {123u, 124u, 200u, 5000u}) {
        SCOPED_TRACE(blanks);
        const std::u16string valid = u"d100.f" + std::u16string(blanks, u' ');
        Edevcode record{};
        EXPECT_EQ(
            library.TextToEdevcode(valid.c_str(), 1, &record, nullptr, nullptr, nullptr, nullptr),
            kOk);
        EXPECT_TRUE(SameBytes(record, kD100BitF)) << Describe(record);
        // One character behind the blanks must still be noticed; a copy cut short would end in
        // blanks and be accepted as D100.F.
        const std::u16string junk = valid + u"x";
        EXPECT_EQ(
            library.TextToEdevcode(junk.c_str(), 1, &record, nullptr, nullptr, nullptr, nullptr),
            kLibraryNumberFault);
    }
}

// ParseDesignation with a limit: a text shorter than the limit answers and writes what
// TextToEdevcode does; one of limit characters or more is a text fault that writes nothing,
// whatever else is wrong with it, whether the library is reached as the built-in class or
// through its base.
struct LimitRow {
    std::u16string_view designation;
    // Trailing blanks do not change what a designation means, so the length can be moved up to the
    // limit without touching the expected record.
    std::size_t length; // padded with trailing blanks to this many characters
    std::size_t limit;
    ResultCode code;
};

std::ostream& operator<<(std::ostream& os, const LimitRow& row) {
    return os << '"' << Printable(row.designation) << "\" padded to " << row.length << " limit "
              << row.limit;
}

// Pairs stand just below and at the limit, 99 and 100 or 127 and 128. DA shows which fault wins:
// at 99 its number is refused, at 100 the length is, although the bad number is still there.
constexpr LimitRow kLimitRows[] = {
    {u"d100.f", 99, 100, kOk},
    {u"d100.f", 100, 100, kLibraryTextFault},
    {u"DA", 99, 100, kLibraryNumberFault},
    {u"DA", 100, 100, kLibraryTextFault},
    {u"k4m0", 99, 100, kOk},
    {u"k4m0", 100, 100, kLibraryTextFault},
    {u"u3e0\\g10", 99, 100, kOk},
    {u"U3E0\\G10", 100, 100, kLibraryTextFault},
    {u"X1F", 127, 128, kOk},
    {u"X1F", 128, 128, kLibraryTextFault},
    {u"x1f", 150, 200, kOk},
    {u"X1F", 200, 200, kLibraryTextFault},
    {u"w1ff.a", 5000, kNoTextLimit, kOk},
};

class LimitedParseTest : public ::testing::TestWithParam<LimitRow> {
protected:
    QVCGGeneratorLibraryPKHVP library_;
};

TEST_P(LimitedParseTest, AnswersAsTheUnlimitedParseOnlyBelowTheLimit) {
    const LimitRow& row = GetParam();
    std::u16string text(row.designation);
    // The resize pads with blanks and keeps the NUL that the pointer call needs. A length below
    // that of the designation would cut it, so the rows stay above.
    text.resize(row.length, u' ');
    Edevcode expected{};
    CString expectedName;
    std::uint16_t expectedKind = 0;
    std::uint64_t expectedPoints = 0;
    // The reference comes from the unlimited parse of the same padded text. Refused rows need
    // none, as they are held against the sentinels.
    if (row.code == kOk) {
        ASSERT_EQ(library_.TextToEdevcode(text.c_str(), 1, &expected, &expectedName, &expectedKind,
                                          nullptr, &expectedPoints),
                  kOk);
    }
    // A base reference to the same object: the static type of the argument is what differs between
    // the two runs, while tables and text are equal.
    QVCGGeneratorLibraryPKBase& base = library_;
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "built-in class" : "base class");
        Edevcode record = testing::Sentinel<Edevcode>();
        CString name(testing::kSentinelName);
        std::uint16_t kind = testing::kSentinelKind;
        std::uint64_t points = testing::kSentinelPointCount;
        // The radix is passed as null and the report is left out, so this also covers the call
        // without a report.
        const ResultCode code = direct ? ParseDesignation(library_, text.c_str(), row.limit, 1,
                                                          &record, &name, &kind, nullptr, &points)
                                       : ParseDesignation(base, text.c_str(), row.limit, 1, &record,
                                                          &name, &kind, nullptr, &points);
        ASSERT_EQ(code, row.code) << std::hex << "got 0x" << code;
        if (code == kOk) {
            EXPECT_TRUE(SameBytes(record, expected)) << Describe(record);
            EXPECT_EQ(name, expectedName);
            EXPECT_EQ(kind, expectedKind);
            EXPECT_EQ(points, expectedPoints);
        } else {
            EXPECT_TRUE(SameBytes(record, testing::Sentinel<Edevcode>())) << Describe(record);
            EXPECT_EQ(name, testing::kSentinelName);
            EXPECT_EQ(kind, testing::kSentinelKind);
            EXPECT_EQ(points, testing::kSentinelPointCount);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LimitedParseTest, ::testing::ValuesIn(kLimitRows));

// A derived library gives its own tables and sub-parsers and nothing else: TextToEdevcode
// reads its texts through them, handing each sub-parser the upper-cased rest of the text.
// clang-format off
constexpr DeviceTableEntry kOwnDevices[] = {
    // Name Code  Kind Radix Min1 Max1   Min2 Max2 Prefix Bit
    {u"R",  0x50, 1,   8,    0,   0777,  0,   0,   0,     1},
    {u"V",  0xD5, 2,   10,   1,   9,     20,  30,  1,     1},
    {u"",   0x00, 0,   0,    0,   0,     0,   0,   0,     0}, // terminator
};
// Which range of Q applies depends on where the module number falls in the prefix row V: 5 lies in
// 1 to 9 and allows Q0 to QFF, 256 points; 25 lies in 20 to 30 and allows Q0 to QF, 16 points.
constexpr DeviceTableEntry kOwnModuleDevices[] = {
    {u"Q",  0x60, 1,   16,   0,   0xFF,  0,   0xF, 0,     0},
    {u"",   0x00, 0,   0,    0,   0,     0,   0,   0,     0}, // terminator
};
// clang-format on

class OwnLibrary final : public QVCGGeneratorLibraryPKBase {
public:
    // The rows are static, so the returned pointer outlives the library and is the same at each
    // parse.
    const DeviceTableEntry* GetDeviceTable() override { return kOwnDevices; }
    const DeviceTableEntry* GetModuleDeviceTable() override { return kOwnModuleDevices; }
    // KX is a count of 12; any other count is read as the base reads it.
    std::uint32_t ParseDigitDesignation(const char16_t* text, std::int32_t rangeCheck,
                                        std::uint32_t* digitCount, Edevcode* record,
                                        std::uint32_t* consumed) override {
        // Recorded before anything is decided, so seen is set on refusals too.
        seen.assign(text);
        if (text[0] == u'X') {
            *digitCount = 12;
            // The override fills the record in the base's own form: the flag, then the count minus
            // one from bit 6 on, so 12 is stored as 11 << 6. Consuming 1 character makes the
            // device name start right after the X.
            record->ModifierFlags = kDigitDesignationFlag;
            record->ModifierValues = 11 << 6;
            *consumed = 1;
            return kOk;
        }
        // The base is named explicitly; an unqualified call would come back to this override
        // without end.
        return QVCGGeneratorLibraryPKBase::ParseDigitDesignation(text, rangeCheck, digitCount,
                                                                 record, consumed);
    }
    std::uint32_t ParseModuleDevice(const char16_t* text, const DeviceTableEntry* prefix,
                                    std::uint64_t moduleNumber, std::int32_t rangeCheck,
                                    Edevcode* record, std::u16string_view* name,
                                    std::uint16_t* kind, std::uint32_t* radix,
                                    std::uint64_t* pointCount, std::uint32_t* consumed) override {
        seen.assign(text);
        // The reading stays with the base, which gets its rows from the overridden
        // GetModuleDeviceTable and therefore knows Q and not G.
        return QVCGGeneratorLibraryPKBase::ParseModuleDevice(text, prefix, moduleNumber, rangeCheck,
                                                             record, name, kind, radix, pointCount,
                                                             consumed);
    }
    // It is not cleared between parses, so a text that reaches no sub-parser would show the
    // previous one's rest if a library were reused.
    std::u16string seen; // the text the last sub-parser was given
};

struct OwnRow {
    std::u16string_view text;
    ResultCode code;
    Edevcode record{};
    std::u16string_view name{};
    std::uint16_t kind = 0;
    std::uint64_t pointCount = 0;
    // Empty for a text that reaches no sub-parser, and compared on failures as well.
    std::u16string_view seen{}; // what the sub-parser was given
};

std::ostream& operator<<(std::ostream& os, const OwnRow& row) {
    return os << '"' << Printable(row.text) << '"';
}

// The text seen is the whole rest, not just the part consumed: QA.1 still has its bit number. V is
// decimal, so module number 25 comes back as V25. A count of 12 gives kind 8 and a count of 3
// gives kind 2. The text v5\g1 does reach the sub-parser and is refused there, since this library
// has no G.
constexpr OwnRow kOwnRows[] = {
    {u"r17", kOk, Rec(0x50, 0, 15, 0), u"R", 1, 0777 + 1},
    {u"R8", kOk, Rec(0x50, 0, 8, 0), u"R", 1, 0777 + 1}, // any decimal digit counts in the radix
    {u"R1000", kLibraryNumberFault},                     // 512, above the octal range
    {u"kxr7", kOk, Rec(0x50, 0, 7, 0, 0x10, 11 << 6), u"R", 8, 0777 + 1, u"XR7"},
    {u"k3r7", kOk, Rec(0x50, 0, 7, 0, 0x10, 2 << 6), u"R", 2, 0777 + 1, u"3R7"},
    {u"v25\\qa.1", kOk, Rec(0x60, 0xD5, 10, 25, 0x4, 1), u"V25\\Q", 1, 16, u"QA.1"},
    {u"v5\\qff", kOk, Rec(0x60, 0xD5, 0xFF, 5), u"V5\\Q", 1, 256, u"QFF"},
    {u"v5\\g1", kLibraryTextFault, {}, {}, 0, 0, u"G1"},
    {u"D100", kLibraryTextFault}, // not a device of this library
};

// There is no library member: the test makes its own, whose seen starts out empty.
class OwnLibraryTest : public ::testing::TestWithParam<OwnRow> {};

TEST_P(OwnLibraryTest, ReadsItsTextsThroughItsTablesAndSubParsers) {
    const OwnRow& row = GetParam();
    OwnLibrary library;
    const std::u16string text(row.text);
    Edevcode record = testing::Sentinel<Edevcode>();
    CString name(testing::kSentinelName);
    std::uint16_t kind = testing::kSentinelKind;
    std::uint64_t pointCount = testing::kSentinelPointCount;
    ASSERT_EQ(library.TextToEdevcode(text.c_str(), 1, &record, &name, &kind, nullptr, &pointCount),
              row.code);
    // Compared ahead of the outcome branch, so rows that fail also prove what the sub-parser was
    // given, or that none was called.
    EXPECT_EQ(library.seen, row.seen);
    if (row.code == kOk) {
        EXPECT_TRUE(SameBytes(record, row.record))
            << Describe(record) << " expected " << Describe(row.record);
        EXPECT_EQ(name, row.name) << Printable(name.View());
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(pointCount, row.pointCount);
    } else {
        EXPECT_TRUE(SameBytes(record, testing::Sentinel<Edevcode>())) << Describe(record);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, OwnLibraryTest, ::testing::ValuesIn(kOwnRows));

// A derived library's table is found through an index the library object makes for it; a
// library may give another table at the next parse, and a table whose names the index cannot
// hold (a first character that is not ASCII) is read row by row. Either way each parse reads
// the table given at that parse.
// clang-format off
constexpr DeviceTableEntry kAsciiDevices[] = {
    // Name     Code  Kind Radix Min1 Max1 Min2 Max2 Prefix Bit
    {u"RA",     0x51, 2,   10,   0,   99,  0,   0,   0,     0},
    {u"R",      0x50, 2,   10,   0,   99,  0,   0,   0,     0},
    {u"",       0x00, 0,   0,    0,   0,   0,   0,   0,     0}, // terminator
};
// R has code 0x53 here and 0x50 in the other table, so the device code tells which table answered.
constexpr DeviceTableEntry kNonAsciiDevices[] = {
    {u"\u00C4", 0x52, 2,   10,   0,   99,  0,   0,   0,     0},
    {u"R",      0x53, 2,   10,   0,   99,  0,   0,   0,     0},
    {u"",       0x00, 0,   0,    0,   0,   0,   0,   0,     0}, // terminator
};
// clang-format on

class SwitchingLibrary final : public QVCGGeneratorLibraryPKBase {
public:
    // The member is read at each call, so assigning it between two parses is all it takes to
    // switch tables.
    const DeviceTableEntry* GetDeviceTable() override { return table; }
    // The module table can stay the built-in one, as the texts used with this library have no
    // prefix.
    const DeviceTableEntry* GetModuleDeviceTable() override { return devlib::kModuleDeviceTable.data(); }
    const DeviceTableEntry* table = kAsciiDevices;
};

TEST(DerivedLibraryIndex, EachParseReadsTheTableGivenAtThatParse) {
    struct Step {
        const DeviceTableEntry* table;
        std::u16string_view text;
        ResultCode code;
        // Left at 0 in the rows that fail, where it is not compared.
        std::uint8_t deviceCode;
    };
    // The order carries the test. RA5 is read under the first table, refused under the second,
    // where R matches and A is no decimal digit, and read as 0x51 again when the first comes back.
    // An index kept from the table before would give one of these a wrong answer.
    const Step steps[] = {
        {kAsciiDevices, u"RA5", kOk, 0x51}, // the first row whose name starts the text
        {kAsciiDevices, u"r5", kOk, 0x50},
        {kNonAsciiDevices, u"\u00C45", kOk, 0x52},
        {kNonAsciiDevices, u"R5", kOk, 0x53},
        {kNonAsciiDevices, u"RA5", kLibraryNumberFault, 0}, // R, then a letter in its number
        {kAsciiDevices, u"RA5", kOk, 0x51},                 // the first table again
        {kAsciiDevices, u"\u00C45", kLibraryTextFault, 0},
    };
    // One object serves the whole sequence because the index belongs to the library: with a new
    // one per step there would be no old index to mix up.
    SwitchingLibrary library;
    for (const Step& step : steps) {
        SCOPED_TRACE(Printable(step.text));
        library.table = step.table;
        const std::u16string text(step.text);
        Edevcode record{};
        ASSERT_EQ(
            library.TextToEdevcode(text.c_str(), 1, &record, nullptr, nullptr, nullptr, nullptr),
            step.code);
        if (step.code == kOk) {
            // Copies of the packed record's fields, which cannot bind to a reference.
            EXPECT_EQ(std::uint8_t{record.DeviceCode}, step.deviceCode);
            // The steps that succeed share the number 5, so it can be a constant here.
            EXPECT_EQ(std::uint32_t{record.Number}, 5u);
        }
    }
}

// ParseDigitDesignation: the digit count after a K.
struct DigitRow {
    std::u16string_view text;
    std::int32_t rangeCheck;
    ResultCode code;
    // The record handed in on a success row; failure rows do not use it, as the test starts them
    // from a sentinel.
    Edevcode before{};
    Edevcode after{};
    std::uint32_t digitCount = 0;
    // Characters read, leading blanks and zeros included: a blank before the 4 gives 2, and 0016
    // gives 4. In a full designation the device name starts there.
    std::uint32_t consumed = 0;
};

std::ostream& operator<<(std::ostream& os, const DigitRow& row) {
    return os << '"' << Printable(row.text) << "\" range check " << row.rangeCheck << " record "
              << Describe(row.before);
}

constexpr Edevcode kZero{};
// The record already holds a device and a bit number, so a parser that overwrote the fields
// instead of merging into them would be caught.
constexpr Edevcode kBitF = Rec(0x20, 0, 100, 0, 0x0004, 0x000F);

// The count goes in as (n - 1) << 6 and only its bits are replaced: with a count of 4, 0x000F
// becomes 0x00CF and the flags 0x0004 become 0x0014. Old count bits do not leak through: 0x03C0
// with a count of 2 becomes 0x0040. The range check lowers the limit from 16 to 8, so 9 passes
// without it, while 17 fails even then.
const DigitRow kDigitRows[] = {
    {u"4M0", 1, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x00C0), 4, 1},
    {u" 4M0", 1, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x00C0), 4, 2},
    {u"\t4M0", 1, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x00C0), 4, 2},
    {u"8", 1, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x01C0), 8, 1},
    {u"1", 1, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x0000), 1, 1},
    {u"16M0", 0, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x03C0), 16, 2},
    {u"0016M0", 0, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x03C0), 16, 4},
    // Only the digit-designation fields change; a stale field value 2 is replaced by 1.
    {u"4", 1, kOk, kBitF, Rec(0x20, 0, 100, 0, 0x0014, 0x00CF), 4, 1},
    {u"2", 1, kOk, Rec(0, 0, 0, 0, 0x0020, 0x03C0), Rec(0, 0, 0, 0, 0x0010, 0x0040), 2, 1},
    {u"9", 1, kLibraryNumberFault},
    {u"9", 0, kOk, kZero, Rec(0, 0, 0, 0, 0x0010, 0x0200), 9, 1},
    {u"16", 1, kLibraryNumberFault},
    {u"17", 0, kLibraryNumberFault},
    {u"99999999999999999999999", 0, kLibraryNumberFault},
    {u"0M0", 0, kLibraryNumberFault},
    {u"M0", 1, kLibraryNumberFault},
    {u" ", 1, kLibraryNumberFault},
    {u"", 1, kLibraryNumberFault},
};

class ParseDigitDesignationTest : public ::testing::TestWithParam<DigitRow> {
protected:
    QVCGGeneratorLibraryPKHVP library_;
};

TEST_P(ParseDigitDesignationTest, SetsOnlyTheDigitFields) {
    const DigitRow& row = GetParam();
    const std::u16string text(row.text);
    // A success needs the row's own record, because the bits outside the digit fields must be
    // kept; a refusal starts from the sentinel so that a stray write shows.
    Edevcode record = row.code == kOk ? row.before : testing::Sentinel<Edevcode>();
    std::uint32_t digitCount = 0xA5A5A5A5;
    std::uint32_t consumed = 0xA5A5A5A5;

    ASSERT_EQ(library_.ParseDigitDesignation(text.c_str(), row.rangeCheck, &digitCount, &record,
                                             &consumed),
              row.code);
    if (row.code == kOk) {
        EXPECT_TRUE(SameBytes(record, row.after))
            << Describe(record) << " expected " << Describe(row.after);
        EXPECT_EQ(digitCount, row.digitCount);
        EXPECT_EQ(consumed, row.consumed);
    } else {
        // The record, the count and the consumed length must all be untouched, so a refused count
        // may not leave a partial result for the caller.
        EXPECT_TRUE(SameBytes(record, testing::Sentinel<Edevcode>())) << Describe(record);
        EXPECT_EQ(digitCount, 0xA5A5A5A5u);
        EXPECT_EQ(consumed, 0xA5A5A5A5u);
    }
}

INSTANTIATE_TEST_SUITE_P(DigitCounts, ParseDigitDesignationTest, ::testing::ValuesIn(kDigitRows));

// A null text is answered like a text without digits, with kLibraryNumberFault; a null record
// gives kLibraryTextFault although the text 4 is good.
TEST(ParseDigitDesignationArguments, NullTextAndNullRecordHaveTheirOwnCodes) {
    QVCGGeneratorLibraryPKHVP library;
    Edevcode record{};
    std::uint32_t count = 0;
    std::uint32_t consumed = 0;
    EXPECT_EQ(library.ParseDigitDesignation(nullptr, 1, &count, &record, &consumed),
              kLibraryNumberFault);
    EXPECT_EQ(library.ParseDigitDesignation(u"4", 1, &count, nullptr, &consumed),
              kLibraryTextFault);
}

// TextToDevcode: a designation without modifiers as a Devcode.
struct DevcodeRow {
    std::u16string_view text;
    std::int32_t rangeCheck;
    ResultCode code;
    Devcode devcode{};
    std::u16string_view name{}; // written also when the modifiers are refused
};

std::ostream& operator<<(std::ostream& os, const DevcodeRow& row) {
    return os << '"' << Printable(row.text) << "\" range check " << row.rangeCheck;
}

// Refused modifiers leave the name behind, M for K4M0, whereas a parse that fails, such as
// D116480, leaves both name and Devcode alone. In a prefix form the second code and the last field
// carry the prefix code 0xD0 and the module number 0x3E0.
const DevcodeRow kDevcodeRows[] = {
    {u"D100", 1, kOk, {0x20, 0, 100, 0}, u"D"},
    {u"U3E0\\G10", 1, kOk, {0x23, 0xD0, 10, 0x3E0}, u"U3E0\\G"},
    {u"S#100000000", 1, kOk, {0x81, 0x81, 0, 1}, u"S#"},
    {u"K4M0", 1, kLibraryNumberFault, {}, u"M"},
    {u"D100.0", 1, kLibraryNumberFault, {}, u"D"},
    {u"D116480", 1, kLibraryNumberFault},
    {u"Q1", 1, kLibraryTextFault},
};

class TextToDevcodeTest : public ::testing::TestWithParam<DevcodeRow> {
protected:
    QVCGGeneratorLibraryPKHVP library_;
};

// The designation is parsed first and its modifiers are judged afterwards, which is why the name
// is filled while the Devcode is not.
TEST_P(TextToDevcodeTest, RefusesModifiersAfterTheOtherOutputs) {
    const DevcodeRow& row = GetParam();
    const std::u16string text(row.text);
    Devcode devcode = testing::Sentinel<Devcode>();
    CString name(testing::kSentinelName);

    ASSERT_EQ(library_.TextToDevcode(text.c_str(), row.rangeCheck, &devcode, &name, nullptr,
                                     nullptr, nullptr),
              row.code);
    const Devcode expected = row.code == kOk ? row.devcode : testing::Sentinel<Devcode>();
    EXPECT_TRUE(SameBytes(devcode, expected)) << Describe(devcode);
    // An empty name in the row means that the sentinel must still be there, so it marks the rows
    // whose parse failed.
    EXPECT_EQ(name, row.name.empty() ? std::u16string_view(testing::kSentinelName) : row.name);
}

INSTANTIATE_TEST_SUITE_P(Designations, TextToDevcodeTest, ::testing::ValuesIn(kDevcodeRows));

// Unlike the four outputs after it, the Devcode is required: null is refused even for a valid
// text.
TEST(TextToDevcodeArguments, NullDevcodeIsRefused) {
    QVCGGeneratorLibraryPKHVP library;
    EXPECT_EQ(library.TextToDevcode(u"D100", 1, nullptr, nullptr, nullptr, nullptr, nullptr),
              kLibraryTextFault);
}

} // namespace
} // namespace qvcpu
