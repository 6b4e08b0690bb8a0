// tools/host/plugin.cpp - loading the plug-in, the process's registry setting, factories.
#include <qvcpu/host/plugin.h>

#include "library.h"

#include <qvcpu/host/registry.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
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
            throw LoadError("the registry file is a setting of the whole process and is already " +
                            fixed + "; a second registry " + registry + " is refused");
        }
        return;
    }
#if defined(_WIN32)
    throw LoadError("the HVQ kind reads the system registry on Windows; a registry file cannot "
                    "be named");
#else
    if (::setenv("QVCPU_REGISTRY", registry.c_str(), 1) != 0) {
        throw LoadError("cannot set QVCPU_REGISTRY to " + registry);
    }
    fixed = registry;
#endif
}

// The registry file that HVQ objects will read, a regular file: the one named, else
// QVCPU_REGISTRY, else the search's first find (with own), which then becomes the
// process's. Empty on Windows, where the plug-in reads the system registry.
std::string RequireRegistry(const std::string& named, const std::string& own) {
#if !defined(_WIN32)
    std::string error;
    std::string found;
    bool fixFound = false;
    {
        // The search reads QVCPU_REGISTRY, which FixRegistry may be setting in another thread.
        std::shared_lock lock(Setting().lock);
        found = RegistryFind(named, error, own);
        const char* variable = std::getenv("QVCPU_REGISTRY");
        fixFound = named.empty() && (variable == nullptr || *variable == '\0');
    }
    if (found.empty()) {
        throw LoadError("the HVQ kind has no registry file: " + error);
    }
    if (fixFound) {
        FixRegistry(found);
    }
    return found;
#else
    (void)named; // the system registry, always there
    (void)own;
    return {};
#endif
}

// A record of D0, which every code generator formats: the probe of an HVQ object that
// answers through no module.
constexpr Edevcode kProbeRecord{0x20, 0, 0, 0, 0, 0, {0, 0}};

std::string Hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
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

void Cpu::RequireModule(std::uint32_t cpuType) {
    // Asked of the object itself, whatever the registry file says by now: a format passes
    // the gate's answer through unchanged, and 0x4000004 comes only from a gate without a
    // selected module (or a module without ChangeEdevToTextcode).
    const bool explain = explain_;
    explain_ = false;
    const ResultCode probe = Format(kProbeRecord).Code();
    explain_ = explain;
    if (probe != kNoCodeGenerator) {
        return;
    }
    std::string problem;
    {
        std::shared_lock lock(Setting().lock);
        problem = HvqModuleProblem(cpuType);
    }
    if (problem.empty()) {
        // The file reads well now, but the object read another version, or its module
        // answers nothing.
        problem = "the HVQ object selected no code-generator module for CPU type " + Hex(cpuType) +
                  " (registry " +
                  (registry_.empty() ? std::string("of the system") : "file " + registry_) + ")";
    }
    throw LoadError(problem);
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
        throw LoadError("no plug-in to load: give its path or set QVCPU_PLUGIN");
    }
    auto library = std::make_shared<detail::Library>(path);
    if (!library->exports.ok()) {
        throw LoadError(library->exports.error());
    }
    FixRegistry(options.registry);
    library->registry = std::move(options.registry);
    return Plugin(std::move(library));
}

const detail::Library& Plugin::Held() const {
    if (library_ == nullptr) {
        throw std::logic_error("this Plugin was moved from");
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

Cpu Plugin::MakeObject(Kind kind, const std::string& ownRegistry) const {
    const KindRow& row = RowOf(kind);
    std::string registry;
    std::shared_lock lock(Setting().lock, std::defer_lock);
    if (row.kind == Kind::Hvq) {
        registry = RequireRegistry(Held().registry, ownRegistry);
        lock.lock();
    }
    QVCPU_OBJECT cpu = (Held().exports.*row.factory)();
    if (cpu == nullptr) {
        throw LoadError("plug-in " + Held().path + ": " + row.factoryName + " made no object");
    }
    Cpu made(library_, row.kind, cpu);
    made.registry_ = std::move(registry);
    return made;
}

Cpu Plugin::MakeCpu(Kind kind) const {
    return MakeObject(kind, {});
}

Cpu Plugin::MakeReadyCpu(Kind kind, const ReadyOptions& options) const {
    if (kind != Kind::Hvq && !Held().registry.empty()) {
        // Named for HVQ objects of the process, which some later call may make: a file that
        // is not there is a fault of this call's setting now.
        RequireRegistry(Held().registry, {});
    }
    Cpu cpu = MakeObject(kind, options.ownRegistry);
    if (kind == Kind::Hvq || options.makeTable) {
        if (options.table != nullptr) {
            cpu.MakeTable(*options.table, options.cpuType);
        } else {
            cpu.MakeTable(options.cpuType);
        }
    }
    return cpu;
}

} // namespace qvcpu::host
