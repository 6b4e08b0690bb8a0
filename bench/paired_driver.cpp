// bench/paired_driver.cpp - HVP DeviceConvert 0 of two builds of the plug-in in one process.
//
// Both plug-ins are opened as an independent host opens one (dlopen, the 23 exports
// resolved by name, its own CString and request records), so that neither build gains from
// being linked into the benchmark. The timed mode alternates short batches of the two
// builds and reports each one's median over the batches, so that load from elsewhere falls
// on both alike. CORPUS is short (mnemonic and number only) or mixed (every form, and
// refusals).
//
// Usage: paired_driver time CORPUS PLUGIN_A PLUGIN_B [BATCHES]
//        paired_driver calls CORPUS PLUGIN ROUNDS     (for callgrind: prints the calls made)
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
#include <span>
#include <string>
#include <vector>

namespace {

volatile std::uint32_t gSink; // keeps every call's result alive

// The corpus named name, or an empty one.
std::span<const char16_t* const> Corpus(const char* name) {
    if (std::strcmp(name, "short") == 0) {
        return qvcpu::bench::kShortCorpus;
    }
    if (std::strcmp(name, "mixed") == 0) {
        return qvcpu::bench::kMixedCorpus;
    }
    return {};
}

// One build: its exports, an HVP object and the corpus as CStrings, made once.
struct Build {
    Build(const char* path, std::span<const char16_t* const> corpus) : host(path) {
        if (!host.ok()) {
            std::fprintf(stderr, "%s\n", host.error().c_str());
            std::exit(2);
        }
        cpu = host.CommunicationCPUHVP();
        for (const char16_t* text : corpus) {
            texts.emplace_back(text);
        }
    }
    ~Build() { host.DeleteCPU(cpu); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    // rounds of the corpus through DeviceConvert kind 0; the calls made.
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

int Time(std::span<const char16_t* const> corpus, const char* pathA, const char* pathB,
         int batches) {
    Build a(pathA, corpus);
    Build b(pathB, corpus);
    // About 240,000 calls, a few milliseconds a batch.
    const long rounds = 240000 / static_cast<long>(corpus.size());
    a.Run(rounds); // warm both before the first timed batch
    b.Run(rounds);
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int i = 0; i < batches; ++i) {
        // The order alternates too, so that neither build always runs first.
        if (i % 2 == 0) {
            timesA.push_back(Batch(a, rounds));
            timesB.push_back(Batch(b, rounds));
        } else {
            timesB.push_back(Batch(b, rounds));
            timesA.push_back(Batch(a, rounds));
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
    const std::span<const char16_t* const> corpus = argc >= 3 ? Corpus(argv[2]) : Corpus("");
    if (!corpus.empty() && argc >= 5 && std::strcmp(argv[1], "time") == 0) {
        return Time(corpus, argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : 41);
    }
    if (!corpus.empty() && argc == 5 && std::strcmp(argv[1], "calls") == 0) {
        Build build(argv[3], corpus);
        std::printf("%ld\n", build.Run(std::atol(argv[4])));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s time short|mixed PLUGIN_A PLUGIN_B [BATCHES]\n"
                 "       %s calls short|mixed PLUGIN ROUNDS\n",
                 argv[0], argv[0]);
    return 2;
}
