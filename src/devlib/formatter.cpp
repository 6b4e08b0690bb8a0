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

// Longest text the pieces can make: "K16", a name and a 64-bit number, a backslash, a name
// and a 32-bit number, ".3F". It stays far below the 100 characters of the caller's buffer,
// so the "text too long" answer cannot arise with rows whose Name fits its five slots.
constexpr std::size_t kMaxText = 3 + (devlib::kNameSlots + devlib::kMaxNumberText) +
                                 (1 + devlib::kNameSlots + devlib::kMaxNumberText) + 3;
static_assert(kMaxText < 100);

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
        if (const ResultCode r = devlib::CheckRecordRanges(*rows.device, rows.module, num, sub);
            r != kOk) {
            return r;
        }
    }
    if (const ResultCode r = devlib::CheckRecordModifiers(*record, *rows.device, checked);
        r != kOk) {
        return r;
    }
    if (!devlib::HasKnownRadixes(*rows.device, rows.module)) {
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
