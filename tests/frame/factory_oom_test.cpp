// frame/factory_oom_test.cpp - the factories when memory runs out.
//
// This binary replaces the global operator new and delete and exports them (-rdynamic), so
// the plug-in loaded with dlopen allocates through them. An allocation can be made to fail
// on demand, and the live count shows whether anything is left allocated.
#include "frame/host_support.h"

#include <qvcpu/result_codes.h>

#include <cstdlib>
#include <new>

namespace {

// Allocation failure injection; only active while armed.
bool gArmed = false;
long gFailAt = -1;     // index of the first allocation to fail (-1: none)
bool gFailAll = false; // every allocation from gFailAt on fails, not just that one
long gAllocations = 0; // allocations seen while armed
long gLive = 0;        // allocations made while armed and not yet freed
long gFailures = 0;    // allocations refused

void* Allocate(std::size_t size) noexcept {
    if (gArmed) {
        const long index = gAllocations++;
        if (gFailAt >= 0 && (index == gFailAt || (gFailAll && index > gFailAt))) {
            ++gFailures;
            return nullptr;
        }
        ++gLive;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    if (gArmed) {
        --gLive;
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace qvcpu::test {
namespace {

// Arms the injection for one factory call and its DeleteCPU.
struct Armed {
    Armed(long failAt, bool failAll) {
        gAllocations = 0;
        gLive = 0;
        gFailures = 0;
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
                    gArmed = true;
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

} // namespace
} // namespace qvcpu::test
