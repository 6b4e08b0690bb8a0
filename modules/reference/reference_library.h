// modules/reference/reference_library.h - the built-in library extended for the reference module.
//
// QVCGGeneratorLibraryReference parses and formats with the built-in library over the
// built-in tables plus a serial file register ZR and a network prefix J, and answers the
// device queries of the module contract from the same rows.
#pragma once

#include "devlib/generator_library.h"

#include <qvcpu/records.h>

#include <cstdint>

namespace qvcpu::reference {

inline constexpr std::uint8_t kSerialFileRegisterCode = 0x22; // ZR
inline constexpr std::uint8_t kNetworkPrefixCode = 0xD1;      // J
// The module's own NOP code word, so that a caller can tell it from any default.
inline constexpr std::uint32_t kNopCodeWord = 0x5D410001;

class QVCGGeneratorLibraryReference final : public QVCGGeneratorLibraryPKBase {
public:
    ~QVCGGeneratorLibraryReference() override;

    // The built-in parser; a ZR serial number n then comes back as Number = n & 0xFFFF and
    // ExtensionNumber = n >> 16.
    std::uint32_t TextToEdevcode(const char16_t* text, std::int32_t rangeCheck, Edevcode* out,
                                 CString* name, std::uint16_t* kind, std::uint32_t* radix,
                                 std::uint64_t* pointCount) override;
    // The built-in formatter; a ZR record is joined back into one serial number first, and a
    // J record finds its device in the network device table.
    std::uint32_t EdevToTextcode(const Edevcode* record, std::int32_t rangeCheck,
                                 char16_t* buffer) override;
    // After J the network devices follow the backslash, after any other prefix the
    // built-in module devices.
    std::uint32_t ParseModuleDevice(const char16_t* text, const DeviceTableEntry* prefix,
                                    std::uint64_t moduleNumber, std::int32_t rangeCheck,
                                    Edevcode* record, std::u16string_view* name,
                                    std::uint16_t* kind, std::uint32_t* radix,
                                    std::uint64_t* pointCount, std::uint32_t* consumed) override;

    // The built-in rows, then ZR and J, then the terminator.
    const DeviceTableEntry* GetDeviceTable() override;
    // The table in force for the current parse or format: built-in module devices unless a
    // J designation is being handled.
    const DeviceTableEntry* GetModuleDeviceTable() override;

private:
    const DeviceTableEntry* moduleTable = nullptr; // null: the built-in module devices
};

// The row that describes the device of record: by DeviceCode, in the table its
// ExtensionCode points at first (J: network devices, U: module devices), then in the
// others; prefix rows are not devices. Null when no row has the code or it is 0.
const DeviceTableEntry* DeviceRowFind(const Edevcode& record) noexcept;

// The range check of record's designation, worked out from the record alone (no text is
// made): 0 when the range-checking formatter accepts record and the range-checking parser
// accepts the text it writes; kLibraryNumberFault when either finds a number, module device
// number, bit number or digit count out of range; otherwise the formatter's fault
// (kDeviceCodeNotFound, kModifiersUnsupported).
std::uint32_t RecordRangeCheck(const Edevcode& record) noexcept;

// The point count the parser gives for the designation the formatter writes for record
// without range check, worked out from the record alone: the count of the number range
// the number lies in (the first range when it lies in neither); for a module-relative
// record, the module device's count of the range the module number selects. 0 on success;
// kNoRangeKnown when that text cannot be made or read back.
std::uint32_t RecordPointCount(const Edevcode& record, std::uint64_t* points) noexcept;

// The device kind as the parser reports it, worked out from the whole record: the row's
// kind, 1 with a bit designation, 2, 7 or 8 with a digit designation of up to 4, 8 or 16
// digits. 0 on success; kDeviceCodeNotFound for an unknown device, kModifiersUnsupported
// for designations the device cannot carry.
std::uint32_t DeviceKindFind(const Edevcode& record, std::uint16_t* kind,
                             std::uint16_t* detail) noexcept;

} // namespace qvcpu::reference
