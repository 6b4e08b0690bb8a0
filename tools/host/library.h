// tools/host/library.h - the loaded plug-in that a Plugin and its Cpu objects share.
#pragma once

#include "host/plugin_host.h"

#include <string>

namespace qvcpu::host::detail {

// Held by shared pointer: the last holder's release unloads the plug-in, after every
// object made through it has been deleted.
struct Library {
    explicit Library(const std::string& path) : exports(path), path(path) {}

    PluginHost exports;
    std::string path;
    std::string registry;
};

} // namespace qvcpu::host::detail
