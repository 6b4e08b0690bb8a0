// tools/qvcpu/device_table_file.cpp - reading device check table files, listing entries.
#include "device_table_file.h"

#include "text_codec.h"

#include "platform/file_read.h"

#include <span>

namespace qvcpu::tool {

// Reads the whole file, refuses odd lengths itself and leaves the check of the entries to
// CheckTable::FromBytes; each failure sets error behind a prefix naming the path. ListedEntries
// then turns a parsed table back into word positions.
std::optional<host::CheckTable> ReadDeviceCheckTable(const std::string& path, std::string& error) {
    const std::string prefix = "device check table " + Shown(path) + ": ";
    platform::FileReadFailure failure;
    const std::optional<std::string> file = platform::FileRead(path, failure);
    if (!file) {
        error = prefix + failure.Message();
        return std::nullopt;
    }
    // The 4-byte count plus 2 bytes a word is even, so 5 words make 14 bytes and 15 are refused
    // here. Files under 4 bytes go on to FromBytes.
    if (file->size() >= 4 && file->size() % 2 != 0) {
        error = prefix + std::to_string(file->size()) +
                " bytes, an odd length: a table is 16-bit words after its word count";
        return std::nullopt;
    }
    std::optional<host::CheckTable> table = host::CheckTable::FromBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()), &error);
    if (!table) {
        error = prefix + error;
    }
    return table;
}

std::vector<PointTableEntry> ListedEntries(const host::CheckTable& table) {
    std::vector<PointTableEntry> entries;
    entries.reserve(table.Rows().size());
    std::size_t word = 0;
    for (const host::CheckTableRow& row : table.Rows()) {
        // 3 stands for the two length words and the device code: a 2-word body gives length 5, so
        // the entry after word 0 starts at word 5.
        const auto length = static_cast<std::uint32_t>(3 + row.body.size());
        entries.push_back({word, length, row.deviceCode, row.body});
        word += length;
    }
    return entries;
}

} // namespace qvcpu::tool
