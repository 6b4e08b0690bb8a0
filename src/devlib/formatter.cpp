// devlib/formatter.cpp - the device code formatter: an Edevcode back to canonical designation text.
//
// The text is the digit piece (K4), the main piece (mnemonic and number), the module piece
// (\G10) and the bit piece (.F), in that order. Every check runs before any text is made, so
// the caller's buffer is written only on success.

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"

#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstring>

namespace qvcpu {
namespace {

using devlib::HasSecondRange;
using devlib::InFirstRange;
using devlib::InSecondRange;

// Longest text the pieces can make: "K16", a name and a 64-bit number, a backslash, a name
// and a 32-bit number, ".3F". It stays far below the 100 characters of the caller's buffer,
// so the "text too long" answer cannot arise with rows whose Name fits its five slots.
constexpr std::size_t kMaxText = 3 + (devlib::kNameSlots + devlib::kMaxNumberText) +
                                 (1 + devlib::kNameSlots + devlib::kMaxNumberText) + 3;
static_assert(kMaxText < 100);

constexpr bool IsKnownRadix(std::uint32_t radix) noexcept {
    return radix == 10 || radix == 16;
}

// The rows a record names: E for the main piece, S (module-relative records only) for the
// module piece.
struct FormatRows {
    const DeviceTableEntry* device = nullptr;
    const DeviceTableEntry* module = nullptr;
};

ResultCode FindRows(const Edevcode& record, const DeviceTableEntry* table,
                    const DeviceTableEntry* moduleTable, FormatRows& rows) noexcept {
    rows.device = devlib::FindRowByCode(table, record.DeviceCode);
    const bool wide = record.ExtensionCode == record.DeviceCode;
    if (record.ExtensionCode != 0 && !wide) {
        if (const DeviceTableEntry* prefix = devlib::FindRowByCode(table, record.ExtensionCode)) {
            rows.device = prefix;
        }
        rows.module = devlib::FindRowByCode(moduleTable, record.DeviceCode);
        if (rows.module == nullptr) {
            return kDeviceCodeNotFound;
        }
    }
    if (rows.device == nullptr) {
        return kDeviceCodeNotFound;
    }
    // A module-prefix device is only ever written module-relative: a 64-bit U record would
    // give a text without backslash part, which no parse accepts.
    const bool prefix = rows.device->ModulePrefix == 1;
    if (prefix != (rows.module != nullptr)) {
        return kDeviceCodeNotFound;
    }
    return kOk;
}

// With S, NUM is the module number and SUB the module device's number; S's range 2 is taken
// whenever E's range 2 is, since HG's empty range 2 still admits SUB 0.
ResultCode CheckRanges(const FormatRows& rows, std::uint64_t num, std::uint64_t sub) noexcept {
    const DeviceTableEntry& e = *rows.device;
    const DeviceTableEntry* s = rows.module;
    if (InFirstRange(e, num)) {
        return s == nullptr || InFirstRange(*s, sub) ? kOk : kLibraryNumberFault;
    }
    if (!HasSecondRange(e) || !InSecondRange(e, num)) {
        return kLibraryNumberFault;
    }
    return s == nullptr || InSecondRange(*s, sub) ? kOk : kLibraryNumberFault;
}

// The bit (MF bits 2-3) and digit (MF bits 4-5) designation fields against the device.
ResultCode CheckModifiers(const Edevcode& record, const DeviceTableEntry& device,
                          bool checked) noexcept {
    const unsigned flags = record.ModifierFlags;
    const unsigned values = record.ModifierValues;
    switch ((flags >> 2) & 3u) {
    case 0:
        break;
    case 1:
        if (device.BitDesignation != 1) {
            return kModifiersUnsupported;
        }
        if (checked && (values & 0x3Fu) > 15) {
            return kLibraryNumberFault;
        }
        break;
    default:
        return kModifiersUnsupported;
    }
    switch ((flags >> 4) & 3u) {
    case 0:
        break;
    case 1:
        if (device.Kind != kKindBit) {
            return kModifiersUnsupported;
        }
        if (checked && ((values >> 6) & 0xFu) + 1 > 8) {
            return kLibraryNumberFault;
        }
        break;
    default:
        return kModifiersUnsupported;
    }
    return (flags & ~0x003Cu) != 0 ? kModifiersUnsupported : kOk;
}

} // namespace

std::uint32_t QVCGGeneratorLibraryPKBase::EdevToTextcode(const Edevcode* record,
                                                         std::int32_t rangeCheck,
                                                         char16_t* buffer) {
    if (record == nullptr || buffer == nullptr) {
        return kLibraryTextFault;
    }
    const DeviceTableEntry* table = GetDeviceTable();
    const DeviceTableEntry* moduleTable = GetModuleDeviceTable();
    if (table == nullptr || moduleTable == nullptr) {
        return kDeviceTableMissing;
    }
    FormatRows rows;
    if (const ResultCode r = FindRows(*record, table, moduleTable, rows); r != kOk) {
        return r;
    }
    const bool wide = record->ExtensionCode == record->DeviceCode;
    const std::uint64_t num = wide ? (std::uint64_t{record->ExtensionNumber} << 32) | record->Number
                              : rows.module != nullptr ? record->ExtensionNumber
                                                       : record->Number;
    const std::uint64_t sub = record->Number;
    const bool checked = rangeCheck == kRangeCheckOn;
    if (checked) {
        if (const ResultCode r = CheckRanges(rows, num, sub); r != kOk) {
            return r;
        }
    }
    if (const ResultCode r = CheckModifiers(*record, *rows.device, checked); r != kOk) {
        return r;
    }
    if (!IsKnownRadix(rows.device->Radix) ||
        (rows.module != nullptr && !IsKnownRadix(rows.module->Radix))) {
        return kLibraryTextFault;
    }

    char16_t text[kMaxText + 1];
    char16_t* end = text;
    if (((record->ModifierFlags >> 4) & 3u) == 1) {
        *end++ = u'K';
        end = devlib::WriteNumber(end, ((record->ModifierValues >> 6) & 0xFu) + 1, 10, false);
    }
    end = devlib::CopyName(end, *rows.device);
    end = devlib::WriteNumber(end, num, rows.device->Radix, true);
    if (rows.module != nullptr) {
        *end++ = u'\\';
        end = devlib::CopyName(end, *rows.module);
        end = devlib::WriteNumber(end, sub, rows.module->Radix, true);
    }
    if (((record->ModifierFlags >> 2) & 3u) == 1) {
        // The bit number is the last piece, so it needs no "0" before a letter.
        *end++ = u'.';
        end = devlib::WriteNumber(end, record->ModifierValues & 0x3Fu, 16, false);
    }
    *end++ = u'\0';
    std::memcpy(buffer, text, static_cast<std::size_t>(end - text) * sizeof(char16_t));
    return kOk;
}

} // namespace qvcpu
