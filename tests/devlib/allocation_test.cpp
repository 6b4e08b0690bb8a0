// tests/devlib/allocation_test.cpp - what the library allocates, and what it answers when it
// cannot.
//
// The global allocation functions of this binary count the calls made while a probe is open
// and can be told to fail, so the tests see every heap allocation the library makes.

#include "devlib/code_generator_interface.h"
#include "devlib/generator_library.h"
#include "devlib_test_support.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Measures how often parsing, formatting and opening a generator reach the heap, and what they
// answer when an allocation fails. An AllocationProbe resets the counter and sets the switches,
// Allocate consults them on each call, and Stop clears them and returns the count. The state is
// plain globals without locking, so it suits one probe at a time on one thread. Anything that
// allocates inside a probe's span counts, the test's own code included, so inputs are built before
// it opens.
bool gCounting = false;
bool gFailing = false;
int gAllocations = 0;

void* Allocate(std::size_t size) noexcept {
    if (gCounting) {
        // A call that is made to fail is counted as well.
        ++gAllocations;
        if (gFailing) {
            return nullptr;
        }
    }
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* ReplacedNewAllocate(std::size_t size) noexcept {
    return Allocate(size);
}
void* ReplacedNewAllocateNothrow(std::size_t size) noexcept {
    return Allocate(size);
}
void ReplacedNewRelease(void* p) noexcept {
    // Pairs with the malloc in Allocate; free accepts null, and releases are not counted.
    std::free(p);
}

#include "../support/replaced_new.inc"

namespace qvcpu {
namespace {

using testing::Padded;

// Counts the allocations made while it lives; optionally makes each of them fail.
class AllocationProbe {
public:
    explicit AllocationProbe(bool failing = false) {
        gAllocations = 0;
        gFailing = failing;
        // Counting goes on last, once the counter and the failure mode are set.
        gCounting = true;
    }
    ~AllocationProbe() { Stop(); }
    // Calling this twice is harmless, as the destructor does after an explicit Stop: the count
    // stays until the next probe resets it.
    int Stop() {
        gCounting = false;
        gFailing = false;
        return gAllocations;
    }
};

TEST(Allocation, ParsesAndFormatsOfShortTextsNeverAllocate) {
    QVCGGeneratorLibraryPKHVP library;
    QVCodeGeneratorInterface holder;
    // Opened ahead of the probe because making the library takes an allocation of its own.
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    const std::u16string texts[] = {
        u"D100",   u"  k8m0", u"U3E0\\HG10.5",    u"S#FFFFFFFFFFFFFFFE",
        u"D100.G", u"Q1",     Padded(u"X1F", 99), Padded(u"W1FF.A", 127),
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(testing::Printable(text));
        Edevcode record{};
        std::uint16_t kind = 0;
        std::uint32_t radix = 0;
        std::uint64_t pointCount = 0;
        Devcode devcode{};
        char16_t buffer[100];
        AllocationProbe probe;
        const ResultCode parsed =
            library.TextToEdevcode(text.c_str(), 1, &record, nullptr, &kind, &radix, &pointCount);
        // The result is ignored: a text may be refused here, and only the allocations matter.
        holder.ChangeTextToDevcode(text.c_str(), 0, &devcode);
        if (parsed == kOk) {
            EXPECT_EQ(library.EdevToTextcode(&record, 1, buffer), kOk);
        }
        EXPECT_EQ(probe.Stop(), 0);
    }
}

TEST(Allocation, TextsOf128CharactersOrMoreTakeOneHeapCopy) {
    QVCGGeneratorLibraryPKHVP library;
    const std::u16string text = Padded(u"D100", 128);
    Edevcode record{};
    AllocationProbe probe;
    EXPECT_EQ(library.TextToEdevcode(text.c_str(), 1, &record, nullptr, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(probe.Stop(), 1);
    EXPECT_EQ(std::uint32_t{record.Number}, 100u); // a copy: the field is packed
}

TEST(Allocation, AFailedHeapCopyIsReportedAndWritesNothing) {
    QVCGGeneratorLibraryPKHVP library;
    const std::u16string text = Padded(u"D100", 300);
    Edevcode record = testing::Sentinel<Edevcode>();
    // Built before the probe opens, so that setting up the sentinels is neither counted nor made
    // to fail.
    CString name(testing::kSentinelName);
    std::uint16_t kind = testing::kSentinelKind;
    AllocationProbe probe(/*failing=*/true);
    EXPECT_EQ(library.TextToEdevcode(text.c_str(), 1, &record, &name, &kind, nullptr, nullptr),
              kGeneratorNoMemory);
    // Ends the failure mode before the comparisons below, which may need memory to report a
    // mismatch.
    probe.Stop();
    EXPECT_TRUE(testing::SameBytes(record, testing::Sentinel<Edevcode>()));
    EXPECT_EQ(name, testing::kSentinelName);
    EXPECT_EQ(kind, testing::kSentinelKind);
}

TEST(Allocation, OpenMakesALibraryOnlyWhenTheTypeChanges) {
    QVCodeGeneratorInterface holder;
    AllocationProbe probe;
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    // Reads the counter directly because Stop would end the counting. The first Open took one
    // allocation and the repeat none; the change to 0x1012 brings the total to 2.
    EXPECT_EQ(gAllocations, 1);
    ASSERT_EQ(holder.Open(0x1012, nullptr, 0), kOk);
    EXPECT_EQ(probe.Stop(), 2);
}

TEST(Allocation, OpenWithoutMemoryLeavesNoLibrary) {
    QVCodeGeneratorInterface holder;
    ASSERT_EQ(holder.Open(0x1011, nullptr, 0), kOk);
    {
        // The inner scope lets the destructor restore allocation before the checks and the later
        // Open.
        AllocationProbe probe(/*failing=*/true);
        EXPECT_EQ(holder.Open(0x1012, nullptr, 0), kGeneratorNoMemory);
    }
    // The failed change also gives up the library that was open for 0x1011, yet CpuType still
    // answers 0x1011. The type alone therefore does not tell whether a library is present.
    EXPECT_FALSE(holder.HasLibrary());
    EXPECT_EQ(holder.CpuType(), 0x1011u);
    Devcode devcode{};
    EXPECT_EQ(holder.ChangeTextToDevcode(u"D100", 0, &devcode), kNoCodeGenerator);
    // Memory is back: the same type opens again.
    EXPECT_EQ(holder.Open(0x1012, nullptr, 0), kOk);
    EXPECT_EQ(holder.ChangeTextToDevcode(u"D100", 0, &devcode), kOk);
}

} // namespace
} // namespace qvcpu
