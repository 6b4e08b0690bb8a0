// tests/host/utf_test.cpp - the UTF-8 and UTF-16 edge of the host library.
#include <qvcpu/host/utf.h>

#include <gtest/gtest.h>

#include <string>

namespace qvcpu::host {
namespace {

TEST(Utf, WellFormedTextRoundTrips) {
    const std::string rows[] = {"",
                                "D100",
                                "U3E0\\G10",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                std::string("D1\0X", 4)};
    for (const std::string& row : rows) {
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(row)), row) << row;
    }
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Utf, IllFormedInputBecomesOneReplacementPerMaximalPrefix) {
    struct Row {
        std::string in;
        std::u16string out;
    };
    const Row rows[] = {
        {"\xFF"
         "D",
         u"\uFFFDD"}, // a byte that opens nothing
        {"\xE2\x82"
         "D",
         u"\uFFFDD"},                            // a truncated sequence is one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong: the lead opens nothing
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"D\xE2", u"D\uFFFD"},                             // cut at the end
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Utf8ToUtf16(row.in), row.out);
    }
    EXPECT_EQ(Utf16ToUtf8(u"\xD800"
                          "D"),
              "\xEF\xBF\xBD"
              "D");
}

} // namespace
} // namespace qvcpu::host
