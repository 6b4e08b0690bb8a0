// bench/export_path_bench.cpp - time, instructions and heap allocations per call of the
// whole export path, beside the minimal parser and two std::regex parsers (mnemonic and
// number only, and the whole grammar the plug-in reads).
//
// The plug-in's objects are linked in (not loaded), so the allocation counters below see
// every allocation the exports make: operator new and malloc are replaced in this binary
// and count while a benchmark's timed loop runs. After the runs the program prints the
// ratios the export path is held to.
//
// Usage: export_path_bench [benchmark flags]
//        export_path_bench --calls OP ROUNDS
//   OP: baseline, hvp0, hvp1, check, hvq0, regex (over the short corpus), hvp0mixed,
//   hvq0mixed, fullregex (over the mixed one), hvp0accepted, hvq0accepted (over the texts
//   of the mixed one that HVP DeviceConvert 0 accepts). The second form runs one operation
//   ROUNDS times over its corpus without the benchmark library and prints the number of
//   calls, for instruction counts under callgrind (bench/callgrind.sh).

#include "baseline_parser.h"
#include "designation_corpus.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/exports.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include "devlib/generator_library.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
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

// HVQ objects alive while the HVQ kind is measured: the reference module then holds three
// objects for each in its handle store.
constexpr int kLiveHvqObjects = 2000;

// The last of kLiveHvqObjects HVQ objects, all opened; the others stay alive beside it.
QVCPU_OBJECT Hvq() {
#if defined(QVCPU_BENCH_REGISTRY)
    static QVCPU_OBJECT cpu = [] {
        setenv("QVCPU_REGISTRY", QVCPU_BENCH_REGISTRY, 1);
        QVCPU_OBJECT made = nullptr;
        for (int i = 0; i < kLiveHvqObjects; ++i) {
            made = CommunicationCPUHVQ();
            DeviceCheckTableMake2(made, nullptr, 0x1011);
        }
        return made;
    }();
    return cpu;
#else
    return nullptr;
#endif
}

// DeviceConvert kind 0 or 1 (form) of every text with a count of 1.
template <ConvertForm form>
std::uint32_t Convert(QVCPU_OBJECT cpu, CString& text) {
    Edevcode record;
    std::int32_t count = 1;
    std::uint32_t size;
    std::uint32_t number;
    RequestWords words;
    DeviceConvertRequest request = TextRequest(words, form, &text, &record, &count, &size, &number);
    const std::uint32_t result = DeviceConvert(cpu, &request);
    gSink = record.DeviceCode;
    return result;
}

