// cpu/point_table_test.cpp - the device point table built from the host's device check
// table, through the exports, for the plain family kind and the HVP kind.
//
// Every device check table is placed so that its N-th word ends at a page that cannot be
// read: a walk that reads or copies past the caller's N words faults.
#include "frame/host_support.h"

#include <qvcpu/device_check_table.h>
#include <qvcpu/result_codes.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <initializer_list>
#include <vector>

namespace qvcpu::testing {
namespace {

using Words = std::vector<std::uint16_t>;

// One entry: its two length words, its device code and a body of bodyWords words whose
// values tell the entries apart.
Words Entry(std::uint32_t length, std::uint16_t code, std::size_t bodyWords, std::uint16_t tag) {
    Words words{static_cast<std::uint16_t>(length & 0xFFFF),
                static_cast<std::uint16_t>(length >> 16), code};
    for (std::size_t i = 0; i < bodyWords; ++i) {
        words.push_back(static_cast<std::uint16_t>(tag + i));
    }
    return words;
}

// A well-formed entry of length 3 + bodyWords.
Words Entry(std::uint16_t code, std::uint16_t tag, std::size_t bodyWords = 1) {
    return Entry(static_cast<std::uint32_t>(3 + bodyWords), code, bodyWords, tag);
}

Words Join(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Pages readable and writable, the last of them made inaccessible.
struct GuardedPages {
    static std::size_t PageSize() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }
    static std::uint8_t* Map(std::size_t span, std::size_t page) {
#if defined(_WIN32)
        void* base = VirtualAlloc(nullptr, span, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old = 0;
        if (base != nullptr) {
            VirtualProtect(static_cast<std::uint8_t*>(base) + span - page, page, PAGE_NOACCESS,
                           &old);
        }
        EXPECT_NE(base, nullptr);
        return static_cast<std::uint8_t*>(base);
#else
        void* base =
            mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base, MAP_FAILED);
        if (base == MAP_FAILED) {
            return nullptr;
        }
        mprotect(static_cast<std::uint8_t*>(base) + span - page, page, PROT_NONE);
        return static_cast<std::uint8_t*>(base);
#endif
    }
    static void Unmap(std::uint8_t* base, std::size_t span) {
#if defined(_WIN32)
        (void)span;
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, span);
#endif
    }
};

// A device check table whose N words end right before an unreadable page.
class GuardedTable {
public:
    GuardedTable(const Words& words, std::uint32_t wordCount) {
        page_ = GuardedPages::PageSize();
        const std::size_t bytes = 4 + std::size_t{wordCount} * 2;
        span_ = ((bytes + page_ - 1) / page_ + 1) * page_;
        base_ = GuardedPages::Map(span_, page_);
        // The header is a u32: keep it 4-aligned; N*2 + 4 bytes end at the guard page
        // when N is even, two bytes before it when N is odd.
        std::uint8_t* end = base_ + span_ - page_;
        std::uint8_t* start = end - ((bytes + 3) / 4) * 4;
        table_ = reinterpret_cast<DeviceCheckTable*>(start);
        table_->wordCount = wordCount;
        auto* entries = reinterpret_cast<std::uint16_t*>(start + 4);
        for (std::size_t i = 0; i < wordCount; ++i) {
            entries[i] = i < words.size() ? words[i] : std::uint16_t{0x5555};
        }
    }
    GuardedTable(const GuardedTable&) = delete;
    GuardedTable& operator=(const GuardedTable&) = delete;
    ~GuardedTable() { GuardedPages::Unmap(base_, span_); }
    DeviceCheckTable* get() const noexcept { return table_; }

private:
    std::size_t page_ = 0;
    std::size_t span_ = 0;
    std::uint8_t* base_ = nullptr;
    DeviceCheckTable* table_ = nullptr;
};

const std::uint16_t kAllCodes[] = {0x0307, 0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405,
                                   0x340B, 0x3900, 0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A0B};

struct TableRow {
    const char* label;
    Words words;     // the entries as the host writes them
    std::uint32_t n; // the word count N in the header
    Words expected;  // the kept entries, back to back, without the terminator
};

std::vector<TableRow> TableRows() {
    std::vector<TableRow> rows;
    auto add = [&rows](const char* label, Words words, Words expected, long n = -1) {
        const auto count =
            n < 0 ? static_cast<std::uint32_t>(words.size()) : static_cast<std::uint32_t>(n);
        rows.push_back({label, std::move(words), count, std::move(expected)});
    };
    {
        Words all;
        for (std::size_t k = 0; k < std::size(kAllCodes); ++k) {
            const Words e = Entry(kAllCodes[k], static_cast<std::uint16_t>(0x100 * k), k % 3);
            all.insert(all.end(), e.begin(), e.end());
        }
        add("every selection code, bodies of 0 to 2 words", all, all);
    }
    add("codes outside the set are dropped, order is the table's",
        Join({Entry(0x5A0B, 0x10), Entry(0x3404, 0x20), Entry(0x340D, 0x30), Entry(0x0000, 0x40),
              Entry(0xFFFF, 0x50), Entry(0x3406, 0x60), Entry(0x5A03, 0x70), Entry(0x0307, 0x80),
              Entry(0x3400, 0x90)}),
        Join({Entry(0x5A0B, 0x10), Entry(0x0307, 0x80), Entry(0x3400, 0x90)}));
    add("no entry of the set", Join({Entry(0x3404, 1), Entry(0x340D, 2)}), {});
    add("duplicates are kept", Join({Entry(0x3300, 1), Entry(0x3300, 2), Entry(0x0307, 3)}),
        Join({Entry(0x3300, 1), Entry(0x3300, 2), Entry(0x0307, 3)}));
    {
        Words sixteen;
        Words fourteen;
        for (std::uint16_t k = 0; k < 16; ++k) {
            const Words e = Entry(k % 2 ? 0x3300 : 0x5A05, static_cast<std::uint16_t>(k * 8));
            sixteen.insert(sixteen.end(), e.begin(), e.end());
            if (k < 14) {
                fourteen.insert(fourteen.end(), e.begin(), e.end());
            }
        }
        add("more than 14 selected: the further ones are dropped", sixteen, fourteen);
    }
    add("length 0 ends the walk",
        Join({Entry(0x3300, 1), Entry(0, 0x3300, 2, 7), Entry(0x0307, 2)}), Entry(0x3300, 1));
    add("length 0xFFFFFFFF ends the walk",
        Join({Entry(0x3300, 1), Entry(0xFFFFFFFF, 0x3300, 2, 7), Entry(0x0307, 2)}),
        Entry(0x3300, 1));
    add("terminator as the first entry", Join({Entry(0xFFFFFFFF, 0x3300, 0, 0), Entry(0x3300, 1)}),
        {});
    // An entry shorter than its own 3-word header (length and device code) ends the list as
    // a length of 0 does: nothing of it or behind it is kept.
    add("length 1", Entry(1, 0x3300, 1, 9), {});
    add("length 2 of a selected code", Join({Entry(2, 0x5A00, 0, 0), Words{0, 0x3300}}), {});
    add("length 2 of an unselected code then an entry", Words{2, 0, 3, 0, 0x3300}, {});
    add("length 2 behind a kept entry",
        Join({Entry(0x3300, 1), Entry(2, 0x0307, 0, 0), Entry(0x0307, 2)}), Entry(0x3300, 1));
    add("length 3, the header alone, is an entry", Join({Entry(0x3300, 1, 0), Entry(0x0307, 2)}),
        Join({Entry(0x3300, 1, 0), Entry(0x0307, 2)}));
    add("selected entry running past N is not kept",
        Join({Entry(0x3300, 1), Entry(10, 0x0307, 2, 5)}), Entry(0x3300, 1));
    add("unselected entry running past N ends the walk",
        Join({Entry(0x3300, 1), Entry(100, 0x1111, 1, 5)}), Entry(0x3300, 1));
    add("N cuts an entry's body", Join({Entry(0x3300, 1), Entry(0x0307, 2, 4)}), Entry(0x3300, 1),
        4 + 5);
    add("N cuts before a device code", Join({Entry(0x3300, 1), Entry(0x0307, 2)}), Entry(0x3300, 1),
        4 + 2);
    add("N cuts a length", Join({Entry(0x3300, 1), Entry(0x0307, 2)}), Entry(0x3300, 1), 4 + 1);
    add("N of 1", Entry(0x3300, 1), {}, 1);
    add("N of 0", Entry(0x3300, 1), {}, 0);
    add("entry ending exactly at N", Join({Entry(0x3300, 1), Entry(0x0307, 2, 3)}),
        Join({Entry(0x3300, 1), Entry(0x0307, 2, 3)}));
    return rows;
}

// Reads the object's table back through all three read operations and compares it with
// the expected kept entries plus the terminator.
void ExpectPointTable(PluginHost& host, QVCPU_OBJECT cpu, const Words& kept) {
    Words expected = kept;
    expected.push_back(0xFFFF);
    expected.push_back(0xFFFF);
    const std::uint32_t size = host.DevicePointTableSizeGet(cpu);
    EXPECT_EQ(size, expected.size() * 2);

    std::uint16_t* address = nullptr;
    EXPECT_EQ(host.DevicePointTableAddressGet(cpu, &address), 0u);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(Words(address, address + expected.size()), expected);

    Words copy(expected.size() + 4, 0xA5A5);
    host.DevicePointTableGet(cpu, copy.data());
    EXPECT_EQ(Words(copy.begin(), copy.begin() + static_cast<long>(expected.size())), expected);
    for (std::size_t i = expected.size(); i < copy.size(); ++i) {
        EXPECT_EQ(copy[i], 0xA5A5) << "word " << i << " past the table was written";
    }
}

TEST(DevicePointTable, KeepsTheEntriesOfTheSelectionCodeSet) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        for (const TableRow& row : TableRows()) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + row.label);
            CpuObject cpu(kind);
            ASSERT_TRUE(cpu);
            GuardedTable table(row.words, row.n);
            host.DeviceCheckTableMake2(cpu.get(), table.get(), 0x1011);
            ExpectPointTable(host, cpu.get(), row.expected);
        }
    }
}

