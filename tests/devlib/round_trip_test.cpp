// tests/devlib/round_trip_test.cpp - parse, format and parse again over a generated corpus.
//
// The corpus covers every row of both tables, numbers at the range edges and beyond 32 bits,
// every bit number, digit counts 1-16, every module number of both ranges, mixed case and the
// blanks the grammar allows. Each designation must parse, format to text that parses to the
// same record, and format to the same text again.

#include "devlib/generator_library.h"
#include "devlib_test_support.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace qvcpu {
namespace {

using testing::Describe;
using testing::Printable;

struct Designation {
    std::u16string text;
    std::int32_t rangeCheck;
};

// Number text in the row's radix; hexadecimal letters in lower case when lower is set.
std::u16string NumberText(std::uint64_t number, std::uint32_t radix, bool lower) {
    char digits[24];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, number, radix == 16 ? 16 : 10).ptr;
    std::u16string text;
    for (const char* c = digits; c != end; ++c) {
        text += static_cast<char16_t>(lower ? *c : (*c >= 'a' ? *c - 'a' + 'A' : *c));
    }
    return text;
}

// The rows are packed, so a Name may sit at an odd address: read it one member access at a time.
std::u16string RowName(const DeviceTableEntry& row) {
    std::u16string name;
    for (std::size_t i = 0; i < 5 && row.Name[i] != u'\0'; ++i) {
        name += row.Name[i];
    }
    return name;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// Spreads the blanks and case variants the grammar allows over the corpus: each added
// designation takes the next style in turn.
class CorpusBuilder {
public:
    void Add(std::u16string_view digits, std::u16string_view name, std::u16string_view number,
             std::u16string_view tail, std::int32_t rangeCheck) {
        const std::u16string head(digits);
        std::u16string text;
        switch (style_++ % 5) {
        case 0:
            text = head + std::u16string(name) + std::u16string(number);
            break;
        case 1:
            text = u"  " + head + std::u16string(name) + std::u16string(number);
            break;
        case 2:
            text = head + std::u16string(name) + u"\t\u3000" + std::u16string(number);
            break;
        case 3:
            text = head + std::u16string(name) + std::u16string(number) + u" \u3000";
            break;
        default:
            text = Lower(head + std::u16string(name) + std::u16string(number));
            break;
        }
        // Trailing blanks may follow the whole designation, not a number inside it.
        if (!tail.empty() && text.ends_with(u" \u3000")) {
            text.resize(text.size() - 2);
            text += std::u16string(tail) + u" \u3000";
        } else {
            text += tail;
        }
        corpus_.push_back({text, rangeCheck});
    }
    std::vector<Designation> Take() { return std::move(corpus_); }

private:
    std::vector<Designation> corpus_;
    unsigned style_ = 0;
};

std::vector<Designation> BuildCorpus() {
    CorpusBuilder corpus;
    const DeviceTableEntry* modules = BuiltinModuleDeviceTable();
    for (const DeviceTableEntry* row = BuiltinDeviceTable(); row->Name[0] != u'\0'; ++row) {
        const std::u16string name = RowName(*row);
        const auto add = [&](std::uint64_t number, std::u16string_view tail, std::int32_t check,
                             std::u16string_view digits = {}) {
            corpus.Add(digits, name, NumberText(number, row->Radix, false), tail, check);
        };
        if (row->ModulePrefix == 1) {
            // Every module number of both ranges, with each module device at its edges.
            std::vector<std::uint64_t> moduleNumbers;
            for (std::uint64_t m = row->Min1; m <= row->Max1; ++m) {
                moduleNumbers.push_back(m);
            }
            for (std::uint64_t m = row->Min2; m <= row->Max2; ++m) {
                moduleNumbers.push_back(m);
            }
            for (const std::uint64_t m : moduleNumbers) {
                const bool rangeOne = m >= row->Min1 && m <= row->Max1;
                for (const DeviceTableEntry* s = modules; s->Name[0] != u'\0'; ++s) {
                    const std::u16string sub = u"\\" + RowName(*s);
                    const std::uint64_t max = rangeOne ? s->Max1 : s->Max2;
                    const std::int32_t check = rangeOne || s->Min2 < s->Max2 ? 1 : 0;
                    add(m, sub + NumberText(0, 10, false), check);
                    add(m, sub + u" " + NumberText(max, 10, false), check);
                }
            }
            for (unsigned bit = 0; bit < 16; ++bit) {
                add(0x3E0, u"\\G10." + NumberText(bit, 16, bit % 2 == 0), 1);
            }
            add(0x3E4, u"\\G10", 0);        // module number outside both ranges
            add(0x3E0, u"\\G268435456", 0); // module device number out of range
            continue;
        }
        add(row->Min1, u"", 1);
        add(row->Min1 + 1, u"", 1);
        add(row->Max1, u"", 1);
        add(row->Max1 + 1, u"", 0);
        for (const std::uint64_t wide :
             {0xFFFFFFFFull, 0x100000000ull, 0x100000001ull, 0xFFFFFFFFFFFFFFFEull}) {
            add(wide, u"", wide <= row->Max1 ? 1 : 0);
        }
        if (row->BitDesignation == 1) {
            for (unsigned bit = 0; bit < 16; ++bit) {
                add(row->Max1, u"." + NumberText(bit, 16, bit % 3 == 0), 1);
            }
            add(row->Max1 + 1, u". 00F", 0);
        }
        // The code 0x81 is always written as S#, whose word kind takes no digit designation.
        if (row->Kind == kKindBit && row->Code != 0x81) {
            for (unsigned digits = 1; digits <= 16; ++digits) {
                const std::u16string k = u"K" + NumberText(digits, 10, false);
                add(digits * 16, u"", digits <= 8 ? 1 : 0, k);
            }
            add(0, u"", 1, u"K 08");
        }
    }
    return corpus.Take();
}

struct Parsed {
    ResultCode code;
    Edevcode record{};
    CString name;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
};

Parsed Parse(QVCGGeneratorLibraryPKBase& library, const char16_t* text, std::int32_t check) {
    Parsed p;
    p.code =
        library.TextToEdevcode(text, check, &p.record, &p.name, &p.kind, &p.radix, &p.pointCount);
    return p;
}

TEST(RoundTrip, ParseFormatParseGivesTheSameRecordAndStableText) {
    QVCGGeneratorLibraryPKHVP library;
    const std::vector<Designation> corpus = BuildCorpus();
    ASSERT_GT(corpus.size(), 1000u);
    for (const Designation& d : corpus) {
        SCOPED_TRACE(Printable(d.text) + (d.rangeCheck == 1 ? " (range check)" : ""));
        const Parsed first = Parse(library, d.text.c_str(), d.rangeCheck);
        ASSERT_EQ(first.code, kOk);

        char16_t text[100];
        ASSERT_EQ(library.EdevToTextcode(&first.record, d.rangeCheck, text), kOk)
            << Describe(first.record);
        const Parsed second = Parse(library, text, d.rangeCheck);
        ASSERT_EQ(second.code, kOk) << Printable(text);
        EXPECT_TRUE(testing::SameBytes(first.record, second.record))
            << Describe(first.record) << " became " << Describe(second.record) << " via "
            << Printable(text);

        char16_t again[100];
        ASSERT_EQ(library.EdevToTextcode(&second.record, d.rangeCheck, again), kOk);
        EXPECT_EQ(std::u16string_view(again), std::u16string_view(text));

        // #S and S# share 0x81 and differ in kind: only there may the reports differ.
        if (first.record.DeviceCode != 0x81) {
            EXPECT_EQ(second.name, first.name);
            EXPECT_EQ(second.kind, first.kind);
            EXPECT_EQ(second.radix, first.radix);
            EXPECT_EQ(second.pointCount, first.pointCount);
        }
    }
}

} // namespace
} // namespace qvcpu
