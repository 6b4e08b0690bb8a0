// modules/reference/reference_library.cpp - the extended tables and the device queries.
//
// The built-in rows and ZR and J make one table, built at compile time; the network devices
// after J carry the device codes that the check conversions name (X, Y, B, SB, W, SW).
#include "reference_library.h"

#include "devlib/builtin_tables.h"
#include "devlib/designation_steps.h"
#include "devlib/device_rows.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace qvcpu::reference {
namespace {

// clang-format off
constexpr std::array<DeviceTableEntry, 2> kExtraDevices = {{
    // Name   Code                     Kind Radix  Min1  Max1        Min2  Max2  Prefix Bit
    {u"ZR",   kSerialFileRegisterCode, 2,   10,    0,    2147483646, 0,    0,    0,     1},
    {u"J",    kNetworkPrefixCode,      2,   10,    1,    239,        0,    0,    1,     1},
}};

// The devices after J and its network number and a backslash.
constexpr std::array<DeviceTableEntry, 7> kNetworkDeviceTable = {{
    // Name   Code  Kind Radix  Min1  Max1     Min2  Max2  Prefix Bit
    {u"SB",   0x15, 1,   16,    0,    0x7FFF,  0,    0,    0,     0},
    {u"SW",   0x31, 2,   16,    0,    0x7FFF,  0,    0,    0,     0},
    {u"X",    0x10, 1,   16,    0,    0x3FFF,  0,    0,    0,     0},
    {u"Y",    0x11, 1,   16,    0,    0x3FFF,  0,    0,    0,     0},
    {u"B",    0x14, 1,   16,    0,    0x7FFF,  0,    0,    0,     0},
    {u"W",    0x30, 2,   16,    0,    0x1FFFF, 0,    0,    0,     0},
    {u"",     0x00, 0,   0,     0,    0,       0,    0,    0,     0}, // terminator: empty Name and Code 0 end every look-up
}};
// clang-format on

// The built-in rows, then ZR and J, then the terminator (a row of zeros).
constexpr std::size_t kBuiltinRows = devlib::kDeviceTable.size() - 1;
constexpr std::array<DeviceTableEntry, kBuiltinRows + kExtraDevices.size() + 1>
    kExtendedDeviceTable = [] {
        std::array<DeviceTableEntry, kBuiltinRows + kExtraDevices.size() + 1> rows{};
        const auto extra = std::copy_n(devlib::kDeviceTable.begin(), kBuiltinRows, rows.begin());
        std::copy(kExtraDevices.begin(), kExtraDevices.end(), extra);
        return rows;
    }();

// Rows by device code: a query takes one index where the formatter scans. Each array holds
// for each code the row the scan would find; null for code 0 and codes no row has.
struct CodeIndex {
    using Rows = std::array<const DeviceTableEntry*, 256>;
    Rows devices{}; // the extended device table
    Rows modules{}; // the built-in module devices
    Rows network{}; // the network devices