TEST(DevicePointTable, NullTableHoldsOnlyTheTerminator) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        host.DeviceCheckTableMake2(cpu.get(), nullptr, 0x1011);
        ExpectPointTable(host, cpu.get(), {});
        EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 4u);
    }
}

TEST(DevicePointTable, ARebuildReplacesTheTable) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        const Words first = Join({Entry(0x3300, 1, 5), Entry(0x0307, 2, 5), Entry(0x3900, 3)});
        GuardedTable a(first, static_cast<std::uint32_t>(first.size()));
        host.DeviceCheckTableMake2(cpu.get(), a.get(), 0x1011);
        ExpectPointTable(host, cpu.get(), first);

        const Words second = Join({Entry(0x3404, 4), Entry(0x5A02, 5, 0)});
        GuardedTable b(second, static_cast<std::uint32_t>(second.size()));
        host.DeviceCheckTableMake2(cpu.get(), b.get(), 0x1011);
        ExpectPointTable(host, cpu.get(), Entry(0x5A02, 5, 0));

        host.DeviceCheckTableMake2(cpu.get(), nullptr, 0x1011);
        ExpectPointTable(host, cpu.get(), {});
    }
}

TEST(DevicePointTable, BeforeAnyBuildThereIsNoTable) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 232u);
        auto* address = reinterpret_cast<std::uint16_t*>(0x10);
        EXPECT_EQ(host.DevicePointTableAddressGet(cpu.get(), &address), 0u);
        EXPECT_EQ(address, nullptr);
        // The size reads 232 but there is nothing to copy: nothing is written.
        std::vector<std::uint8_t> destination(232 + 16, kSentinelByte);
        host.DevicePointTableGet(cpu.get(), destination.data());
        EXPECT_EQ(destination, std::vector<std::uint8_t>(232 + 16, kSentinelByte));
    }
}

