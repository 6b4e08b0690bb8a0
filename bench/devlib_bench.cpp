// bench/devlib_bench.cpp - time per call of the built-in parser and formatter.
//
// Each iteration runs the whole corpus once; the ns/call counter divides by its size. After
// the runs the program prints how many times the baseline's work a short parse costs.

#include "baseline_parser.h"
#include "designation_corpus.h"
#include "devlib/generator_library.h"

#include <qvcpu/cstring.h>
#include <qvcpu/result_codes.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvcpu::bench {
namespace {

template <std::size_t N>
void CountCalls(benchmark::State& state, const char16_t* const (&)[N]) {
    state.counters["ns/call"] =
        benchmark::Counter(static_cast<double>(N), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The parse as the HVP conversions ask for it, without the name.
template <const auto& Corpus>
void BM_TextToEdevcode(benchmark::State& state) {
    QVCGGeneratorLibraryPKHVP library;
    for (auto _ : state) {
        for (const char16_t* text : Corpus) {
            Edevcode record;
            std::uint16_t kind;
            std::uint32_t radix;
            std::uint64_t pointCount;
            benchmark::DoNotOptimize(
                library.TextToEdevcode(text, 1, &record, nullptr, &kind, &radix, &pointCount));
            benchmark::DoNotOptimize(record);
        }
    }
    CountCalls(state, Corpus);
}

// With the name output, which costs one string allocation per successful parse.
void BM_TextToEdevcodeWithName(benchmark::State& state) {
    QVCGGeneratorLibraryPKHVP library;
    CString name;
    for (auto _ : state) {
        for (const char16_t* text : kMixedCorpus) {
            Edevcode record;
            benchmark::DoNotOptimize(
                library.TextToEdevcode(text, 1, &record, &name, nullptr, nullptr, nullptr));
            benchmark::DoNotOptimize(record);
        }
    }
    CountCalls(state, kMixedCorpus);
}

void BM_BaselineShort(benchmark::State& state) {
    for (auto _ : state) {
        for (const char16_t* text : kShortCorpus) {
            Edevcode record;
            benchmark::DoNotOptimize(BaselineParse(text, record));
            benchmark::DoNotOptimize(record);
        }
    }
    CountCalls(state, kShortCorpus);
}

// The records of the mixed corpus that parse, and a few that do not format.
std::vector<Edevcode> FormatCorpus() {
    QVCGGeneratorLibraryPKHVP library;
    std::vector<Edevcode> records;
    for (const char16_t* text : kMixedCorpus) {
        Edevcode record{};
        if (library.TextToEdevcode(text, 1, &record, nullptr, nullptr, nullptr, nullptr) == kOk) {
            records.push_back(record);
        }
    }
    records.push_back(Edevcode{0x23, 0, 10, 0, 0, 0, {0, 0}});    // G without its prefix
    records.push_back(Edevcode{0xD0, 0, 0x3E0, 0, 0, 0, {0, 0}}); // a prefix alone
    records.push_back(Edevcode{0x20, 0, 100, 0, 1, 0, {0, 0}});   // an unknown modifier
    return records;
}

void BM_EdevToTextcode(benchmark::State& state) {
    QVCGGeneratorLibraryPKHVP library;
    const std::vector<Edevcode> records = FormatCorpus();
    char16_t buffer[100];
    for (auto _ : state) {
        for (const Edevcode& record : records) {
            benchmark::DoNotOptimize(library.EdevToTextcode(&record, 1, buffer));
            benchmark::ClobberMemory();
        }
    }
    state.counters["ns/call"] = benchmark::Counter(static_cast<double>(records.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

BENCHMARK(BM_BaselineShort);
BENCHMARK(BM_TextToEdevcode<kShortCorpus>)->Name("BM_TextToEdevcodeShort");
BENCHMARK(BM_TextToEdevcode<kMixedCorpus>)->Name("BM_TextToEdevcodeMixed");
BENCHMARK(BM_TextToEdevcodeWithName)->Name("BM_TextToEdevcodeMixedWithName");
BENCHMARK(BM_EdevToTextcode)->Name("BM_EdevToTextcodeMixed");

// Keeps the CPU time per iteration of every run so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that redirected output stays plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                cpuTimes_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& CpuTimes() const { return cpuTimes_; }

private:
    std::map<std::string, double> cpuTimes_;
};

} // namespace
} // namespace qvcpu::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    qvcpu::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& times = reporter.CpuTimes();
    const auto parse = times.find("BM_TextToEdevcodeShort");
    const auto baseline = times.find("BM_BaselineShort");
    if (parse != times.end() && baseline != times.end() && baseline->second > 0) {
        // Both runs cover the same short corpus, so their times per iteration compare directly.
        std::printf("short parse / baseline: %.2f (no bar: the export path is held to its bars)\n",
                    parse->second / baseline->second);
    }
    benchmark::Shutdown();
    return 0;
}
