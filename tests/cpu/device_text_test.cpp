// cpu/device_text_test.cpp - block file-register rewriting and lead-number splitting of
// the family core, called on the internal classes (no export of the HVP kind reaches them).
#include "cpu/communication_cpu_h.h"
#include "cpu/hvp/communication_cpu_hvp.h"
#include "support/text.h"

#include "../support/records.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <string>

namespace qvcpu {
namespace {

using testing::Printable;

struct BlockRow {
    std::u16string_view text;
    std::int32_t count;
    std::uint32_t code;
    std::u16string_view textOut;
    std::int32_t countOut;
};

std::ostream& operator<<(std::ostream& os, const BlockRow& row) {
    return os << Printable(row.text) << " count " << row.count;
}

// Unchanged text and count, for rows that leave both alone.
constexpr std::u16string_view kSame = u"<same>";

const BlockRow kBlockRows[] = {
    // Not a block file register: result 0, nothing changes.
    {u"D100", 1, kOk, kSame, 1},
    {u"U3E0\\G10", 1, kOk, kSame, 1},
    {u"J1\\W100", 1, kOk, kSame, 1},
    {u"er1\\R100", 1, kOk, kSame, 1},
    {u"Er1\\R100", 1, kOk, kSame, 1},
    {u"ER10", 1, kOk, kSame, 1},
    {u"E\\R1", 1, kOk, kSame, 1},
    {u"\\R1", 1, kOk, kSame, 1},
    {u"", 1, kOk, kSame, 1},
    // Rewritten into the serial form.
    {u"ER0\\R0", 1, kOk, u"ZR0", 1},
    {u"ER1\\R100", 1, kOk, u"ZR32868", 1},
    {u"ER2\\R100Z1", 1, kOk, u"ZR65636Z1", 1},
    {u"ER3\\R5.F", 1, kOk, u"ZR98309.F", 1},
    {u"ER1\\R10SZ2", 1, kOk, u"ZR32778SZ2", 1},
    {u"ER1\\R1SZ2.F", 1, kOk, u"ZR32769SZ2.F", 1},
    {u"ER1\\R007", 1, kOk, u"ZR32775", 1},
    {u"ER007\\R1", 1, kOk, u"ZR229377", 1},
    {u"ER65534\\R0", 1, kOk, u"ZR2147418112", 1},
    {u"ER65534\\R32767", 1, kOk, u"ZR2147450879", 1},
    {u"ER1\\R0", -1, kOk, u"ZR32768", -1},
    {u"ER1\\R0", -100, kOk, u"ZR32768", -100},
    {u"ER1\\R0", 0, kOk, u"ZR32768", 0},
    {u"ER1\\R0", 32768, kOk, u"ZR32768", 32768},
    {u"ER1\\R32767", 1, kOk, u"ZR65535", 1},
    // Block number faults.
    {u"ER65535\\R0", 1, kBlockNumberInvalid, kSame, 1},
    {u"ER\\R10", 1, kBlockNumberInvalid, kSame, 1},
    {u"ERX\\R1", 1, kBlockNumberInvalid, kSame, 1},
    {u"ER-1\\R0", 1, kBlockNumberInvalid, kSame, 1},
    {u"ER1 \\R0", 1, kBlockNumberInvalid, kSame, 1},
    {u"ER99999999999\\R0", 1, kBlockNumberInvalid, kSame, 1},
    // Register part faults.
    {u"ER1\\D100", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\r100", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\R", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\RZ1", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\R.F", 1, kDeviceTextRefused, kSame, 1},
    {u"ER1\\R1X", 1, kNumberOutOfRange, kSame, 1},
    {u"ER1\\R1\\R2", 1, kNumberOutOfRange, kSame, 1},
    {u"ER1\\R1.SZ2", 1, kNumberOutOfRange, kSame, 1}, // "SZ" is found before "."
    {u"ER1\\R40000", 1, kNumberOutOfRange, kSame, 1},
    {u"ER1\\R32768", 0, kNumberOutOfRange, kSame, 0},
    // The register number clamps to 2147483647; the serial number then passes the limit.
    {u"ER1\\R99999999999", 1, kNumberOutOfRange, kSame, 1},
    {u"ER65534\\R65535", 1, kNumberOutOfRange, kSame, 1},
    // Counts that run past the block or the serial limit: count reduced, text unchanged.
    {u"ER1\\R32767", 2, kCountReduced, kSame, 1},
    {u"ER1\\R0", 32769, kCountReduced, kSame, 32768},
    {u"ER1\\R100", 0x7FFFFFFF, kCountReduced, kSame, 2147483647 - 32868},
    {u"ER65534\\R32767", 32769, kCountReduced, kSame, 32768},
    {u"ER2\\R32000Z1", 769, kCountReduced, kSame, 768},
};

TEST(FileRegisterBlockConvert, RewritesBlockDesignationsIntoTheSerialForm) {
    QVCommunicationCPUH cpu;
    for (const BlockRow& row : kBlockRows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        CString text(row.text);
        std::int32_t count = row.count;
        const std::uint32_t code = cpu.FileRegisterBlockConvert(&text, &count);
        EXPECT_EQ(code, row.code) << std::hex << code;
        EXPECT_EQ(Printable(text.View()), Printable(row.textOut == kSame ? row.text : row.textOut));
        EXPECT_EQ(count, row.countOut);
    }
}

struct SplitRow {
    std::u16string_view text;
    std::uint32_t lead;
    std::u16string_view body;
    bool number; // before the TAB stands a lead number and nothing else
};

std::ostream& operator<<(std::ostream& os, const SplitRow& row) {
    return os << '"' << Printable(row.text) << '"';
}

const SplitRow kSplitRows[] = {
    {u"5\tD100", 5, u"D100", true},
    {u"D100", 0xFFFFFFFF, u"D100", false},
    {u"", 0xFFFFFFFF, u"", false},
    {u"\tD100", 0, u"D100", false},
    {u"7\t", 7, u"", true},
    {u"  12\tX1", 12, u"X1", true},
    {u"\n\v\f\r 3\tY2", 3, u"Y2", true},
    {u"+4\tM0", 4, u"M0", true},
    {u"-3\tD1", 0xFFFFFFFD, u"D1", true},
    {u"-1\tD1", 0xFFFFFFFF, u"D1", true},
    {u"12ab\tD1", 12, u"D1", false},
    {u"ab\tD1", 0, u"D1", false},
    {u"- 5\tD1", 0, u"D1", false},
    {u"5 6\tD1", 5, u"D1", false},
    {u"1\t2\tD1", 1, u"2\tD1", true},
    // The TAB ends the lead number and is never skipped as a leading blank.
    {u"\t7\tD1", 0, u"7\tD1", false},
    {u" \t7", 0, u"7", false},
    // Saturation at the ends of the signed 32-bit range.
    {u"2147483647\tD1", 0x7FFFFFFF, u"D1", true},
    {u"2147483648\tD1", 0x7FFFFFFF, u"D1", true},
    {u"99999999999999999999\tD1", 0x7FFFFFFF, u"D1", true},
    {u"-2147483648\tD1", 0x80000000, u"D1", true},
    {u"-2147483649\tD1", 0x80000000, u"D1", true},
    {u"-99999999999999999999\tD1", 0x80000000, u"D1", true},
    // Hexadecimal is not read.
    {u"0x10\tD1", 0, u"D1", false},
};

TEST(DeviceTextSplit, SplitsALeadNumberOffBeforeTheFirstTabAndTellsAWholeNumber) {
    QVCommunicationCPUH cpu;
    for (const SplitRow& row : kSplitRows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        const std::u16string text(row.text);
        std::uint32_t lead = 0xA5A5A5A5;
        CString body(u"old");
        EXPECT_EQ(cpu.DeviceTextSplit(text.c_str(), &lead, &body), kOk);
        EXPECT_EQ(lead, row.lead);
        EXPECT_EQ(Printable(body.View()), Printable(row.body));
        EXPECT_EQ(SplitLeadNumber(row.text).number, row.number);
    }
}

TEST(DeviceTextServices, TheHvpKindAnswersNotSupported) {
    QVCommunicationCPUHVP cpu;
    CString text(u"ER1\\R100");
    std::int32_t count = 1;
    EXPECT_EQ(cpu.FileRegisterBlockConvert(&text, &count), kNotSupported);
    EXPECT_EQ(text, u"ER1\\R100");
    EXPECT_EQ(count, 1);
    std::uint32_t lead = 0xA5A5A5A5;
    CString body(u"old");
    EXPECT_EQ(cpu.DeviceTextSplit(u"5\tD100", &lead, &body), kNotSupported);
    EXPECT_EQ(lead, 0xA5A5A5A5u);
    EXPECT_EQ(body, u"old");
}

} // namespace
} // namespace qvcpu
