// tools/qvcpu/device_table_file.h - device check table files and the device point table.
//
// A device check table file holds the bytes of a DeviceCheckTable exactly as a host passes
// it: the u32 word count N, then N little-endian 16-bit words of DeviceCheckEntry records.
#pragma once

#include <qvcpu/records.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvcpu::tool {

// A device check table held in 32-bit aligned storage, ready to hand to
// DeviceCheckTableMake2.
class DeviceCheckTableFile {
public:
    // Reads and validates path. On failure returns false and sets error to a message that
    // names the file. The plug-in does not validate the table, so every entry is checked
    // here to lie within the N words and to be at least 3 words long.
    bool Load(const std::string& path, std::string& error);

    DeviceCheckTable* Table() noexcept {
        return reinterpret_cast<DeviceCheckTable*>(words_.data());
    }
    // The table's bytes: the word count and the entries.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<std::uint32_t> words_;
};

// One entry of a device point table as the tool lists it.
struct PointTableEntry {
    std::size_t word = 0;     // where it starts, in 16-bit words from the first entry
    std::uint32_t length = 0; // in 16-bit words, header included
    std::uint16_t deviceCode = 0;
    std::vector<std::uint16_t> body; // the length - 3 words behind the device code
};

// Splits the bytes of a device point table into its entries; the walk ends at a length of
// 0 or 0xFFFFFFFF (the terminator) or at the end of the bytes. Returns false when an entry
// runs past the end of the bytes.
bool SplitPointTable(const std::vector<std::uint8_t>& bytes, std::vector<PointTableEntry>& entries);

// The entries of a loaded device check table file, in their order.
std::vector<PointTableEntry> CheckTableEntries(const DeviceCheckTableFile& table);

} // namespace qvcpu::tool
