// bench/export_path_bench.cpp - time, instructions and heap allocations per call of the
// whole export path, beside the minimal parser and a std::regex parser.
//
// The plug-in's objects are linked in (not loaded), so the allocation counters below see
// every allocation the exports make: operator new and malloc are replaced in this binary
// and count while a benchmark's timed loop runs. After the runs the program prints the
// ratios the export path is held to.
//
// Usage: export_path_bench [benchmark flags]
//        export_path_bench --calls {baseline|hvp0|hvp1|check|hvq0|regex} ROUNDS
//   The second form runs one operation ROUNDS times over its corpus without the benchmark
//   library and prints the number of calls, for instruction counts under callgrind
//   (bench/README.md).

#include "baseline_parser.h"
#include "designation_corpus.h"

#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

// Allocation counting. Only the counter is new; the memory comes from the C library.
namespace {
bool gCounting = false;
long gAllocations = 0;
} // namespace

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(std::size_t size) {
    gAllocations += gCounting ? 1 : 0;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    gAllocations += gCounting ? 1 : 0;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, std::size_t size) {
    gAllocations += gCounting ? 1 : 0;
    return __libc_realloc(memory, size);
}
extern "C" void free(void* memory) {
    __libc_free(memory);
}

void* operator new(std::size_t size) {
    if (void* memory = malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept {
    free(memory);
}
void operator delete[](void* memory) noexcept {
    free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    free(memory);
}

namespace qvcpu::bench {
namespace {

volatile std::uint32_t gSink;

// The host's strings for a corpus, made once, as a host holds its designations.
template <std::size_t N>
std::vector<CString> Strings(const char16_t* const (&corpus)[N]) {
    return std::vector<CString>(std::begin(corpus), std::end(corpus));
}

// One object of a kind, opened as a host opens it, for the whole run.
QVCPU_OBJECT Hvp() {
    static QVCPU_OBJECT cpu = [] {
        QVCPU_OBJECT made = CommunicationCPUHVP();
        DeviceCheckTableMake2(made, nullptr, 0x1011);
        return made;
    }();
    return cpu;
}

QVCPU_OBJECT Hvq() {
#if defined(QVCPU_BENCH_REGISTRY)
    static QVCPU_OBJECT cpu = [] {
        setenv("QVCPU_REGISTRY", QVCPU_BENCH_REGISTRY, 1);
        QVCPU_OBJECT made = CommunicationCPUHVQ();
        DeviceCheckTableMake2(made, nullptr, 0x1011);
        return made;
    }();
    return cpu;
#else
    return nullptr;
#endif
}

// DeviceConvert kind 0 or 1 of every text with a count of 1.
std::uint32_t Convert(QVCPU_OBJECT cpu, std::uint32_t kind, CString& text) {
    Edevcode record;
    std::int32_t count = 1;
    std::uint32_t size;
    std::uint32_t number;
    void* words[6] = {nullptr, &text, &record, &count, &size, &number};
    DeviceConvertRequest request{kind, words};
    const std::uint32_t result = DeviceConvert(cpu, &request);
    gSink = record.DeviceCode;
    return result;
}

std::uint32_t Check(QVCPU_OBJECT cpu, DeviceCheckRecord& record) {
    record.count = 1;
    const std::uint32_t result = DeviceCheckConvert(cpu, &record);
    gSink = record.number;
    return result;
}

// What a host author might write instead: a regular expression over a char copy of the
// text, the mnemonic looked up in a map, the number read with strtoull.
struct RegexParser {
    struct Row {
        std::uint8_t code;
        int radix;
        std::uint64_t max;
    };
    std::regex pattern{"^ *(SD|SM|S#|#S|#|B|D|F|M|W|X|Y) *([0-9A-Fa-f]+) *$",
                       std::regex::icase | std::regex::optimize};
    std::map<std::string, Row> rows{
        {"SD", {0x21, 10, 0x7FFFF}}, {"SM", {0x02, 10, 0xFFF}},  {"S#", {0x81, 16, ~1ULL}},
        {"#S", {0x81, 16, ~1ULL}},   {"#", {0x80, 10, 0x1A6FF}}, {"B", {0x14, 16, 0x1FFFF}},
        {"D", {0x20, 10, 0x1C6FF}},  {"F", {0x04, 10, 0x1FFFF}}, {"M", {0x01, 10, 0x1FFFF}},
        {"W", {0x30, 16, 0x176FF}},  {"X", {0x10, 16, 0x2FFF}},  {"Y", {0x11, 16, 0x2FFF}},
    };

    std::uint32_t Parse(const std::string& text, Edevcode& out) const {
        std::smatch match;
        if (!std::regex_match(text, match, pattern)) {
            return kLibraryTextFault;
        }
        std::string name = match[1].str();
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const Row& row = rows.at(name);
        const std::string digits = match[2].str();
        char* end = nullptr;
        const std::uint64_t number = std::strtoull(digits.c_str(), &end, row.radix);
        if (*end != '\0' || number > row.max) {
            return kLibraryNumberFault;
        }
        out = Edevcode{row.code, 0, static_cast<std::uint32_t>(number), 0, 0, 0, {0, 0}};
        return kOk;
    }
};

template <std::size_t N>
std::vector<std::string> Narrow(const char16_t* const (&corpus)[N]) {
    std::vector<std::string> out;
    for (const char16_t* text : corpus) {
        std::string narrow;
        for (; *text != u'\0'; ++text) {
            narrow += static_cast<char>(*text);
        }
        out.push_back(narrow);
    }
    return out;
}

// Calls per iteration, and heap allocations per call made inside the timed loop.
class Counted {
public:
    Counted(benchmark::State& state, std::size_t calls) : state_(state), calls_(calls) {
        gAllocations = 0;
        gCounting = true;
    }
    ~Counted() {
        gCounting = false;
        const double total = static_cast<double>(state_.iterations()) * calls_;
        state_.counters["ns/call"] = benchmark::Counter(
            static_cast<double>(calls_),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state_.counters["allocs/call"] = total > 0 ? gAllocations / total : 0;
    }

private:
    benchmark::State& state_;
    std::size_t calls_;
};

void BM_Baseline(benchmark::State& state) {
    Counted counted(state, std::size(kShortCorpus));
    for (auto _ : state) {
        for (const char16_t* text : kShortCorpus) {
            Edevcode record;
            benchmark::DoNotOptimize(BaselineParse(text, record));
            benchmark::DoNotOptimize(record);
        }
    }
}

template <const auto& Corpus>
void BM_HvpConvert0(benchmark::State& state) {
    std::vector<CString> texts = Strings(Corpus);
    QVCPU_OBJECT cpu = Hvp();
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert(cpu, 0, text));
        }
    }
}

void BM_HvpConvert1(benchmark::State& state) {
    std::vector<CString> texts = Strings(kMixedCorpus);
    QVCPU_OBJECT cpu = Hvp();
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert(cpu, 1, text));
        }
    }
}

