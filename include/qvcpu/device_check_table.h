// qvcpu/device_check_table.h - walking the entries of a packed device check table.
//
// The plug-in and the hosts walk a table or a device point table by this one walk, which
// reads through memcpy, so entries may start on any 16-bit word of any buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvcpu {

// The CPU type an object's code generator is opened for until a host names one: the HVP
// kind opens its built-in library for it when it is made, and the hosts here pass it to
// DeviceCheckTableMake2 when none is given.
inline constexpr std::uint32_t kDefaultCpuType = 0x1011;

// Words of an entry's header: the two-word length and the device code.
inline constexpr std::uint32_t kCheckEntryHeaderWords = 3;
// A length that is no entry but ends a list, as the terminator of a device point table does.
inline constexpr std::uint32_t kCheckListEnd = 0xFFFFFFFF;

// One whole entry of a table: it lies inside the walked words.
struct CheckEntryView {
    const unsigned char* first; // the entry's first byte (not necessarily 2-byte aligned)
    std::size_t word;           // its offset in words from the first entry
    std::uint32_t length;       // in words, the header included
    std::uint16_t deviceCode;

    // Word i of the body, i below length - 3.
    std::uint16_t BodyWord(std::size_t i) const noexcept {
        std::uint16_t value;
        std::memcpy(&value, first + 2 * (kCheckEntryHeaderWords + i), sizeof(value));
        return value;
    }
};

// Why a walk ended.
enum class CheckWalkEnd : std::uint8_t {
    kWords,      // every word was walked
    kListEnd,    // a length of 0 or 0xFFFFFFFF
    kShortEntry, // a length below the header's 3 words
    kPastWords,  // an entry, or its header, runs past the walked words
};

struct CheckWalkResult {
    CheckWalkEnd end;
    std::size_t word;     // where the walk ended, in words from the first entry
    std::uint32_t length; // the length read there; 0 when none was read
};

// Reads the u32 length held in the two 16-bit words at first, low half first.
inline std::uint32_t CheckEntryLength(const void* first) noexcept {
    std::uint16_t halves[2];
    std::memcpy(halves, first, sizeof(halves));
    return static_cast<std::uint32_t>(halves[0]) | (static_cast<std::uint32_t>(halves[1]) << 16);
}

// Calls visit(const CheckEntryView&) for each whole entry in the first `words` 16-bit words
// at entries, in order, and says where and why the walk ended; an entry that ends it is not
// visited. entries may be null when words is 0.
template <class Visit>
CheckWalkResult WalkCheckEntries(const void* entries, std::size_t words, Visit&& visit) {
    const auto* bytes = static_cast<const unsigned char*>(entries);
    std::size_t at = 0;
    while (at < words) {
        if (words - at < 2) {
            return {CheckWalkEnd::kPastWords, at, 0};
        }
        const unsigned char* first = bytes + 2 * at;
        const std::uint32_t length = CheckEntryLength(first);
        if (length == 0 || length == kCheckListEnd) {
            return {CheckWalkEnd::kListEnd, at, length};
        }
        if (length < kCheckEntryHeaderWords) {
            return {CheckWalkEnd::kShortEntry, at, length};
        }
        if (length > words - at) {
            return {CheckWalkEnd::kPastWords, at, length};
        }
        CheckEntryView entry{first, at, length, 0};
        std::memcpy(&entry.deviceCode, first + 4, sizeof(entry.deviceCode));
        visit(static_cast<const CheckEntryView&>(entry));
        at += length;
    }
    return {CheckWalkEnd::kWords, at, 0};
}

} // namespace qvcpu
