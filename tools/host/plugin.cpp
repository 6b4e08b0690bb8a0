// tools/host/plugin.cpp - loading the plug-in, the process's registry setting, factories.
#include <qvcpu/host/plugin.h>

#include "library.h"

#include <qvcpu/host/registry.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace qvcpu::host {
namespace {

// The registry file is read from the environment by every HVQ factory call, so it is set
// under this lock and the HVQ factory is called under its shared side: no factory reads the
// environment while it changes.
std::shared_mutex& RegistryLock() {
    static std::shared_mutex lock;
    return lock;
}

// The registry fixed for the process by the first Plugin that named one; empty while none
// has. Guarded by RegistryLock().
std::string& FixedRegistry() {
    static std::string fixed;
    return fixed;
}

void FixRegistry(const std::string& registry) {
    if (registry.empty()) {
        return;
    }
    std::unique_lock lock(RegistryLock());
    std::string& fixed = FixedRegistry();
    if (!fixed.empty()) {
        if (fixed != registry) {
            throw LoadError("qvcpu: the registry file is a setting of the whole process and is "
                            "already " +
                            fixed + "; a second registry " + registry + " is refused");
        }
        return;
    }
#if defined(_WIN32)
    throw LoadError("qvcpu: the HVQ kind reads the system registry on Windows; a registry file "
                    "cannot be named");
#else
    if (::setenv("QVCPU_REGISTRY", registry.c_str(), 1) != 0) {
        throw LoadError("qvcpu: cannot set QVCPU_REGISTRY to " + registry);
    }
    fixed = registry;
#endif
}

// Before an HVQ object is made: the registry it will read is a regular file. With none named
// (neither the Plugin nor QVCPU_REGISTRY), the search's first find becomes the process's.
void RequireRegistry(const std::string& named) {
#if !defined(_WIN32)
    std::string error;
    std::string found;
    bool fixFound = false;
    {
        // The search reads QVCPU_REGISTRY, which FixRegistry may be setting in another thread.
        std::shared_lock lock(RegistryLock());
        found = RegistryFind(named, error);
        const char* variable = std::getenv("QVCPU_REGISTRY");
        fixFound = named.empty() && (variable == nullptr || *variable == '\0');
    }
    if (found.empty()) {
        throw LoadError("qvcpu: the HVQ kind has no registry file: " + error);
    }
    if (fixFound) {
        FixRegistry(found);
    }
#else
    (void)named; // the system registry, always there
#endif
}

} // namespace

std::shared_ptr<const platform::RegistryStore> detail::RegistryCache::Store() const {
    std::lock_guard guard(lock);
    const std::string now = platform::RegistryFilePath();
    const std::optional<platform::FileIdentity> seen = platform::FileIdentify(now);
    if (store == nullptr || !seen || now != path || seen != identity) {
        // Identified before it is read: a file that changes meanwhile differs from what is
        // kept, so the next call parses it again.
        store = std::make_shared<const platform::RegistryStore>();
        path = now;
        identity = seen;
    }
    return store;
}

void detail::RequireHvqModule(const Library& library, std::uint32_t cpuType) {
    std::string problem;
    {
        std::shared_lock lock(RegistryLock());
        problem = HvqModuleProblemIn(*library.registryCache.Store(), cpuType);
    }
    if (!problem.empty()) {
        throw LoadError("qvcpu: " + problem);
    }
}

const char* KindName(Kind kind) noexcept {
    switch (kind) {
    case Kind::H:
        return "h";
    case Kind::Hvp:
        return "hvp";
    case Kind::Hvq:
        return "hvq";
    }
    return "h";
}

std::optional<Kind> KindFromName(std::string_view name) noexcept {
    for (const Kind kind : {Kind::H, Kind::Hvp, Kind::Hvq}) {
        const std::string_view known = KindName(kind);
        if (known.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(name[i])) == known[i];
        }
        if (same) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string ChosenPluginPath(const LoadOptions& options, std::string_view installedPath) {
    if (!options.path.empty()) {
        return options.path;
    }
    const char* given = std::getenv("QVCPU_PLUGIN");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    return std::string(installedPath);
}

Plugin Plugin::LoadWithDefault(LoadOptions options, std::string_view installedPath) {
    const std::string path = ChosenPluginPath(options, installedPath);
    if (path.empty()) {
        throw LoadError("qvcpu: no plug-in to load: give its path or set QVCPU_PLUGIN");
    }
    auto library = std::make_shared<detail::Library>(path);
    if (!library->exports.ok()) {
        throw LoadError("qvcpu: " + library->exports.error());
    }
    FixRegistry(options.registry);
    library->registry = std::move(options.registry);
    return Plugin(std::move(library));
}

const detail::Library& Plugin::Held() const {
    if (library_ == nullptr) {
        throw std::logic_error("qvcpu: this Plugin was moved from");
    }
    return *library_;
}

const std::string& Plugin::Path() const {
    return Held().path;
}

const std::string& Plugin::Registry() const {
    return Held().registry;
}

const PluginHost& Plugin::Exports() const {
    return Held().exports;
}

Cpu Plugin::MakeCpu(Kind kind) const {
    const PluginHost& exports = Held().exports;
    QVCPU_OBJECT cpu = nullptr;
    const char* factory = "CommunicationCPUH";
    switch (kind) {
    case Kind::H:
        cpu = exports.CommunicationCPUH();
        break;
    case Kind::Hvp:
        factory = "CommunicationCPUHVP";
        cpu = exports.CommunicationCPUHVP();
        break;
    case Kind::Hvq: {
        factory = "CommunicationCPUHVQ";
        RequireRegistry(Held().registry);
        std::shared_lock lock(RegistryLock());
        cpu = exports.CommunicationCPUHVQ();
        break;
    }
    }
    if (cpu == nullptr) {
        throw LoadError(std::string("qvcpu: ") + factory + " made no object");
    }
    return Cpu(library_, kind, cpu);
}

} // namespace qvcpu::host
