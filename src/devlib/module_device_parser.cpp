// devlib/module_device_parser.cpp - the part of a module-relative designation after the backslash.
//
// Reads a device of the module device table and its number (G10 in U3E0\G10), and picks the
// number range that the module number selects: a module number in range 1 of the prefix row
// goes with range 1 of the module device, one in range 2 with range 2.

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

namespace qvcpu {
namespace {

using devlib::HasSecondRange;
using devlib::InFirstRange;
using devlib::InSecondRange;

// Reads the module device's number from text[i] on. It ends at the NUL, a point or a blank,
// which is left for the designation parser; i is then that character's index.
ResultCode ReadModuleDeviceNumber(const char16_t* text, const DeviceTableEntry& device,
                                  std::uint32_t& i, std::uint64_t& number) noexcept {
    bool digitSeen = false;
    for (;; ++i) {
        const char16_t c = text[i];
        if (c == u'\0' || c == u'.') {
            break;
        }
        if (IsDecimalDigit(c)) {
            number = number * device.Radix + static_cast<std::uint64_t>(c - u'0');
        } else if (c >= u'A' && c <= u'F') {
            if (device.Radix != 16) {
                return kLibraryNumberFault;
            }
            number = number * 16 + static_cast<std::uint64_t>(c - u'A' + 10);
        } else if (IsBlank(c)) {
            break;
        } else {
            return kLibraryNumberFault;
        }
        digitSeen = true;
    }
    return digitSeen ? kOk : kLibraryNumberFault;
}

} // namespace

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
    const DeviceTableEntry* device = devlib::FindRowByMnemonic(table, text);
    if (device == nullptr) {
        return kLibraryTextFault;
    }
    auto i = static_cast<std::uint32_t>(devlib::NameLength(*device));
    while (IsWhiteSpace(text[i])) {
        ++i;
    }
    if (text[i] == u'\0') {
        return kLibraryTextFault;
    }
    std::uint64_t number = 0;
    if (const ResultCode r = ReadModuleDeviceNumber(text, *device, i, number); r != kOk) {
        return r;
    }
    const devlib::ModuleRange range =
        devlib::SelectModuleRange(*prefix, moduleNumber, *device, number);
    if (!range.accepted && rangeCheck == kRangeCheckOn) {
        return kLibraryNumberFault;
    }
    // Only the device fields change; ExtensionCode and the modifiers stay as they came.
    record->DeviceCode = device->Code;
    record->Number = static_cast<std::uint32_t>(number);
    record->ExtensionNumber = static_cast<std::uint32_t>(moduleNumber);
    *name = devlib::NameOf(*device);
    *kind = device->Kind;
    *radix = device->Radix;
    *pointCount = range.pointCount;
    *consumed = i;
    return kOk;
}

} // namespace qvcpu
