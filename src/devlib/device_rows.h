// devlib/device_rows.h - look-ups in device tables and number text shared by the library.
//
// The parsers and the formatter reach the rows of a device table only through these
// helpers, so every look-up follows the same first-match rules.
#pragma once

#include "devlib/builtin_tables.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvcpu::devlib {

// The largest digit count after a K, with and without range check; the smallest is 1.
inline constexpr std::uint32_t kDigitCountLimitChecked = 8;
inline constexpr std::uint32_t kDigitCountLimit = 16;
// The largest bit number after a point.
inline constexpr std::uint32_t kBitNumberLimit = 15;

// Character slots of a row's Name, the terminating NUL included.
inline constexpr std::size_t kNameSlots = sizeof(DeviceTableEntry::Name) / sizeof(char16_t);

// Number of characters of a row's Name; a name that fills all five slots is taken whole.
constexpr std::size_t NameLength(const DeviceTableEntry& row) noexcept {
    std::size_t length = 0;
    while (length < kNameSlots && row.Name[length] != u'\0') {
        ++length;
    }
    return length;
}

// A view of a row's Name. Rows are packed, so the view may start at an odd address: read it
// with CopyView, never character by character.
constexpr std::u16string_view NameOf(const DeviceTableEntry& row) noexcept {
    return {row.Name, NameLength(row)};
}

// Writes a row's Name at out and returns the end; reads through the packed member.
inline char16_t* CopyName(char16_t* out, const DeviceTableEntry& row) noexcept {
    for (std::size_t i = 0; i < kNameSlots && row.Name[i] != u'\0'; ++i) {
        *out++ = row.Name[i];
    }
    return out;
}

// Writes the characters of a view that may be misaligned (a NameOf view) at out and returns
// the end; a byte copy is valid at any address.
inline char16_t* CopyView(char16_t* out, std::u16string_view text) noexcept {
    if (!text.empty()) {
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    }
    return out + text.size();
}

constexpr bool HasSecondRange(const DeviceTableEntry& row) noexcept {
    return row.Min2 < row.Max2;
}
constexpr bool InFirstRange(const DeviceTableEntry& row, std::uint64_t number) noexcept {
    return row.Min1 <= number && number <= row.Max1;
}
constexpr bool InSecondRange(const DeviceTableEntry& row, std::uint64_t number) noexcept {
    return row.Min2 <= number && number <= row.Max2;
}

// The range of a module device that a module number selects: a module number in range 1 of
// the prefix row goes with range 1 of the module device, one in range 2 with range 2. The
// point count of that range, whether number lies in it, and whether the module number lies
// in either range of the prefix at all (if not, nothing is accepted and the count is 0).
struct ModuleRange {
    std::uint64_t pointCount;
    bool accepted;
    bool prefixInRange;
};
constexpr ModuleRange SelectModuleRange(const DeviceTableEntry& prefix, std::uint64_t moduleNumber,
                                        const DeviceTableEntry& device,
                                        std::uint64_t number) noexcept {
    if (InFirstRange(prefix, moduleNumber)) {
        return {device.Max1 - device.Min1 + 1, InFirstRange(device, number), true};
    }
    if (HasSecondRange(prefix) && InSecondRange(prefix, moduleNumber)) {
        return {device.Max2 - device.Min2 + 1,
                InSecondRange(device, number) && HasSecondRange(device), true};
    }
    return {0, false, false};
}

// Whether text, read upper-cased, starts with row's Name, given that the first `from`
// characters match; length receives where the comparison stopped (on a match the name's
// length).
inline bool NameStarts(const DeviceTableEntry& row, const char16_t* text, std::size_t from,
                       std::size_t& length) noexcept {
    // text[i] stays readable: every character before it matched a non-NUL name character.
    std::size_t i = from;
    while (i < kNameSlots && row.Name[i] != u'\0' && ToUpperAscii(text[i]) == row.Name[i]) {
        ++i;
    }
    length = i;
    return i == kNameSlots || row.Name[i] == u'\0';
}

