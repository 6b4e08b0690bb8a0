// tools/qvcpu/device_table_file.h - device check table files and the entries the tool lists.
//
// A device check table file holds the bytes of a DeviceCheckTable exactly as a host passes
// it: the u32 word count N, then N little-endian 16-bit words of DeviceCheckEntry records.
#pragma once

#include <qvcpu/host/check_table.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvcpu::tool {

// Reads the table file at path once into its rows. The plug-in does not validate a table,
// so a file whose entries do not lie whole within its N words, or are shorter than 3
// words, is refused: nothing is returned and error names the file and the fault.
std::optional<host::CheckTable> ReadDeviceCheckTable(const std::string& path, std::string& error);

// One entry of a device check table or device point table as the tool lists it.
struct PointTableEntry {
    std::size_t word = 0;     // where it starts, in 16-bit words from the first entry
    std::uint32_t length = 0; // in 16-bit words, header included
    std::uint16_t deviceCode = 0;
    std::vector<std::uint16_t> body; // the length - 3 words behind the device code
};

// The entries of table in their order, each with the word at which it starts.
std::vector<PointTableEntry> ListedEntries(const host::CheckTable& table);

} // namespace qvcpu::tool
