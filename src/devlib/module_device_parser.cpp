// devlib/module_device_parser.cpp - the part of a module-relative designation after the backslash.

#include "devlib/designation_steps.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

namespace qvcpu {

devlib::ModulePartRead devlib::ReadModulePart(const DeviceTableEntry* table, const char16_t* text,
                                              const DeviceTableEntry& prefix,
                                              std::uint64_t moduleNumber,
                                              std::int32_t rangeCheck) noexcept {
    ModulePartRead read;
    const auto refuse = [&read](ResultCode code, ParseStep step, std::size_t at) {
        read.code = code;
        read.step = step;
        read.at = at;
        return read;
    };
    std::size_t length = 0;
    read.device = FindRowByMnemonic(table, text, &length);
    if (read.device == nullptr) {
        // A module device written alone is its number missing, not an unknown device.
        read.device = FindRowNamed(table, text);
        return read.device != nullptr
                   ? refuse(kLibraryTextFault, ParseStep::kModuleNoNumber, NameLength(*read.device))
                   : refuse(kLibraryTextFault, ParseStep::kModuleDevice, 0);
    }
    Cursor cursor(text);
    cursor.Advance(length);
    cursor.SkipWhiteSpace();
    if (cursor.AtEnd()) {
        return refuse(kLibraryTextFault, ParseStep::kModuleNoNumber, cursor.Consumed());
    }
    // The number ends at the NUL, a point or a blank, which are left to the designation
    // parser.
    bool digitSeen = false;
    if (const ResultCode r = ReadDigits(cursor, read.device->Radix, read.number, digitSeen);
        r != kOk) {
        return refuse(r, ParseStep::kModuleNumberDigit, cursor.Consumed());
    }
    const char16_t stop = cursor.Peek();
    if (!digitSeen) {
        return refuse(kLibraryNumberFault, ParseStep::kModuleNoNumber, cursor.Consumed());
    }
    if (stop != u'\0' && stop != u'.' && !IsBlank(stop)) {
        return refuse(kLibraryNumberFault, ParseStep::kModuleTrailing, cursor.Consumed());
    }
    const ModuleRange range = SelectModuleRange(prefix, moduleNumber, *read.device, read.number);
    if (!range.accepted && rangeCheck == kRangeCheckOn) {
        return refuse(kLibraryNumberFault, ParseStep::kModuleRange, 0);
    }
    read.pointCount = range.pointCount;
    read.consumed = cursor.Consumed();
    return read;
}

std::uint32_t QVCGGeneratorLibraryPKBase::ParseModuleDevice(
    const char16_t* text, const DeviceTableEntry* prefix, std::uint64_t moduleNumber,
    std::int32_t rangeCheck, Edevcode* record, std::u16string_view* name, std::uint16_t* kind,
    std::uint32_t* radix, std::uint64_t* pointCount, std::uint32_t* consumed) {
    if (text == nullptr || text[0] == u'\0' || record == nullptr || name == nullptr ||
        kind == nullptr || radix == nullptr || pointCount == nullptr || consumed == nullptr) {
        return kLibraryTextFault;
    }
    const DeviceTableEntry* table = GetModuleDeviceTable();
    if (table == nullptr || prefix == nullptr || table[0].Name[0] == u'\0') {
        return kLibraryTextFault;
    }
    const devlib::ModulePartRead read =
        devlib::ReadModulePart(table, text, *prefix, moduleNumber, rangeCheck);
    if (read.code != kOk) {
        return read.code;
    }
    // Only the device fields change; ExtensionCode and the modifiers stay as they came.
    record->DeviceCode = read.device->Code;
    record->Number = static_cast<std::uint32_t>(read.number);
    record->ExtensionNumber = static_cast<std::uint32_t>(moduleNumber);
    *name = devlib::NameOf(*read.device);
    *kind = read.device->Kind;
    *radix = read.device->Radix;
    *pointCount = read.pointCount;
    *consumed = static_cast<std::uint32_t>(read.consumed);
    return kOk;
}

} // namespace qvcpu
