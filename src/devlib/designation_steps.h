// devlib/designation_steps.h - the steps of the designation grammar, each defined once.
//
// The device text parser and the base's sub-parsers read a designation through a Cursor and
// these steps, and no other code reads the grammar.
#pragma once

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>

namespace qvcpu::devlib {

// A read position in a NUL-terminated text, which bounds it. What it reads is upper-cased
// (the 26 ASCII letters only), so case never matters to the grammar; the text is never
// written.
class Cursor {
public:
    explicit constexpr Cursor(const char16_t* text) noexcept : begin_(text), p_(text) {}

    // The character at the position, upper-cased; NUL at the end.
    constexpr char16_t Peek() const noexcept { return ToUpperAscii(*p_); }
    // The character's value as a digit of bases up to 36, read in either case (DigitValue).
    constexpr int PeekDigit() const noexcept { return DigitValue(*p_); }
    constexpr bool AtEnd() const noexcept { return *p_ == u'\0'; }
    // count must not pass the NUL.
    constexpr void Advance(std::size_t count = 1) noexcept { p_ += count; }
    constexpr const char16_t* Position() const noexcept { return p_; }
    // Characters read since the start.
    constexpr std::size_t Consumed() const noexcept { return OffsetOf(p_); }
    // The index in the text of at, a position the cursor has passed.
    constexpr std::size_t OffsetOf(const char16_t* at) const noexcept {
        return static_cast<std::size_t>(at - begin_);
    }

    // Passes the characters of a class (IsSpace, IsBlank, IsWhiteSpace).
    constexpr void Skip(bool (*inClass)(char16_t) noexcept) noexcept {
        while (inClass(*p_)) {
            ++p_;
        }
    }
    constexpr void SkipWhiteSpace() noexcept { Skip(IsWhiteSpace); }
    // Whether nothing but blanks follows; if so the position is the NUL, else the first
    // other character.
    constexpr bool OnlyBlanksRemain() noexcept {
        Skip(IsBlank);
        return AtEnd();
    }

private:
    const char16_t* begin_;
    const char16_t* p_;
};

// A run of digits 0-9 and A-F in radix, added to number (wrapping modulo 2^64; the range
// check judges the wrapped value); digitSeen is set when the run is not empty. A letter in a
// radix other than 16 is a number fault, with the cursor at the letter; otherwise the cursor
// stops at the first character that is no such digit.
constexpr ResultCode ReadDigits(Cursor& cursor, std::uint32_t radix, std::uint64_t& number,
                                bool& digitSeen) noexcept {
    for (int value; (value = cursor.PeekDigit()) < 16; cursor.Advance()) {
        if (value >= 10 && radix != 16) {
            return kLibraryNumberFault;
        }
        number = number * radix + static_cast<std::uint64_t>(value);
        digitSeen = true;
    }
    return kOk;
}

// White space, then a run of digits below radix as value; false when the run is empty.
// Reading stops once value passes limit, which keeps it small: the caller refuses it anyway.
constexpr bool ReadSmallNumber(Cursor& cursor, std::uint32_t radix, std::uint32_t limit,
                               std::uint32_t& value) noexcept {
    cursor.SkipWhiteSpace();
    bool digitSeen = false;
    for (int digit; value <= limit && (digit = cursor.PeekDigit()) < static_cast<int>(radix);
         cursor.Advance()) {
        value = value * radix + static_cast<std::uint32_t>(digit);
        digitSeen = true;
    }
    return digitSeen;
}

// The digit count after a K: white space, then decimal digits, 1-8 with range check and 1-16
// without; a number fault otherwise. The cursor stops after the digits.
constexpr ResultCode ReadDigitCount(Cursor& cursor, bool checked, std::uint32_t& count) noexcept {
    std::uint32_t read = 0;
    if (!ReadSmallNumber(cursor, 10, kDigitCountLimit, read) || read < 1 ||
        read > (checked ? kDigitCountLimitChecked : kDigitCountLimit)) {
        return kLibraryNumberFault;
    }
    count = read;
    return kOk;
}

// The bit part after the point (the cursor past it): white space, a hexadecimal bit number
// 0-F, then only blanks to the end. Every fault is a number fault; the step names which: no
// bit number (the cursor where it belongs), one above F (reading stops once it is), or a
// character after it (the cursor at that character).
constexpr ParseStep ReadBitNumber(Cursor& cursor, std::uint32_t& bit) noexcept {
    std::uint32_t read = 0;
    if (!ReadSmallNumber(cursor, 16, kBitNumberLimit, read)) {
        return ParseStep::kBitNoNumber;
    }
    if (read > kBitNumberLimit) {
        return ParseStep::kBitRange;
    }
    if (!cursor.OnlyBlanksRemain()) {
        return ParseStep::kBitTrailing;
    }
    bit = read;
    return ParseStep::kNone;
}

// What the part of a module-relative designation after its backslash holds, as
// ParseModuleDevice reads it over table (the module devices) after prefix and moduleNumber:
// its answer, and on a refusal the step and the index in the text at which it refused;
// otherwise the module device, its number, the point count and the characters read.
struct ModulePartRead {
    ResultCode code = kOk;
    ParseStep step = ParseStep::kNone;
    std::size_t at = 0;
    const DeviceTableEntry* device = nullptr;
    std::uint64_t number = 0;
    std::uint64_t pointCount = 0;
    std::size_t consumed = 0;
};
// text is NUL-terminated and upper-cased; table's first row is no terminator.
ModulePartRead ReadModulePart(const DeviceTableEntry* table, const char16_t* text,
                              const DeviceTableEntry& prefix, std::uint64_t moduleNumber,
                              std::int32_t rangeCheck) noexcept;

// The kind a digit designation of count digits (1-16) gives a bit device.
constexpr std::uint16_t DigitDesignationKind(std::uint32_t count) noexcept {
    return count <= 4 ? kKindWord : count <= 8 ? kKindDigits5To8 : kKindDigits9To16;
}

// The digit-designation field and count of record (count 1-16); its other bits stay.
constexpr void SetDigitDesignation(Edevcode& record, std::uint32_t count) noexcept {
    record.ModifierFlags = static_cast<std::uint16_t>(
        (record.ModifierFlags & ~kDigitDesignationField) | kDigitDesignationFlag);
    record.ModifierValues = static_cast<std::uint16_t>((record.ModifierValues & ~kDigitCountField) |
                                                       ((count - 1) << kDigitCountShift));
}

// The bit-designation field and bit number of record (bit 0-15); its other bits stay.
constexpr void SetBitDesignation(Edevcode& record, std::uint32_t bit) noexcept {
    record.ModifierFlags = static_cast<std::uint16_t>(
        (record.ModifierFlags & ~kBitDesignationField) | kBitDesignationFlag);
    record.ModifierValues =
        static_cast<std::uint16_t>((record.ModifierValues & ~kBitNumberField) | bit);
}

} // namespace qvcpu::devlib
