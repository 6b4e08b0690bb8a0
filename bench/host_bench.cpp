// bench/host_bench.cpp - one conversion from UTF-8 text in to the result out, through the
// host library and through the raw export.
//
// Both sides start from the same UTF-8 text, convert it to UTF-16 with the same routine,
// make a CString of it and call DeviceConvert kind 0 through the same resolved export;
// the raw side is what a host without the library writes. The host library, answering codes
// only as the raw export does, is held to at most 1.5 times the raw export; the program
// prints the ratios after the runs, and what explaining every refusal adds.
//
// Usage: host_bench [benchmark flags]

#include "designation_corpus.h"

#include <qvcpu/host/host.h>

#include "host/plugin_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using qvcpu::host::Cpu;
using qvcpu::host::Kind;
using qvcpu::host::Plugin;

Plugin& TheLoadedPlugin() {
    static Plugin plugin = Plugin::Load({QVCPU_BENCH_PLUGIN, ""});
    return plugin;
}

// The corpus as a host reads it from a UTF-8 device list.
const std::vector<std::string>& Corpus(bool mixed) {
    static const std::vector<std::string> single = {"D100"};
    static const std::vector<std::string> all = [] {
        std::vector<std::string> texts;
        for (const char16_t* text : qvcpu::bench::kMixedCorpus) {
            texts.push_back(qvcpu::host::Utf16ToUtf8(text));
        }
        return texts;
    }();
    return mixed ? all : single;
}

// What a host keeps of one answer.
struct RawAnswer {
    std::uint32_t code = 0;
    qvcpu::Devcode record{};
    std::uint32_t number = 0;
    std::uint32_t size = 0;
    std::int32_t count = 0;
};

RawAnswer RawConvert(const qvcpu::PluginHost& exports, QVCPU_OBJECT cpu, const std::string& utf8) {
    qvcpu::CString text(qvcpu::host::Utf8ToUtf16(utf8));
    RawAnswer answer;
    answer.count = 1;
    qvcpu::RequestWords words;
    qvcpu::DeviceConvertRequest request =
        qvcpu::TextRequest(words, qvcpu::kDeviceCodeConvert, &text, &answer.record, &answer.count,
                           &answer.size, &answer.number);
    answer.code = exports.DeviceConvert(cpu, &request);
    return answer;
}

void BM_RawExport(benchmark::State& state) {
    const qvcpu::PluginHost& exports = TheLoadedPlugin().Exports();
    QVCPU_OBJECT cpu = exports.CommunicationCPUHVP();
    const std::vector<std::string>& corpus = Corpus(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        RawAnswer answer = RawConvert(exports, cpu, corpus[i]);
        benchmark::DoNotOptimize(answer);
        i = i + 1 == corpus.size() ? 0 : i + 1;
    }
    exports.DeleteCPU(cpu);
}

// The library with refusals unexplained, as a host that needs only the codes uses it and as
// the raw export leaves them; and with the default, every refusal explained, which asks the
// object again.
void HostLibraryConversions(benchmark::State& state, bool explained) {
    Cpu cpu = TheLoadedPlugin().MakeCpu(Kind::Hvp);
    cpu.SetExplanations(explained);
    const std::vector<std::string>& corpus = Corpus(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        qvcpu::host::Result<qvcpu::host::Conversion> answer = cpu.Convert(corpus[i]);
        benchmark::DoNotOptimize(answer);
        i = i + 1 == corpus.size() ? 0 : i + 1;
    }
}
void BM_HostLibrary(benchmark::State& state) {
    HostLibraryConversions(state, false);
}
void BM_HostLibraryExplained(benchmark::State& state) {
    HostLibraryConversions(state, true);
}

BENCHMARK(BM_RawExport)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_HostLibrary)->ArgName("mixed")->Arg(0)->Arg(1);
BENCHMARK(BM_HostLibraryExplained)->ArgName("mixed")->Arg(0)->Arg(1);

// Keeps the median (or the only) real time per benchmark name for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (!aggregate || run.aggregate_name == "median") {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const char* corpus : {"mixed:0", "mixed:1"}) {
            const auto raw = times_.find(std::string("BM_RawExport/") + corpus);
            const auto host = times_.find(std::string("BM_HostLibrary/") + corpus);
            if (raw == times_.end() || host == times_.end() || raw->second <= 0) {
                continue;
            }
            const char* name = std::strcmp(corpus, "mixed:0") == 0 ? "D100" : "mixed corpus";
            const double ratio = host->second / raw->second;
            std::printf("host library / raw export (%s): %.3f (bar 1.5) %s\n", name, ratio,
                        ratio <= 1.5 ? "met" : "NOT MET");
            const auto explained = times_.find(std::string("BM_HostLibraryExplained/") + corpus);
            if (explained != times_.end()) {
                std::printf("  with explained refusals: %.3f\n", explained->second / raw->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
