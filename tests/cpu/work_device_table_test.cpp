// cpu/work_device_table_test.cpp - loading, reading back and converting the work device
// table, through the exports.
#include "frame/host_support.h"

#include <qvcpu/result_codes.h>

#include <vector>

namespace qvcpu::testing {
namespace {

// Exercises the work device table of a CPU object through the exports: WorkDeviceTableMake loads
// it, WorkDeviceTableRead copies it back and WorkDeviceConvert turns an entry and an offset into a
// device record and a size. The table is 257 words: word 0 is a header, and entry n, from 1 to
// 128, takes word 2n-1 for its first number and word 2n for its size. Each test makes its own
// CpuObject, so loaded words do not carry over between tests. Outputs start out filled with
// sentinels, which tells a word left alone from a word written.
constexpr std::uint32_t kWords = 257;

std::vector<std::uint32_t> ReadAll(PluginHost& host, QVCPU_OBJECT cpu) {
    // A word the read skips stays at the sentinel and shows up in the caller's comparison.
    std::vector<std::uint32_t> words(kWords, kSentinelWord);
    EXPECT_EQ(host.WorkDeviceTableRead(cpu, 0, kWords, words.data()), 0u);
    return words;
}

// A full table whose every word differs from its neighbours.
std::vector<std::uint32_t> Pattern(std::uint32_t seed) {
    std::vector<std::uint32_t> words(kWords);
    for (std::uint32_t i = 0; i < kWords; ++i) {
        // Unsigned arithmetic wraps, so a high seed or index is fine: word 256 is seed +
        // 0x01010100. Neighbours differ by a fixed non-zero step, so a copy shifted by one word is
        // caught.
        words[i] = seed + i * 0x01010101u;
    }
    return words;
}

struct ConvertRow {
    std::uint32_t entry;
    std::uint32_t offset;
    std::uint32_t number; // expected Number
    std::uint32_t size;   // expected size
};

// PrintToString picks this up for the trace, so a failing row is named by its inputs.
std::ostream& operator<<(std::ostream& os, const ConvertRow& row) {
    return os << "entry " << row.entry << " offset " << Hex(row.offset);
}

TEST(WorkDeviceTable, FreshObjectReadsZeroAndConvertsFromZero) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        EXPECT_EQ(ReadAll(host, cpu.get()), std::vector<std::uint32_t>(kWords, 0));
        // An Edevcode is longer than the Devcode the call fills, which leaves room behind it to
        // detect a write that runs too far.
        Edevcode record = Sentinel<Edevcode>();
        std::uint32_t size = kSentinelWord;
        host.WorkDeviceConvert(cpu.get(), 1, 5, reinterpret_cast<Devcode*>(&record), &size);
        EXPECT_EQ(record.DeviceCode, 0x3F);
        EXPECT_EQ(record.ExtensionCode, 0);
        EXPECT_EQ(std::uint32_t{record.Number}, 5u); // a copy: the field is packed
        EXPECT_EQ(std::uint32_t{record.ExtensionNumber}, 0u);
        EXPECT_EQ(size, 0u);
        // Only the 10 bytes of the Devcode are written.
        EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&record) + 10, 6), "A5 A5 A5 A5 A5 A5");
    }
}

TEST(WorkDeviceTable, LoadKeepsTheBytesBeyondTheCountAndClipsAtTheTable) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);
    const std::vector<std::uint32_t> full = Pattern(0x10000000);
    // The load counts bytes, 257 * 4 = 1028, while the read counts words.
    host.WorkDeviceTableMake(cpu.get(), full.data(), kWords * 4);
    EXPECT_EQ(ReadAll(host, cpu.get()), full);

    // 12 bytes: word 0 and entry 1 change, words 3 to 256 keep their values.
    const std::uint32_t head[3] = {0xCAFEF00D, 0x1000, 0x200};
    host.WorkDeviceTableMake(cpu.get(), head, sizeof(head));
    std::vector<std::uint32_t> expected = full;
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(ReadAll(host, cpu.get()), expected);

    // A count that is not a multiple of 4 changes only its bytes.
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    host.WorkDeviceTableMake(cpu.get(), five, 5);
    // The bytes land in little-endian order: the first four replace word 0, and the fifth replaces
    // only the low byte of word 1, turning 0x1000 into 0x1005.
    expected[0] = 0x04030201;
    expected[1] = (expected[1] & 0xFFFFFF00) | 5;
    EXPECT_EQ(ReadAll(host, cpu.get()), expected);

    // A count of 0 changes nothing.
    host.WorkDeviceTableMake(cpu.get(), five, 0);
    EXPECT_EQ(ReadAll(host, cpu.get()), expected);

    // More than 1028 bytes: only the table's 1028 bytes are taken.
    std::vector<std::uint32_t> oversized = Pattern(0x20000000);
    // The filler lies behind word 256 and the buffer really holds all 2400 bytes, so the clipping
    // is tested without the count overstating the source.
    oversized.resize(600, 0xEEEEEEEE);
    host.WorkDeviceTableMake(cpu.get(), oversized.data(), 600 * 4);
    EXPECT_EQ(ReadAll(host, cpu.get()), Pattern(0x20000000));
    // A new seed makes a load that was refused as a whole visible, since the previous pattern
    // would still be there. 1029 is the smallest count above the table's size.
    std::vector<std::uint32_t> odd = Pattern(0x50000000);
    odd.resize(300, 0xEEEEEEEE);
    host.WorkDeviceTableMake(cpu.get(), odd.data(), 1029);
    EXPECT_EQ(ReadAll(host, cpu.get()), Pattern(0x50000000));
}

