// tools/qvcpu/main.cpp - qvcpu: convert, check and format device designations as a host does.
//
// The tool loads the plug-in with dlopen, creates one CPU object of the chosen kind and
// answers each input with one line. Exit status: 0 when every request succeeded, 1 when
// any failed, 2 for a usage error or a plug-in that cannot be loaded.
#include "answer.h"
#include "device_table_file.h"
#include "plugin_path.h"
#include "requests.h"

#include "host/plugin_host.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace qvcpu::tool {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::uint32_t kDefaultCpuType = 0x1011;
constexpr std::size_t kMinInputWidth = 8;
constexpr std::size_t kStreamInputWidth = 16;

struct GlobalOptions {
    std::string kind = "hvp";
    std::string cpuType;
    std::string deviceTable;
    std::string registry;
    std::string plugin;
    bool json = false;
};

// Parses a CPU type written in decimal or, with a 0x prefix, in hexadecimal.
std::optional<std::uint32_t> ParseCpuType(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

int Usage(const std::string& message) {
    std::cerr << "qvcpu: " << message << '\n';
    return kExitUsage;
}

// Answers every input: the arguments in order, and standard input, one input a line, in
// place of a "-" argument or when there are no arguments.
class Runner {
public:
    Runner(bool json, std::function<Answer(const std::string&)> ask)
        : json_(json), ask_(std::move(ask)) {}

    void Run(const std::vector<std::string>& inputs) {
        std::size_t width = kMinInputWidth;
        for (const std::string& input : inputs) {
            width = std::max(width, ShownInput(input).size());
        }
        if (inputs.empty()) {
            Stream(width);
        }
        for (const std::string& input : inputs) {
            if (input == "-") {
                Stream(width);
            } else {
                Print(ask_(input), width, false);
            }
        }
    }

    void Print(const Answer& answer, std::size_t width, bool flush) {
        failed_ = failed_ || !answer.Ok();
        PrintAnswer(answer, json_, width, flush);
    }

    bool Failed() const noexcept { return failed_; }

private:
    void Stream(std::size_t width) {
        width = std::max(width, kStreamInputWidth);
        std::string line;
        bool first = true;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                line.erase(0, 3); // a UTF-8 byte order mark
            }
            first = false;
            // Each answer is flushed so that a caller feeding lines through a pipe gets
            // each answer as soon as it is made.
            Print(ask_(line), width, true);
        }
    }

    bool json_;
    std::function<Answer(const std::string&)> ask_;
    bool failed_ = false;
};

QVCPU_OBJECT CreateCpu(const PluginHost& host, const std::string& kind) {
    if (kind == "hvq")
        return host.CommunicationCPUHVQ();
    if (kind == "h")
        return host.CommunicationCPUH();
    return host.CommunicationCPUHVP();
}

const char* FactoryName(const std::string& kind) {
    if (kind == "hvq")
        return "CommunicationCPUHVQ";
    if (kind == "h")
        return "CommunicationCPUH";
    return "CommunicationCPUHVP";
}