// The texts of the mixed corpus that HVP DeviceConvert kind 0 accepts: the HVQ ratio over them
// alone leaves out the refusals, which are cheap on both kinds and flatter the ratio.
std::vector<CString> AcceptedStrings() {
    std::vector<CString> accepted;
    for (CString text : Strings(kMixedCorpus)) {
        if (Convert<kDeviceCodeConvert>(Hvp(), text) == kOk) {
            accepted.push_back(text);
        }
    }
    return accepted;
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

// What a host author would write to read the designations the plug-in reads: the mnemonics
// of the tables with an optional K digit count before them, the module prefix U with its
// number, a backslash, G or HG and their number, a bit number after a point, leading spaces,
// white space after the mnemonic and the digit count's K, trailing blanks, any case; and the
// same checks: radix, the number ranges (for U the module number's range choosing the module
// device's), 1 to 8 digits only on bit devices, bit numbers 0 to F only where the device takes
// one. One regex_match per text; the groups are read in place, the numbers with from_chars.
struct FullRegexParser {
    struct Row {
        std::uint8_t code;
        bool bitDevice; // a digit count may stand before it
        bool takesBit;  // a bit number may follow it
        int radix;
        std::uint64_t min1, max1, min2, max2; // range 2 only where min2 < max2
    };
    // Groups: 1 digit count, 2 mnemonic, 3 number, 4 module device, 5 its number, 6 bit.
    std::regex pattern{
        "^ *(?:K[\\t-\\r ]*([0-9]+))?(SD|SM|S#|#S|#|B|D|F|M|U|W|X|Y)[\\t-\\r ]*"
        "([0-9A-F]+)(?:\\\\(HG|G)[\\t-\\r ]*([0-9]+))?(?:\\.[\\t-\\r ]*([0-9A-F]+))? *$",
        std::regex::icase | std::regex::optimize};
    std::map<std::string, Row, std::less<>> rows{
        {"SD", {0x21, false, true, 10, 0, 0x7FFFF, 0, 0}},
        {"SM", {0x02, true, false, 10, 0, 0xFFF, 0, 0}},
        {"S#", {0x81, false, true, 16, 0, ~1ULL, 0, 0}},
        {"#S", {0x81, true, false, 16, 0, ~1ULL, 0, 0}},
        {"#", {0x80, false, true, 10, 0, 0x1A6FF, 0, 0}},
        {"B", {0x14, true, false, 16, 0, 0x1FFFF, 0, 0}},
        {"D", {0x20, false, true, 10, 0, 0x1C6FF, 0, 0}},
        {"F", {0x04, true, false, 10, 0, 0x1FFFF, 0, 0}},
        {"M", {0x01, true, false, 10, 0, 0x1FFFF, 0, 0}},
        {"U", {0xD0, false, true, 16, 0x3E0, 0x3E3, 0, 0xFF}},
        {"W", {0x30, false, true, 16, 0, 0x176FF, 0, 0}},
        {"X", {0x10, true, false, 16, 0, 0x2FFF, 0, 0}},
        {"Y", {0x11, true, false, 16, 0, 0x2FFF, 0, 0}},
        {"G", {0x23, false, false, 10, 0, 0xFFFFFFF, 0, 0xFFFFFFF}},
        {"HG", {0x2E, false, false, 10, 0, 0x2FFF, 0, 0}},
    };

    static bool Number(const std::ssub_match& group, int radix, std::uint64_t& value) {
        const char* first = &*group.first;
        const char* last = first + group.length();
        const auto [end, error] = std::from_chars(first, last, value, radix);
        return error == std::errc() && end == last;
    }
    // 1 or 2 for the range number lies in, 0 for neither.
    static int RangeOf(const Row& row, std::uint64_t number) {
        if (row.min1 <= number && number <= row.max1) {
            return 1;
        }
        return row.min2 < row.max2 && row.min2 <= number && number <= row.max2 ? 2 : 0;
    }
    // Whether number lies in range 1 or 2 of row; the module device's range 2 must exist.
    static bool InRange(const Row& row, int range, std::uint64_t number) {
        return range == 1 ? row.min1 <= number && number <= row.max1
                          : row.min2 < row.max2 && row.min2 <= number && number <= row.max2;
    }
    const Row& RowOf(const std::ssub_match& group) const {
        char name[3] = {};
        for (std::size_t i = 0; i < static_cast<std::size_t>(group.length()); ++i) {
            name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(group.first[i])));
        }
        return rows.find(std::string_view(name))->second;
    }

    std::uint32_t Parse(const std::string& text, Edevcode& out) const {
        std::smatch match;
        if (!std::regex_match(text, match, pattern)) {
            return kLibraryTextFault;
        }
        Edevcode record{};
        const Row& row = RowOf(match[2]);
        std::uint64_t number = 0;
        if (!Number(match[3], row.radix, number)) {
            return kLibraryNumberFault;
        }
        const int range = RangeOf(row, number);
        if (range == 0) {
            return kLibraryNumberFault;
        }
        const bool prefix = row.code == 0xD0;
        if (prefix != match[4].matched) {
            return kLibraryNumberFault; // U needs its module part, nothing else takes one
        }
        if (prefix) {
            const Row& device = RowOf(match[4]);
            std::uint64_t deviceNumber = 0;
            if (!Number(match[5], 10, deviceNumber) || !InRange(device, range, deviceNumber)) {
                return kLibraryNumberFault;
            }
            record.DeviceCode = device.code;
            record.ExtensionCode = row.code;
            record.Number = static_cast<std::uint32_t>(deviceNumber);
            record.ExtensionNumber = static_cast<std::uint32_t>(number);
        } else {
            record.DeviceCode = row.code;
            record.Number = static_cast<std::uint32_t>(number);
            if (number > 0xFFFFFFFFu) {
                record.ExtensionCode = row.code;
                record.ExtensionNumber = static_cast<std::uint32_t>(number >> 32);
            }
        }
        if (match[1].matched) {
            std::uint64_t digits = 0;
            if (!Number(match[1], 10, digits) || digits < 1 || digits > 8) {
                return kLibraryNumberFault;
            }
            if (!row.bitDevice) {
                return kLibraryTextFault;
            }
            record.ModifierFlags |= 0x0010;
            record.ModifierValues |= static_cast<std::uint16_t>((digits - 1) << 6);
        }
        if (match[6].matched) {
            std::uint64_t bit = 0;
            if (!row.takesBit || match[1].matched) {
                return kLibraryTextFault;
            }
            if (!Number(match[6], 16, bit) || bit > 15) {
                return kLibraryNumberFault;
            }
            record.ModifierFlags |= 0x0004;
            record.ModifierValues |= static_cast<std::uint16_t>(bit);
        }
        out = record;
        return kOk;
    }
};

