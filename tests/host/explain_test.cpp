// tests/host/explain_test.cpp - the HVP explanation's conversion against the plug-in's own
// answers, and the words it gives.
//
// The explanation of an HVP refusal runs the kind's conversion in the host library with a
// report; over a generated corpus its code must be the plug-in's on every text, or the words
// could explain a refusal that did not happen.
#include "host/explain.h"
#include "host/plugin_host.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/host/utf.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef QVCPU_PLUGIN_PATH
#error "QVCPU_PLUGIN_PATH must name the built plug-in"
#endif

namespace qvcpu::host {
namespace {

// Designations made of pieces: lead numbers and TABs, blanks, lower case, digit
// designations, mnemonics known and unknown, numbers in and out of range with typos, bit
// parts and module parts, and junk after them.
std::vector<std::u16string> Corpus(std::size_t size) {
    // Each piece but the mnemonic is left out seven times in eight, so that about a third of
    // the texts are taken; the others are refused at every step of the grammar.
    const std::array<std::u16string_view, 4> leads = {u"5\t", u" -3\t", u"x\t", u"\t"};
    const std::array<std::u16string_view, 3> blanks = {u" ", u"\t", u"\u3000"};
    const std::array<std::u16string_view, 6> digitCounts = {u"K4",   u"k8", u"K 2",
                                                            u"K\t1", u"K9", u"K0"};
    const std::array<std::u16string_view, 18> mnemonics = {
        u"D",  u"d",  u"M",  u"X", u"x",       u"Y",      u"B",     u"W", u"SD",
        u"SM", u"S#", u"#S", u"#", u"U3E0\\G", u"u0\\hg", u"UA\\G", u"L", u"F"};
    const std::array<std::u16string_view, 12> oddMnemonics = {
        u"U", u"ZR", u"R", u"TN", u"CN", u"J1\\W", u"ER2\\R", u"Q", u"DD", u"", u"K", u"Z"};
    const std::u16string_view digits = u"0123456789ABCDEFabcdefO";
    const std::array<std::u16string_view, 5> modules = {u"\\G10", u"\\Q1", u"\\G", u"\\",
                                                        u"\\HG99999"};
    const std::array<std::u16string_view, 10> bits = {u".F", u".0",   u". a",  u".10", u".",
                                                      u".G", u".00F", u".F X", u".7",  u".1"};
    const std::array<std::u16string_view, 8> tails = {u" ",      u",",  u" ;spare", u"\t",
                                                      u"\u3000", u"Z1", u" 5",      u"\\G1"};
    std::mt19937 random(20261226);
    const auto pick = [&random](const auto& pieces) {
        return pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    };
    const auto sometimes = [&random, &pick](const auto& pieces) {
        return std::uniform_int_distribution<int>(0, 7)(random) == 0 ? pick(pieces)
                                                                     : std::u16string_view();
    };
    std::vector<std::u16string> corpus;
    corpus.reserve(size);
    while (corpus.size() < size) {
        std::u16string text;
        text += std::uniform_int_distribution<int>(0, 7)(random) == 0 ? pick(leads) : u"";
        text += sometimes(blanks);
        text += sometimes(digitCounts);
        text += sometimes(oddMnemonics).empty() ? pick(mnemonics) : pick(oddMnemonics);
        text += sometimes(blanks);
        // One to four digits, now and then none or too many.
        const std::size_t spread = std::uniform_int_distribution<std::size_t>(0, 15)(random);
        const std::size_t length = spread == 0 ? 0 : spread == 1 ? 7 : 1 + spread % 4;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly decimal digits, so that many numbers lie in range.
            const std::size_t bound = i == 2 ? digits.size() - 1 : 9;
            text += digits[std::uniform_int_distribution<std::size_t>(0, bound)(random)];
        }
        text += sometimes(modules);
        text += sometimes(bits);
        text += sometimes(tails);
        corpus.push_back(std::move(text));
    }
    return corpus;
}

std::uint32_t Answer(const PluginHost& host, QVCPU_OBJECT cpu, ConvertForm form,
                     std::u16string_view designation) {
    CString text(designation);
    Edevcode record{}; // room for either record
    std::int32_t count = kNoCountCheck;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    RequestWords words;
    DeviceConvertRequest request = TextRequest(words, form, &text, &record, &count, &size, &number);
    return SendConvert(host, cpu, form, &request);
}

TEST(HvpExplanation, ConvertsAsThePlugInOnEveryTextOfAGeneratedCorpus) {
    const PluginHost host(QVCPU_PLUGIN_PATH);
    ASSERT_TRUE(host.ok()) << host.error();
    QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
    ASSERT_NE(cpu, nullptr);
    const ConvertForm forms[] = {kDeviceCodeConvert, kDeviceCodeDetailConvert,
                                 kDeviceCodeConvertEX};
    const std::vector<std::u16string> corpus = Corpus(50000);
    std::size_t refused = 0;
    std::size_t differing = 0;
    for (const std::u16string& text : corpus) {
        for (const ConvertForm form : forms) {
            const std::uint32_t plugin = Answer(host, cpu, form, text);
            const std::uint32_t rerun = HvpAnswer({Operation::kConvert, form}, text);
            refused += plugin != kOk;
            if (rerun != plugin && ++differing <= 20) {
                ADD_FAILURE() << ConvertFormName(form) << " \"" << Utf16ToUtf8(text)
                              << "\": plug-in 0x" << std::hex << plugin << ", explanation's 0x"
                              << rerun;
            }
        }
    }
    host.DeleteCPU(cpu);
    EXPECT_EQ(differing, 0u);
    // The corpus exercises both answers in earnest.
    EXPECT_GT(refused, corpus.size());
    EXPECT_LT(refused, corpus.size() * 3 * 8 / 10);
}

TEST(HvpExplanation, AnAnswerTheTablesWouldNotGiveGetsOnlyItsMeaning) {
    // As if another build of the plug-in had refused texts that the built-in tables take,
    // or refused them for another reason: the words must not invent one.
    const PluginHost host(QVCPU_PLUGIN_PATH);
    ASSERT_TRUE(host.ok()) << host.error();
    QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
    for (const auto& [text, code] :
         {std::pair{u"D100", kDeviceTextRefused}, std::pair{u"Q5", kNumberOutOfRange}}) {
        const Explanation explanation = Explain(host, cpu, Kind::Hvp, Request{}, text, code);
        EXPECT_EQ(explanation.reason, Reason::kOther) << Utf16ToUtf8(text);
        EXPECT_EQ(explanation.explanation, ResultCodeMeaning(code)) << Utf16ToUtf8(text);
    }
    host.DeleteCPU(cpu);
}

TEST(HvpExplanation, QuotesTheBytesTheTextWasWidenedFrom) {
    // The parser reads the widened text; the words quote the same span of the original
    // bytes, so that each ill-formed subpart (one U+FFFD, one column) reads as its bytes.
    struct Row {
        std::string_view source;
        std::string_view quoted; // expected within the explanation
    };
    const Row rows[] = {
        {"D100.\xFF", "'\xFF' after D100. is no bit number"},
        {"D100.\xED\xA0\x80", "'\xED\xA0\x80' after D100. is no bit number"},
        {"D100.F\xED\xA0\x80", "'\xED' after D100.F at column 7"},
        {"D\xF4\x90\x80\x80"
         "1",
         "'\xF4' after D at column 2"},
        {"D\xEF\xBF\xBD"
         "1",
         "'\xEF\xBF\xBD' after D at column 2"}, // a real U+FFFD
        // A character beyond the BMP is two units and one quoted character.
        {"\xF0\x9F\x98\x80\xFF"
         "1",
         "no device name begins with '\xF0\x9F\x98\x80' at column 1"},
        {"D1\xF0\x9F\x98\x80\xFF", "'\xF0\x9F\x98\x80' after D1 at column 3"},
        {"U3E0\\\xE2\x82G1", "no module device and number '\xE2\x82G1' after U3E0\\:"},
    };
    const PluginHost host(QVCPU_PLUGIN_PATH);
    ASSERT_TRUE(host.ok()) << host.error();
    QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
    const Request detail{Operation::kConvert, kDeviceCodeDetailConvert};
    for (const Row& row : rows) {
        const std::u16string text = Utf8ToUtf16(row.source);
        const std::uint32_t code = Answer(host, cpu, detail.form, text);
        const auto words = [&](std::string_view source) {
            return Explain(host, cpu, Kind::Hvp, detail, text, code, source).explanation;
        };
        const std::string quoted = words(row.source);
        EXPECT_NE(quoted.find(row.quoted), std::string::npos) << row.source << ": " << quoted;
        // Without its bytes, or with bytes it was not widened from, the text quotes itself.
        const std::string own = words({});
        EXPECT_EQ(words("D1"), own) << row.source;
        EXPECT_EQ(own.find('\xFF'), std::string::npos) << row.source;
    }
    host.DeleteCPU(cpu);
}

} // namespace
} // namespace qvcpu::host

