// tools/host/library.h - the loaded plug-in that a Plugin and its Cpu objects share.
#pragma once

#include "host/plugin_host.h"

#include <cstdint>
#include <string>

namespace qvcpu::host::detail {

// Throws LoadError with HvqModuleProblem's words when the registry that HVQ objects read
// names no module that loads for cpuType.
void RequireHvqModule(std::uint32_t cpuType);

// Held by shared pointer: the last holder's release unloads the plug-in, after every
// object made through it has been deleted.
struct Library {
    explicit Library(const std::string& path) : exports(path), path(path) {}

    PluginHost exports;
    std::string path;
    std::string registry;
};

} // namespace qvcpu::host::detail
