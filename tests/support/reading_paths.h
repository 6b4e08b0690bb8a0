// tests/support/reading_paths.h - a library's parser shortcuts against its general reading.
//
// TextToEdevcode reads the common forms (mnemonic and number, a bit number, a K digit count,
// a module prefix with its module part) on shortcuts and leaves everything else to the general
// reading, ReadDesignationInGeneral. Every answer and every output must be the general
// reading's, for valid and invalid texts alike: CompareReadingPaths runs both over many
// generated designations with sentinel-filled outputs and reports each difference as a
// GoogleTest failure.
#pragma once

#include "../devlib/devlib_test_support.h"
#include "devlib/generator_library.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::testing {

// The pieces designations are made of: valid ones and near misses of a library's tables.
struct DesignationPieces {
    std::vector<std::u16string_view> mnemonics;     // devices without module part
    std::vector<std::u16string_view> numbers;       // their numbers, at and past the ranges
    std::vector<std::u16string_view> prefixes;      // module prefixes
    std::vector<std::u16string_view> moduleNumbers; // numbers after a prefix
    std::vector<std::u16string_view> moduleDevices; // after the backslash
    std::vector<std::u16string_view> deviceNumbers; // after a module device
};

// Designations from the pieces: case, blanks and white space at every place, module parts
// with and without their pieces, bit numbers, K counts, junk, and texts past the length
// read in place.
class DesignationGenerator {
public:
    DesignationGenerator(const DesignationPieces& pieces, std::uint32_t seed)
        : pieces_(pieces), random_(seed) {}

    std::u16string Next() {
        std::u16string text;
        if (Chance(8)) {
            text.append(Pick({u" ", u"  ", u"\t", u"\u3000"}));
        }
        if (Chance(8)) {
            text.append(Pick({u"K", u"k", u"K4", u"K8", u"K 2", u"K0", u"K9", u"K16", u"K17"}));
        }
        if (Chance(3)) {
            AppendCased(text, Pick(pieces_.prefixes));
            text.append(!Chance(3) ? Pick(pieces_.moduleNumbers)
                                   : Digits(u"0123456789ABCDEFabcdef", 4));
            if (Chance(10)) {
                text.append(Pick({u" ", u"\t"}));
            }
            if (!Chance(8)) {
                text.append(u"\\");
                if (!Chance(3)) {
                    AppendCased(text, Pick(pieces_.moduleDevices));
                } else {
                    text.append(Pick({u"H", u"Q", u"", u" G", u"GG"}));
                }
                if (Chance(6)) {
                    text.append(Pick({u" ", u"\t", u"\u3000"}));
                }
                text.append(!Chance(3) ? Pick(pieces_.deviceNumbers)
                                       : Digits(u"0123456789AaFf", 6));
            }
        } else {
            AppendCased(text, Pick(pieces_.mnemonics));
            if (Chance(6)) {
                text.append(Pick({u" ", u"\t", u"\u3000"}));
            }
            text.append(Chance(2) ? Pick(pieces_.numbers) : Digits(u"0123456789ABCDEFabcdef", 8));
        }
        if (Chance(4)) {
            text.append(Pick({u".", u". ", u".\t"}));
            text.append(Pick({u"0", u"F", u"f", u"10", u"FF", u"", u"G"}));
        }
        if (Chance(5)) {
            text.append(Pick({u" ", u"\u3000 ", u"\t", u"x", u"\\", u".", u"\\G1"}));
        }
        if (Chance(40)) {
            text.insert(0, std::u16string(120 + Below(20), u' '));
        } else if (Chance(20)) {
            // Around the 100 characters of the bounded reading, before or after the text.
            const std::size_t pad = 100 - std::min<std::size_t>(text.size(), 100) + Below(5) - 2;
            text.insert(Chance(2) ? 0 : text.size(), std::u16string(pad, u' '));
        }
        return text;
    }

private:
    bool Chance(std::uint32_t oneIn) { return Below(oneIn) == 0; }
    std::uint32_t Below(std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
    }
    std::u16string_view Pick(const std::vector<std::u16string_view>& choices) {
        return choices[Below(static_cast<std::uint32_t>(choices.size()))];
    }
    std::u16string_view Pick(std::initializer_list<std::u16string_view> choices) {
        return choices.begin()[Below(static_cast<std::uint32_t>(choices.size()))];
    }
    // The mnemonic as it stands, or in lower case now and then.
    void AppendCased(std::u16string& text, std::u16string_view name) {
        const bool lower = Chance(4);
        for (const char16_t c : name) {
            text.push_back(lower && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
        }
    }
    std::u16string Digits(std::u16string_view alphabet, std::uint32_t maxLength) {
        std::u16string digits;
        for (std::uint32_t n = Below(maxLength + 1); n > 0; --n) {
            digits.push_back(alphabet[Below(static_cast<std::uint32_t>(alphabet.size()))]);
        }
        return digits;
    }

    const DesignationPieces& pieces_;
    std::mt19937 random_;
};

// Everything one call writes, starting from sentinels.
struct Reading {
    std::uint32_t code = 0;
    Edevcode record = SentinelEdevcode();
    CString name{kSentinelName};
    std::uint16_t kind = kSentinelKind;
    std::uint32_t radix = kSentinelRadix;
    std::uint64_t pointCount = kSentinelPointCount;