TEST(WorkDeviceTable, ConvertsAnEntryAndAnOffset) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    std::vector<std::uint32_t> table(kWords, 0);
    table[0] = 0x77777777; // header word: kept, never interpreted
    table[3] = 0x1000;     // entry 2
    table[4] = 0x200;
    table[5] = 0xFFFFFFF0; // entry 3: the sum wraps modulo 2^32
    table[6] = 7;
    table[255] = 0xABCD0000; // entry 128, the last
    table[256] = 0x10;
    host.WorkDeviceTableMake(cpu.get(), table.data(), kWords * 4);

    // Number is the entry's first word plus the offset, and size is its second word unchanged.
    // Entry 2 with 0x10 gives 0x1000 + 0x10 = 0x1010; entry 3 with 0x20 gives 0xFFFFFFF0 + 0x20,
    // which wraps to 0x10.
    const ConvertRow rows[] = {
        {1, 0, 0, 0},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {2, 0x10, 0x1010, 0x200},
        {2, 0x300, 0x1300, 0x200}, // an offset beyond the entry's size is accepted
        {3, 0x20, 0x10, 7},
        {128, 1, 0xABCD0001, 0x10},
    };
    for (const ConvertRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        Devcode record = Sentinel<Devcode>();
        std::uint32_t size = kSentinelWord;
        host.WorkDeviceConvert(cpu.get(), row.entry, row.offset, &record, &size);
        // The whole record is compared, so both extension fields must be written as 0 and not left
        // at the sentinel.
        const Devcode expected{0x3F, 0, row.number, 0};
        EXPECT_TRUE(SameBytes(record, expected)) << Bytes(&record, sizeof(record));
        EXPECT_EQ(size, row.size);
    }
    EXPECT_EQ(ReadAll(host, cpu.get())[0], 0x77777777u);
}

TEST(WorkDeviceTable, EntryOutsideTheTableWritesNothing) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);
    const std::vector<std::uint32_t> full = Pattern(0x30000000);
    host.WorkDeviceTableMake(cpu.get(), full.data(), kWords * 4);
    // 0 and 129 are the nearest values outside 1 to 128. Doubling 0x80000000 in 32 bits gives 0,
    // so this value catches a range check made only after the word index has overflowed.
    for (const std::uint32_t entry : {0u, 129u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("entry " + Hex(entry));
        Devcode record = Sentinel<Devcode>();
        std::uint32_t size = kSentinelWord;
        host.WorkDeviceConvert(cpu.get(), entry, 1, &record, &size);
        EXPECT_TRUE(SameBytes(record, Sentinel<Devcode>()));
        EXPECT_EQ(size, kSentinelWord);
    }
}

struct ReadRow {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t copied; // words expected to be copied from word first on
};

std::ostream& operator<<(std::ostream& os, const ReadRow& row) {
    return os << "first " << row.first << " count " << Hex(row.count);
}

TEST(WorkDeviceTable, ReadCopiesOnlyTheWordsWithinTheTable) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);
    const std::vector<std::uint32_t> full = Pattern(0x40000000);
    host.WorkDeviceTableMake(cpu.get(), full.data(), kWords * 4);
    // The expected copy is the smaller of count and 257 - first, and 0 once first reaches 257:
    // from 250, a count of 20 yields 7. In the rows with huge values first + count wraps in 32
    // bits, for example 1 + 0xFFFFFFFF = 0, so the sum cannot serve as the bound.
    const ReadRow rows[] = {
        {0, 0, 0},
        {0, 1, 1},
        {5, 10, 10},
        {256, 1, 1},
        {250, 20, 7},
        {256, 5, 1},
        {257, 1, 0},
        {1000, 4, 0},
        {0xFFFFFFFF, 2, 0},
        {1, 0xFFFFFFFF, 256},
        {0xFFFFFFFE, 0xFFFFFFFF, 0},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        std::vector<std::uint32_t> destination(kWords + 8, kSentinelWord);
        // The result is 0 even when the range is clipped or nothing is copied, so a caller cannot
        // learn from it how many words arrived.
        EXPECT_EQ(host.WorkDeviceTableRead(cpu.get(), row.first, row.count, destination.data()),
                  0u);
        for (std::uint32_t i = 0; i < destination.size(); ++i) {
            // full is indexed only below row.copied, which keeps first + i inside the table even
            // for the rows with huge values.
            const std::uint32_t expected = i < row.copied ? full[row.first + i] : kSentinelWord;
            EXPECT_EQ(destination[i], expected) << "destination word " << i;
        }
    }
}

} // namespace
} // namespace qvcpu::testing
