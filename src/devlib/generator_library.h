// devlib/generator_library.h - the built-in device-code generator library.
//
// QVCGGeneratorLibraryPKBase holds all the logic (parser, formatter, module parser) and
// reaches its device tables only through the two virtual accessors, so a derived library
// can extend or replace them. QVCGGeneratorLibraryPKHVP supplies the built-in tables.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvcpu {

namespace devlib {
struct IndexedTable; // a device table with its first-character index (device_rows.h)
} // namespace devlib

#pragma pack(push, 1)
// One row of a device table. A table ends with a row of all zero bytes: look-ups by
// mnemonic stop at the first empty Name, look-ups by code at the first Code 0.
struct DeviceTableEntry {
    char16_t Name[5];             // mnemonic, upper case, NUL-terminated (at most 4 characters)
    std::uint8_t Code;            // device code written to DeviceCode / ExtensionCode
    std::uint16_t Kind;           // 1 bit device, 2 word device
    std::uint32_t Radix;          // 10 or 16
    std::uint64_t Min1, Max1;     // first number range, inclusive
    std::uint64_t Min2, Max2;     // second range, present only when Min2 < Max2
    std::uint32_t ModulePrefix;   // 1: a module number, a backslash and a module device follow
    std::uint32_t BitDesignation; // 1: a point and a hexadecimal bit number may follow
};
#pragma pack(pop)
static_assert(sizeof(DeviceTableEntry) == 57, "rows are packed without gaps");

// Device kinds the parser reports.
inline constexpr std::uint16_t kKindBit = 1;
inline constexpr std::uint16_t kKindWord = 2;
inline constexpr std::uint16_t kKindDigits5To8 = 7;
inline constexpr std::uint16_t kKindDigits9To16 = 8;

// ModifierFlags fields.
inline constexpr std::uint16_t kBitDesignationFlag = 0x0004;   // field bits 2-3 = 1
inline constexpr std::uint16_t kDigitDesignationFlag = 0x0010; // field bits 4-5 = 1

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
    // The device text parser. Every output may be null; outputs are written only on 0, and
    // then every non-null one is.
    virtual std::uint32_t TextToEdevcode(const char16_t* text, std::int32_t rangeCheck,
                                         Edevcode* out, CString* name, std::uint16_t* kind,
                                         std::uint32_t* radix, std::uint64_t* pointCount);
    // As TextToEdevcode for a text of fewer than limit characters; one of limit characters or
    // more is a text fault (0x4052001), and the text is read no further than that. The base
    // measures the text and calls TextToEdevcode.
    virtual std::uint32_t TextToEdevcodeShorterThan(std::size_t limit, const char16_t* text,
                                                    std::int32_t rangeCheck, Edevcode* out,
                                                    CString* name, std::uint16_t* kind,
                                                    std::uint32_t* radix,
                                                    std::uint64_t* pointCount);
    // The formatter: writes the canonical text and its NUL into buffer (at least 100
    // characters) only on 0; the record is not changed.
    virtual std::uint32_t EdevToTextcode(const Edevcode* record, std::int32_t rangeCheck,
                                         char16_t* buffer);
    // Parses the part after a module prefix's backslash (already upper-cased). On 0 sets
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
    // First row of the device table / module device table; valid for the module's life.
    virtual const DeviceTableEntry* GetDeviceTable() = 0;
    virtual const DeviceTableEntry* GetModuleDeviceTable() = 0;

    // What TextToEdevcode may read on its own, on locals, instead of through the operations
    // above. A library answers yes only where its operation is the base's; the base answers
    // no to all, so a derived library that says nothing is read through its operations.
    //
    // The first-character index of a device table the library gives; the parser uses it
    // only for the table it names. The built-in device table's index is known anyway.
    virtual const devlib::IndexedTable* GetDeviceTableIndex();
    // Whether ParseDigitDesignation is the base's.
    virtual bool DigitCountReadAsBase();
    // The module device table after prefix (a row of GetDeviceTable with ModulePrefix 1), when
    // ParseModuleDevice reads the part after that prefix as the base's does with that table
    // as GetModuleDeviceTable; null otherwise.
    virtual const DeviceTableEntry* ModuleDevicesReadAsBase(const DeviceTableEntry& prefix);
};

// The built-in library: the base's operations over the built-in tables. Final, because it
// lets the parser read digit counts and module parts on its own.
class QVCGGeneratorLibraryPKHVP final : public QVCGGeneratorLibraryPKBase {
public:
    ~QVCGGeneratorLibraryPKHVP() override;
    const DeviceTableEntry* GetDeviceTable() override;
    const DeviceTableEntry* GetModuleDeviceTable() override;
    // Measures the text while it reads it.
    std::uint32_t TextToEdevcodeShorterThan(std::size_t limit, const char16_t* text,
                                            std::int32_t rangeCheck, Edevcode* out, CString* name,
                                            std::uint16_t* kind, std::uint32_t* radix,
                                            std::uint64_t* pointCount) override;
    bool DigitCountReadAsBase() override;
    const DeviceTableEntry* ModuleDevicesReadAsBase(const DeviceTableEntry& prefix) override;
};

// The general reading of a designation, without the shortcuts TextToEdevcode takes for the
// common forms: answers and writes exactly what TextToEdevcode does, through the library's
// own tables and sub-parsers. The yardstick those shortcuts are checked against.
std::uint32_t ReadDesignationInGeneral(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                                       std::int32_t rangeCheck, Edevcode* out, CString* name,
                                       std::uint16_t* kind, std::uint32_t* radix,
                                       std::uint64_t* pointCount);

// The built-in tables, terminator row included.
const DeviceTableEntry* BuiltinDeviceTable() noexcept;
const DeviceTableEntry* BuiltinModuleDeviceTable() noexcept;

} // namespace qvcpu
