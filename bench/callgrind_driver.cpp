// bench/callgrind_driver.cpp - runs one operation over a corpus a given number of rounds.
//
// callgrind.sh runs it under callgrind twice with different round counts; the difference of
// the instruction totals divided by the extra calls is the cost of one call, free of the
// start-up and corpus set-up that both runs share.
//
// Usage: devlib_callgrind_driver {baseline|parse-short|parse-mixed|format-mixed} ROUNDS
// Prints the number of calls made.

#include "baseline_parser.h"
#include "designation_corpus.h"
#include "devlib/generator_library.h"

#include <qvcpu/result_codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

volatile std::uint32_t gSink; // keeps every call's result alive

template <std::size_t N>
long Parse(qvcpu::QVCGGeneratorLibraryPKBase& library, const char16_t* const (&corpus)[N],
           long rounds) {
    for (long r = 0; r < rounds; ++r) {
        for (const char16_t* text : corpus) {
            qvcpu::Edevcode record;
            std::uint16_t kind;
            std::uint32_t radix;
            std::uint64_t pointCount;
            gSink = library.TextToEdevcode(text, 1, &record, nullptr, &kind, &radix, &pointCount);
            gSink = record.Number;
        }
    }
    return rounds * static_cast<long>(N);
}

long Baseline(long rounds) {
    for (long r = 0; r < rounds; ++r) {
        for (const char16_t* text : qvcpu::bench::kShortCorpus) {
            qvcpu::Edevcode record;
            gSink = qvcpu::bench::BaselineParse(text, record);
            gSink = record.Number;
        }
    }
    return rounds * static_cast<long>(std::size(qvcpu::bench::kShortCorpus));
}

long Format(qvcpu::QVCGGeneratorLibraryPKBase& library, long rounds) {
    std::vector<qvcpu::Edevcode> records;
    for (const char16_t* text : qvcpu::bench::kMixedCorpus) {
        qvcpu::Edevcode record{};
        if (library.TextToEdevcode(text, 1, &record, nullptr, nullptr, nullptr, nullptr) ==
            qvcpu::kOk) {
            records.push_back(record);
        }
    }
    char16_t buffer[100];
    for (long r = 0; r < rounds; ++r) {
        for (const qvcpu::Edevcode& record : records) {
            gSink = library.EdevToTextcode(&record, 1, buffer);
            gSink = buffer[0];
        }
    }
    return rounds * static_cast<long>(records.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s {baseline|parse-short|parse-mixed|format-mixed} ROUNDS\n",
                     argv[0]);
        return 2;
    }
    const long rounds = std::strtol(argv[2], nullptr, 10);
    qvcpu::QVCGGeneratorLibraryPKHVP library;
    long calls = -1;
    if (std::strcmp(argv[1], "baseline") == 0) {
        calls = Baseline(rounds);
    } else if (std::strcmp(argv[1], "parse-short") == 0) {
        calls = Parse(library, qvcpu::bench::kShortCorpus, rounds);
    } else if (std::strcmp(argv[1], "parse-mixed") == 0) {
        calls = Parse(library, qvcpu::bench::kMixedCorpus, rounds);
    } else if (std::strcmp(argv[1], "format-mixed") == 0) {
        calls = Format(library, rounds);
    } else {
        std::fprintf(stderr, "unknown operation %s\n", argv[1]);
        return 2;
    }
    std::printf("%ld\n", calls);
    return 0;
}
