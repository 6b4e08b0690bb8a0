// tests/devlib/reading_paths_test.cpp - the built-in library's parser shortcuts against its
// general reading.

#include "../support/reading_paths.h"

#include <gtest/gtest.h>

namespace qvcpu {
namespace {

TEST(ReadingPaths, ShortcutsAnswerAsTheGeneralReading) {
    // Several numbers sit on either side of a limit: 116479 and 116480 for D, 2FFF and 3000 for X,
    // and the last two, 2^64 - 1 and 2^64, where 64 bits overflow.
    const testing::DesignationPieces pieces{
        .mnemonics = {u"D", u"SD", u"SM", u"S#", u"#S", u"#", u"B", u"F", u"M", u"W", u"X", u"Y",
                      u"Q", u"G", u"S", u"DX"},
        .numbers = {u"0", u"100", u"116479", u"116480", u"1FFFF", u"2FFF", u"3000",
                    u"FFFFFFFFFFFFFFFE", u"FFFFFFFFFFFFFFFF", u"10000000000000000"},
        .prefixes = {u"U"},
        .moduleNumbers = {u"3E0", u"3e3", u"3E4", u"0", u"A", u"FF", u"100"},
        .moduleDevices = {u"G", u"HG"},
        .deviceNumbers = {u"0", u"10", u"12287", u"12288", u"268435455", u"268435456",
                          u"99999999999999999999"},
    };
    QVCGGeneratorLibraryPKHVP library;
    const testing::ReadingCounts counts =
        testing::CompareReadingPaths(library, pieces, {0xD0}, 150000);
    // Lower bounds on the counts keep the comparison from passing on little else than refused
    // texts, overall and for the module-relative ones.
    EXPECT_GT(counts.accepted, 10000);
    EXPECT_GT(counts.moduleRelative, 1500);
}

} // namespace
} // namespace qvcpu
