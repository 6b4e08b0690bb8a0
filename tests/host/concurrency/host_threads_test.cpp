// tests/host/concurrency/host_threads_test.cpp - the host library's thread rules: one Cpu
// per thread, any number of them at once, HVQ objects made while the registry is set, and
// their tables made at once.
#include <qvcpu/host/host.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvcpu::host {
namespace {

Plugin LoadBuilt() {
    return Plugin::Load({QVCPU_PLUGIN_PATH, ""});
}

TEST(Threads, OneCpuPerThreadAcrossEightThreads) {
    Plugin plugin = LoadBuilt();
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&plugin, &wrong, t] {
            Cpu cpu = plugin.MakeCpu(t % 2 == 0 ? Kind::Hvp : Kind::H);
            for (std::uint32_t n = 0; n < 2000; ++n) {
                const std::string text = "D" + std::to_string(n * 50 + static_cast<unsigned>(t));
                const Result<Conversion> answer = cpu.Convert(text);
                const bool right = t % 2 == 0
                                       ? answer.Ok() && answer->number == n * 50 + unsigned(t)
                                       : answer.Code() == kNotSupported;
                wrong[static_cast<std::size_t>(t)] += right ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(Threads, CpusMadeAndDroppedOnManyThreadsShareOnePlugin) {
    std::optional<Plugin> plugin(LoadBuilt());
    std::vector<Cpu> made;
    for (int i = 0; i < 8; ++i) {
        made.push_back(plugin->MakeCpu(Kind::Hvp));
    }
    plugin.reset(); // the objects keep the library
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (Cpu& cpu : made) {
        threads.emplace_back([&right, cpu = std::move(cpu)]() mutable {
            right += cpu.Convert("D100").Ok() ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(right.load(), 8);
}

#ifdef QVCPU_TEST_REGISTRY
TEST(Threads, HvqObjectsMadeWhileTheRegistryIsSet) {
    Plugin plain = LoadBuilt();
    std::atomic<bool> stop{false};
    // Each maker keeps its objects to the end, so that the code-generator modules are loaded
    // once and not unloaded and loaded again while the others run.
    std::vector<std::vector<Cpu>> made(4);
    std::vector<std::thread> makers;
    for (std::vector<Cpu>& kept : made) {
        makers.emplace_back([&plain, &stop, &kept] {
            while (!stop && kept.size() < 200) {
                kept.push_back(plain.MakeCpu(Kind::Hvq));
            }
        });
    }
    // Fixing the registry takes the lock that every HVQ factory call holds shared.
    Plugin named = Plugin::Load({QVCPU_PLUGIN_PATH, QVCPU_TEST_REGISTRY});
    stop = true;
    for (std::thread& thread : makers) {
        thread.join();
    }
    Cpu hvq = named.MakeCpu(Kind::Hvq);
    hvq.MakeTable(CheckTable{}, 0x1011);
    EXPECT_TRUE(hvq.Convert("D100").Ok());
}

// The table step's check of the registry shares one parse of it between the threads.
TEST(Threads, HvqTablesMadeOnManyThreadsShareOneRegistryParse) {
    Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, QVCPU_TEST_REGISTRY});
    std::vector<std::vector<Cpu>> made(4);
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    for (std::vector<Cpu>& kept : made) {
        threads.emplace_back([&plugin, &kept, &converted] {
            for (int n = 0; n < 10; ++n) {
                Cpu& cpu = kept.emplace_back(plugin.MakeCpu(Kind::Hvq));
                cpu.MakeTable(0x1011);
                converted += cpu.Convert("D100").Ok() ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(converted.load(), 40);
}
#endif

} // namespace
} // namespace qvcpu::host
