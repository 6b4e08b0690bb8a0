// msvc_host/answers_test.cpp - the Linux build answers every row of the MSVC-ABI host's table.
//
// The rows are asked through the host library, as the tool asks them; a mismatch prints the
// row as the build answers it.
#include "answers.h"

#include <qvcpu/host/host.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#ifndef QVCPU_PLUGIN_PATH
#error "QVCPU_PLUGIN_PATH must name the built plug-in"
#endif
#ifndef QVCPU_TEST_REGISTRY
#error "QVCPU_TEST_REGISTRY must name the registry file of the reference module"
#endif

namespace qvcpu::answers {
namespace {

std::string Hex(const void* bytes, std::size_t size) {
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<const unsigned char*>(bytes)[i]);
        hex += digits;
    }
    return hex;
}

Edevcode RecordOf(std::string_view hex) {
    Edevcode record{};
    EXPECT_EQ(hex.size(), 2 * sizeof(record)) << hex;
    unsigned char bytes[sizeof(record)] = {};
    for (std::size_t i = 0; i < sizeof(bytes) && 2 * i + 1 < hex.size(); ++i) {
        bytes[i] =
            static_cast<unsigned char>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    std::memcpy(&record, bytes, sizeof(record));
    return record;
}

// One CPU object of each kind for the whole suite; the HVQ one with the reference module.
host::Cpu& CpuOf(Kind kind) {
    static host::Plugin plugin = host::Plugin::Load({QVCPU_PLUGIN_PATH, QVCPU_TEST_REGISTRY});
    static host::Cpu hvp = plugin.MakeCpu(host::Kind::Hvp);
    static host::Cpu hvq = [] {
        host::Cpu cpu = plugin.MakeCpu(host::Kind::Hvq);
        cpu.MakeTable(kHvqCpuType);
        return cpu;
    }();
    return kind == Kind::Hvp ? hvp : hvq;
}

const char* KindText(Kind kind) {
    return kind == Kind::Hvp ? "Kind::Hvp" : "Kind::Hvq";
}

// A text as a C++ literal, for printing a row.
std::string Literal(std::u16string_view text) {
    std::string literal = "u\"";
    for (const char16_t c : text) {
        if (c == u'\\') {
            literal += "\\\\";
        } else if (c == u'\t') {
            literal += "\\t";
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

std::string Code(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%07X", code);
    return text;
}

class ConvertAnswers : public ::testing::TestWithParam<ConvertRow> {};

TEST_P(ConvertAnswers, AsTheRowSays) {
    const ConvertRow& row = GetParam();
    const ConvertForm form{.detail = row.request == 1 || row.request == 11,
                           .rangeCheck = row.request < 10,
                           .ex = row.ex};
    const auto answer = CpuOf(row.kind).Convert(std::u16string_view(row.text), form, row.count);
    ConvertRow seen = row;
    seen.code = answer.Code();
    std::string record;
    if (answer) {
        record = Hex(&answer->record, answer->RecordSize());
        seen.size = answer->size;
        seen.number = answer->number;
        seen.countAfter = answer->count;
    } else {
        seen.size = answer.Error().size.value_or(0);
        seen.number = 0;
        seen.countAfter = answer.Error().count.value_or(row.count);
    }
    EXPECT_TRUE(seen.code == row.code && record == row.record && seen.size == row.size &&
                seen.number == row.number && seen.countAfter == row.countAfter)
        << "the build answers {" << KindText(row.kind) << ", " << row.ex << ", " << row.request
        << ", " << Literal(row.text) << ", " << row.count << ", " << Code(seen.code) << ", \""
        << record << "\", " << seen.size << ", " << seen.number << ", " << seen.countAfter << "}";
}

INSTANTIATE_TEST_SUITE_P(Rows, ConvertAnswers, ::testing::ValuesIn(kConvertRows));

class FormatAnswers : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FormatAnswers, AsTheRowSays) {
    const FormatRow& row = GetParam();
    const auto answer = CpuOf(row.kind).FormatUtf16(RecordOf(row.record));
    const std::u16string text = answer ? *answer : u"";
    EXPECT_TRUE(answer.Code() == row.code && text == row.text)
        << "the build answers {" << KindText(row.kind) << ", \"" << row.record << "\", "
        << Code(answer.Code()) << ", " << Literal(text) << "}";
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatAnswers, ::testing::ValuesIn(kFormatRows));

class CheckAnswers : public ::testing::TestWithParam<CheckRow> {};

TEST_P(CheckAnswers, AsTheRowSays) {
    const CheckRow& row = GetParam();
    const auto answer =
        CpuOf(row.kind).Check(std::u16string_view(row.text), static_cast<CheckForm>(row.form),
                              {.count = row.count, .extended = row.extended != 0});
    CheckRow seen{};
    std::u16string name;
    if (answer) {
        name = host::Utf8ToUtf16(answer->name);
        seen.number = answer->number;
        seen.size = answer->size;
        seen.radix = answer->radix;
        seen.countAfter = answer->count;
    } else {
        seen.countAfter = answer.Error().count.value_or(row.count);
    }
    EXPECT_TRUE(answer.Code() == row.code && name == row.name && seen.number == row.number &&
                seen.size == row.size && seen.radix == row.radix &&
                seen.countAfter == row.countAfter)
        << "the build answers {" << KindText(row.kind) << ", " << row.form << ", "
        << Literal(row.text) << ", " << row.count << ", " << row.extended << ", "
        << Code(answer.Code()) << ", " << Literal(name) << ", " << seen.number << ", " << seen.size
        << ", " << seen.radix << ", " << seen.countAfter << "}";
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckAnswers, ::testing::ValuesIn(kCheckRows));

class SizeCheckAnswers : public ::testing::TestWithParam<SizeCheckRow> {};

TEST_P(SizeCheckAnswers, AsTheRowSays) {
    const SizeCheckRow& row = GetParam();
    const auto answer = CpuOf(row.kind).SizeCheck(std::u16string_view(row.text));
    const std::string record = answer ? Hex(&*answer, sizeof(Devcode)) : "";
    EXPECT_TRUE(answer.Code() == row.code && record == row.record)
        << "the build answers {" << KindText(row.kind) << ", " << Literal(row.text) << ", "
        << Code(answer.Code()) << ", \"" << record << "\"}";
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeCheckAnswers, ::testing::ValuesIn(kSizeCheckRows));

class RadixAnswers : public ::testing::TestWithParam<RadixRow> {};

TEST_P(RadixAnswers, AsTheRowSays) {
    const RadixRow& row = GetParam();
    const auto answer = CpuOf(row.kind).Radix(std::u16string_view(row.text), row.radix);
    const int value = answer ? *answer : 0;
    EXPECT_TRUE(answer.Code() == row.code && value == row.value)
        << "the build answers {" << KindText(row.kind) << ", " << Literal(row.text) << ", "
        << row.radix << ", " << Code(answer.Code()) << ", " << value << "}";
}

INSTANTIATE_TEST_SUITE_P(Rows, RadixAnswers, ::testing::ValuesIn(kRadixRows));

} // namespace
} // namespace qvcpu::answers
