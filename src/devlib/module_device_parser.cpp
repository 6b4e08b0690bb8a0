// devlib/module_device_parser.cpp - the part of a module-relative designation after the backslash.

#include "devlib/designation_steps.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

namespace qvcpu {

// The row lookup yields the mnemonic's length, a cursor started behind it reads the number, and
// the range is then chosen from prefix, module number and device together. Every refusal comes
// before the first output is assigned.
std::uint32_t QVCGGeneratorLibraryPKBase::ParseModuleDevice(
    const char16_t* text, const DeviceTableEntry* prefix, std::uint64_t moduleNumber,
    std::int32_t rangeCheck, Edevcode* record, std::u16string_view* name, std::uint16_t* kind,
    std::uint32_t* radix, std::uint64_t* pointCount, std::uint32_t* consumed) {
    // Unlike in ParseDesignation, no output may be null, since all are written unconditionally at
    // the end.
    if (text == nullptr || text[0] == u'\0' || record == nullptr || name == nullptr ||
        kind == nullptr || radix == nullptr || pointCount == nullptr || consumed == nullptr) {
        return kLibraryTextFault;
    }
    const DeviceTableEntry* table = GetModuleDeviceTable();
    if (table == nullptr || prefix == nullptr || table[0].Name[0] == u'\0') {
        return kLibraryTextFault;
    }
    std::size_t length = 0;
    const DeviceTableEntry* device = devlib::FindRowByMnemonic(table, text, &length);
    if (device == nullptr) {
        return kLibraryTextFault;
    }
    devlib::Cursor cursor(text + length);
    cursor.SkipWhiteSpace();
    if (cursor.AtEnd()) {
        return kLibraryTextFault;
    }
    // The number ends at the NUL, a point or a blank, which are left to the designation
    // parser.
    std::uint64_t number = 0;
    bool digitSeen = false;
    // The radix is the module device's, not the prefix's, so the two numbers may be written in
    // different bases.
    if (const ResultCode r = devlib::ReadDigits(cursor, device->Radix, number, digitSeen);
        r != kOk) {
        return r;
    }
    const char16_t stop = cursor.Peek();
    // G10.3 passes, stopping at the point; G.3 stops there too but has no digit and is refused.
    if ((stop != u'\0' && stop != u'.' && !IsBlank(stop)) || !digitSeen) {
        return kLibraryNumberFault;
    }
    const devlib::ModuleRange range =
        devlib::SelectModuleRange(*prefix, moduleNumber, *device, number);
    // With any other rangeCheck value an unaccepted number goes through, still taking its point
    // count from range.
    if (!range.accepted && rangeCheck == kRangeCheckOn) {
        return kLibraryNumberFault;
    }
    // Only the device fields change; ExtensionCode and the modifiers stay as they came.
    record->DeviceCode = device->Code;
    record->Number = static_cast<std::uint32_t>(number);
    // For U3\G10 this holds 3 and Number holds 10.
    record->ExtensionNumber = static_cast<std::uint32_t>(moduleNumber);
    *name = devlib::NameOf(*device);
    *kind = device->Kind;
    *radix = device->Radix;
    *pointCount = range.pointCount;
    *consumed = static_cast<std::uint32_t>(length + cursor.Consumed());
    // The count in consumed omits the backslash, which ReadModulePart adds: G10.3 gives 1 + 2 = 3.
    return kOk;
}

} // namespace qvcpu
