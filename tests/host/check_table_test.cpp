// tests/host/check_table_test.cpp - packing device check tables and reading them back.
#include <qvcpu/host/check_table.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvcpu::host {
namespace {

// Checks the packed form of a check table both ways: rows added in code are packed to bytes and to
// 32-bit words, and hand-written byte images are read back. Malformed images yield an empty
// optional plus an error text, while an oversized body throws as soon as it is added.
TEST(CheckTable, PacksRowsLittleEndianAndReadsThemBack) {
    CheckTable table;
    table.Add(0x3300, {0x1234, 0xABCD}).Add(0x5A00);
    // Each length counts its own two words, the code and the body, so 5 + 3 = 8; N leaves out the
    // two words it occupies itself.
    EXPECT_EQ(table.WordCount(), 8u);
    const std::vector<std::uint8_t> expected = {
        8,    0,    0,    0,                 // N
        5,    0,    0,    0,    0x00, 0x33,  // length 5, code 0x3300
        0x34, 0x12, 0xCD, 0xAB,              // body
        3,    0,    0,    0,    0x00, 0x5A}; // length 3, code 0x5A00, no body
    EXPECT_EQ(table.Bytes(), expected);
    const std::optional<CheckTable> back = CheckTable::FromBytes(table.Bytes());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, table);
    // The 32-bit words hold the same bytes, for DeviceCheckTableMake2.
    const std::vector<std::uint32_t> words = table.Words();
    // 4 bytes of N, 10 of the first entry and 6 of the second make 20, or five 32-bit words.
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0], 8u);
    EXPECT_EQ(words[1], 5u);
    // The code 0x3300 fills the low half, so the first body word, 0x1234, lands in the high half.
    EXPECT_EQ(words[2], 0x12343300u);
}

TEST(CheckTable, ReadingStopsAtAListEnd) {
    // N says 8 words, but a length of 0 after the first entry ends the list.
    const std::vector<std::uint8_t> bytes = {8, 0, 0, 0, 3, 0, 0, 0, 0x07, 0x03,
                                             0, 0, 0, 0, 3, 0, 0, 0, 0x00, 0x33};
    const std::optional<CheckTable> table = CheckTable::FromBytes(bytes);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->Rows().size(), 1u);
    EXPECT_EQ(table->Rows()[0].deviceCode, 0x0307);
}

TEST(CheckTable, MalformedTablesAreRefusedWithAReason) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason; // a part of the error text
    };
    // Each image breaks one rule: N = 4, for instance, needs 8 bytes after the count but only 4
    // follow.
    const Row rows[] = {
        {"no word count", {1, 0}, "word count"},
        {"N past the bytes", {4, 0, 0, 0, 3, 0, 0, 0}, "runs past the"},
        {"entry of 2 words", {3, 0, 0, 0, 2, 0, 0, 0, 0, 0}, "at least 3"},
        {"entry past N", {3, 0, 0, 0, 9, 0, 0, 0, 0, 0}, "runs past the table"},
        {"half a length", {1, 0, 0, 0, 3, 0}, "length runs past"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(CheckTable::FromBytes(row.bytes, &error).has_value()) << row.what;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
    }
}

TEST(CheckTable, PointTableEndsAtItsTerminator) {
    // Here an entry is a code and one value with no length; four 0xFF bytes end the list and count
    // towards N.
    const std::vector<std::uint8_t> bytes = {4, 0, 0, 0, 0x00, 0x34, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::optional<CheckTable> table = CheckTable::FromPointTable(bytes);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->Rows().size(), 1u);
    EXPECT_EQ(table->Rows()[0], (CheckTableRow{0x3400, {7}}));
}

TEST(CheckTable, BodyLongerThanAnEntryMayHoldIsRefused) {
    CheckTable table;
    // The limit is inclusive: exactly kMaxBodyWords is taken, one more throws.
    EXPECT_NO_THROW(table.Add(1, std::vector<std::uint16_t>(CheckTable::kMaxBodyWords)));
    EXPECT_THROW(table.Add(1, std::vector<std::uint16_t>(CheckTable::kMaxBodyWords + 1)),
                 std::length_error);
}

} // namespace
} // namespace qvcpu::host