// The full-grammar regex parser must read the mixed corpus as the built-in parser does
// (same texts accepted, same records), or its timing would compare different work.
bool FullRegexAgreesWithLibrary(const std::vector<std::string>& narrow) {
    const FullRegexParser parser;
    QVCGGeneratorLibraryPKHVP library;
    bool agree = true;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        Edevcode byRegex{};
        Edevcode byLibrary{};
        const bool regexOk = parser.Parse(narrow[i], byRegex) == kOk;
        const bool libraryOk = library.TextToEdevcode(kMixedCorpus[i], kRangeCheckOn, &byLibrary,
                                                      nullptr, nullptr, nullptr, nullptr) == kOk;
        if (regexOk != libraryOk ||
            (regexOk && std::memcmp(&byRegex, &byLibrary, sizeof byRegex) != 0)) {
            std::fprintf(stderr, "full regex and library differ on \"%s\"\n", narrow[i].c_str());
            agree = false;
        }
    }
    return agree;
}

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

// The texts a DeviceConvert benchmark converts.
std::vector<CString> ShortStrings() {
    return Strings(kShortCorpus);
}
std::vector<CString> MixedStrings() {
    return Strings(kMixedCorpus);
}

template <std::vector<CString> (*MakeTexts)()>
void BM_HvpConvert0(benchmark::State& state) {
    std::vector<CString> texts = MakeTexts();
    QVCPU_OBJECT cpu = Hvp();
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert<kDeviceCodeConvert>(cpu, text));
        }
    }
}

void BM_HvpConvert1(benchmark::State& state) {
    std::vector<CString> texts = Strings(kMixedCorpus);
    QVCPU_OBJECT cpu = Hvp();
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert<kDeviceCodeDetailConvert>(cpu, text));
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

template <std::vector<CString> (*MakeTexts)()>
void BM_HvqConvert0(benchmark::State& state) {
    QVCPU_OBJECT cpu = Hvq();
    if (cpu == nullptr) {
        state.SkipWithError("the reference module is not built");
        return;
    }
    std::vector<CString> texts = MakeTexts();
    Counted counted(state, texts.size());
    for (auto _ : state) {
        for (CString& text : texts) {
            benchmark::DoNotOptimize(Convert<kDeviceCodeConvert>(cpu, text));
        }
    }
}

