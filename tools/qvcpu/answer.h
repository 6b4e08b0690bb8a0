// tools/qvcpu/answer.h - one answer of the plug-in to one input, and how it is printed.
#pragma once

#include "device_table_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvcpu::tool {

// What one request gave back. Only the outputs that the request wrote are set: on success
// the request's outputs, on 0x1802005 the reduced count and the size, otherwise none.
struct Answer {
    std::string input;                   // the input as given, valid UTF-8
    std::optional<std::uint32_t> result; // none when the input never reached the plug-in
    std::string problem;                 // why it did not (result is none)

    std::optional<std::vector<std::uint8_t>> record; // a Devcode (10) or Edevcode (16) bytes
    std::optional<std::uint32_t> number;             // the number output of the request
    std::optional<std::uint32_t> size;
    std::optional<std::int32_t> count;
    std::optional<std::string> name;
    std::optional<std::uint32_t> radix;
    std::optional<std::string> text;
    std::optional<std::int32_t> value;      // RadixConvert
    std::optional<std::uint32_t> nopCode;   // GetNopCodeData
    std::optional<std::uint32_t> tableSize; // DevicePointTableSizeGet
    std::optional<std::vector<PointTableEntry>> entries;
    std::optional<std::string> plugin;                        // the library loaded
    std::vector<std::pair<std::string, std::string>> cpuData; // SetCpuData answers by name

    bool Ok() const noexcept { return result.has_value() && *result == 0; }
};

// Prints one answer: a JSON object on one line, or an aligned text line whose input column
// is inputWidth characters wide. Flushes when flush is set (streaming).
void PrintAnswer(const Answer& answer, bool json, std::size_t inputWidth, bool flush);

// The input as the text mode shows it: control characters such as the TAB before a lead
// number are written as escapes so that the columns stay aligned.
std::string ShownInput(const std::string& input);

} // namespace qvcpu::tool