int Main(int argc, char** argv) {
    CLI::App app{"qvcpu - ask the CPU plug-in what it answers for device designations.\n"
                 "Inputs come from the arguments, or one a line from standard input when\n"
                 "there are none or an argument is \"-\"; a line may carry a lead number\n"
                 "and a TAB before the designation. One answer is printed per input.\n"
                 "Exit status: 0 all requests succeeded, 1 some failed, 2 usage error or\n"
                 "the plug-in cannot be loaded.",
                 "qvcpu"};
    app.require_subcommand(1);
    app.footer(
        "Answers: input, ok or the result code and its meaning, then what the request\n"
        "wrote. JSON keys: input, result (null when the input never reached the\n"
        "plug-in), ok, error; record (hex, memory order) with device_code,\n"
        "extension_code, device_number, extension_number, modifier_flags and\n"
        "modifier_values; number (the number the request reports), size, count,\n"
        "name, radix, text, value, nop_code, table_size, entries. On 0x1802005 only\n"
        "count and size are given; on other failures nothing.\n\n"
        "Example:\n  qvcpu convert D100 K4M0 'U3E0\\G10' D100.F\n"
        "  qvcpu --kind hvq --registry build/dev/install-root/registry.reg --json check X10");

    GlobalOptions global;
    app.add_option("--kind", global.kind, "CPU kind: hvp, hvq or h")
        ->check(CLI::IsMember({"hvp", "hvq", "h"}))
        ->capture_default_str();
    app.add_option("--cpu-type", global.cpuType,
                   "CPU type for DeviceCheckTableMake2, hex (0x...) or decimal [0x1011];\n"
                   "when given, or for hvq, the table is made before the first request");
    app.add_option("--device-table", global.deviceTable,
                   "device check table file for DeviceCheckTableMake2 (u32 word count,\n"
                   "then the entries, little-endian)");
    app.add_option("--registry", global.registry,
                   "registry file for this run (sets QVCPU_REGISTRY before the object is made)");
    app.add_option("--plugin", global.plugin,
                   "the plug-in library [beside the tool, ../lib, or the build tree]");
    app.add_flag("--json", global.json, "print one JSON object a line");

    ConvertOptions convert;
    std::vector<std::string> convertInputs;
    CLI::App* convertCommand = app.add_subcommand(
        "convert",
        "designation to a record: DeviceConvert kinds 0, 1, 10, 11 or DeviceConvertEX 0, 10");
    convertCommand->add_flag("--detail", convert.detail, "an Edevcode with modifiers (kind 1/11)");
    convertCommand->add_flag("--ex", convert.ex, "DeviceConvertEX: bit devices counted in points")
        ->excludes("--detail");
    convertCommand->add_flag("--no-range-check", convert.noRangeCheck, "kinds 10/11");
    convertCommand->add_option("--count", convert.count, "points to check, -1 for none")
        ->capture_default_str();
    convertCommand->add_option("designation", convertInputs, "designations, or - for stdin");
    convertCommand->footer("Example:\n  qvcpu convert --detail D100.F K4M0\n"
                           "  printf 'D100\\nM16\\n' | qvcpu --json convert --count 4");

    CheckOptions check;
    std::vector<std::string> checkInputs;
    CLI::App* checkCommand = app.add_subcommand(
        "check", "DeviceCheckConvert[EX|NoRangeCheck|NoRangeCheckEX] with a DeviceCheckRecord");
    checkCommand->add_flag("--ex", check.ex, "the EX forms: bit devices counted in points");
    checkCommand->add_flag("--no-range-check", check.noRangeCheck, "the NoRangeCheck forms");
    checkCommand->add_flag("--extended", check.extended, "set the record's extended word");
    checkCommand->add_option("--count", check.count, "points to check, -1 for none")
        ->capture_default_str();
    checkCommand->add_option("designation", checkInputs, "designations, or - for stdin");
    checkCommand->footer("Example:\n  qvcpu check --count 16 D100 'U3E0\\G10'");

    std::vector<std::string> formatInputs;
    CLI::App* formatCommand =
        app.add_subcommand("format", "record to designation text: DeviceConvert kind 3");
    formatCommand->add_option("record", formatInputs,
                              "32 hex digits, the 16 bytes of an Edevcode in memory order\n"
                              "(20 digits, a Devcode, are padded with zero bytes); - for stdin");
    formatCommand->footer(
        "Example:\n  qvcpu format 20006400000000000000 2000640000000000000004000F000000");

    std::vector<std::string> sizeInputs;
    CLI::App* sizeCommand = app.add_subcommand(
        "size-check", "designation to a Devcode without count check: DeviceSizeCheckConvert");
    sizeCommand->add_option("designation", sizeInputs, "designations, or - for stdin");
    sizeCommand->footer("Example:\n  qvcpu size-check D100 M16");

    std::int32_t radix = 10;
    std::vector<std::string> radixInputs;
    CLI::App* radixCommand = app.add_subcommand("radix", "number text to a value: RadixConvert");
    radixCommand->add_option("--radix", radix, "10 or 16")->capture_default_str();
    radixCommand->add_option("text", radixInputs, "number texts, or - for stdin");
    radixCommand->footer("Example:\n  qvcpu radix --radix 16 1F FFFF");

    CLI::App* nopCommand = app.add_subcommand("nop", "the NOP code word: GetNopCodeData");
    nopCommand->footer(
        "Example:\n  qvcpu --kind hvq --registry build/dev/install-root/registry.reg nop");

    CLI::App* infoCommand = app.add_subcommand(
        "info", "the plug-in loaded and its SetCpuData answers (module name, version, kinds)");
    infoCommand->footer("Example:\n  qvcpu --json info");

    std::string tablePath;
    CLI::App* tableCommand = app.add_subcommand(
        "table", "build the device point table from a device check table file and list it");
    tableCommand->add_option("file", tablePath, "device check table file")->required();
    tableCommand->footer("Example:\n  qvcpu --cpu-type 0x1012 table devices.tbl");

    for (CLI::App* command : app.get_subcommands({})) {
        command->fallthrough();
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    std::optional<std::uint32_t> cpuType;
    if (!global.cpuType.empty()) {
        cpuType = ParseCpuType(global.cpuType);
        if (!cpuType) {
            return Usage("--cpu-type " + global.cpuType + ": not a decimal or 0x hex u32");
        }
    }
    DeviceCheckTableFile deviceTable;
    if (!global.deviceTable.empty()) {
        std::string error;
        if (!deviceTable.Load(global.deviceTable, error)) {
            return Usage(error);
        }
    }
    DeviceCheckTableFile commandTable;
    if (tableCommand->parsed()) {
        std::string error;
        if (!commandTable.Load(tablePath, error)) {
            return Usage(error);
        }
    }
    if (!global.registry.empty()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(global.registry, error)) {
            return Usage("--registry " + global.registry + ": no such file");
        }
        // The HVQ object reads the registry when it is constructed, so this comes first.
        ::setenv("QVCPU_REGISTRY", global.registry.c_str(), 1);
    }

    std::string pluginPath = global.plugin;
    if (pluginPath.empty()) {
        std::vector<std::string> tried;
        pluginPath = DefaultPluginPath(tried);
        if (pluginPath.empty()) {
            std::string message = "cannot find the plug-in; tried:";
            for (const std::string& path : tried) {
                message += "\n  " + path + ": no such file";
            }
            return Usage(message + "\n(give its path with --plugin)");
        }
    }
    const PluginHost host(pluginPath);
    if (!host.ok()) {
        return Usage(host.error());
    }
    QVCPU_OBJECT cpu = CreateCpu(host, global.kind);
    if (cpu == nullptr) {
        return Usage(std::string("plug-in ") + pluginPath + ": " + FactoryName(global.kind) +
                     " returned null");
    }

    const bool makeTable =
        cpuType.has_value() || global.kind == "hvq" || !global.deviceTable.empty();
    if (makeTable && !tableCommand->parsed()) {
        host.DeviceCheckTableMake2(cpu, global.deviceTable.empty() ? nullptr : deviceTable.Table(),
                                   cpuType.value_or(kDefaultCpuType));
    }

    const Requests requests(host, cpu);
    // The commands that take inputs answer each with one request; the others make one.
    std::function<Answer(const std::string&)> ask;
    const std::vector<std::string>* inputs = nullptr;
    if (convertCommand->parsed()) {
        ask = [&](const std::string& in) { return requests.Convert(in, convert); };
        inputs = &convertInputs;
    } else if (checkCommand->parsed()) {
        ask = [&](const std::string& in) { return requests.Check(in, check); };
        inputs = &checkInputs;
    } else if (formatCommand->parsed()) {
        ask = [&](const std::string& in) { return requests.Format(in); };
        inputs = &formatInputs;
    } else if (sizeCommand->parsed()) {
        ask = [&](const std::string& in) { return requests.SizeCheck(in); };
        inputs = &sizeInputs;
    } else if (radixCommand->parsed()) {
        ask = [&](const std::string& in) { return requests.Radix(in, radix); };
        inputs = &radixInputs;
    }
    Runner runner(global.json, ask);
    if (inputs != nullptr) {
        runner.Run(*inputs);
    } else if (nopCommand->parsed()) {
        runner.Print(requests.Nop(), kMinInputWidth, false);
    } else if (infoCommand->parsed()) {
        runner.Print(requests.Info(pluginPath), kMinInputWidth, false);
    } else if (tableCommand->parsed()) {
        runner.Print(requests.Table(tablePath, commandTable, cpuType.value_or(kDefaultCpuType)),
                     kMinInputWidth, false);
    }
    host.DeleteCPU(cpu);
    return runner.Failed() ? kExitFailed : kExitOk;
}

} // namespace
} // namespace qvcpu::tool

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return qvcpu::tool::Main(argc, argv);
}