// Check conversions hand back a name, so they allocate by design.
void BM_HvpCheck(benchmark::State& state) {
    std::vector<DeviceCheckRecord> records(std::size(kMixedCorpus));
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].text = kMixedCorpus[i];
    }
    QVCPU_OBJECT cpu = Hvp();
    Counted counted(state, records.size());
    for (auto _ : state) {
        for (DeviceCheckRecord& record : records) {
            benchmark::DoNotOptimize(Check(cpu, record));
        }
    }
}

template <const auto& Corpus>
void BM_HvqConvert0(benchmark::State& state) {
    QVCPU_OBJECT cpu = Hvq();
    if (cpu == nullptr) {
        state.SkipWithError("the reference module is not built");
        return;
    }
    std::vector<CString> texts = Strings(Corpus);
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert(cpu, 0, text));
        }
    }
}

void BM_Regex(benchmark::State& state) {
    const RegexParser parser;
    const std::vector<std::string> texts = Narrow(kShortCorpus);
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (const std::string& text : texts) {
            Edevcode record;
            benchmark::DoNotOptimize(parser.Parse(text, record));
            benchmark::DoNotOptimize(record);
        }
    }
}

BENCHMARK(BM_Baseline)->Name("Baseline/short");
BENCHMARK(BM_Regex)->Name("Regex/short");
BENCHMARK(BM_HvpConvert0<kShortCorpus>)->Name("HvpDeviceConvert0/short");
BENCHMARK(BM_HvpConvert0<kMixedCorpus>)->Name("HvpDeviceConvert0/mixed");
BENCHMARK(BM_HvpConvert1)->Name("HvpDeviceConvert1/mixed");
BENCHMARK(BM_HvpCheck)->Name("HvpDeviceCheckConvert/mixed");
BENCHMARK(BM_HvqConvert0<kShortCorpus>)->Name("HvqDeviceConvert0/short");
BENCHMARK(BM_HvqConvert0<kMixedCorpus>)->Name("HvqDeviceConvert0/mixed");

