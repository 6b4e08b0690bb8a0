// tools/host/plugin_host.h - loads the built plug-in as a host does and resolves its exports.
//
// Used by the command-line host and the tests: both reach the plug-in only through the 23
// exported functions, never through its internals.
#pragma once

#include <qvcpu/exports.h>

#include <string>

namespace qvcpu {

class PluginHost {
public:
    // Loads the library at path and resolves every export. On failure ok() is false and
    // error() says which path was tried and why.
    explicit PluginHost(const std::string& path);
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost();

    bool ok() const noexcept { return handle_ != nullptr; }
    const std::string& error() const noexcept { return error_; }

    PFN_CommunicationCPUH CommunicationCPUH = nullptr;
    PFN_CommunicationCPUHVP CommunicationCPUHVP = nullptr;
    PFN_CommunicationCPUHVQ CommunicationCPUHVQ = nullptr;
    PFN_DeleteCPU DeleteCPU = nullptr;
    PFN_DeviceConvert DeviceConvert = nullptr;
    PFN_RadixConvert RadixConvert = nullptr;
    PFN_DeviceCheckConvert DeviceCheckConvert = nullptr;
    PFN_DeviceCheckConvertEX DeviceCheckConvertEX = nullptr;
    PFN_DeviceConvertEX DeviceConvertEX = nullptr;
    PFN_DeviceCheckTableMake2 DeviceCheckTableMake2 = nullptr;
    PFN_DeviceCheckTableMake DeviceCheckTableMake = nullptr;
    PFN_DevicePointTableSizeGet DevicePointTableSizeGet = nullptr;
    PFN_DevicePointTableAddressGet DevicePointTableAddressGet = nullptr;
    PFN_DevicePointTableGet DevicePointTableGet = nullptr;
    PFN_WorkDeviceTableMake WorkDeviceTableMake = nullptr;
    PFN_DeviceSequenceConvert DeviceSequenceConvert = nullptr;
    PFN_WorkDeviceConvert WorkDeviceConvert = nullptr;
    PFN_DeviceSizeCheckConvert DeviceSizeCheckConvert = nullptr;
    PFN_WorkDeviceTableRead WorkDeviceTableRead = nullptr;
    PFN_GetNopCodeData GetNopCodeData = nullptr;
    PFN_SetCpuData SetCpuData = nullptr;
    PFN_DeviceCheckConvertNoRangeCheck DeviceCheckConvertNoRangeCheck = nullptr;
    PFN_DeviceCheckConvertNoRangeCheckEX DeviceCheckConvertNoRangeCheckEX = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace qvcpu
