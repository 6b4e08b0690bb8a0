// tools/host/plugin.cpp - loading the plug-in, the process's registry setting, factories.
#include <qvcpu/host/plugin.h>

#include "library.h"

#include <qvcpu/host/registry.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace qvcpu::host {
namespace {

// The registry file is read from the environment by every HVQ factory call, so it is set
// under lock and the HVQ factory is called under its shared side: no factory reads the
// environment while it changes. fixed is the registry fixed for the process by the first
// Plugin that named one; empty while none has.
struct RegistrySetting {
    std::shared_mutex lock;
    std::string fixed;
};

RegistrySetting& Setting() {
    static RegistrySetting setting;
    return setting;
}

void FixRegistry(const std::string& registry) {
    if (registry.empty()) {
        return;
    }
    std::unique_lock lock(Setting().lock);
    std::string& fixed = Setting().fixed;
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
        std::shared_lock lock(Setting().lock);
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

struct KindRow {
    Kind kind;
    const char* name;
    const char* factoryName;
    PFN_CommunicationCPUH PluginHost::*factory;
};

// clang-format off
constexpr KindRow kKinds[] = {
    {Kind::H,   "h",   "CommunicationCPUH",   &PluginHost::CommunicationCPUH},
    {Kind::Hvp, "hvp", "CommunicationCPUHVP", &PluginHost::CommunicationCPUHVP},
    {Kind::Hvq, "hvq", "CommunicationCPUHVQ", &PluginHost::CommunicationCPUHVQ},
};
// clang-format on

const KindRow& RowOf(Kind kind) noexcept {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kKinds[0];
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
        std::shared_lock lock(Setting().lock);
        problem = HvqModuleProblemIn(*library.registryCache.Store(), cpuType);
    }
    if (!problem.empty()) {
        throw LoadError("qvcpu: " + problem);
    }
}

const char* KindName(Kind kind) noexcept {
    return RowOf(kind).name;
}

std::optional<Kind> KindFromName(std::string_view name) noexcept {
    const auto same = [](char c, char lower) {
        return std::tolower(static_cast<unsigned char>(c)) == lower;
    };
    for (const KindRow& row : kKinds) {
        if (std::ranges::equal(name, std::string_view(row.name), same)) {
            return row.kind;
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
    const KindRow& row = RowOf(kind);
    std::shared_lock lock(Setting().lock, std::defer_lock);
    if (row.kind == Kind::Hvq) {
        RequireRegistry(Held().registry);
        lock.lock();
    }
    QVCPU_OBJECT cpu = (Held().exports.*row.factory)();
    if (cpu == nullptr) {
        throw LoadError(std::string("qvcpu: ") + row.factoryName + " made no object");
    }
    return Cpu(library_, row.kind, cpu);
}

} // namespace qvcpu::host