namespace qvcpu::host {
namespace {

TEST(HvpExplanation, NamesWhatToDoInTheHostsOwnTerms) {
    // The same refusal in two hosts' words: each hint names that host's alternative.
    const PluginHost host(QVCPU_PLUGIN_PATH);
    ASSERT_TRUE(host.ok()) << host.error();
    QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
    Terms own = kCppTerms;
    own[static_cast<std::size_t>(Term::kCountPoints)] = "COUNT-POINTS";
    own[static_cast<std::size_t>(Term::kKeepModifiers)] = "KEEP-MODIFIERS";
    own[static_cast<std::size_t>(Term::kSkipCountCheck)] = "NO-COUNT";
    struct Row {
        std::u16string_view text;
        std::int32_t count;
        Reason reason;
        std::vector<Term> named;
    };
    const Row rows[] = {
        {u"X1F", 1, Reason::kBitBoundary, {Term::kCountPoints, Term::kKeepModifiers}},
        {u"D116479", 2, Reason::kCount, {Term::kSkipCountCheck}},
    };
    for (const Row& row : rows) {
        const Request request{Operation::kConvert, kDeviceCodeConvert, 10, row.count};
        const std::uint32_t code = [&] {
            CString text(row.text);
            Devcode record{};
            std::int32_t count = row.count;
            std::uint32_t size = 0;
            std::uint32_t number = 0;
            RequestWords words;
            DeviceConvertRequest convert =
                TextRequest(words, request.form, &text, &record, &count, &size, &number);
            return SendConvert(host, cpu, request.form, &convert);
        }();
        ASSERT_NE(code, kOk) << Utf16ToUtf8(row.text);
        for (const Terms* terms : {&kCppTerms, static_cast<const Terms*>(&own)}) {
            const Explanation words =
                Explain(host, cpu, Kind::Hvp, request, row.text, code, {}, *terms);
            EXPECT_EQ(words.reason, row.reason) << Utf16ToUtf8(row.text);
            for (const Term term : row.named) {
                EXPECT_NE(words.hint.find(TermIn(*terms, term)), std::string::npos)
                    << Utf16ToUtf8(row.text) << ": " << words.hint;
            }
        }
    }
    host.DeleteCPU(cpu);
}

} // namespace
} // namespace qvcpu::host
