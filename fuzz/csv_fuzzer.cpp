// fuzz/csv_fuzzer.cpp - fuzzer-chosen fields through a tag export and back.
//
// The input chooses a delimiter and the fields of records of three fields each; the harness
// writes them as an export (a field quoted where it must be, or where the input asks, ""
// for each quote, CRLF line ends) and reads each column back a line at a time. Each record
// must give back its own field, from the line it starts on, and nothing else; the raw
// input, read as lines of an export, must not break the reader either.

#include "fuzz_support.h"

#include <qvcpu/host/csv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::testing {
namespace {

using host::CsvColumn;
using host::CsvColumnReader;
using Kind = CsvColumnReader::Field::Kind;

constexpr char kDelimiters[] = {',', ';', '\t'};
constexpr std::size_t kFields = 3;

// field as an export writes it: quoted when it holds the delimiter, a quote or a line feed,
// when it starts with a quote, or when quote asks.
std::string Written(const std::string& field, char delimiter, bool quote) {
    if (!quote && field.find_first_of(std::string{delimiter, '"', '\n'}) == std::string::npos) {
        return field;
    }
    std::string out = "\"";
    for (const char c : field) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + '"';
}

// The lines of text, each without its line feed (and the CR before it).
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads the lines of an export through a reader, collecting the line and text of each field.
std::vector<std::pair<std::size_t, std::string>> ReadBack(CsvColumnReader reader,
                                                          const std::vector<std::string>& lines) {
    std::vector<std::pair<std::size_t, std::string>> out;
    const auto take = [&out](const CsvColumnReader::Field& field) {
        QVCPU_FUZZ_CHECK(field.kind == Kind::kNone || field.kind == Kind::kField,
                         "a record of a well-formed export was refused (kind %d, line %zu)",
                         static_cast<int>(field.kind), field.line);
        if (field.kind == Kind::kField) {
            out.emplace_back(field.line, std::string(field.text));
        }
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        take(reader.Read(lines[i], i + 1));
    }
    take(reader.End());
    return out;
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::testing;
    Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const char delimiter = kDelimiters[choice % 3];
    const std::size_t column = 1 + (choice >> 2) % kFields; // of the raw input's reading
    const bool quoteAll = (choice & 0x40) != 0;

    // The fields: the rest of the input, parted at NUL bytes, without CRs (a CR before a
    // line feed is no part of a line).
    std::vector<std::string> fields(1);
    while (input.RestSize() != 0) {
        const char c = static_cast<char>(input.Byte());
        if (c == '\0') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    std::string text = "h1" + std::string(1, delimiter) + "h2" + delimiter + "h3\r\n";
    std::size_t line = 2;
    // The records as (line, fields), those of blanks and TABs alone left out: such a line is
    // no record.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> records;
    for (std::size_t first = 0; first + kFields <= fields.size(); first += kFields) {
        std::string record;
        for (std::size_t k = 0; k < kFields; ++k) {
            record += (k == 0 ? "" : std::string(1, delimiter)) +
                      Written(fields[first + k], delimiter, quoteAll);
        }
        if (record.find_first_not_of(" \t") != std::string::npos) {
            records.emplace_back(line, std::vector<std::string>(fields.begin() + first,
                                                                fields.begin() + first + kFields));
        }
        for (const char c : record) {
            line += c == '\n' ? 1 : 0;
        }
        text += record + "\r\n";
        ++line;
    }
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t column = 1; column <= kFields; ++column) {
        std::vector<std::pair<std::size_t, std::string>> expected;
        for (const auto& [at, values] : records) {
            expected.emplace_back(at, values[column - 1]);
        }
        const std::vector<std::pair<std::size_t, std::string>> got =
            ReadBack(CsvColumnReader(CsvColumn{{}, column}, delimiter, true), lines);
        QVCPU_FUZZ_CHECK(got == expected,
                         "column %zu: %zu fields read back, %zu written (delimiter %d)", column,
                         got.size(), expected.size(), delimiter);
    }

    // The raw input as the lines of an export: any field or fault, or a header without the
    // column, never a crash.
    CsvColumnReader raw(CsvColumn{{}, column}, 0, (choice & 0x80) != 0, 4096);
    const std::vector<std::string> rawLines =
        Lines(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        for (std::size_t i = 0; i < rawLines.size(); ++i) {
            const CsvColumnReader::Field field = raw.Read(rawLines[i], i + 1);
            QVCPU_FUZZ_CHECK(field.line <= i + 1, "a field from line %zu read on line %zu",
                             field.line, i + 1);
        }
        raw.End();
    } catch (const qvcpu::host::CsvError&) {
    }
    return 0;
}
