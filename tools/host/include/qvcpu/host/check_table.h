// qvcpu/host/check_table.h - device check tables built from rows, and read back.
//
// A DeviceCheckTable is a u32 word count N and N 16-bit words of entries; each entry is
// its u32 length L in words (header included), its device code and L - 3 body words. The
// plug-in does not validate a table, so this builder produces only well-formed ones and
// the readers refuse anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvcpu::host {

// One entry of a device check table or device point table.
struct CheckTableRow {
    std::uint16_t deviceCode = 0;
    std::vector<std::uint16_t> body; // not interpreted by the plug-in

    friend bool operator==(const CheckTableRow&, const CheckTableRow&) = default;
};

class CheckTable {
public:
    // An entry's length is at most 65535 words, its three header words included.
    static constexpr std::size_t kMaxBodyWords = 65535 - 3;

    CheckTable() = default;
    // Throws std::length_error when a row's body has more than kMaxBodyWords words.
    explicit CheckTable(std::vector<CheckTableRow> rows);

    // Appends one entry; throws std::length_error as above.
    CheckTable& Add(std::uint16_t deviceCode, std::vector<std::uint16_t> body = {});

    const std::vector<CheckTableRow>& Rows() const noexcept { return rows_; }
    // Number of 16-bit words of entries (the table's N).
    std::size_t WordCount() const noexcept;

    // The packed table as the plug-in reads it, little-endian: N, then the entries.
    std::vector<std::uint8_t> Bytes() const;
    // The same bytes in 32-bit words, so that the table may be handed to
    // DeviceCheckTableMake2 as it stands.
    std::vector<std::uint32_t> Words() const;

    // Reads a packed table (N first). Entries end at the N-th word or at a length of 0 or
    // 0xFFFFFFFF. Returns nothing, with error set, when N runs past the bytes, an entry is
    // shorter than 3 words or runs past the N words.
    static std::optional<CheckTable> FromBytes(std::span<const std::uint8_t> bytes,
                                               std::string* error = nullptr);
    // Reads a device point table: entries back to back up to the terminator 0xFFFF 0xFFFF
    // (or a length of 0, or the end of the bytes). Refuses entries as FromBytes does.
    static std::optional<CheckTable> FromPointTable(std::span<const std::uint8_t> bytes,
                                                    std::string* error = nullptr);

    friend bool operator==(const CheckTable&, const CheckTable&) = default;

private:
    std::vector<CheckTableRow> rows_;
};

} // namespace qvcpu::host
