// tools/host/plugin_host.cpp - loading of the plug-in and the table of its exports.
//
// The module is loaded through the platform layer, which checks the file before the system
// loader maps it and says why a load failed.
#include "host/plugin_host.h"

#include "platform/dynamic_module.h"

namespace qvcpu {
namespace {

// Finds one export and stores its address in fn, cast to the pointer type deduced from the field
// passed in. The cast accepts any pairing, so the name and the field in one call must belong
// together. On failure error holds the reason without the plug-in's path, which the constructor
// puts in front.
template <class Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(platform::ModuleEntryFind(handle, name));
    if (fn == nullptr) {
        error = std::string("export ") + name + " is missing";
        return false;
    }
    return true;
}

} // namespace

// Reports a failed load through error_ and a null handle_ rather than by an exception of its own;
// Plugin::LoadWithDefault tests ok() and turns error() into a LoadError.
PluginHost::PluginHost(const std::string& path) {
    std::string why;
    platform::ModuleHandle handle = platform::ModuleLoadExplained(path, why);
    if (handle == nullptr) {
        error_ = "cannot load plug-in " + path + ": " + why;
        return;
    }
    // The && chain stops at the first export that is missing, so error_ names that one and the
    // fields after it stay null.
    const bool all =
        Resolve(handle, "CommunicationCPUH", CommunicationCPUH, error_) &&
        Resolve(handle, "CommunicationCPUHVP", CommunicationCPUHVP, error_) &&
        Resolve(handle, "CommunicationCPUHVQ", CommunicationCPUHVQ, error_) &&
        Resolve(handle, "DeleteCPU", DeleteCPU, error_) &&
        Resolve(handle, "DeviceConvert", DeviceConvert, error_) &&
        Resolve(handle, "RadixConvert", RadixConvert, error_) &&
        Resolve(handle, "DeviceCheckConvert", DeviceCheckConvert, error_) &&
        Resolve(handle, "DeviceCheckConvertEX", DeviceCheckConvertEX, error_) &&
        Resolve(handle, "DeviceConvertEX", DeviceConvertEX, error_) &&
        Resolve(handle, "DeviceCheckTableMake2", DeviceCheckTableMake2, error_) &&
        Resolve(handle, "DeviceCheckTableMake", DeviceCheckTableMake, error_) &&
        Resolve(handle, "DevicePointTableSizeGet", DevicePointTableSizeGet, error_) &&
        Resolve(handle, "DevicePointTableAddressGet", DevicePointTableAddressGet, error_) &&
        Resolve(handle, "DevicePointTableGet", DevicePointTableGet, error_) &&
        Resolve(handle, "WorkDeviceTableMake", WorkDeviceTableMake, error_) &&
        Resolve(handle, "DeviceSequenceConvert", DeviceSequenceConvert, error_) &&
        Resolve(handle, "WorkDeviceConvert", WorkDeviceConvert, error_) &&
        Resolve(handle, "DeviceSizeCheckConvert", DeviceSizeCheckConvert, error_) &&
        Resolve(handle, "WorkDeviceTableRead", WorkDeviceTableRead, error_) &&
        Resolve(handle, "GetNopCodeData", GetNopCodeData, error_) &&
        Resolve(handle, "SetCpuData", SetCpuData, error_) &&
        Resolve(handle, "DeviceCheckConvertNoRangeCheck", DeviceCheckConvertNoRangeCheck, error_) &&
        Resolve(handle, "DeviceCheckConvertNoRangeCheckEX", DeviceCheckConvertNoRangeCheckEX,
                error_);
    // Fields resolved before the missing export keep their addresses although the module is
    // released here, so a caller must see ok() true before it calls through one.
    if (!all) {
        error_ = "plug-in " + path + ": " + error_;
        platform::ModuleUnload(handle);
        return;
    }
    // Set only after every export is resolved: ok() depends on it, and the failure path above,
    // which has already unloaded the module, must not leave the destructor a handle to unload
    // again.
    handle_ = handle;
}

PluginHost::~PluginHost() {
    if (handle_ != nullptr) {
        platform::ModuleUnload(handle_);
    }
}

} // namespace qvcpu
