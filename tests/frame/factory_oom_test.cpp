// frame/factory_oom_test.cpp - the factories when memory runs out.
//
// This binary replaces the global operator new and delete and exports them (-rdynamic), so
// the plug-in loaded with dlopen allocates through them. An allocation can be made to fail
// on demand, and the live count shows whether anything is left allocated.
#include "frame/host_support.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

namespace {

// Allocation failure injection; only active while armed.
bool gArmed = false;
long gFailAt = -1;     // index of the first allocation to fail (-1: none)
bool gFailAll = false; // every allocation from gFailAt on fails, not just that one
long gAllocations = 0; // allocations seen while armed
long gLive = 0;        // allocations made while armed and not yet freed (armed or not)
long gFailures = 0;    // allocations refused

// The blocks allocated while armed, so that a later free is matched whenever it happens.
constexpr int kTrackedMax = 1024;
void* gTracked[kTrackedMax];
int gTrackedCount = 0;

void* Allocate(std::size_t size) noexcept {
    if (!gArmed) {
        return std::malloc(size == 0 ? 1 : size);
    }
    const long index = gAllocations++;
    if (gFailAt >= 0 && (index == gFailAt || (gFailAll && index > gFailAt))) {
        ++gFailures;
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr && gTrackedCount < kTrackedMax) {
        gTracked[gTrackedCount++] = p;
        ++gLive;
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    for (int i = 0; i < gTrackedCount; ++i) {
        if (gTracked[i] == p) {
            gTracked[i] = gTracked[--gTrackedCount];
            --gLive;
            break;
        }
    }
    std::free(p);
}

} // namespace

void* ReplacedNewAllocate(std::size_t size) noexcept {
    return Allocate(size);
}
void* ReplacedNewAllocateNothrow(std::size_t size) noexcept {
    return Allocate(size);
}
void ReplacedNewRelease(void* p) noexcept {
    Release(p);
}

#include "../support/replaced_new.inc"

namespace qvcpu::testing {
namespace {

// Arms the injection for one factory call and its DeleteCPU.
struct Armed {
    Armed(long failAt, bool failAll) {
        gAllocations = 0;
        gLive = 0;
        gFailures = 0;
        gTrackedCount = 0;
        gFailAt = failAt;
        gFailAll = failAll;
        gArmed = true;
    }
    ~Armed() {
        gArmed = false;
        gFailAt = -1;
    }
};

using Factory = QVCPU_OBJECT (*)();

Factory FactoryOf(PluginHost& host, Kind kind) {
    switch (kind) {
    case Kind::H:
        return host.CommunicationCPUH;
    case Kind::HVP:
        return host.CommunicationCPUHVP;
    case Kind::HVQ:
        return host.CommunicationCPUHVQ;
    }
    return nullptr;
}

TEST(FactoryOutOfMemory, ExhaustedMemoryGivesNullAndLeavesNothingAllocated) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok()) << host.error();
    for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
        SCOPED_TRACE(KindName(kind));
        QVCPU_OBJECT cpu = nullptr;
        long live = 0;
        long failures = 0;
        {
            Armed armed(0, true);
            cpu = FactoryOf(host, kind)();
            live = gLive;
            failures = gFailures;
        }
        EXPECT_EQ(cpu, nullptr);
        EXPECT_GE(failures, 1) << "the factory made no allocation through operator new";
        EXPECT_EQ(live, 0);
        host.DeleteCPU(cpu);
    }
}