    CodeIndex() noexcept {
        Fill(devices, kExtendedDeviceTable.data());
        Fill(modules, devlib::kModuleDeviceTable.data());
        Fill(network, kNetworkDeviceTable.data());
    }
    static void Fill(Rows& rows, const DeviceTableEntry* table) noexcept {
        for (const DeviceTableEntry* row = table; row->Code != 0; ++row) {
            if (rows[row->Code] == nullptr) {
                rows[row->Code] = row;
            }
        }
    }
};

// Made when the module is loaded, from the constant tables above; no query runs before.
// Not a constant: the sanitizing build cannot evaluate its pointer tests at compile time.
const CodeIndex kCodeIndex;

bool IsModulePrefix(const DeviceTableEntry* row) noexcept {
    return row != nullptr && row->ModulePrefix == 1;
}

using devlib::RecordRows;

// The record as the built-in formatter reads it: a ZR record's number halves are joined
// into one serial number.
Edevcode JoinSerialNumber(const Edevcode& record) noexcept {
    Edevcode joined = record;
    if (record.DeviceCode == kSerialFileRegisterCode && record.ExtensionCode == 0) {
        joined.Number = (record.ExtensionNumber << 16) + record.Number;
        joined.ExtensionNumber = 0;
    }
    return joined;
}

// The built-in parser reads a ZR serial number n whole, into Number; the module gives it back
// as Number = n & 0xFFFF and ExtensionNumber = n >> 16.
void SplitSerialNumber(Edevcode& record) noexcept {
    if (record.DeviceCode == kSerialFileRegisterCode && record.ExtensionCode == 0) {
        const std::uint32_t serial = record.Number;
        record.Number = serial & 0xFFFF;
        record.ExtensionNumber = serial >> 16;
    }
}

// As the formatter finds them, by the index; J records take their module device from the
// network devices.
inline std::uint32_t FindRecordRows(const Edevcode& record, RecordRows& rows) noexcept {
    const Edevcode joined = JoinSerialNumber(record);
    const CodeIndex& index = kCodeIndex;
    const CodeIndex::Rows& moduleRows =
        record.ExtensionCode == kNetworkPrefixCode ? index.network : index.modules;
    return devlib::FindRecordRows(
        joined, [&index](std::uint8_t code) { return index.devices[code]; },
        [&moduleRows](std::uint8_t code) { return moduleRows[code]; }, rows);
}

// The formatter's modifier checks, with the radix check that its writing makes. Inline, as
// is the finder above, so that each query folds in the steps it shares with the others.
inline std::uint32_t CheckModifiers(const Edevcode& record, const RecordRows& rows,
                                    bool checked) noexcept {
    if (const std::uint32_t r = devlib::CheckRecordModifiers(record, *rows.device, checked);
        r != kOk) {
        return r;
    }
    return devlib::HasKnownRadixes(*rows.device, rows.module) ? kOk : kLibraryTextFault;
}

// The parser ties a module device to the module numbers of its prefix row, which the
// formatter does not: under a module number of the prefix's range 2 only a module device
// with a range 2 of its own is in range. So the parser refuses U0\HG0, which the formatter
// writes.
inline std::uint32_t CheckModuleRange(const RecordRows& rows) noexcept {
    if (rows.module == nullptr) {
        return kOk;
    }
    return devlib::SelectModuleRange(*rows.device, rows.num, *rows.module, rows.sub).accepted
               ? kOk
               : kLibraryNumberFault;
}

constexpr std::uint16_t kDetailDecimal = 2;
constexpr std::uint16_t kDetailHexadecimal = 6;

} // namespace

QVCGGeneratorLibraryReference::~QVCGGeneratorLibraryReference() = default;

const DeviceTableEntry* QVCGGeneratorLibraryReference::GetDeviceTable() {
    return kExtendedDeviceTable.data();
}

const DeviceTableEntry* QVCGGeneratorLibraryReference::GetModuleDeviceTable() {
    return moduleTable != nullptr ? moduleTable : devlib::kModuleDeviceTable.data();
}

std::uint32_t QVCGGeneratorLibraryReference::TextToEdevcode(const char16_t* text,
                                                            std::int32_t rangeCheck, Edevcode* out,
                                                            CString* name, std::uint16_t* kind,
                                                            std::uint32_t* radix,
                                                            std::uint64_t* pointCount) {
    // The base writes its outputs only on success, so out can take the record directly.
    Edevcode own;
    Edevcode* record = out != nullptr ? out : &own;
    const std::uint32_t result = QVCGGeneratorLibraryPKBase::TextToEdevcode(
        text, rangeCheck, record, name, kind, radix, pointCount);
    if (result == kOk) {
        SplitSerialNumber(*record);
    }
    return result;
}

std::uint32_t QVCGGeneratorLibraryReference::EdevToTextcode(const Edevcode* record,
                                                            std::int32_t rangeCheck,
                                                            char16_t* buffer) {
    if (record == nullptr) {
        return QVCGGeneratorLibraryPKBase::EdevToTextcode(record, rangeCheck, buffer);
    }
    const Edevcode copy = JoinSerialNumber(*record);
    moduleTable = copy.ExtensionCode == kNetworkPrefixCode ? kNetworkDeviceTable.data() : nullptr;
    const std::uint32_t result =
        QVCGGeneratorLibraryPKBase::EdevToTextcode(&copy, rangeCheck, buffer);
    moduleTable = nullptr;
    return result;
}

