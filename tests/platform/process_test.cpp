// tests/platform/process_test.cpp - where a writer to a console may cut UTF-8 text.
#include "support/utf_codec.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qvcpu::platform {
namespace {

struct PrefixRow {
    std::string_view text;
    std::size_t whole;
};

TEST(ProcessTest, WholePrefixHoldsBackOnlyAnOpenSequence) {
    const PrefixRow rows[] = {
        {"", 0},
        {"D100\n", 5},
        {"\xC3\xA9", 2},          // é, complete
        {"a\xC3", 1},             // é's lead alone
        {"a\xE2\x82", 1},         // € cut after two of three bytes
        {"a\xE2\x82\xAC", 4},     // € complete
        {"a\xF0\x9F\x98", 1},     // a four-byte sequence cut after three
        {"a\xF0\x9F\x98\x80", 5}, // complete
        {"\x80\x80", 2},          // continuation bytes alone open nothing
        {"a\x80", 2},             // a stray continuation byte is written (shown as U+FFFD)
        {"a\xF8\x80", 3},         // no sequence opens with 0xF8
    };
    for (const PrefixRow& row : rows) {
        EXPECT_EQ(Utf8WholePrefix(row.text), row.whole) << ::testing::PrintToString(row.text);
    }
}

} // namespace
} // namespace qvcpu::platform
