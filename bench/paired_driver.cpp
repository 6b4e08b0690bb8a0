// bench/paired_driver.cpp - HVP DeviceConvert 0 of two builds of the plug-in in one process.
//
// Both plug-ins are opened as an independent host opens one (dlopen, the 23 exports
// resolved by name, its own CString and request records), so that neither build gains from
// being linked into the benchmark. The timed mode alternates short batches of the two
// builds and reports each one's median over the batches, so that load from elsewhere falls
// on both alike.
//
// Usage: paired_driver time PLUGIN_A PLUGIN_B [BATCHES]
//        paired_driver calls PLUGIN ROUNDS     (for callgrind: prints the calls made)
#include "designation_corpus.h"
#include "host/plugin_host.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile std::uint32_t gSink; // keeps every call's result alive

// One build: its exports, an HVP object and the corpus as CStrings, made once.
struct Build {
    explicit Build(const char* path) : host(path) {
        if (!host.ok()) {
            std::fprintf(stderr, "%s\n", host.error().c_str());
            std::exit(2);
        }
        cpu = host.CommunicationCPUHVP();
        for (const char16_t* text : qvcpu::bench::kShortCorpus) {
            texts.emplace_back(text);
        }
    }
    ~Build() { host.DeleteCPU(cpu); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    // rounds of the short corpus through DeviceConvert kind 0; the calls made.
    long Run(long rounds) {
        for (long r = 0; r < rounds; ++r) {
            for (qvcpu::CString& text : texts) {
                qvcpu::Devcode record{};
                std::int32_t count = 1;
                std::uint32_t size = 0;
                std::uint32_t number = 0;
                qvcpu::RequestWords words;
                qvcpu::DeviceConvertRequest request = qvcpu::TextRequest(
                    words, qvcpu::kDeviceCodeConvert, &text, &record, &count, &size, &number);
                gSink = host.DeviceConvert(cpu, &request);
                gSink = record.Number;
            }
        }
        return rounds * static_cast<long>(texts.size());
    }

    qvcpu::PluginHost host;
    QVCPU_OBJECT cpu = nullptr;
    std::vector<qvcpu::CString> texts;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ns per call of one batch.
double Batch(Build& build, long rounds) {
    const auto start = std::chrono::steady_clock::now();
    const long calls = build.Run(rounds);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(calls);
}

int Time(const char* pathA, const char* pathB, int batches) {
    Build a(pathA);
    Build b(pathB);
    constexpr long kRounds = 20000; // 240,000 calls, a few milliseconds a batch
    a.Run(kRounds);                 // warm both before the first timed batch
    b.Run(kRounds);
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int i = 0; i < batches; ++i) {
        // The order alternates too, so that neither build always runs first.
        if (i % 2 == 0) {
            timesA.push_back(Batch(a, kRounds));
            timesB.push_back(Batch(b, kRounds));
        } else {
            timesB.push_back(Batch(b, kRounds));
            timesA.push_back(Batch(a, kRounds));
        }
    }
    const double medianA = Median(timesA);
    const double medianB = Median(timesB);
    std::printf("A %s: %.2f ns/call\nB %s: %.2f ns/call\nB/A %.3f (median of %d batches each)\n",
                pathA, medianA, pathB, medianB, medianB / medianA, batches);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "time") == 0) {
        return Time(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 41);
    }
    if (argc == 4 && std::strcmp(argv[1], "calls") == 0) {
        Build build(argv[2]);
        std::printf("%ld\n", build.Run(std::atol(argv[3])));
        return 0;
    }
    std::fprintf(stderr, "usage: %s time PLUGIN_A PLUGIN_B [BATCHES] | calls PLUGIN ROUNDS\n",
                 argv[0]);
    return 2;
}
