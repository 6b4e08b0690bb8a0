// tools/qvcpu/session.cpp - loading the plug-in and preparing the CPU object for a run.
#include "command.h"

#include "plugin_path.h"
#include "text_codec.h"

#include "support/text.h"

#include <qvcpu/host/registry.h>

#include <qvcpu/result_codes.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#ifndef QVCPU_TOOL_VERSION
#error "QVCPU_TOOL_VERSION must give the project's version"
#endif

namespace qvcpu::tool {
namespace {

constexpr std::uint32_t kDefaultCpuType = 0x1011;
// A record of D0, which every code generator formats: the probe for a missing generator.
constexpr const char* kProbeRecord = "20000000000000000000";

// Parses a CPU type written in decimal or, with a 0x prefix, in hexadecimal.
std::optional<std::uint32_t> ParseCpuType(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(static_cast<unsigned char>(c));
        if (digit >= (hex ? 16 : 10)) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The host library's message without its own "qvcpu: ", which the usage message adds.
std::string LoadMessage(const host::LoadError& error) {
    std::string_view message = error.what();
    if (message.starts_with("qvcpu: ")) {
        message.remove_prefix(7);
    }
    return std::string(message);
}

// The plug-in at path, loaded with the registry that HVQ objects read (empty: none named).
host::Plugin LoadPlugin(const std::string& path, const std::string& registry) {
    try {
        return host::Plugin::LoadWithDefault({path, registry}, "");
    } catch (const host::LoadError& failure) {
        throw UsageError(LoadMessage(failure));
    }
}

host::Cpu MakeCpu(const host::Plugin& plugin, host::Kind kind) {
    try {
        return plugin.MakeCpu(kind);
    } catch (const host::LoadError& failure) {
        throw UsageError("plug-in " + plugin.Path() + ": " + LoadMessage(failure));
    }
}

// --plugin, else $QVCPU_PLUGIN when set and not empty, else the first place where the
// plug-in is found; empty, with error naming the places tried, when it is nowhere.
std::string PluginPathOrError(const GlobalOptions& global, std::string& error) {
    // The host library's own choice first; the tool's places only where it has none.
    host::LoadOptions given;
    given.path = global.plugin;
    if (std::string chosen = host::ChosenPluginPath(given, {}); !chosen.empty()) {
        return chosen;
    }
    std::vector<std::string> tried;
    std::string path = DefaultPluginPath(tried);
    if (path.empty()) {
        error = "cannot find the plug-in; tried:";
        for (const std::string& candidate : tried) {
            error += "\n  " + candidate + ": no such file";
        }
        error += "\n(give its path with --plugin or QVCPU_PLUGIN)";
    }
    return path;
}

host::CheckTable LoadTableFile(const std::string& path) {
    std::string error;
    std::optional<host::CheckTable> table = ReadDeviceCheckTable(path, error);
    if (!table) {
        throw UsageError(error);
    }
    return std::move(*table);
}

} // namespace

std::uint32_t Session::CpuType() const noexcept {
    return cpuType_.value_or(kDefaultCpuType);
}

Requests& Session::Open(Use use, const std::string& tableFile) {
    if (!global_.cpuType.empty()) {
        cpuType_ = ParseCpuType(global_.cpuType);
        if (!cpuType_) {
            throw UsageError("--cpu-type " + global_.cpuType + ": not a decimal or 0x hex u32");
        }
    }
    host::CheckTable deviceTable;
    if (!global_.deviceTable.empty()) {
        deviceTable = LoadTableFile(global_.deviceTable);
    }
    if (use == Use::kTable) {
        commandTable_ = LoadTableFile(tableFile);
    }

    // The HVQ object reads the registry when it is constructed, so the file is chosen and
    // checked first; the other kinds take --registry as it is given. On Windows the
    // plug-in reads the system registry and no file is looked for; the host library
    // refuses --registry there.
    registry_ = global_.registry;
    const bool hvq = global_.kind == "hvq";
    const bool needsModule = hvq && use != Use::kInfo;
#if !defined(_WIN32)
    if (hvq || !registry_.empty()) {
        std::string error;
        registry_ = host::RegistryFind(global_.registry, error);
        if (registry_.empty()) {
            throw UsageError(Shown(error));
        }
    }
    // The registry store that explains a missing module reads QVCPU_REGISTRY too, so it is
    // set here first; the host library sets the same value again when it loads.
    if (!registry_.empty()) {
        ::setenv("QVCPU_REGISTRY", registry_.c_str(), 1);
    }
    if (needsModule) {
        const std::string problem = host::HvqModuleProblem(CpuType());
        if (!problem.empty()) {
            throw UsageError(Shown(problem));
        }
    }
#endif

    std::string error;
    pluginPath_ = PluginPathOrError(global_, error);
    if (pluginPath_.empty()) {
        throw UsageError(error);
    }
    plugin_ = LoadPlugin(pluginPath_, registry_);
    cpu_ = MakeCpu(*plugin_, *host::KindFromName(global_.kind));

    const bool makeTable = cpuType_.has_value() || hvq || !global_.deviceTable.empty();
    if (makeTable && use != Use::kTable) {
        // The HVQ kind's table step refuses a registry that names no module for the type.
        try {
            if (global_.deviceTable.empty()) {
                cpu_->MakeTable(CpuType());
            } else {
                cpu_->MakeTable(deviceTable, CpuType());
            }
        } catch (const host::LoadError& failure) {
            throw UsageError(Shown(LoadMessage(failure)));
        }
    }

    Requests& requests = requests_.emplace(*cpu_);
    if (needsModule && use == Use::kRequests &&
        requests.Format(kProbeRecord).result == kNoCodeGenerator) {
        throw UsageError(
            fmt::format("the HVQ object selected no code-generator module for CPU type 0x{:X} "
                        "(registry {})",
                        CpuType(), registry_.empty() ? "of the system" : registry_));
    }
    return requests;
}

int PrintVersion(Session& session) {
    Runner& out = session.Out();
    out.Write("qvcpu " QVCPU_TOOL_VERSION "\n");
    std::string error;
    const std::string path = PluginPathOrError(session.Global(), error);
    if (path.empty()) {
        out.Write("plug-in: not found\n");
        out.Flush();
        throw UsageError(error);
    }
    std::optional<host::Plugin> plugin;
    try {
        plugin = LoadPlugin(path, "");
    } catch (const UsageError&) {
        out.Write("plug-in: cannot be loaded\n");
        out.Flush();
        throw;
    }
    host::Cpu cpu = MakeCpu(*plugin, host::Kind::H);
    const Answer info = Requests(cpu).Info(path);
    std::string line = "plug-in " + Shown(path) + ':';
    for (const auto& [key, text] : info.cpuData) {
        line += ' ' + key + '=' + Shown(text);
    }
    out.Write(line + '\n');
    return 0;
}

} // namespace qvcpu::tool