std::uint32_t QVCGGeneratorLibraryReference::ParseModuleDevice(
    const char16_t* text, const DeviceTableEntry* prefix, std::uint64_t moduleNumber,
    std::int32_t rangeCheck, Edevcode* record, std::u16string_view* name, std::uint16_t* kind,
    std::uint32_t* radix, std::uint64_t* pointCount, std::uint32_t* consumed) {
    moduleTable = prefix != nullptr && prefix->Code == kNetworkPrefixCode
                      ? kNetworkDeviceTable.data()
                      : nullptr;
    const std::uint32_t result = QVCGGeneratorLibraryPKBase::ParseModuleDevice(
        text, prefix, moduleNumber, rangeCheck, record, name, kind, radix, pointCount, consumed);
    moduleTable = nullptr;
    return result;
}

std::uint32_t RecordRangeCheck(const Edevcode& record) noexcept {
    RecordRows rows;
    if (const std::uint32_t r = FindRecordRows(record, rows); r != kOk) {
        return r;
    }
    if (const std::uint32_t r =
            devlib::CheckRecordRanges(*rows.device, rows.module, rows.num, rows.sub);
        r != kOk) {
        return r;
    }
    if (const std::uint32_t r = CheckModifiers(record, rows, true); r != kOk) {
        return r;
    }
    return CheckModuleRange(rows);
}

std::uint32_t RecordPointCount(const Edevcode& record, std::uint64_t* points) noexcept {
    RecordRows rows;
    if (FindRecordRows(record, rows) != kOk || CheckModifiers(record, rows, false) != kOk) {
        return kNoRangeKnown; // no text to read back
    }
    // The unchecked formatter writes bit numbers up to 3F, which the parser refuses above
    // F, and the parser takes no bit number after a digit designation.
    const bool bit = ((record.ModifierFlags >> 2) & 3u) == 1;
    const bool digits = ((record.ModifierFlags >> 4) & 3u) == 1;
    if (bit && ((record.ModifierValues & 0x3Fu) > 15 || digits)) {
        return kNoRangeKnown;
    }
    const DeviceTableEntry& e = *rows.device;
    if (rows.module != nullptr) {
        const devlib::ModuleRange range =
            devlib::SelectModuleRange(e, rows.num, *rows.module, rows.sub);
        // A module number in neither range of the prefix counts the prefix's first range.
        *points = range.prefixInRange ? range.pointCount : e.Max1 + 1;
    } else if (!devlib::InFirstRange(e, rows.num) && devlib::HasSecondRange(e) &&
               devlib::InSecondRange(e, rows.num)) {
        *points = e.Max2 + 1;
    } else {
        *points = e.Max1 + 1; // a number in neither range counts the first
    }
    return kOk;
}

const DeviceTableEntry* DeviceRowFind(const Edevcode& record) noexcept {
    const CodeIndex& index = kCodeIndex;
    const std::uint8_t code = record.DeviceCode;
    // The tables in the order the ExtensionCode gives; prefix rows are not devices.
    std::array<const DeviceTableEntry*, 3> order{index.devices[code], index.modules[code],
                                                 index.network[code]};
    if (record.ExtensionCode == kNetworkPrefixCode) {
        order = {index.network[code], index.devices[code], index.modules[code]};
    } else if (IsModulePrefix(index.devices[record.ExtensionCode])) {
        order = {index.modules[code], index.devices[code], index.network[code]};
    }
    for (const DeviceTableEntry* row : order) {
        if (row != nullptr && !IsModulePrefix(row)) {
            return row;
        }
    }
    return nullptr;
}

std::uint32_t DeviceKindFind(const Edevcode& record, std::uint16_t* kind,
                             std::uint16_t* detail) noexcept {
    const DeviceTableEntry* row = DeviceRowFind(record);
    if (row == nullptr) {
        return kDeviceCodeNotFound;
    }
    const unsigned bitField = (record.ModifierFlags >> 2) & 3u;
    const unsigned digitField = (record.ModifierFlags >> 4) & 3u;
    std::uint16_t found = row->Kind;
    if (bitField > 1 || digitField > 1 || (bitField == 1 && digitField == 1)) {
        return kModifiersUnsupported;
    }
    if (bitField == 1) {
        found = kKindBit;
    }
    if (digitField == 1) {
        if (row->Kind != kKindBit) {
            return kModifiersUnsupported;
        }
        found = devlib::DigitDesignationKind(((record.ModifierValues >> 6) & 0xFu) + 1);
    }
    if (kind != nullptr) {
        *kind = found;
    }
    if (detail != nullptr) {
        *detail = row->Radix == 16 ? kDetailHexadecimal : kDetailDecimal;
    }
    return kOk;
}

} // namespace qvcpu::reference
