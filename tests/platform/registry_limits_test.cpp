// tests/platform/registry_limits_test.cpp - what a hostile registry file costs the store.
//
// The global allocation functions of this binary count the bytes allocated while a probe is
// open and refuse any allocation that would take the live total past a budget, so a store
// that reads without end fails fast instead of taking the machine's memory. Every test
// here runs under a CTest timeout, which only guards against a store that hangs.
#include "platform/registry_store.h"

#include "codegen_test_support.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLiveBudget = std::size_t{256} << 20;

// Counted in the sizes the C library hands out, so that a release needs no header.
std::size_t gLive = 0;
std::size_t gPeak = 0;
std::size_t gTotal = 0;

void* Allocate(std::size_t size) noexcept {
    if (size > kLiveBudget - std::min(gLive, kLiveBudget)) {
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return nullptr;
    }
    const std::size_t usable = ::malloc_usable_size(block);
    gLive += usable;
    gTotal += usable;
    gPeak = std::max(gPeak, gLive);
    return block;
}

} // namespace

void* ReplacedNewAllocate(std::size_t size) noexcept {
    return Allocate(size);
}
void* ReplacedNewAllocateNothrow(std::size_t size) noexcept {
    return Allocate(size);
}
void ReplacedNewRelease(void* p) noexcept {
    if (p != nullptr) {
        gLive -= ::malloc_usable_size(p);
        std::free(p);
    }
}

#include "../support/replaced_new.inc"

namespace qvcpu::platform {
namespace {

// The bytes allocated while it lives: in all, and at most at once above where it began.
class AllocationProbe {
public:
    AllocationProbe() : startLive(gLive), startTotal(gTotal) { gPeak = gLive; }
    std::size_t Total() const { return gTotal - startTotal; }
    std::size_t Peak() const { return gPeak - startLive; }

private:
    std::size_t startLive;
    std::size_t startTotal;
};

// True when the store made from the registry file in use opens key.
bool KeyOpens(const RegistryStore& store, const char16_t* key) {
    RegistryKey open = nullptr;
    const bool opened = store.KeyOpen(key, &open) == RegistryStatus::kOk;
    store.KeyClose(open);
    return opened;
}

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00\r\n\r\n";
constexpr std::u16string_view kTestSection = u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n";

// A registry file and what loading it may cost: bytes allocated per byte of the file, in
// all and at once. The bound is a constant per byte, so a cost that grows with the square
// of the file, as storing a copy of every parent key's path would, breaks it by orders of
// magnitude.
struct NestingRow {
    const char* label;
    std::size_t sections; // each one level deeper than the one before
    std::size_t sectionsPerLevel;
    std::size_t minimumBytes;
};

void PrintTo(const NestingRow& row, std::ostream* os) {
    *os << row.label;
}

constexpr std::size_t kBytesPerFileByte = 64;

// Sections "[HKEY_LOCAL_MACHINE\SOFTWARE\N\N...]", the i-th with i components "\N" and a
// value; with one section the single line holds every level.
std::u16string NestedSections(const NestingRow& row) {
    std::u16string text(kHeader);
    std::u16string path = u"HKEY_LOCAL_MACHINE\\SOFTWARE";
    for (std::size_t section = 0; section < row.sections; ++section) {
        for (std::size_t level = 0; level < row.sectionsPerLevel; ++level) {
            path += u"\\N";
        }
        text += u"[" + path + u"]\r\n\"Depth\"=dword:1\r\n";
    }
    return text;
}

class RegistryNestingTest : public ::testing::TestWithParam<NestingRow> {
protected:
    testing::TempDir dir;
};

TEST_P(RegistryNestingTest, LoadCostIsLinearInTheFileSize) {
    const NestingRow& row = GetParam();
    const auto path = dir.Path() / "nested.reg";
    testing::RegistryFileWrite(path, NestedSections(row));
    const auto fileBytes = static_cast<std::size_t>(std::filesystem::file_size(path));
    ASSERT_GE(fileBytes, row.minimumBytes);
    testing::ScopedRegistryPath env(path);

    AllocationProbe probe;
    const RegistryStore store;
    const std::size_t total = probe.Total();
    const std::size_t peak = probe.Peak();
    EXPECT_LE(total, kBytesPerFileByte * fileBytes) << row.label << ", file " << fileBytes;
    EXPECT_LE(peak, kBytesPerFileByte * fileBytes) << row.label << ", file " << fileBytes;
    EXPECT_TRUE(KeyOpens(store, u"SOFTWARE\\N\\N\\N"));
    EXPECT_FALSE(KeyOpens(store, u"SOFTWARE\\N\\N\\M"));

    // The deepest key holds its own value.
    std::u16string deepest = u"SOFTWARE";
    for (std::size_t level = 0; level < row.sections * row.sectionsPerLevel; ++level) {
        deepest += u"\\n";
    }
    RegistryKey key = nullptr;
    ASSERT_EQ(store.KeyOpen(deepest.c_str(), &key), RegistryStatus::kOk);
    std::uint32_t size = 0;
    EXPECT_EQ(store.ValueQuery(key, u"Depth", nullptr, nullptr, &size), RegistryStatus::kOk);
    EXPECT_EQ(size, 4u);
    EXPECT_FALSE(KeyOpens(store, (deepest + u"\\N").c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryNestingTest,
    ::testing::Values(NestingRow{"two thousand ever deeper sections, 4 MB", 2000, 1, 4000000},
                      NestingRow{"one section twenty thousand deep, 40 KB", 1, 20000, 40000}),
    [](const ::testing::TestParamInfo<NestingRow>& info) {
        return info.index == 0 ? std::string("TwoThousandSections") : std::string("OneDeepSection");
    });

// A file that is not a regular file is refused before it is read: nothing opens, and the
// store allocates no more than its own bookkeeping.
TEST(RegistryFileKindTest, DeviceFifoAndDirectoryAreRefusedUnread) {
    testing::TempDir dir;
    const auto fifo = dir.Path() / "registry.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path :
         {std::filesystem::path("/dev/zero"), fifo, dir.Path()}) {
        testing::ScopedRegistryPath env(path);
        AllocationProbe probe;
        const RegistryStore store;
        EXPECT_LT(probe.Total(), std::size_t{4096}) << path;
        EXPECT_FALSE(KeyOpens(store, u"")) << path;
    }
}

// A well-formed file of exactly the size limit is read; one byte more and the store is
// unreadable, as if the file were missing.
TEST(RegistryFileKindTest, SizeLimitIsSixteenMebibytes) {
    testing::TempDir dir;
    const auto path = dir.Path() / "registry.reg";
    testing::ScopedRegistryPath env(path);
    std::string bytes = "Windows Registry Editor Version 5.00\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n\"Name\"=\"x\"\r\n;";
    ASSERT_EQ(kFileSizeLimit, std::uint64_t{16} * 1024 * 1024);
    bytes.resize(static_cast<std::size_t>(kFileSizeLimit), 'c'); // one long comment
    testing::FileWrite(path, bytes);
    EXPECT_TRUE(KeyOpens(RegistryStore(), u"SOFTWARE\\Test"));

    bytes.push_back('c');
    testing::FileWrite(path, bytes);
    AllocationProbe probe;
    const RegistryStore oversized;
    EXPECT_FALSE(KeyOpens(oversized, u"SOFTWARE\\Test"));
    EXPECT_LT(probe.Total(), std::size_t{4096}) << "an oversized file is not read";
}

} // namespace
} // namespace qvcpu::platform
