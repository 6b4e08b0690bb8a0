// tools/qvcpu/answer.h - one answer of the plug-in to one input, and how it is printed.
#pragma once

#include <qvcpu/host/result.h>
#include <qvcpu/records.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvcpu::tool {

// One entry of a device check table or device point table as the tool lists it.
struct PointTableEntry {
    std::size_t word = 0; // where it starts, in 16-bit words from the first entry
    std::uint16_t deviceCode = 0;
    std::vector<std::uint16_t> body; // the words behind the device code
};

// The record a request wrote, held in place so that an answer with a record costs no
// allocation: an Edevcode when detail, else a Devcode in its first 10 bytes, the rest zero.
struct Record {
    Edevcode fields{};
    bool detail = false;
};

// What one request gave back. Only the outputs that the request wrote are set: on success
// the request's outputs, on 0x1802005 the reduced count and the size, otherwise none.
struct Answer {
    std::string input;                   // the input as given; the forms escape it
    std::optional<std::size_t> line;     // its line number, for input from standard input
    std::optional<std::uint32_t> result; // none when the input never reached the plug-in
    // On failure: the reason token, the reason in words and what to do instead (or empty);
    // on success the hint alone says what the record leaves out of the input, if anything.
    std::string reason;
    std::string explanation;
    std::string hint;

    std::optional<Record> record;
    std::optional<std::uint32_t> number; // the number output of the request
    std::optional<std::uint32_t> size;
    std::optional<std::int32_t> count;
    std::optional<std::string> name;
    std::optional<std::uint32_t> radix;
    std::optional<std::string> text;
    std::optional<std::int32_t> value;      // RadixConvert
    std::optional<std::uint32_t> nopCode;   // GetNopCodeData
    std::optional<std::uint32_t> tableSize; // DevicePointTableSizeGet
    std::optional<std::vector<PointTableEntry>> entries;
    std::optional<std::vector<PointTableEntry>> dropped; // table entries the kind left out
    std::optional<std::string> plugin;                   // the library loaded
    std::optional<std::string> registry;                 // the registry file used
    std::optional<std::string> module;                   // the code-generator module it names (HVQ)
    std::vector<std::pair<std::string, std::string>> cpuData; // SetCpuData answers by name

    bool Ok() const noexcept { return result.has_value() && *result == 0; }
};

// Sets on answer what a failed request gives: the code (when the input reached the
// plug-in), the explanation, and what the plug-in wrote on 0x1802005.
void SetFailure(host::Failure&& failure, Answer& answer);

// The answer to input: the failure's outputs, or kOk and what fill writes from the value.
template <class T, class Fill>
Answer Answered(std::string_view input, host::Result<T>&& result, Fill&& fill) {
    Answer answer;
    answer.input = std::string(input);
    if (result) {
        answer.result = kOk;
        fill(std::move(result).Value(), answer);
    } else {
        SetFailure(std::move(result).Error(), answer);
    }
    return answer;
}

// Appends one answer to out: a JSON object on one line, or an aligned text line whose input
// column is inputWidth characters wide, each ended by a line feed.
void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth, fmt::memory_buffer& out);

// Appends text as the text form shows it, then blanks up to width bytes.
void AppendShownPadded(fmt::memory_buffer& out, std::string_view text, std::size_t width);

// Appends value in decimal.
void AppendDecimal(fmt::memory_buffer& out, std::uint64_t value);

} // namespace qvcpu::tool
