// tools/qvcpu/answer.h - one answer of the plug-in to one input, and how it is printed.
#pragma once

#include "device_table_file.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvcpu::tool {

// The bytes of a Devcode (10) or an Edevcode (16), held in place so that an answer with a
// record costs no allocation.
struct RecordBytes {
    std::array<std::uint8_t, 16> bytes{}; // zero past size
    std::size_t size = 0;
};

// What one request gave back. Only the outputs that the request wrote are set: on success
// the request's outputs, on 0x1802005 the reduced count and the size, otherwise none.
struct Answer {
    std::string input;                   // the input as given; the forms escape it
    std::optional<std::size_t> line;     // its line number, for input from standard input
    std::optional<std::uint32_t> result; // none when the input never reached the plug-in
    // On failure: the reason token, the reason in words and what to do instead (or empty).
    std::string reason;
    std::string explanation;
    std::string hint;

    std::optional<RecordBytes> record;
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

// Appends one answer to out: a JSON object on one line, or an aligned text line whose input
// column is inputWidth characters wide, each ended by a line feed.
void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth, fmt::memory_buffer& out);

} // namespace qvcpu::tool
