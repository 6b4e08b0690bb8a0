// fuzz/formatter_fuzzer.cpp - any 16 bytes as a record through the built-in formatter.
//
// The record is formatted with and without range check. A failure must leave the buffer
// as it was; a text must be shorter than 100 characters and nothing behind its NUL may be
// written. Formatting is canonical: when the text parses (without range check), formatting
// the parsed record the same way gives the same text. Not every text parses back: without
// range check the formatter writes bit numbers above 15, which the parser refuses.

#include "fuzz_support.h"

#include "devlib/generator_library.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvcpu::testing {
namespace {

constexpr std::size_t kBuffer = 128;
constexpr char16_t kUnwritten = 0xA5A5;

void Check(QVCGGeneratorLibraryPKBase& library, const Edevcode& record, std::int32_t check) {
    const Edevcode before = record;
    char16_t buffer[kBuffer];
    std::fill(std::begin(buffer), std::end(buffer), kUnwritten);
    const std::uint32_t result = library.EdevToTextcode(&record, check, buffer);
    QVCPU_FUZZ_CHECK(SameBytes(record, before), "the record was changed");
    if (result != kOk) {
        QVCPU_FUZZ_CHECK(std::all_of(std::begin(buffer), std::end(buffer),
                                     [](char16_t c) { return c == kUnwritten; }),
                         "%s check %d: result %X but the buffer was written",
                         Bytes(&record, sizeof(record)).c_str(), check, result);
        return;
    }
    const auto* end = std::find(buffer, buffer + 100, u'\0');
    QVCPU_FUZZ_CHECK(end != buffer + 100, "%s check %d: no NUL in the first 100 characters",
                     Bytes(&record, sizeof(record)).c_str(), check);
    QVCPU_FUZZ_CHECK(
        std::all_of(end + 1, std::cend(buffer), [](char16_t c) { return c == kUnwritten; }),
        "%s check %d: written behind the NUL", Bytes(&record, sizeof(record)).c_str(), check);
    const std::u16string_view text(buffer, static_cast<std::size_t>(end - buffer));
    QVCPU_FUZZ_CHECK(!text.empty(), "%s check %d: an empty text",
                     Bytes(&record, sizeof(record)).c_str(), check);

    Edevcode parsed{};
    if (library.TextToEdevcode(buffer, 0, &parsed, nullptr, nullptr, nullptr, nullptr) != kOk) {
        return;
    }
    char16_t again[kBuffer];
    const std::uint32_t reformat = library.EdevToTextcode(&parsed, check, again);
    QVCPU_FUZZ_CHECK(reformat == kOk && std::u16string_view(again) == text,
                     "%s check %d formats as \"%s\", which parses to %s and formats with %X "
                     "as \"%s\"",
                     Bytes(&record, sizeof(record)).c_str(), check, Printable(text).c_str(),
                     Bytes(&parsed, sizeof(parsed)).c_str(), reformat,
                     reformat == kOk ? Printable(again).c_str() : "");
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvcpu::QVCGGeneratorLibraryPKHVP library;
    qvcpu::Edevcode record{};
    if (size != 0) {
        std::memcpy(&record, data, std::min(size, sizeof(record)));
    }
    qvcpu::testing::Check(library, record, 1);
    qvcpu::testing::Check(library, record, 0);
    return 0;
}
