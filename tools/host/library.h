// tools/host/library.h - the loaded plug-in that a Plugin and its Cpu objects share.
#pragma once

#include "host/plugin_host.h"
#include "platform/file_read.h"
#include "platform/registry_store.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvcpu::host::detail {

// The registry store that HVQ objects read, parsed once per version of its file rather than
// once per object. Safe to call from several threads at once.
class RegistryCache {
public:
    // The store of the file platform::RegistryFilePath() names now: the one kept when the file
    // has the same path and identity as when it was parsed, else a new parse, kept when the
    // file was a regular file. Throws only std::bad_alloc.
    std::shared_ptr<const platform::RegistryStore> Store() const;

private:
    mutable std::mutex lock;
    mutable std::string path;
    mutable std::optional<platform::FileIdentity> identity;
    mutable std::shared_ptr<const platform::RegistryStore> store;
};

// HvqModuleProblem over a store already read, whose file is platform::RegistryFilePath().
std::string HvqModuleProblemIn(const platform::RegistryStore& store, std::uint32_t cpuType);

struct Library;

// Throws LoadError with HvqModuleProblem's words when the registry that HVQ objects of
// library read names no module that loads for cpuType.
void RequireHvqModule(const Library& library, std::uint32_t cpuType);

// Held by shared pointer: the last holder's release unloads the plug-in, after every
// object made through it has been deleted.
struct Library {
    explicit Library(const std::string& path) : exports(path), path(path) {}

    PluginHost exports;
    std::string path;
    std::string registry;
    RegistryCache registryCache; // for RequireHvqModule
};

} // namespace qvcpu::host::detail
