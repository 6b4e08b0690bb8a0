// devlib/generator_library.h - the built-in device-code generator library.
//
// QVCGGeneratorLibraryPKBase holds all the logic and reaches its device tables only through
// the two virtual accessors, so a derived library can extend or replace them.
#pragma once

#include "devlib/builtin_tables.h"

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
    virtual ~QVCGGeneratorLibraryPKBase() = default;

    // As TextToEdevcode, but refuses modifiers (0x4052002) and fills a Devcode, which must
    // not be null. The other outputs are written as TextToEdevcode writes them.
    virtual std::uint32_t TextToDevcode(const char16_t* text, std::int32_t rangeCheck, Devcode* out,
                                        CString* name, std::uint16_t* kind, std::uint32_t* radix,
                                        std::uint64_t* pointCount);
    // ParseDesignation over this library, for a text of any length.
    virtual std::uint32_t TextToEdevcode(const char16_t* text, std::int32_t rangeCheck,
                                         Edevcode* out, CString* name, std::uint16_t* kind,
                                         std::uint32_t* radix, std::uint64_t* pointCount);
    // The formatter: writes the canonical text and its NUL into buffer (at least 100
    // characters) only on 0.
    virtual std::uint32_t EdevToTextcode(const Edevcode* record, std::int32_t rangeCheck,
                                         char16_t* buffer);
    // Parses the part after a module prefix's backslash, in either case. On 0 sets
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
    // First row of the device table / module device table; the rows at an address given
    // once do not change while the library lives.
    virtual const DeviceTableEntry* GetDeviceTable() = 0;
    virtual const DeviceTableEntry* GetModuleDeviceTable() = 0;

    // The first-character index of table, a device table this library gave, or null when
    // table cannot be indexed (the parser then compares every row).
    const devlib::FirstCharacterIndex* DeviceTableIndex(const DeviceTableEntry* table) noexcept {
        if (table == devlib::kDeviceTable.data()) {
            return &devlib::kDeviceTableIndex;
        }
        if (table != indexedTable_) {
            indexUsable_ = devlib::MakeIndex(table, index_);
            indexedTable_ = table;
        }
        return indexUsable_ ? &index_ : nullptr;
    }

private:
    // A library object is used by one thread at a time, so the index needs no lock.
    devlib::FirstCharacterIndex index_{};
    const DeviceTableEntry* indexedTable_ = nullptr;
    bool indexUsable_ = false;
};

// The built-in library: the base's operations over the built-in tables.
class QVCGGeneratorLibraryPKHVP final : public QVCGGeneratorLibraryPKBase {
public:
    const DeviceTableEntry* GetDeviceTable() override { return devlib::kDeviceTable.data(); }
    const DeviceTableEntry* GetModuleDeviceTable() override {
        return devlib::kModuleDeviceTable.data();
    }
};

// The step of the grammar at which a parse refused the text, for a caller that explains it.
enum class ParseStep : std::uint8_t {
    kNone,              // the parse did not fail
    kText,              // a null or empty text, or one of limit characters or more
    kMnemonic,          // no row's mnemonic starts the text at the position (or no device table)
    kDigitCount,        // the digit count after the K at the position
    kDigitDevice,       // a digit designation before a device that is no bit device (the row)
    kNumberDigit,       // a letter A-F at the position in the number of a decimal device
    kNoNumber,          // no digit, or a mnemonic alone; the position is where the number belongs
    kModulePart,        // a backslash after no module prefix, a module part refused otherwise
                        // than below (by a derived library), or no module part after a prefix
    kModuleDevice,      // no module device's mnemonic follows the backslash at the position
    kModuleNoNumber,    // no number at the position, where the module device's number belongs
    kModuleNumberDigit, // a letter A-F at the position in a decimal module device's number
    kModuleTrailing,    // the character at the position follows a complete module part
    kModuleRange,       // the module number or the module device's number (the backslash at
                        // the position) lies outside its range
    kBitPart,           // the point at the position, where no bit designation may stand
    kBitNoNumber,       // no bit number at the position, after the point
    kBitTrailing,       // the character at the position follows the bit number
    kBitRange,          // the bit number after the point at the position is above F
    kTrailing,          // the character at the position, after the number, is not a blank
    kRange,             // the number, which begins at the position, lies outside the row's ranges
};

// Where a parse stopped: the index of the character at which step refused (on success
// kNone and the text's length) and the row found by then, or null.
struct ParseReport {
    std::size_t position = 0;
    ParseStep step = ParseStep::kNone;
    const DeviceTableEntry* row = nullptr;
    // At a step of the module part after its device: the module device's row.
    const DeviceTableEntry* moduleRow = nullptr;
};

// The one parse of a designation, [K count] mnemonic number [\module part] [.bit], through
// library's tables and sub-parsers. text is NUL-terminated; a text of limit characters or
// more is refused after reading at most limit characters. Every output may be null; on 0
// every non-null one is written, the name first (through its own manager; 0x4000003 when it
// cannot allocate, and then nothing is written), and on any other answer none. report, when
// not null, always receives where the parse stopped. Answers 0, 0x4052001 (a text, mnemonic,
// bit-point or digit designation fault), 0x4052002 (a number fault, range check on: also a
// number out of range), 0x4000003 (no copy of a long text, or no name), or a sub-parser's
// answer.
inline constexpr std::size_t kNoTextLimit = static_cast<std::size_t>(-1);
std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount, ParseReport* report = nullptr);

} // namespace qvcpu
