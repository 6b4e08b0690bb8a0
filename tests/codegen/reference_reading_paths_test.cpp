// tests/codegen/reference_reading_paths_test.cpp - the reference library's parser shortcuts
// against its general reading: the extended table through its own index, digit counts, and
// module parts behind U and J.

#include "../support/reading_paths.h"
#include "reference_library.h"

#include <gtest/gtest.h>

namespace qvcpu {
namespace {

TEST(ReferenceReadingPaths, ShortcutsAnswerAsTheGeneralReading) {
    const testing::DesignationPieces pieces{
        .mnemonics = {u"D", u"SD", u"SM", u"S#", u"#", u"M", u"W", u"X", u"ZR", u"Z", u"ER", u"Q"},
        .numbers = {u"0", u"100", u"116479", u"116480", u"2147483646", u"2147483647", u"2FFF"},
        .prefixes = {u"U", u"J"},
        .moduleNumbers = {u"3E0", u"3E3", u"0", u"1", u"A", u"EF", u"239", u"240", u"FF"},
        .moduleDevices = {u"G", u"HG", u"SB", u"SW", u"X", u"Y", u"B", u"W"},
        .deviceNumbers = {u"0", u"10", u"7FFF", u"8000", u"3FFF", u"1FFFF", u"268435455"},
    };
    reference::QVCGGeneratorLibraryReference library;
    const testing::ReadingCounts counts = testing::CompareReadingPaths(
        library, pieces, {0xD0, reference::kNetworkPrefixCode}, 150000);
    EXPECT_GT(counts.accepted, 9000);
    EXPECT_GT(counts.moduleRelative, 500);
}

} // namespace
} // namespace qvcpu
