// devlib/device_tables.cpp - the built-in tables and the library class that serves them.

#include "devlib/builtin_tables.h"
#include "devlib/generator_library.h"

namespace qvcpu {

const DeviceTableEntry* BuiltinDeviceTable() noexcept {
    return devlib::kDeviceTable.data();
}
const DeviceTableEntry* BuiltinModuleDeviceTable() noexcept {
    return devlib::kModuleDeviceTable.data();
}

QVCGGeneratorLibraryPKBase::~QVCGGeneratorLibraryPKBase() = default;

QVCGGeneratorLibraryPKHVP::~QVCGGeneratorLibraryPKHVP() = default;

} // namespace qvcpu
