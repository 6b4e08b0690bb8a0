// tests/support/round_trip_corpus.h - designations generated from a pair of device tables.
//
// The corpus covers every row of both tables, numbers at the range edges and beyond 32 bits,
// every bit number, digit counts 1-16, every module number of both ranges, mixed case and the
// blanks the grammar allows. Every designation parses with the tables' parser; those marked
// rangeCheck 1 also parse with the range check on. The library's round trip and the HVQ
// kind's agreement with the HVP kind both run over it.
#pragma once

#include "devlib/generator_library.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvcpu::testing {

struct Designation {
    std::u16string text;
    std::int32_t rangeCheck; // 1: in range, read with the range check on; 0: read without
};

namespace corpus_detail {

// Number text in the row's radix; hexadecimal letters in lower case when lower is set.
inline std::u16string NumberText(std::uint64_t number, std::uint32_t radix, bool lower) {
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
inline std::u16string RowName(const DeviceTableEntry& row) {
    std::u16string name;
    for (std::size_t i = 0; i < 5 && row.Name[i] != u'\0'; ++i) {
        name += row.Name[i];
    }
    return name;
}

inline std::u16string Lower(std::u16string text) {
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

} // namespace corpus_detail

// The corpus of devices, a device table, and modules, the devices that may follow its module
// prefixes; both end at a row with an empty Name.
inline std::vector<Designation> RoundTripCorpus(const DeviceTableEntry* devices,
                                                const DeviceTableEntry* modules) {
    using corpus_detail::NumberText;
    using corpus_detail::RowName;
    corpus_detail::CorpusBuilder corpus;
    for (const DeviceTableEntry* row = devices; row->Name[0] != u'\0'; ++row) {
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

} // namespace qvcpu::testing