// Whether row's Name starts text and is strictly shorter than it, given that the first
// characters match; on a match *length is the name's length.
inline bool StartsLongerText(const DeviceTableEntry& row, const char16_t* text,
                             std::size_t* length) noexcept {
    std::size_t matched = 0;
    if (NameStarts(row, text, 1, matched) && text[matched] != u'\0') {
        *length = matched;
        return true;
    }
    return false;
}

// The first row of table whose Name starts text (NUL-terminated, read upper-cased) and is
// strictly shorter than it, or null; so a mnemonic alone ("D") never matches. *length, when
// length is not null, receives the name's length.
inline const DeviceTableEntry* FindRowByMnemonic(const DeviceTableEntry* table,
                                                 const char16_t* text,
                                                 std::size_t* length = nullptr) noexcept {
    const char16_t first = ToUpperAscii(text[0]);
    std::size_t matched = 0;
    for (const DeviceTableEntry* row = table; row->Name[0] != u'\0'; ++row) {
        if (row->Name[0] == first &&
            StartsLongerText(*row, text, length != nullptr ? length : &matched)) {
            return row;
        }
    }
    return nullptr;
}

// As FindRowByMnemonic, through index, table's first-character index.
inline const DeviceTableEntry* FindRowByIndex(const DeviceTableEntry* table,
                                              const FirstCharacterIndex& index,
                                              const char16_t* text, std::size_t* length) noexcept {
    const char16_t first = ToUpperAscii(text[0]);
    if (first >= 128) {
        return nullptr; // the indexed names start with ASCII characters
    }
    for (std::uint8_t r = index.First[first]; r != FirstCharacterIndex::kNoRow; r = index.Next[r]) {
        if (StartsLongerText(table[r], text, length)) {
            return &table[r];
        }
    }
    return nullptr;
}

// The first row of table whose Name is the whole of text, or null: the row that a mnemonic
// written without its number names.
inline const DeviceTableEntry* FindRowNamed(const DeviceTableEntry* table,
                                            const char16_t* text) noexcept {
    for (const DeviceTableEntry* row = table; row->Name[0] != u'\0'; ++row) {
        if (std::size_t matched = 0; NameStarts(*row, text, 0, matched) && text[matched] == u'\0') {
            return row;
        }
    }
    return nullptr;
}

// The first row with Code code, or null; the scan ends at the first row with Code 0, so code
// 0 is never found.
inline const DeviceTableEntry* FindRowByCode(const DeviceTableEntry* table,
                                             std::uint8_t code) noexcept {
    for (const DeviceTableEntry* row = table; row->Code != 0; ++row) {
        if (row->Code == code) {
            return row;
        }
    }
    return nullptr;
}

// The rows a record names and the numbers the formatter writes from it: device is the main
// piece's row (a module-relative record's prefix), module the module device's row or null.
struct RecordRows {
    const DeviceTableEntry* device = nullptr;
    const DeviceTableEntry* module = nullptr;
    std::uint64_t num = 0;
    std::uint64_t sub = 0;
};

// Finds the rows of record through deviceRow(code) and moduleRow(code), which give the
// first row with a code or null. kDeviceCodeNotFound when a code has no row, or a module
// prefix is not written module-relative (no parse accepts a U without backslash part), or
// a device that is no prefix is.
template <class DeviceRow, class ModuleRow>
ResultCode FindRecordRows(const Edevcode& record, DeviceRow deviceRow, ModuleRow moduleRow,
                          RecordRows& rows) noexcept {
    rows.device = deviceRow(record.DeviceCode);
    const bool wide = WideNumber(record);
    if (record.ExtensionCode != 0 && !wide) {
        if (const DeviceTableEntry* prefix = deviceRow(record.ExtensionCode)) {
            rows.device = prefix;
        }
        rows.module = moduleRow(record.DeviceCode);
        if (rows.module == nullptr) {
            return kDeviceCodeNotFound;
        }
    }
    if (rows.device == nullptr || (rows.device->ModulePrefix == 1) != (rows.module != nullptr)) {
        return kDeviceCodeNotFound;
    }
    rows.num = wide ? (std::uint64_t{record.ExtensionNumber} << 32) | record.Number
               : rows.module != nullptr ? record.ExtensionNumber
                                        : record.Number;
    rows.sub = record.Number;
    return kOk;
}

