// tools/qvcpu/device_table_file.cpp - reading device check tables, listing point tables.
#include "device_table_file.h"

#include "platform/file_read.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace qvcpu::tool {
namespace {

// Records cross the boundary little-endian; the files are copied into memory as they are.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint32_t kEndOfList = 0xFFFFFFFF;

std::uint16_t Word(const std::uint8_t* bytes, std::size_t index) {
    return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

std::uint32_t Length(const std::uint8_t* bytes, std::size_t index) {
    return Word(bytes, index) | (static_cast<std::uint32_t>(Word(bytes, index + 1)) << 16);
}

} // namespace

bool DeviceCheckTableFile::Load(const std::string& path, std::string& error) {
    platform::FileReadFailure failure;
    const std::optional<std::string> file = platform::FileRead(path, failure);
    if (!file) {
        error = "device check table " + path + ": " + failure.Message();
        return false;
    }
    const std::vector<std::uint8_t> bytes(file->begin(), file->end());
    if (bytes.size() < 4) {
        error = "device check table " + path + ": shorter than its 4-byte word count";
        return false;
    }
    if (bytes.size() % 2 != 0) {
        error = "device check table " + path + ": " + std::to_string(bytes.size()) +
                " bytes, an odd length: a table is 16-bit words after its word count";
        return false;
    }
    const std::uint32_t wordCount = Length(bytes.data(), 0);
    const std::size_t available = (bytes.size() - 4) / 2;
    if (wordCount > available) {
        error = "device check table " + path + ": word count " + std::to_string(wordCount) +
                " but the file holds " + std::to_string(available) + " words";
        return false;
    }
    const std::uint8_t* entries = bytes.data() + 4;
    std::size_t i = 0;
    while (i < wordCount) {
        if (wordCount - i < 2) {
            error = "device check table " + path + ": entry at word " + std::to_string(i) +
                    " has no length";
            return false;
        }
        const std::uint32_t length = Length(entries, i);
        if (length == 0 || length == kEndOfList) {
            break;
        }
        if (length < 3 || length > wordCount - i) {
            error = "device check table " + path + ": entry at word " + std::to_string(i) +
                    " has length " + std::to_string(length) + ", outside 3 to " +
                    std::to_string(wordCount - i);
            return false;
        }
        i += length;
    }
    const std::size_t used = 4 + 2 * static_cast<std::size_t>(wordCount);
    words_.assign((used + 3) / 4, 0);
    std::memcpy(words_.data(), bytes.data(), used);
    return true;
}

bool SplitPointTable(const std::vector<std::uint8_t>& bytes,
                     std::vector<PointTableEntry>& entries) {
    entries.clear();
    const std::size_t words = bytes.size() / 2;
    std::size_t i = 0;
    while (i + 2 <= words) {
        const std::uint32_t length = Length(bytes.data(), i);
        if (length == 0 || length == kEndOfList) {
            return true;
        }
        if (length < 3 || length > words - i) {
            return false;
        }
        PointTableEntry entry;
        entry.word = i;
        entry.length = length;
        entry.deviceCode = Word(bytes.data(), i + 2);
        for (std::size_t k = 3; k < length; ++k) {
            entry.body.push_back(Word(bytes.data(), i + k));
        }
        entries.push_back(std::move(entry));
        i += length;
    }
    return true;
}

std::vector<std::uint8_t> DeviceCheckTableFile::Bytes() const {
    std::vector<std::uint8_t> bytes(words_.size() * 4);
    std::memcpy(bytes.data(), words_.data(), bytes.size());
    if (bytes.size() >= 4) {
        bytes.resize(
            std::min(bytes.size(), 4 + 2 * static_cast<std::size_t>(Length(bytes.data(), 0))));
    }
    return bytes;
}

std::vector<PointTableEntry> CheckTableEntries(const DeviceCheckTableFile& table) {
    const std::vector<std::uint8_t> bytes = table.Bytes();
    std::vector<PointTableEntry> entries;
    if (bytes.size() > 4) {
        SplitPointTable(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()), entries);
    }
    return entries;
}

} // namespace qvcpu::tool