// A regex parser over the char copies of a corpus.
template <class Parser, const auto& Corpus>
void BM_RegexParse(benchmark::State& state) {
    const Parser parser;
    const std::vector<std::string> texts = Narrow(Corpus);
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
BENCHMARK(BM_RegexParse<RegexParser, kShortCorpus>)->Name("Regex/short");
BENCHMARK(BM_RegexParse<FullRegexParser, kMixedCorpus>)->Name("FullRegex/mixed");
BENCHMARK(BM_HvpConvert0<ShortStrings>)->Name("HvpDeviceConvert0/short");
BENCHMARK(BM_HvpConvert0<MixedStrings>)->Name("HvpDeviceConvert0/mixed");
BENCHMARK(BM_HvpConvert0<AcceptedStrings>)->Name("HvpDeviceConvert0/accepted");
BENCHMARK(BM_HvpConvert1)->Name("HvpDeviceConvert1/mixed");
BENCHMARK(BM_HvpCheck)->Name("HvpDeviceCheckConvert/mixed");
BENCHMARK(BM_HvqConvert0<ShortStrings>)->Name("HvqDeviceConvert0/short");
BENCHMARK(BM_HvqConvert0<MixedStrings>)->Name("HvqDeviceConvert0/mixed");
BENCHMARK(BM_HvqConvert0<AcceptedStrings>)->Name("HvqDeviceConvert0/accepted");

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
    // A regex parser over the char copies of a corpus.
    const auto regexRounds = [rounds](const auto& parser, const std::vector<std::string>& texts) {
        for (long r = 0; r < rounds; ++r) {
            for (const std::string& text : texts) {
                Edevcode record;
                gSink = parser.Parse(text, record);
            }
        }
        return rounds * static_cast<long>(texts.size());
    };
    if (op == "regex") {
        return regexRounds(RegexParser{}, Narrow(kShortCorpus));
    }
    if (op == "fullregex") {
        return regexRounds(FullRegexParser{}, Narrow(kMixedCorpus));
    }
    if (op == "hvp0mixed" || op == "hvq0mixed" || op == "hvp0accepted" || op == "hvq0accepted") {
        QVCPU_OBJECT cpu = op.rfind("hvq", 0) == 0 ? Hvq() : Hvp();
        if (cpu == nullptr) {
            return -1;
        }
        std::vector<CString> texts =
            op.find("accepted") != std::string::npos ? AcceptedStrings() : MixedStrings();
        for (long r = 0; r < rounds; ++r) {
            for (CString& text : texts) {
                gSink = Convert<kDeviceCodeConvert>(cpu, text);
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
        const bool detail = op == "hvp1";
        for (long r = 0; r < rounds; ++r) {
            for (CString& text : texts) {
                gSink = detail ? Convert<kDeviceCodeDetailConvert>(cpu, text)
                               : Convert<kDeviceCodeConvert>(cpu, text);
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
    if (!FullRegexAgreesWithLibrary(Narrow(kMixedCorpus))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double baseline = reporter.Ns("Baseline/short");
    const double hvp = reporter.Ns("HvpDeviceConvert0/short");
    const double regex = reporter.Ns("Regex/short");
    const double hvpMixed = reporter.Ns("HvpDeviceConvert0/mixed");
    const double fullRegex = reporter.Ns("FullRegex/mixed");
    std::printf("\n");
    if (baseline > 0 && hvp > 0) {
        PrintRatio("HVP DeviceConvert 0 / minimal parser (short)", hvp / baseline, "at most 5");
    }
    if (hvpMixed > 0 && fullRegex > 0) {
        PrintRatio("full-grammar regex / HVP DeviceConvert 0 (mixed)", fullRegex / hvpMixed,
                   "at least 20");
    }
    if (hvp > 0 && regex > 0) {
        PrintRatio("minimal regex / HVP DeviceConvert 0 (short)", regex / hvp,
                   "shown for comparison");
    }
    for (const char* corpus : {"short", "accepted", "mixed"}) {
        const double hvpOf = reporter.Ns(std::string("HvpDeviceConvert0/") + corpus);
        const double hvqOf = reporter.Ns(std::string("HvqDeviceConvert0/") + corpus);
        if (hvpOf > 0 && hvqOf > 0) {
            PrintRatio((std::string("HVQ DeviceConvert 0 / HVP (") + corpus + ")").c_str(),
                       hvqOf / hvpOf, "at most 3");
        }
    }
    for (const char* name :
         {"HvpDeviceConvert0/short", "HvpDeviceConvert0/mixed", "HvpDeviceConvert0/accepted",
          "HvpDeviceConvert1/mixed", "HvpDeviceCheckConvert/mixed"}) {
        std::printf("%-44s %8.2f   (bar: 0 for DeviceConvert)\n",
                    (std::string("allocations per call, ") + name).c_str(), reporter.Allocs(name));
    }
    benchmark::Shutdown();
    return 0;
}
