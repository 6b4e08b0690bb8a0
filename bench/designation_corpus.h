// bench/designation_corpus.h - fixed designation corpora shared by the benchmarks.
//
// Header only, so that a benchmark of the whole export path can time the same texts. The
// texts are NUL-terminated, as the library and the exports take them.
#pragma once

namespace qvcpu::bench {

// Mostly valid designations of every form the built-in library reads, and a few it refuses
// (the last six), in the proportion a host's device list is likely to show.
inline constexpr const char16_t* kMixedCorpus[] = {
    u"D100",
    u"d100",
    u"  D2000",
    u"D 100",
    u"X1F",
    u"XA",
    u"Y2FFF",
    u"M0",
    u"M8191",
    u"B0A0",
    u"F100",
    u"W1FF",
    u"SD100",
    u"SM4095",
    u"#100",
    u"#S5",
    u"S#FFFFFFFFFFFFFFFE",
    u"K4M0",
    u"K8M100",
    u"K4X20",
    u"D100.F",
    u"D100. F",
    u"W10.A",
    u"U3E0\\G10",
    u"U3E0\\HG10",
    u"UA\\G5",
    u"U3E0\\G10.5",
    u"D116479",
    u"Q100",
    u"D116480",
    u"DA",
    u"K9M0",
    u"U3E0",
    u"D100\t",
};

// Short designations of mnemonic and number only: the grammar the baseline parser reads.
inline constexpr const char16_t* kShortCorpus[] = {
    u"D100", u"X1F",   u"M0",   u"W1FF", u"SD100",   u"SM4095",
    u"B0A0", u"Y2FFF", u"F100", u"#100", u"D116479", u"XA",
};

} // namespace qvcpu::bench
