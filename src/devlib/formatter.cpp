// devlib/formatter.cpp - the device code formatter: an Edevcode back to canonical designation text.
//
// Every check runs before any text is made, so the caller's buffer is written only on
// success.

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"

#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstring>

namespace qvcpu {
namespace {

// Longest text the pieces can make: "K16", a name and a 64-bit number, a backslash, a name
// and a 32-bit number, ".3F". Below the caller's 100 characters, so no text is too long.
constexpr std::size_t kMaxText = 3 + (devlib::kNameSlots + devlib::kMaxNumberText) +
                                 (1 + devlib::kNameSlots + devlib::kMaxNumberText) + 3;
static_assert(kMaxText < 100);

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
    devlib::RecordRows rows;
    const ResultCode found = devlib::FindRecordRows(
        *record, [table](std::uint8_t code) { return devlib::FindRowByCode(table, code); },
        [moduleTable](std::uint8_t code) { return devlib::FindRowByCode(moduleTable, code); },
        rows);
    if (found != kOk) {
        return found;
    }
    const bool checked = rangeCheck == kRangeCheckOn;
    if (checked) {
        if (const ResultCode r =
                devlib::CheckRecordRanges(*rows.device, rows.module, rows.num, rows.sub);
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
    if (DigitDesignationField(*record) == 1) {
        *end++ = u'K';
        end = devlib::WriteNumber(end, DigitCount(*record), 10, false);
    }
    end = devlib::CopyName(end, *rows.device);
    end = devlib::WriteNumber(end, rows.num, rows.device->Radix, true);
    if (rows.module != nullptr) {
        *end++ = u'\\';
        end = devlib::CopyName(end, *rows.module);
        end = devlib::WriteNumber(end, rows.sub, rows.module->Radix, true);
    }
    if (BitDesignationField(*record) == 1) {
        // The bit number is the last piece, so it needs no "0" before a letter.
        *end++ = u'.';
        end = devlib::WriteNumber(end, BitNumber(*record), 16, false);
    }
    *end++ = u'\0';
    std::memcpy(buffer, text, static_cast<std::size_t>(end - text) * sizeof(char16_t));
    return kOk;
}

} // namespace qvcpu
