// stress/concurrency/concurrency_test.cpp - distinct objects on distinct threads share nothing.
//
// Eight threads each make their own CPU object, open it as a host would and send it every
// request of the stress set, in an order of their own, several times over. Every answer
// must equal the answer one object gave on the main thread before any thread started. Run
// under ThreadSanitizer these tests also show any data race between the objects.

#include "stress/stress_support.h"

#include <codegen_test_support.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qvcpu::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4;

// A small device check table of two entries of the selection code sets, as a host passes it.
struct HostTable {
    std::uint32_t wordCount = 8;
    std::uint16_t words[8] = {4, 0, 0x3400, 7, 4, 0, 0x5A00, 9};
};

struct KindRow {
    Kind kind;
    std::uint32_t cpuType;
};

void PrintTo(const KindRow& row, std::ostream* os) {
    *os << KindName(row.kind);
}

QVCPU_OBJECT Make(PluginHost& host, Kind kind) {
    return kind == Kind::HVP ? host.CommunicationCPUHVP() : host.CommunicationCPUHVQ();
}

void Open(PluginHost& host, QVCPU_OBJECT cpu, std::uint32_t cpuType) {
    HostTable table;
    host.DeviceCheckTableMake2(cpu, reinterpret_cast<DeviceCheckTable*>(&table), cpuType);
}

class Concurrency : public ::testing::TestWithParam<KindRow> {
protected:
    void SetUp() override {
        if (GetParam().kind == Kind::HVQ) {
#if defined(QVCG_SAMPLE_REGISTRY_PATH)
            registry.emplace(std::filesystem::path(QVCG_SAMPLE_REGISTRY_PATH));
#else
            GTEST_SKIP() << "the reference module is not built";
#endif
        }
    }
    std::optional<testing::ScopedRegistryPath> registry;
};

TEST_P(Concurrency, ObjectsOnEightThreadsAnswerAsOneObjectAlone) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok());
    const KindRow row = GetParam();

    QVCPU_OBJECT alone = Make(host, row.kind);
    ASSERT_NE(alone, nullptr);
    Open(host, alone, row.cpuType);
    const std::vector<Request> requests = StressRequests(host, alone);
    std::vector<Answer> expected;
    expected.reserve(requests.size());
    int succeeded = 0;
    for (const Request& request : requests) {
        expected.push_back(Send(host, alone, request));
        succeeded += expected.back().result == kOk ? 1 : 0;
    }
    host.DeleteCPU(alone);
    // The set must exercise both the converting and the refusing paths to mean anything.
    ASSERT_GT(succeeded, static_cast<int>(requests.size()) / 10);
    ASSERT_LT(succeeded, static_cast<int>(requests.size()));

    std::atomic<int> mismatches{0};
    std::atomic<int> sent{0};
    std::mutex firstLock;
    std::string first;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QVCPU_OBJECT cpu = Make(host, row.kind);
            if (cpu == nullptr) {
                ++mismatches;
                return;
            }
            Open(host, cpu, row.cpuType);
            const std::size_t n = requests.size();
            // Each thread walks the set with its own stride, so neighbours send different
            // requests at the same moment.
            const std::size_t stride = 2 * static_cast<std::size_t>(t) + 1;
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t k = (i * stride + static_cast<std::size_t>(t)) % n;
                    const Answer got = Send(host, cpu, requests[k]);
                    ++sent;
                    if (!(got == expected[k])) {
                        if (mismatches++ == 0) {
                            std::ostringstream text;
                            text << "thread " << t << ": " << requests[k] << " gave " << got
                                 << ", alone " << expected[k];
                            const std::lock_guard<std::mutex> lock(firstLock);
                            first = text.str();
                        }
                    }
                }
            }
            host.DeleteCPU(cpu);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0) << first;
    EXPECT_EQ(sent.load(), kThreads * kRounds * static_cast<int>(requests.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Concurrency,
                         ::testing::Values(KindRow{Kind::HVP, 0x1011}, KindRow{Kind::HVQ, 0x1011}),
                         [](const ::testing::TestParamInfo<KindRow>& info) {
                             return std::string(KindName(info.param.kind));
                         });

} // namespace
} // namespace qvcpu::testing
