// modules/reference/reference_library.cpp - the extended tables and the device queries.
//
// The built-in rows are copied once into a table that adds ZR and J; the network devices
// after J carry the device codes that the check conversions name (X, Y, B, SB, W, SW).
#include "reference_library.h"

#include <qvcpu/result_codes.h>

#include <array>
#include <vector>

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

const std::vector<DeviceTableEntry>& ExtendedDeviceTable() {
    static const std::vector<DeviceTableEntry> table = [] {
        std::vector<DeviceTableEntry> rows;
        for (const DeviceTableEntry* row = BuiltinDeviceTable(); row->Name[0] != u'\0'; ++row) {
            rows.push_back(*row);
        }
        rows.insert(rows.end(), kExtraDevices.begin(), kExtraDevices.end());
        rows.push_back(DeviceTableEntry{}); // terminator
        return rows;
    }();
    return table;
}

const DeviceTableEntry* RowByCode(const DeviceTableEntry* table, std::uint8_t code) noexcept {
    for (const DeviceTableEntry* row = table; row->Code != 0; ++row) {
        if (row->Code == code) {
            return row;
        }
    }
    return nullptr;
}

bool IsModulePrefixCode(std::uint8_t code) noexcept {
    const DeviceTableEntry* row = RowByCode(ExtendedDeviceTable().data(), code);
    return row != nullptr && row->ModulePrefix == 1;
}

constexpr std::uint16_t kDetailDecimal = 2;
constexpr std::uint16_t kDetailHexadecimal = 6;

} // namespace

QVCGGeneratorLibraryReference::~QVCGGeneratorLibraryReference() = default;

const DeviceTableEntry* QVCGGeneratorLibraryReference::GetDeviceTable() {
    return ExtendedDeviceTable().data();
}

const DeviceTableEntry* QVCGGeneratorLibraryReference::GetModuleDeviceTable() {
    return moduleTable != nullptr ? moduleTable : BuiltinModuleDeviceTable();
}

std::uint32_t QVCGGeneratorLibraryReference::TextToEdevcode(const char16_t* text,
                                                            std::int32_t rangeCheck, Edevcode* out,
                                                            CString* name, std::uint16_t* kind,
                                                            std::uint32_t* radix,
                                                            std::uint64_t* pointCount) {
    Edevcode record{};
    const std::uint32_t result = QVCGGeneratorLibraryPKBase::TextToEdevcode(
        text, rangeCheck, &record, name, kind, radix, pointCount);
    if (result != kOk) {
        return result;
    }
    if (record.DeviceCode == kSerialFileRegisterCode && record.ExtensionCode == 0) {
        const std::uint32_t serial = record.Number;
        record.Number = serial & 0xFFFF;
        record.ExtensionNumber = serial >> 16;
    }
    if (out != nullptr) {
        *out = record;
    }
    return kOk;
}

std::uint32_t QVCGGeneratorLibraryReference::EdevToTextcode(const Edevcode* record,
                                                            std::int32_t rangeCheck,
                                                            char16_t* buffer) {
    if (record == nullptr) {
        return QVCGGeneratorLibraryPKBase::EdevToTextcode(record, rangeCheck, buffer);
    }
    Edevcode copy = *record;
    if (copy.DeviceCode == kSerialFileRegisterCode && copy.ExtensionCode == 0) {
        copy.Number = (copy.ExtensionNumber << 16) + copy.Number;
        copy.ExtensionNumber = 0;
    }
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

const DeviceTableEntry* DeviceRowFind(const Edevcode& record) noexcept {
    if (record.DeviceCode == 0) {
        return nullptr;
    }
    const DeviceTableEntry* devices = ExtendedDeviceTable().data();
    const DeviceTableEntry* modules = BuiltinModuleDeviceTable();
    const DeviceTableEntry* network = kNetworkDeviceTable.data();
    std::array<const DeviceTableEntry*, 3> order = {devices, modules, network};
    if (record.ExtensionCode == kNetworkPrefixCode) {
        order = {network, devices, modules};
    } else if (IsModulePrefixCode(record.ExtensionCode)) {
        order = {modules, devices, network};
    }
    for (const DeviceTableEntry* table : order) {
        const DeviceTableEntry* row = RowByCode(table, record.DeviceCode);
        if (row != nullptr && row->ModulePrefix != 1) {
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
        const unsigned digits = ((record.ModifierValues >> 6) & 0xFu) + 1;
        found = digits <= 4 ? kKindWord : digits <= 8 ? kKindDigits5To8 : kKindDigits9To16;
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
