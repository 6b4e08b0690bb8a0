// devlib/generator_library.h - the built-in device-code generator library.
//
// QVCGGeneratorLibraryPKBase holds all the logic (parser, formatter, module parser) and
// reaches its device tables only through the two virtual accessors, so a derived library
// can extend or replace them. QVCGGeneratorLibraryPKHVP supplies the built-in tables.
#pragma once

#include "devlib/builtin_tables.h"
#include "devlib/device_table_entry.h"
#include "devlib/first_character_index.h"

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvcpu {

// Range check is on only when the argument equals this value.
inline constexpr std::int32_t kRangeCheckOn = 1;

class QVCGGeneratorLibraryPKBase {
public:
    QVCGGeneratorLibraryPKBase() = default;
    QVCGGeneratorLibraryPKBase(const QVCGGeneratorLibraryPKBase&) = delete;
    QVCGGeneratorLibraryPKBase& operator=(const QVCGGeneratorLibraryPKBase&) = delete;
    virtual ~QVCGGeneratorLibraryPKBase();

    // As TextToEdevcode, but refuses modifiers (0x4052002) and fills a Devcode, which must
    // not be null. The other outputs are written as TextToEdevcode writes them.
    virtual std::uint32_t TextToDevcode(const char16_t* text, std::int32_t rangeCheck, Devcode* out,
                                        CString* name, std::uint16_t* kind, std::uint32_t* radix,
                                        std::uint64_t* pointCount);
    // The device text parser: ParseDesignation below over this library, for a text of any
    // length. Every output may be null; outputs are written only on 0, and then every
    // non-null one is.
    virtual std::uint32_t TextToEdevcode(const char16_t* text, std::int32_t rangeCheck,
                                         Edevcode* out, CString* name, std::uint16_t* kind,
                                         std::uint32_t* radix, std::uint64_t* pointCount);
    // The formatter: writes the canonical text and its NUL into buffer (at least 100
    // characters) only on 0; the record is not changed.
    virtual std::uint32_t EdevToTextcode(const Edevcode* record, std::int32_t rangeCheck,
                                         char16_t* buffer);
    // Parses the part after a module prefix's backslash; the parser hands it over upper-cased,
    // and the base reads it without regard to case. On 0 sets
    // DeviceCode, Number and ExtensionNumber of record and writes every output; name views
    // the module device's row of the constant table. Nothing is written on failure.
    virtual std::uint32_t ParseModuleDevice(const char16_t* text, const DeviceTableEntry* prefix,
                                            std::uint64_t moduleNumber, std::int32_t rangeCheck,
                                            Edevcode* record, std::u16string_view* name,
                                            std::uint16_t* kind, std::uint32_t* radix,
                                            std::uint64_t* pointCount, std::uint32_t* consumed);
    // Parses the digit count after a leading K. On 0 sets the digit-designation fields of
    // record and writes the count and the characters consumed; nothing on failure.
    virtual std::uint32_t ParseDigitDesignation(const char16_t* text, std::int32_t rangeCheck,
                                                std::uint32_t* digitCount, Edevcode* record,
                                                std::uint32_t* consumed);
    // First row of the device table / module device table; valid for the module's life, and
    // the rows at an address given once do not change while the library lives.
    virtual const DeviceTableEntry* GetDeviceTable() = 0;
    virtual const DeviceTableEntry* GetModuleDeviceTable() = 0;

    // The first-character index of table (not null), a device table this library gave, for
    // the parser: the built-in table's constant index, else one made here when table differs
    // from the one indexed last. Null when table cannot be indexed (a Name that is not ASCII,
    // or more rows than the index holds); the parser then compares every row.
    const devlib::FirstCharacterIndex* DeviceTableIndex(const DeviceTableEntry* table) noexcept {
        if (table == devlib::kDeviceTable.data()) {
            return &devlib::kDeviceTableIndex;
        }
        if (table != indexedTable_) {
            IndexDeviceTable(table);
        }
        return indexUsable_ ? &index_ : nullptr;
    }

private:
    void IndexDeviceTable(const DeviceTableEntry* table) noexcept;

    // A library object is used by one thread at a time, so the index needs no lock.
    devlib::FirstCharacterIndex index_{};
    const DeviceTableEntry* indexedTable_ = nullptr;
    bool indexUsable_ = false;
};

// The built-in library: the base's operations over the built-in tables.
class QVCGGeneratorLibraryPKHVP final : public QVCGGeneratorLibraryPKBase {
public:
    ~QVCGGeneratorLibraryPKHVP() override;
    const DeviceTableEntry* GetDeviceTable() override { return devlib::kDeviceTable.data(); }
    const DeviceTableEntry* GetModuleDeviceTable() override {
        return devlib::kModuleDeviceTable.data();
    }
};

// The one parse of a designation: [K count] mnemonic number [\module part] [.bit], read
// through library's tables and sub-parsers (GetDeviceTable, ParseDigitDesignation,
// ParseModuleDevice), whatever the library's own TextToEdevcode adds. text is
// NUL-terminated; a text of limit characters or more is refused after reading at most its
// first limit characters (kNoTextLimit: no limit). Range check is on only when rangeCheck is
// kRangeCheckOn. Returns
//   0          the designation was read; every non-null output is written, the name first
//              (a name that cannot be made throws std::bad_alloc, and nothing is written);
//   0x4052001  a null or empty text, a text of limit characters or more, no device table,
//              no matching mnemonic, a point where no bit designation may stand, a digit
//              designation on a device that is no bit device;
//   0x4052002  a number fault: a letter in a decimal number, junk after the number, a
//              backslash after a device that is no module prefix, a faulty bit part, no
//              digits, a module prefix without its module part, a number outside the
//              device's ranges (range check on);
//   0x4000003  the working copy of a text of 128 characters or more could not be made;
//   any other  a sub-parser's answer, unchanged.
// On any answer but 0 no output is written.
inline constexpr std::size_t kNoTextLimit = static_cast<std::size_t>(-1);
std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount);