    bool operator==(const Reading& other) const {
        return code == other.code && SameBytes(record, other.record) &&
               name.View() == other.name.View() && kind == other.kind && radix == other.radix &&
               pointCount == other.pointCount;
    }
};

inline std::string Describe(const Reading& r) {
    return "code " + std::to_string(r.code) + " record " + Describe(r.record) + " name \"" +
           Printable(r.name.View()) + "\" kind " + std::to_string(r.kind) + " radix " +
           std::to_string(r.radix) + " points " + std::to_string(r.pointCount);
}

// How many texts the shortcuts accepted with range check: the comparison means something
// only if the texts reach their successes.
struct ReadingCounts {
    int accepted = 0;
    int moduleRelative = 0; // accepted with a module prefix's code in ExtensionCode
};

// Runs texts generated from pieces through the base's TextToEdevcode of library and through
// its general reading, with and without range check, with and without name; and through
// TextToEdevcodeShorterThan with a bound of 100 characters, which must answer as the library's
// TextToEdevcode for a shorter text and a text fault, writing nothing, for any other. Stops after
// ten differences. prefixCodes are the codes of the prefixes in pieces.
inline ReadingCounts CompareReadingPaths(QVCGGeneratorLibraryPKBase& library,
                                         const DesignationPieces& pieces,
                                         std::initializer_list<std::uint8_t> prefixCodes,
                                         int texts) {
    constexpr std::size_t kBound = 100;
    DesignationGenerator generator(pieces, 20261222);
    ReadingCounts counts;
    int differences = 0;
    for (int i = 0; i < texts && differences < 10; ++i) {
        const std::u16string text = generator.Next();
        for (const std::int32_t rangeCheck : {kRangeCheckOn, 0}) {
            for (const bool wantName : {false, true}) {
                Reading fast;
                fast.code = library.QVCGGeneratorLibraryPKBase::TextToEdevcode(
                    text.c_str(), rangeCheck, &fast.record, wantName ? &fast.name : nullptr,
                    &fast.kind, &fast.radix, &fast.pointCount);
                Reading general;
                general.code =
                    ReadDesignationInGeneral(library, text.c_str(), rangeCheck, &general.record,
                                             wantName ? &general.name : nullptr, &general.kind,
                                             &general.radix, &general.pointCount);
                Reading bounded;
                bounded.code = library.TextToEdevcodeShorterThan(
                    kBound, text.c_str(), rangeCheck, &bounded.record,
                    wantName ? &bounded.name : nullptr, &bounded.kind, &bounded.radix,
                    &bounded.pointCount);
                // The library's own reading, which may add to the base's.
                Reading own;
                own.code = library.TextToEdevcode(text.c_str(), rangeCheck, &own.record,
                                                  wantName ? &own.name : nullptr, &own.kind,
                                                  &own.radix, &own.pointCount);
                Reading refused;
                refused.code = kLibraryTextFault;
                const Reading& boundedExpected = text.size() < kBound ? own : refused;
                if (!(fast == general) || !(bounded == boundedExpected)) {
                    ++differences;
                    ADD_FAILURE() << '"' << Printable(text) << "\" range check " << rangeCheck
                                  << (wantName ? " with name" : "")
                                  << "\n  shortcut: " << Describe(fast)
                                  << "\n  general:  " << Describe(general)
                                  << "\n  bounded:  " << Describe(bounded);
                }
                if (fast.code == kOk && rangeCheck == kRangeCheckOn && !wantName) {
                    ++counts.accepted;
                    for (const std::uint8_t code : prefixCodes) {
                        counts.moduleRelative += fast.record.ExtensionCode == code ? 1 : 0;
                    }
                }
            }
        }
    }
    return counts;
}

} // namespace qvcpu::testing
