// stress/lifetime_test.cpp - many objects made and ended leave nothing behind.
//
// Ten thousand objects of each kind are made, used and ended through the exports. Nothing
// may stay on the heap afterwards (LeakSanitizer in the asan build, the allocator's own
// count elsewhere), and an HVQ object must unload every code-generator module it loaded,
// so that no module is left mapped in the process.

#include "stress/stress_support.h"

#include <codegen_test_support.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#else
#include <malloc.h>
#endif

namespace qvcpu::testing {
namespace {

constexpr int kObjects = 10000;

// Heap growth that a warm allocator may show without any leak: far below the 32 bytes or
// more that one leaked block per object would add up to.
constexpr std::size_t kHeapSlack = 64 * 1024;

// Reports blocks that nothing references any more, or heap growth since it was made.
class LeakWatch {
public:
    LeakWatch() : start_(InUse()) {}
    void ExpectNothingLeaked() const {
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks";
#else
        const std::size_t now = InUse();
        EXPECT_LT(now > start_ ? now - start_ : 0, kHeapSlack)
            << "heap in use grew from " << start_ << " to " << now << " bytes";
#endif
    }

private:
    static std::size_t InUse() {
#if defined(__SANITIZE_ADDRESS__)
        return 0;
#else
        return mallinfo2().uordblks;
#endif
    }
    std::size_t start_;
};

// Lines of /proc/self/maps whose file lies under folder.
int MappingsUnder(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        found += line.find(folder) != std::string::npos ? 1 : 0;
    }
    return found;
}

// One object's life: made, its point table built and its generator opened, a conversion
// and a check record (which hands out a name), ended.
void Live(PluginHost& host, QVCPU_OBJECT cpu, std::uint32_t cpuType) {
    std::uint16_t table[2 + 8] = {8, 0, 4, 0, 0x3400, 7, 4, 0, 0x5A00, 9};
    host.DeviceCheckTableMake2(cpu, reinterpret_cast<DeviceCheckTable*>(table), cpuType);
    Send(host, cpu, {Export::kConvert0, u"D100", 1, 0, Edevcode{}});
    Send(host, cpu, {Export::kCheck, u"U3E0\\G10", 1, 0, Edevcode{}});
    Send(host, cpu, {Export::kConvert3, u"", 0, 0, Rec(0x20, 0, 100)});
}

TEST(Lifetime, TenThousandObjectsOfTheBuiltInKindsLeaveNoHeapBehind) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok());
    // The first objects fill lazily made caches of the run time; they are not counted.
    for (int i = 0; i < 100; ++i) {
        host.DeleteCPU(host.CommunicationCPUHVP());
    }
    const LeakWatch watch;
    for (int i = 0; i < kObjects; ++i) {
        QVCPU_OBJECT h = host.CommunicationCPUH();
        QVCPU_OBJECT hvp = host.CommunicationCPUHVP();
        ASSERT_NE(h, nullptr);
        ASSERT_NE(hvp, nullptr);
        Live(host, h, 0x1011);
        Live(host, hvp, 0x1011);
        host.DeleteCPU(h);
        host.DeleteCPU(hvp);
    }
    watch.ExpectNothingLeaked();
}

// The reference module, installed in the build tree and named three times by the sample
// registry: each HVQ object loads it at construction and must unload it when it ends.
TEST(HvqLifetime, TenThousandObjectsLoadAndUnloadTheReferenceModule) {
#if !defined(QVCG_SAMPLE_REGISTRY_PATH)
    GTEST_SKIP() << "the reference module is not built";
#else
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok());
    const testing::ScopedRegistryPath registry{std::filesystem::path(QVCG_SAMPLE_REGISTRY_PATH)};
    const std::string modules =
        (std::filesystem::path(QVCG_REFERENCE_INSTALL_PATH) / "CodeGenerator").string();
    ASSERT_EQ(MappingsUnder(modules), 0);
    for (int i = 0; i < 10; ++i) {
        host.DeleteCPU(host.CommunicationCPUHVQ());
    }
    const LeakWatch watch;
    for (int i = 0; i < kObjects; ++i) {
        QVCPU_OBJECT cpu = host.CommunicationCPUHVQ();
        ASSERT_NE(cpu, nullptr);
        Live(host, cpu, 0x1011);
        if (i == 0) {
            // The object really loaded its module: the check below looks at the right place.
            ASSERT_GT(MappingsUnder(modules), 0);
        }
        host.DeleteCPU(cpu);
    }
    EXPECT_EQ(MappingsUnder(modules), 0);
    watch.ExpectNothingLeaked();
#endif
}

} // namespace
} // namespace qvcpu::testing