// Longest text WriteNumber produces: a leading "0" and 16 hexadecimal or 20 decimal digits.
inline constexpr std::size_t kMaxNumberText = 20;

// Writes number at out in upper-case hexadecimal (radix 16) or decimal (any other radix)
// and returns the end. In hexadecimal, a text that would begin with A-F gets a leading "0"
// when zeroBeforeLetter is set, so that it cannot be read as a mnemonic. Locale-free.
inline char16_t* WriteNumber(char16_t* out, std::uint64_t number, std::uint32_t radix,
                             bool zeroBeforeLetter) noexcept {
    char digits[kMaxNumberText];
    const int base = radix == 16 ? 16 : 10;
    const auto end = std::to_chars(digits, digits + sizeof digits, number, base).ptr;
    if (zeroBeforeLetter && base == 16 && digits[0] >= 'a' && digits[0] <= 'f') {
        *out++ = u'0';
    }
    for (const char* c = digits; c != end; ++c) {
        // to_chars writes hexadecimal letters in lower case.
        *out++ = (*c >= 'a' && *c <= 'f') ? static_cast<char16_t>(*c - 'a' + u'A')
                                          : static_cast<char16_t>(*c);
    }
    return out;
}

// The checks the formatter makes of a record's RecordRows before it writes it, shared with
// modules that answer range queries from a record.

// With range check: the numbers against the rows' ranges. A module device's range 2 is taken
// whenever the device's range 2 is, since HG's empty range 2 still admits 0.
constexpr ResultCode CheckRecordRanges(const DeviceTableEntry& device,
                                       const DeviceTableEntry* module, std::uint64_t num,
                                       std::uint64_t sub) noexcept {
    if (InFirstRange(device, num)) {
        return module == nullptr || InFirstRange(*module, sub) ? kOk : kLibraryNumberFault;
    }
    if (!HasSecondRange(device) || !InSecondRange(device, num)) {
        return kLibraryNumberFault;
    }
    return module == nullptr || InSecondRange(*module, sub) ? kOk : kLibraryNumberFault;
}

// The bit and digit designation fields against the device; checked adds the limits of the
// range check (bit number 15, 8 digits).
constexpr ResultCode CheckRecordModifiers(const Edevcode& record, const DeviceTableEntry& device,
                                          bool checked) noexcept {
    if (const unsigned bit = BitDesignationField(record); bit != 0) {
        if (bit != 1 || device.BitDesignation != 1) {
            return kModifiersUnsupported;
        }
        if (checked && BitNumber(record) > kBitNumberLimit) {
            return kLibraryNumberFault;
        }
    }
    if (const unsigned digit = DigitDesignationField(record); digit != 0) {
        if (digit != 1 || device.Kind != kKindBit) {
            return kModifiersUnsupported;
        }
        if (checked && DigitCount(record) > kDigitCountLimitChecked) {
            return kLibraryNumberFault;
        }
    }
    const unsigned others = record.ModifierFlags & ~(kBitDesignationField | kDigitDesignationField);
    return others != 0 ? kModifiersUnsupported : kOk;
}

// Whether the rows' numbers are written in a radix the formatter knows (10 or 16).
constexpr bool HasKnownRadixes(const DeviceTableEntry& device,
                               const DeviceTableEntry* module) noexcept {
    const auto known = [](std::uint32_t radix) { return radix == 10 || radix == 16; };
    return known(device.Radix) && (module == nullptr || known(module->Radix));
}

} // namespace qvcpu::devlib
