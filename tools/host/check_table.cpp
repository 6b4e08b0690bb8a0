// tools/host/check_table.cpp - packing and reading device check tables.
#include <qvcpu/host/check_table.h>

#include <qvcpu/device_check_table.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qvcpu::host {
namespace {

// An entry's header is its 32-bit length, which fills two words, and its device code. The length
// counts the header too, so an entry with 2 body words has length 5.
constexpr std::size_t kHeaderWords = kCheckEntryHeaderWords;
// Tables are little-endian: the walk and the copies below read them in the machine's order.
static_assert(std::endian::native == std::endian::little);

void CheckBody(const std::vector<std::uint16_t>& body) {
    if (body.size() > CheckTable::kMaxBodyWords) {
        throw std::length_error("a device check table entry holds at most 65532 body words");
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Reads the entries of the first `words` 16-bit words of entries by the plug-in's own walk;
// false with error set where that walk stops short of the words' end without a list end:
// at an entry shorter than its header or one that runs past the words.
bool ReadEntries(std::span<const std::uint8_t> entries, std::size_t words,
                 std::vector<CheckTableRow>& rows, std::string* error) {
    // Rows are appended as the walk goes, so a walk that fails late leaves the earlier rows in
    // place; the callers drop the whole table when this returns false.
    const CheckWalkResult walk =
        WalkCheckEntries(entries.data(), words, [&](const CheckEntryView& entry) {
            CheckTableRow row;
            row.deviceCode = entry.deviceCode;
            // The subtraction is unsigned and would wrap for a length below the header's, so it
            // relies on the walk stopping at such an entry without handing it over.
            row.body.resize(entry.length - kCheckEntryHeaderWords);
            for (std::size_t i = 0; i < row.body.size(); ++i) {
                row.body[i] = entry.BodyWord(i);
            }
            rows.push_back(std::move(row));
        });
    const std::string at = std::to_string(walk.word);
    switch (walk.end) {
    case CheckWalkEnd::kWords:
    case CheckWalkEnd::kListEnd:
        return true;
    case CheckWalkEnd::kShortEntry:
        SetError(error, "the entry at word " + at + " is " + std::to_string(walk.length) +
                            " words long; an entry has at least 3");
        return false;
    case CheckWalkEnd::kPastWords:
        // A length of 0 here means that the length field itself did not fit in the words left, so
        // there is no length to report.
        SetError(error, walk.length == 0 ? "an entry's length runs past the table at word " + at
                                         : "the entry at word " + at + " runs past the table");
        return false;
    }
    return false;
}

} // namespace

CheckTable::CheckTable(std::vector<CheckTableRow> rows) : rows_(std::move(rows)) {
    // The loop reads rows_ because the parameter has already been moved from.
    for (const CheckTableRow& row : rows_) {
        CheckBody(row.body);
    }
}

CheckTable& CheckTable::Add(std::uint16_t deviceCode, std::vector<std::uint16_t> body) {
    // Checked before the append, so a throw leaves the table as it was.
    CheckBody(body);
    rows_.push_back({deviceCode, std::move(body)});
    return *this;
}

// Leaves out the 32-bit count that Bytes puts in front: rows with 2 and 0 body words give 5 + 3 =
// 8.
std::size_t CheckTable::WordCount() const noexcept {
    std::size_t words = 0;
    for (const CheckTableRow& row : rows_) {
        words += kHeaderWords + row.body.size();
    }
    return words;
}

// One row with device code 0x20 and body word 0x1234 becomes 04 00 00 00, 04 00 00 00, 20 00, 34
// 12: word count, entry length, code, body. An empty table is four zero bytes.
std::vector<std::uint8_t> CheckTable::Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(4 + 2 * WordCount());
    Put32(out, static_cast<std::uint32_t>(WordCount()));
    for (const CheckTableRow& row : rows_) {
        Put32(out, static_cast<std::uint32_t>(kHeaderWords + row.body.size()));
        Put16(out, row.deviceCode);
        for (const std::uint16_t word : row.body) {
            Put16(out, word);
        }
    }
    return out;
}

std::vector<std::uint32_t> CheckTable::Words() const {
    const std::vector<std::uint8_t> bytes = Bytes();
    // Rounds up to whole 32-bit words, and the vector starts zeroed, so 10 bytes give 3 words
    // whose last two bytes are zero.
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

std::optional<CheckTable> CheckTable::FromBytes(std::span<const std::uint8_t> bytes,
                                                std::string* error) {
    if (bytes.size() < 4) {
        SetError(error, "a device check table starts with a 4-byte word count");
        return std::nullopt;
    }
    std::uint32_t words = 0;
    // Copied rather than read through a cast pointer, since the span may start at any address.
    std::memcpy(&words, bytes.data(), sizeof words);
    const std::span<const std::uint8_t> entries = bytes.subspan(4);
    // Dividing the size, not doubling the count, keeps a huge count from wrapping where size_t has
    // 32 bits. Bytes beyond the counted words are accepted and ignored.
    if (words > entries.size() / 2) {
        SetError(error, "the word count " + std::to_string(words) + " runs past the " +
                            std::to_string(entries.size() / 2) + " words that follow it");
        return std::nullopt;
    }
    CheckTable table;
    if (!ReadEntries(entries, words, table.rows_, error)) {
        return std::nullopt;
    }
    return table;
}

// A point table has no word count in front, so the span's whole length bounds the walk; an odd
// last byte is left out.
std::optional<CheckTable> CheckTable::FromPointTable(std::span<const std::uint8_t> bytes,
                                                     std::string* error) {
    CheckTable table;
    if (!ReadEntries(bytes, bytes.size() / 2, table.rows_, error)) {
        return std::nullopt;
    }
    return table;
}

} // namespace qvcpu::host