// Failing the k-th allocation of a factory, for every k it makes: the factory gives null or
// a usable object, and after DeleteCPU nothing is left allocated.
TEST(FactoryOutOfMemory, FailingAnySingleAllocationLeaksNothing) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok()) << host.error();
    for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
        for (long failAt = 0;; ++failAt) {
            SCOPED_TRACE(std::string(KindName(kind)) + " failing allocation " +
                         std::to_string(failAt));
            long failures = 0;
            long live = 0;
            bool made = false;
            {
                Armed armed(failAt, false);
                QVCPU_OBJECT cpu = FactoryOf(host, kind)();
                made = cpu != nullptr;
                if (failAt == 0) {
                    // The object itself could not be allocated.
                    EXPECT_EQ(cpu, nullptr);
                }
                failures = gFailures;
                if (cpu != nullptr) {
                    // The object answers even when a resource of its own was lost; its
                    // conversions run with the injection paused.
                    gArmed = false;
                    EXPECT_EQ(host.DevicePointTableSizeGet(cpu), 232u);
                    const CString text(u"D100");
                    Devcode record{};
                    const std::uint32_t code = host.DeviceSizeCheckConvert(cpu, &text, &record);
                    EXPECT_TRUE(code == kOk || code == kNumberOutOfRange || code == kNotSupported)
                        << Hex(code);
                    host.DeleteCPU(cpu);
                }
                live = gLive;
            }
            EXPECT_EQ(live, 0);
            if (failures == 0) {
                // The factory made fewer than failAt + 1 allocations: all paths are covered.
                EXPECT_TRUE(made);
                break;
            }
            ASSERT_LT(failAt, 1000) << "factory never finishes without a failure";
        }
    }
}

// DeviceCheckTableMake2 when one of its allocations fails: it reports nothing, keeps no
// table (size 0) when the table cannot be allocated, only the terminator (size 4) when the
// selection list cannot, and leaves nothing allocated either way.
TEST(DeviceCheckTableMake2OutOfMemory, KeepsNoOrAnEmptyTable) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok()) << host.error();
    alignas(4) std::uint16_t table[2 + 8] = {8, 0, 4, 0, 0x3300, 0x11, 4, 0, 0x0307, 0x22};
    auto* check = reinterpret_cast<DeviceCheckTable*>(table);
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        bool sawEmpty = false;
        bool sawNone = false;
        for (long failAt = 0;; ++failAt) {
            SCOPED_TRACE(std::string(KindName(kind)) + " failing allocation " +
                         std::to_string(failAt));
            QVCPU_OBJECT cpu = FactoryOf(host, kind)();
            ASSERT_NE(cpu, nullptr);
            long failures = 0;
            long live = 0;
            {
                Armed armed(failAt, false);
                host.DeviceCheckTableMake2(cpu, check, 0x1011);
                failures = gFailures;
                gArmed = false;
                const std::uint32_t size = host.DevicePointTableSizeGet(cpu);
                std::uint16_t* address = reinterpret_cast<std::uint16_t*>(0x1);
                EXPECT_EQ(host.DevicePointTableAddressGet(cpu, &address), 0u);
                std::uint16_t copy[12];
                std::fill(std::begin(copy), std::end(copy), std::uint16_t{0xA5A5});
                host.DevicePointTableGet(cpu, copy);
                if (failures == 0) {
                    EXPECT_EQ(size, 20u);
                } else if (size == 0) {
                    sawNone = true;
                    EXPECT_EQ(address, nullptr);
                    EXPECT_EQ(copy[0], 0xA5A5);
                } else {
                    sawEmpty = true;
                    EXPECT_EQ(size, 4u);
                    ASSERT_NE(address, nullptr);
                    EXPECT_EQ(address[0], 0xFFFF);
                    EXPECT_EQ(address[1], 0xFFFF);
                    EXPECT_EQ(copy[0], 0xFFFF);
                    EXPECT_EQ(copy[2], 0xA5A5);
                }
                // What the call kept is released by the next build and by DeleteCPU.
                host.DeviceCheckTableMake2(cpu, nullptr, 0x1011);
                host.DeleteCPU(cpu);
                live = gLive;
            }
            EXPECT_EQ(live, 0);
            if (failures == 0) {
                break;
            }
            ASSERT_LT(failAt, 100);
        }
        EXPECT_TRUE(sawEmpty) << KindName(kind) << ": no failure left only the terminator";
        EXPECT_TRUE(sawNone) << KindName(kind) << ": no failure left the object without table";
    }
}

} // namespace
} // namespace qvcpu::testing
