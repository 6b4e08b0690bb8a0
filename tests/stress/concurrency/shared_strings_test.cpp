// stress/concurrency/shared_strings_test.cpp - one string's buffer shared by eight threads.
//
// Each thread holds copies of the same two strings (one buffer, one count) and hands them to
// an object of its own: as the text it reads, as RadixConvert's counted reference, and as
// the name a check writes, which copies the shared buffer before the first write. The count
// is changed by every thread at once; under ThreadSanitizer a count read or changed without
// atomics shows as a race, and the buffers must end with only their first owner's reference.

#include "frame/host_support.h"

#include <qvcpu/cstring.h>
#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qvcpu::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

TEST(SharedStrings, EightThreadsReadWriteAndReleaseCopiesOfOneBuffer) {
    PluginHost& host = Plugin();
    const CString designation(u"U3E0\\G10");
    const CString number(u"4711");
    const CString seed(u"a name the check replaces");
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
            for (int r = 0; r < kRounds; ++r) {
                DeviceCheckRecord record;
                record.text = designation; // a copy: one more reference to the shared buffer
                record.name = seed;
                record.count = 1;
                record.extended = 0;
                std::int32_t value = 0;
                const bool ok = host.DeviceCheckConvert(cpu, &record) == kOk &&
                                record.name == u"U3E0\\G" && record.number == 10 &&
                                host.RadixConvert(cpu, number.Pass(), 10, &value) == kOk &&
                                value == 4711;
                failures[static_cast<std::size_t>(t)] += ok ? 0 : 1;
            }
            host.DeleteCPU(cpu);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    for (const CString* text : {&designation, &number, &seed}) {
        EXPECT_EQ(strings::HeaderOf(text->Data())->refs, 1);
    }
    EXPECT_EQ(seed, u"a name the check replaces");
}

} // namespace
} // namespace qvcpu::testing