// The shared walk that hosts use to read tables back: what it visits, and where and why it
// stops, so that a reader may refuse what the plug-in silently ends at. The words sit one
// byte into their buffer, so every read is unaligned.
struct WalkRow {
    const char* label;
    Words words;
    std::vector<std::uint16_t> visited; // device codes, in order
    CheckWalkEnd end;
    std::size_t word;
    std::uint32_t length;
};

TEST(CheckTableWalk, SaysWhereAndWhyItEnded) {
    const WalkRow rows[] = {
        {"every word walked",
         Join({Entry(0x3300, 1), Entry(0x1111, 2, 0)}),
         {0x3300, 0x1111},
         CheckWalkEnd::kWords,
         7,
         0},
        {"no words", {}, {}, CheckWalkEnd::kWords, 0, 0},
        {"length 0",
         Join({Entry(0x3300, 1), Entry(0, 0x0307, 1, 7)}),
         {0x3300},
         CheckWalkEnd::kListEnd,
         4,
         0},
        {"terminator",
         Join({Entry(0x3300, 1), Words{0xFFFF, 0xFFFF}}),
         {0x3300},
         CheckWalkEnd::kListEnd,
         4,
         0xFFFFFFFF},
        {"shorter than its header",
         Join({Entry(0x3300, 1), Entry(2, 0x0307, 0, 0)}),
         {0x3300},
         CheckWalkEnd::kShortEntry,
         4,
         2},
        {"body past the words",
         Join({Entry(0x3300, 1), Entry(0x10000 + 9, 0x0307, 2, 5)}),
         {0x3300},
         CheckWalkEnd::kPastWords,
         4,
         0x10009},
        {"one word left",
         Join({Entry(0x3300, 1), Words{5}}),
         {0x3300},
         CheckWalkEnd::kPastWords,
         4,
         0},
    };
    for (const WalkRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<unsigned char> buffer(1 + row.words.size() * 2 + 1);
        if (!row.words.empty()) {
            std::memcpy(buffer.data() + 1, row.words.data(), row.words.size() * 2);
        }
        std::vector<std::uint16_t> visited;
        std::vector<std::uint16_t> bodies;
        std::vector<std::uint16_t> expectedBodies;
        const CheckWalkResult result =
            WalkCheckEntries(buffer.data() + 1, row.words.size(), [&](const CheckEntryView& e) {
                visited.push_back(e.deviceCode);
                for (std::size_t i = 0; i + 3 < e.length; ++i) {
                    bodies.push_back(e.BodyWord(i));
                }
                const auto at = row.words.begin() + static_cast<long>(e.word);
                expectedBodies.insert(expectedBodies.end(), at + 3, at + e.length);
            });
        EXPECT_EQ(visited, row.visited);
        EXPECT_EQ(bodies, expectedBodies);
        EXPECT_EQ(result.end, row.end);
        EXPECT_EQ(result.word, row.word);
        EXPECT_EQ(result.length, row.length);
    }
}

} // namespace
} // namespace qvcpu::testing