// The step of the grammar at which a parse refused the text, for a caller that explains a
// refusal (ParseDesignation with a ParseReport output).
enum class ParseStep : std::uint8_t {
    kNone,        // the parse did not fail
    kText,        // a null or empty text, or one of limit characters or more
    kMnemonic,    // no row's mnemonic starts the text at the position (or no device table)
    kDigitCount,  // the digit count after the K at the position
    kDigitDevice, // a digit designation before a device that is no bit device (the row)
    kNumberDigit, // a letter A-F at the position in the number of a decimal device
    kNoNumber,    // the number has no digit, or the text is a mnemonic alone; the position is
                  // where the number should stand
    kModulePart,  // at the position a backslash after a device that is no module prefix, the
                  // module part refused, or (at the end) a module prefix without one
    kBitPart,     // the point at the position: no bit may stand there, or what follows it is
                  // no bit number and blanks
    kTrailing,    // the character at the position, after the number, is not a blank
    kRange,       // the number, which begins at the position, lies outside the row's ranges
};

// Where a parse stopped: on a refusal the index in the text of the character at which step
// refused, and the device table's row found by then (null before the mnemonic is read); on
// success step kNone, the text's length and the row read.
struct ParseReport {
    std::size_t position = 0;
    ParseStep step = ParseStep::kNone;
    const DeviceTableEntry* row = nullptr;
};

// ParseDesignation over the built-in library that also writes where and why the parse
// stopped into *report (not null), whatever it answers. The answers are those of the
// overload without report, which the plug-in's conversions use: they never pay for it.
std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKHVP& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount, ParseReport* report);

// The built-in tables, terminator row included.
const DeviceTableEntry* BuiltinDeviceTable() noexcept;
const DeviceTableEntry* BuiltinModuleDeviceTable() noexcept;

} // namespace qvcpu
