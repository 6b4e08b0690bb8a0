// devlib/device_tables.cpp - the built-in tables' index and the library class that serves them.

#include "devlib/builtin_tables.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"

namespace qvcpu {
namespace {

using devlib::kDeviceTable;
using devlib::kModuleDeviceTable;

// The built-in table's index, built at compile time.
constexpr devlib::FirstCharacterIndex MakeBuiltinIndex() {
    devlib::FirstCharacterIndex index{};
    if (!devlib::MakeIndex(kDeviceTable.data(), index)) {
        throw "a name that is not ASCII, or too many rows"; // stops the constant evaluation
    }
    return index;
}

} // namespace

constexpr devlib::IndexedTable devlib::kBuiltinDeviceTableIndex = {kDeviceTable.data(),
                                                                   MakeBuiltinIndex()};

const DeviceTableEntry* BuiltinDeviceTable() noexcept {
    return kDeviceTable.data();
}
const DeviceTableEntry* BuiltinModuleDeviceTable() noexcept {
    return kModuleDeviceTable.data();
}

QVCGGeneratorLibraryPKBase::~QVCGGeneratorLibraryPKBase() = default;
const devlib::IndexedTable* QVCGGeneratorLibraryPKBase::GetDeviceTableIndex() {
    return nullptr;
}
bool QVCGGeneratorLibraryPKBase::DigitCountReadAsBase() {
    return false;
}
const DeviceTableEntry*
QVCGGeneratorLibraryPKBase::ModuleDevicesReadAsBase(const DeviceTableEntry&) {
    return nullptr;
}

QVCGGeneratorLibraryPKHVP::~QVCGGeneratorLibraryPKHVP() = default;
bool QVCGGeneratorLibraryPKHVP::DigitCountReadAsBase() {
    return true;
}
const DeviceTableEntry*
QVCGGeneratorLibraryPKHVP::ModuleDevicesReadAsBase(const DeviceTableEntry&) {
    return kModuleDeviceTable.data();
}
const DeviceTableEntry* QVCGGeneratorLibraryPKHVP::GetDeviceTable() {
    return kDeviceTable.data();
}
const DeviceTableEntry* QVCGGeneratorLibraryPKHVP::GetModuleDeviceTable() {
    return kModuleDeviceTable.data();
}

} // namespace qvcpu