// Keeps the ns/call and allocs/call of every run for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                const auto ns = run.counters.find("ns/call");
                const auto allocs = run.counters.find("allocs/call");
                if (ns != run.counters.end()) {
                    nsPerCall_[run.run_name.function_name] = ns->second.value;
                }
                if (allocs != run.counters.end()) {
                    allocsPerCall_[run.run_name.function_name] = allocs->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Ns(const std::string& name) const {
        const auto found = nsPerCall_.find(name);
        return found != nsPerCall_.end() ? found->second : 0;
    }
    double Allocs(const std::string& name) const {
        const auto found = allocsPerCall_.find(name);
        return found != allocsPerCall_.end() ? found->second : -1;
    }

private:
    std::map<std::string, double> nsPerCall_;
    std::map<std::string, double> allocsPerCall_;
};

void PrintRatio(const char* what, double value, const char* bar) {
    std::printf("%-44s %8.2f   (bar: %s)\n", what, value, bar);
}

// --calls: one operation, ROUNDS times over its corpus.
long Calls(const std::string& op, long rounds) {
    if (op == "baseline") {
        for (long r = 0; r < rounds; ++r) {
            for (const char16_t* text : kShortCorpus) {
                Edevcode record;
                gSink = BaselineParse(text, record);
                gSink = record.Number;
            }
        }
        return rounds * static_cast<long>(std::size(kShortCorpus));
    }
    if (op == "regex") {
        const RegexParser parser;
        const std::vector<std::string> texts = Narrow(kShortCorpus);
        for (long r = 0; r < rounds; ++r) {
            for (const std::string& text : texts) {
                Edevcode record;
                gSink = parser.Parse(text, record);
            }
        }
        return rounds * static_cast<long>(texts.size());
    }
    if (op == "hvp0" || op == "hvp1" || op == "hvq0") {
        QVCPU_OBJECT cpu = op == "hvq0" ? Hvq() : Hvp();
        if (cpu == nullptr) {
            return -1;
        }
        std::vector<CString> texts = Strings(kShortCorpus);
        const std::uint32_t kind = op == "hvp1" ? 1 : 0;
        for (long r = 0; r < rounds; ++r) {
            for (CString& text : texts) {
                gSink = Convert(cpu, kind, text);
            }
        }
        return rounds * static_cast<long>(texts.size());
    }
    if (op == "check") {
        std::vector<DeviceCheckRecord> records(std::size(kShortCorpus));
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].text = kShortCorpus[i];
        }
        for (long r = 0; r < rounds; ++r) {
            for (DeviceCheckRecord& record : records) {
                gSink = Check(Hvp(), record);
            }
        }
        return rounds * static_cast<long>(records.size());
    }
    return -1;
}

} // namespace
} // namespace qvcpu::bench

int main(int argc, char** argv) {
    using namespace qvcpu::bench;
    if (argc == 4 && std::strcmp(argv[1], "--calls") == 0) {
        const long calls = Calls(argv[2], std::strtol(argv[3], nullptr, 10));
        if (calls < 0) {
            std::fprintf(stderr, "unknown or unavailable operation %s\n", argv[2]);
            return 2;
        }
        std::printf("%ld\n", calls);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double baseline = reporter.Ns("Baseline/short");
    const double hvp = reporter.Ns("HvpDeviceConvert0/short");
    const double hvq = reporter.Ns("HvqDeviceConvert0/short");
    const double regex = reporter.Ns("Regex/short");
    std::printf("\n");
    if (baseline > 0 && hvp > 0) {
        PrintRatio("HVP DeviceConvert 0 / minimal parser (short)", hvp / baseline, "at most 3");
    }
    if (hvp > 0 && regex > 0) {
        PrintRatio("regex / HVP DeviceConvert 0 (short)", regex / hvp, "at least 25");
    }
    if (hvp > 0 && hvq > 0) {
        PrintRatio("HVQ DeviceConvert 0 / HVP (short)", hvq / hvp, "at most 2");
        PrintRatio("HVQ DeviceConvert 0 / HVP (mixed)",
                   reporter.Ns("HvqDeviceConvert0/mixed") / reporter.Ns("HvpDeviceConvert0/mixed"),
                   "at most 2");
    }
    for (const char* name : {"HvpDeviceConvert0/short", "HvpDeviceConvert0/mixed",
                             "HvpDeviceConvert1/mixed", "HvpDeviceCheckConvert/mixed"}) {
        std::printf("%-44s %8.2f   (bar: 0 for DeviceConvert)\n",
                    (std::string("allocations per call, ") + name).c_str(), reporter.Allocs(name));
    }
    benchmark::Shutdown();
    return 0;
}
