// tools/qvcpu/session.cpp - loading the plug-in and preparing the CPU object for a run.
#include "command.h"

#include "terms.h"
#include "text_codec.h"

#include "platform/file_read.h"
#include "platform/process.h"

#include <qvcpu/cpu_data.h>
#include <qvcpu/host/utf.h>
#include <qvcpu/result_codes.h>

#include <charconv>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#ifndef QVCPU_TOOL_VERSION
#error "QVCPU_TOOL_VERSION must give the project's version"
#endif
#if !defined(QVCPU_PLUGIN_FILE_NAME) || !defined(QVCPU_PLUGIN_RELATIVE_PATH) ||                    \
    !defined(QVCPU_PLUGIN_BUILD_PATH)
#error "the plug-in's file name, its installed path relative to the tool and its build path"
#endif

namespace qvcpu::tool {
namespace {

// Parses a CPU type written in decimal or, with a 0x prefix, in hexadecimal.
std::optional<std::uint32_t> ParseCpuType(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (digits.size() > (hex ? 8u : 10u) || error != std::errc() ||
        end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// --cpu-type, when given; else the default.
std::uint32_t CpuTypeOption(const std::string& given) {
    if (given.empty()) {
        return kDefaultCpuType;
    }
    const std::optional<std::uint32_t> parsed = ParseCpuType(given);
    if (!parsed) {
        throw UsageError("--cpu-type " + given + ": not a decimal or 0x hex u32");
    }
    return *parsed;
}

// The plug-in at path, loaded with the registry that HVQ objects read (empty: none named).
// The library's messages name what failed; the usage message adds the tool's name.
host::Plugin LoadPlugin(const std::string& path, const std::string& registry) {
    try {
        return host::Plugin::LoadWithDefault({path, registry}, "");
    } catch (const host::LoadError& failure) {
        throw UsageError(Shown(failure.what()));
    }
}

host::Cpu MakeReadyCpu(const host::Plugin& plugin, host::Kind kind,
                       const host::ReadyOptions& options) {
    try {
        host::Cpu cpu = plugin.MakeReadyCpu(kind, options);
        cpu.SetTerms(kToolTerms); // explanations name the tool's flags
        return cpu;
    } catch (const host::LoadError& failure) {
        throw UsageError(Shown(failure.what()));
    }
}

// Paths are UTF-8 strings here; std::filesystem would read a plain string in the ANSI code
// page on Windows.
std::filesystem::path PathOf(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// --plugin, else $QVCPU_PLUGIN when set and not empty (the host library's own choice), else
// the first of the tool's places where the plug-in is found: beside the executable, the
// installed layout relative to it (bin/qvcpu next to lib/, fixed at configure time), and
// the build tree. Throws UsageError naming the places tried when it is nowhere.
std::string PluginPath(const GlobalOptions& global) {
    if (std::string chosen = host::ChosenPluginPath({global.plugin, {}}, {}); !chosen.empty()) {
        return chosen;
    }
    std::vector<std::string> tried;
    if (const std::string self = platform::ExecutablePath(); !self.empty()) {
        const std::filesystem::path dir = PathOf(self).parent_path();
        tried.push_back(Utf8Of(dir / QVCPU_PLUGIN_FILE_NAME));
        tried.push_back(Utf8Of((dir / QVCPU_PLUGIN_RELATIVE_PATH).lexically_normal()));
    }
    tried.emplace_back(QVCPU_PLUGIN_BUILD_PATH);
    std::string error = "cannot find the plug-in; tried:";
    for (const std::string& candidate : tried) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(PathOf(candidate), ignored)) {
            return candidate;
        }
        error += "\n  " + candidate + ": no such file";
    }
    throw UsageError(error + "\n(give its path with --plugin or QVCPU_PLUGIN)");
}

// Reads a device check table file: the bytes of a DeviceCheckTable exactly as a host passes
// it. The plug-in does not validate a table, so a file whose entries do not lie whole
// within its word count, or are shorter than 3 words, is refused, naming the file and the
// fault.
host::CheckTable ReadTableFile(const std::string& path) {
    const std::string prefix = "device check table " + Shown(path) + ": ";
    platform::FileReadFailure failure;
    const std::optional<std::string> file = platform::FileRead(path, failure);
    if (!file) {
        throw UsageError(prefix + failure.Message());
    }
    if (file->size() >= 4 && file->size() % 2 != 0) {
        throw UsageError(prefix + std::to_string(file->size()) +
                         " bytes, an odd length: a table is 16-bit words after its word count");
    }
    std::string error;
    std::optional<host::CheckTable> table = host::CheckTable::FromBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()), &error);
    if (!table) {
        throw UsageError(prefix + error);
    }
    return std::move(*table);
}

} // namespace

std::u16string_view Session::Widen(std::string_view text) {
    host::Utf8ToUtf16(text, wide_);
    return wide_;
}

host::Cpu& Session::Open(Use use, const std::string& tablePath) {
    cpuType = CpuTypeOption(global.cpuType);
    host::CheckTable deviceTable;
    if (!global.deviceTable.empty()) {
        deviceTable = ReadTableFile(global.deviceTable);
    }
    if (use == Use::kTable) {
        tableFile = ReadTableFile(tablePath);
    }
    // The table command's table step is its file's; otherwise the step is taken when a CPU
    // type or a table is given (the HVQ kind always takes it, to select its module).
    host::ReadyOptions ready;
    ready.cpuType = cpuType;
    ready.makeTable = use == Use::kTable || !global.cpuType.empty() || !global.deviceTable.empty();
    ready.table = use == Use::kTable            ? &tableFile
                  : !global.deviceTable.empty() ? &deviceTable
                                                : nullptr;
    pluginPath = PluginPath(global);
    plugin = LoadPlugin(pluginPath, global.registry);
    cpu = MakeReadyCpu(*plugin, *host::KindFromName(global.kind), ready);
    registry = cpu->Registry().empty() ? global.registry : cpu->Registry();
    return *cpu;
}

Answer CpuInfo(host::Cpu& cpu, const std::string& pluginPath) {
    Answer answer;
    answer.input = "info";
    answer.result = kOk;
    answer.plugin = pluginPath;
    answer.tableSize = cpu.PointTableSize();
    static constexpr std::pair<std::uint32_t, const char*> kKeys[] = {
        {kCpuDataKeyModuleName, "module_name"},
        {kCpuDataKeyVersion, "version"},
        {kCpuDataKeyKinds, "kinds"}};
    for (const auto& [key, name] : kKeys) {
        std::optional<std::string> text = cpu.CpuDataText(key);
        if (!text) {
            answer.result = cpu.CpuData(key).Code();
            return answer;
        }
        answer.cpuData.emplace_back(name, std::move(*text));
    }
    return answer;
}

int PrintVersion(Session& session) {
    Runner& out = session.out;
    out.Write("qvcpu " QVCPU_TOOL_VERSION "\n");
    std::string path;
    std::optional<host::Plugin> plugin;
    try {
        path = PluginPath(session.global);
        plugin = LoadPlugin(path, "");
    } catch (const UsageError&) {
        out.Write(path.empty() ? "plug-in: not found\n" : "plug-in: cannot be loaded\n");
        out.Flush();
        throw;
    }
    host::Cpu cpu = MakeReadyCpu(*plugin, host::Kind::H, {});
    std::string line = "plug-in " + Shown(path) + ':';
    for (const auto& [key, text] : CpuInfo(cpu, path).cpuData) {
        line += ' ' + key + '=' + Shown(text);
    }
    out.Write(line + '\n');
    return 0;
}

} // namespace qvcpu::tool
