// tools/qvcpu/main.cpp - qvcpu: convert, check and format device designations as a host does.
//
// The tool loads the plug-in through the host library, creates one CPU object of the chosen
// kind and answers each input with one line; a refusal carries its reason. Exit status: 0 when
// every request succeeded, 1 when any failed, 2 for a usage error, a plug-in or HVQ module that
// cannot be loaded, or output that cannot be written.
#include "answer.h"
#include "device_table_file.h"
#include "devices.h"
#include "plan_command.h"
#include "plugin_path.h"
#include "registry_check.h"
#include "requests.h"
#include "runner.h"
#include "text_codec.h"

#include "host/digits.h"
#include "host/explain.h"

#include <qvcpu/host/plugin.h>
#include <qvcpu/result_codes.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef QVCPU_TOOL_VERSION
#error "QVCPU_TOOL_VERSION must give the project's version"
#endif

namespace qvcpu::tool {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::uint32_t kDefaultCpuType = 0x1011;
constexpr std::size_t kMinInputWidth = 8;
// A record of D0, which every code generator formats: the probe for a missing generator.
constexpr const char* kProbeRecord = "20000000000000000000";

struct GlobalOptions {
    std::string kind = "hvp";
    std::string cpuType;
    std::string deviceTable;
    std::string registry;
    std::string plugin;
    std::string comments;
    bool json = false;
    bool summary = false;
    bool version = false;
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
        const int digit = host::HexDigitValue(c);
        if (digit < 0 || digit >= (hex ? 16 : 10)) {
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

// Writes what std::cout holds; a failed write is reported as the answers' writes are.
void FlushCout() {
    std::cout.flush();
    if (!std::cout) {
        throw WriteError(errno);
    }
}

// The host library's message without its own "qvcpu: ", which Usage adds.
std::string LoadMessage(const host::LoadError& error) {
    std::string_view message = error.what();
    if (message.starts_with("qvcpu: ")) {
        message.remove_prefix(7);
    }
    return std::string(message);
}

// The plug-in at path, loaded with the registry that HVQ objects read (empty: none named).
std::optional<host::Plugin> LoadPlugin(const std::string& path, const std::string& registry,
                                       std::string& error) {
    try {
        return host::Plugin::LoadWithDefault({path, registry}, "");
    } catch (const host::LoadError& failure) {
        error = LoadMessage(failure);
        return std::nullopt;
    }
}

std::optional<host::Cpu> MakeCpu(const host::Plugin& plugin, host::Kind kind, std::string& error) {
    try {
        return plugin.MakeCpu(kind);
    } catch (const host::LoadError& failure) {
        error = "plug-in " + plugin.Path() + ": " + LoadMessage(failure);
        return std::nullopt;
    }
}

std::string Hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

std::string PluginPathOrError(const GlobalOptions& global, std::string& error) {
    if (!global.plugin.empty()) {
        return global.plugin;
    }
    std::vector<std::string> tried;
    std::string path = DefaultPluginPath(tried);
    if (path.empty()) {
        error = "cannot find the plug-in; tried:";
        for (const std::string& candidate : tried) {
            error += "\n  " + candidate + ": no such file";
        }
        error += "\n(give its path with --plugin)";
    }
    return path;
}

// The tool's version, then the plug-in's own answers to SetCpuData.
int PrintVersion(const GlobalOptions& global) {
    std::cout << "qvcpu " << QVCPU_TOOL_VERSION << '\n';
    std::string error;
    const std::string path = PluginPathOrError(global, error);
    if (path.empty()) {
        std::cout << "plug-in: not found\n";
        FlushCout();
        return Usage(error);
    }
    std::optional<host::Plugin> plugin = LoadPlugin(path, "", error);
    if (!plugin) {
        std::cout << "plug-in: cannot be loaded\n";
        FlushCout();
        return Usage(error);
    }
    std::optional<host::Cpu> cpu = MakeCpu(*plugin, host::Kind::H, error);
    if (!cpu) {
        return Usage(error);
    }
    const Answer info = Requests(*cpu).Info(path);
    std::cout << "plug-in " << path << ':';
    for (const auto& [key, text] : info.cpuData) {
        std::cout << ' ' << key << '=' << text;
    }
    std::cout << '\n';
    FlushCout();
    return kExitOk;
}

std::string CommandList(CLI::App& app) {
    std::string list;
    for (const CLI::App* command : app.get_subcommands({})) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

int UnknownCommand(CLI::App& app, const std::string& name) {
    return Usage("unknown subcommand " + name + "\nThe subcommands are: " + CommandList(app) +
                 "\n(qvcpu --help describes them)");
}

const char* kTableLayout =
    "A device check table file holds the bytes of a DeviceCheckTable as a host passes\n"
    "it, little-endian:\n"
    "  u32            N, the number of 16-bit words of entries that follow\n"
    "  entries        back to back, each:\n"
    "    u32          L, the entry's length in 16-bit words, these two included (3+)\n"
    "    u16          the device code, kept or dropped by the kind's selection code set\n"
    "    u16 x (L-3)  the body, passed on unchanged\n"
    "A length of 0 or 0xFFFFFFFF ends the list. The HVP and h kinds keep the codes\n"
    "0x0307, 0x3300, 0x3400-0x3403, 0x3405, 0x340B, 0x3900, 0x5A00-0x5A02, 0x5A05 and\n"
    "0x5A0B; the HVQ kind also 0x340D. Entries left out are listed as dropped.\n"
    "A sample is installed as PREFIX/share/qvcpu/sample-device-check-table.tbl (in the\n"
    "sources tools/qvcpu/sample-device-check-table.tbl): five entries, codes 0x3300,\n"
    "0x3404 (dropped), 0x5A01, 0x0307 and 0x3900.\n";

// Each line of text indented by two spaces.
std::string Indented(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out += "  " + text.substr(start, end - start) + "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string Footer() {
    std::string reasons;
    for (const host::ReasonToken& reason : host::Reasons()) {
        std::string token = reason.token;
        token.resize(std::max<std::size_t>(token.size(), 18), ' ');
        reasons += "  " + token + " " + reason.meaning + "\n";
    }
    return "Answers:\n"
           "  One line per input: the input, then ok and what the request wrote, or the\n"
           "  result code and why it was refused, with what to do instead where there is\n"
           "  something. Input from standard input starts with its line number\n"
           "  (line 412: X1F ...).\n"
           "\n"
           "Output:\n"
           "  Answers are written in large blocks: when the output buffer is full,\n"
           "  whenever standard input has nothing more ready to read, and at the end. A\n"
           "  program that sends one line and waits gets its answer at once.\n"
           "\n"
           "JSON keys (--json, one object a line):\n"
           "  input; line (standard input only); result (null when the input never\n"
           "  reached the plug-in); ok; on failure error (the reason in words), reason (a\n"
           "  token below) and hint (what to do instead, or empty); record (hex, memory\n"
           "  order) with device_code, extension_code, device_number, extension_number,\n"
           "  modifier_flags and modifier_values; number (the number the request\n"
           "  reports), size, count, name, radix, text, value, nop_code, table_size,\n"
           "  entries and dropped (word, device_code, length, body), plugin, registry,\n"
           "  module_name, version, kinds. On 0x1802005 only count and size are given; on other\n"
           "  failures none of the outputs.\n"
           "\n"
           "Reasons (the reason key, and --summary):\n" +
           reasons +
           "\n"
           "Device check table files (table, --device-table):\n" +
           Indented(kTableLayout) +
           "\n"
           "Registry (the HVQ kind), the first that applies:\n"
           "  --registry FILE; $QVCPU_REGISTRY; /etc/qvcpu/registry.reg if it exists;\n"
           "  PREFIX/share/qvcpu/registry.reg beside the installed tool; the build's own.\n"
           "  A missing file, key or value, or a module that is not found or does not\n"
           "  load, is reported on standard error with exit status 2.\n"
           "\n"
           "Exit status:\n"
           "  0  every request succeeded\n"
           "  1  some request failed\n"
           "  2  usage error; the plug-in or the HVQ kind's module cannot be loaded;\n"
           "     standard output cannot be written\n"
           "\n"
           "Examples:\n"
           "  $ qvcpu convert D100 K4M0 'U3E0\\G10' D100.F\n"
           "  $ qvcpu --summary --comments // convert < devices.txt\n"
           "  $ qvcpu --kind hvq --json check X10 'J1\\W100'\n"
           "  $ qvcpu devices\n"
           "  $ qvcpu help convert";
}

// Heads each command of --help-all with "qvcpu NAME:", which the man page made from that
// help shows as one sub-section per command.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_expanded(const CLI::App* command) const override {
        std::string text = CLI::Formatter::make_expanded(command);
        text.insert(text.find('\n'), ":");
        // A blank line before each part keeps the man page from running them together.
        for (const char* part : {"\n  Positionals:", "\n  Options:"}) {
            const std::size_t at = text.find(part);
            if (at != std::string::npos) {
                text.insert(at, "\n");
            }
        }
        text.pop_back(); // the line end that parts it from the next command comes with it
        return "\nqvcpu " + text;
    }
};

int Main(int argc, char** argv) {
    CLI::App app{"qvcpu - ask the CPU plug-in what it answers for device designations, as a\n"
                 "host would: it loads the plug-in and calls only its 23 exports.\n"
                 "Inputs come from the arguments, or one a line from standard input when\n"
                 "there are none or an argument is \"-\". Blank lines are skipped; so are\n"
                 "lines that begin with the --comments prefix. A lead number and a TAB\n"
                 "before a designation are taken by the HVQ kind only.",
                 "qvcpu"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(0, 1);
    app.footer(Footer());
    app.set_help_all_flag("--help-all", "print the help of every command");

    GlobalOptions global;
    app.add_option("--kind", global.kind,
                   "hvp (the built-in generator, the default), hvq (code-generator\n"
                   "modules named in the registry) or h (the family core)")
        ->check(CLI::IsMember({"hvp", "hvq", "h"}))
        ->type_name("KIND");
    app.add_option("--cpu-type", global.cpuType,
                   "CPU type for DeviceCheckTableMake2, hex (0x...) or decimal [0x1011];\n"
                   "when given, or for hvq, the table is made before the first request")
        ->type_name("TYPE");
    app.add_option("--device-table", global.deviceTable,
                   "device check table file for DeviceCheckTableMake2 (layout below)")
        ->type_name("FILE");
    app.add_option("--registry", global.registry,
                   "registry file naming the HVQ kind's modules (sets QVCPU_REGISTRY)")
        ->type_name("FILE");
    app.add_option("--plugin", global.plugin,
                   "the plug-in library [beside the tool, ../lib, or the build tree]")
        ->type_name("FILE");
    app.add_option("--comments", global.comments,
                   "skip input lines that begin with PREFIX, e.g. // (no default: # begins\n"
                   "designations such as #100)")
        ->type_name("PREFIX");
    app.add_flag("--json", global.json, "print one JSON object a line");
    app.add_flag("--summary", global.summary,
                 "at the end, write to standard error the number of inputs, ok, failed\n"
                 "per reason, and the lines skipped");
    app.add_flag("--version", global.version,
                 "print the tool's version and the plug-in's SetCpuData answers");

    ConvertOptions convert;
    std::vector<std::string> convertInputs;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "a designation to a record (DeviceConvert kind 0; --detail: kind 1;\n"
                   "--ex: DeviceConvertEX kind 0; --no-range-check: kinds 10, 11)");
    convertCommand->add_flag("--detail", convert.detail,
                             "an Edevcode with its modifiers: D100.F, K4M0 (kind 1, 11)");
    convertCommand
        ->add_flag("--ex", convert.ex,
                   "bit devices counted in points, not in 16-point words (DeviceConvertEX)")
        ->excludes("--detail");
    convertCommand->add_flag("--no-range-check", convert.noRangeCheck, "kinds 10 and 11");
    convertCommand->add_option("--count", convert.count, "points to check, -1 for none")
        ->capture_default_str();
    convertCommand->add_option("designation", convertInputs, "designations, or - for stdin");
    convertCommand->footer("A plain conversion reads a bit device as 16-point words, so its\n"
                           "number starts on a 16-point boundary (X10, M16); --ex counts points.\n"
                           "Example:\n  qvcpu convert --detail D100.F K4M0\n"
                           "  printf 'D100\\nM16\\n' | qvcpu --json convert --count 4");

    CheckOptions check;
    std::vector<std::string> checkInputs;
    CLI::App* checkCommand = app.add_subcommand(
        "check", "a designation to its name, number, size and radix, as a host checks a\n"
                 "device (DeviceCheckConvert, its EX and NoRangeCheck forms)");
    checkCommand->add_flag("--ex", check.ex, "the EX forms: bit devices counted in points");
    checkCommand->add_flag("--no-range-check", check.noRangeCheck, "the NoRangeCheck forms");
    checkCommand->add_flag("--extended", check.extended,
                           "set the record's extended word: modifiers allowed");
    checkCommand->add_option("--count", check.count, "points to check, -1 for none")
        ->capture_default_str();
    checkCommand->add_option("designation", checkInputs, "designations, or - for stdin");
    checkCommand->footer("Example:\n  qvcpu check --count 16 D100 'U3E0\\G10'");

    std::vector<std::string> formatInputs;
    CLI::App* formatCommand =
        app.add_subcommand("format", "a record back to designation text (DeviceConvert kind 3)");
    formatCommand->add_option("record", formatInputs,
                              "32 hex digits, the 16 bytes of an Edevcode in memory order\n"
                              "(20 digits, a Devcode, are padded with zero bytes); - for stdin");
    formatCommand->footer(
        "Example:\n  qvcpu format 20006400000000000000 2000640000000000000004000F000000");

    std::vector<std::string> sizeInputs;
    CLI::App* sizeCommand = app.add_subcommand(
        "size-check", "a designation to a Devcode with no count check (DeviceSizeCheckConvert)");
    sizeCommand->add_option("designation", sizeInputs, "designations, or - for stdin");
    sizeCommand->footer("Example:\n  qvcpu size-check D100 M16");

    std::int32_t radix = 10;
    std::vector<std::string> radixInputs;
    CLI::App* radixCommand = app.add_subcommand("radix", "number text to a value (RadixConvert)");
    radixCommand->add_option("--radix", radix, "10 or 16")->capture_default_str();
    radixCommand->add_option("text", radixInputs, "number texts, or - for stdin");
    radixCommand->footer("Example:\n  qvcpu radix --radix 16 1F FFFF");

    CLI::App* nopCommand =
        app.add_subcommand("nop", "the NOP code word of the CPU kind (GetNopCodeData)");
    nopCommand->footer("Example:\n  qvcpu --kind hvq nop");

    CLI::App* infoCommand = app.add_subcommand(
        "info", "which plug-in was loaded and its answers: module name, version, kinds\n"
                "(SetCpuData), and the device point table's size");
    infoCommand->footer("Example:\n  qvcpu --json info");

    std::string tablePath;
    CLI::App* tableCommand = app.add_subcommand(
        "table", "a device check table file into the device point table, listed with the\n"
                 "entries left out (DeviceCheckTableMake2, DevicePointTableGet)");
    tableCommand->add_option("file", tablePath, "device check table file (layout below)")
        ->required()
        ->type_name("FILE");
    tableCommand->footer(std::string(kTableLayout) +
                         "Example:\n  qvcpu --cpu-type 0x1012 table "
                         "/usr/local/share/qvcpu/sample-device-check-table.tbl");

    bool devicesMarkdown = false;
    CLI::App* devicesCommand = app.add_subcommand(
        "devices", "the devices of the built-in tables: mnemonic, device code, bit or word,\n"
                   "radix, number range and the modifiers each takes (no plug-in needed)");
    devicesCommand->add_flag("--markdown", devicesMarkdown, "the page docs/devices.md holds");
    devicesCommand->footer("With --kind hvq it says that the modules decide their own devices.\n"
                           "Example:\n  qvcpu devices\n  qvcpu --json devices");

    PlanCommandOptions plan;
    CLI::App* planCommand = AddPlanCommand(app, plan);

    std::string helpTopic;
    CLI::App* helpCommand = app.add_subcommand("help", "the help of the tool or of one command");
    helpCommand->add_option("command", helpTopic, "a command");
    helpCommand->footer("Example:\n  qvcpu help table");

    for (CLI::App* command : app.get_subcommands({})) {
        command->fallthrough();
    }
    // Words that name no command are kept for the message below rather than refused as
    // extra arguments.
    app.allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    const std::vector<std::string> extras = app.remaining();
    CLI::App* const parsed = app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
    if (!extras.empty()) {
        if (parsed == nullptr && !extras[0].starts_with("-")) {
            return UnknownCommand(app, extras[0]);
        }
        return Usage("unexpected argument " + extras[0] + "\n(qvcpu " +
                     (parsed != nullptr ? parsed->get_name() + " " : std::string()) +
                     "--help describes the options)");
    }
    if (global.version) {
        return PrintVersion(global);
    }
    if (parsed == nullptr) {
        std::cerr << app.help();
        return Usage("a subcommand is required: " + CommandList(app));
    }
    if (parsed == helpCommand) {
        if (helpTopic.empty()) {
            std::cout << app.get_formatter()->make_help(&app, "qvcpu", CLI::AppFormatMode::Normal);
        } else {
            CLI::App* topic = nullptr;
            for (CLI::App* command : app.get_subcommands({})) {
                if (command->get_name() == helpTopic) {
                    topic = command;
                }
            }
            if (topic == nullptr) {
                return UnknownCommand(app, helpTopic);
            }
            std::cout << topic->get_formatter()->make_help(topic, "qvcpu " + helpTopic,
                                                           CLI::AppFormatMode::Normal);
        }
        FlushCout();
        return kExitOk;
    }
    if (parsed == devicesCommand) {
        if (global.kind == "hvq") {
            PrintHvqDevices(std::cout, global.json);
        } else {
            PrintDevices(std::cout, devicesMarkdown ? DevicesFormat::kMarkdown
                                    : global.json   ? DevicesFormat::kJson
                                                    : DevicesFormat::kText);
        }
        FlushCout();
        return kExitOk;
    }

    if (parsed == planCommand && global.kind == "h") {
        return Usage("plan converts through --kind hvp or hvq; the h kind converts nothing");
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
    if (parsed == tableCommand) {
        std::string error;
        if (!commandTable.Load(tablePath, error)) {
            return Usage(error);
        }
    }

    // The HVQ object reads the registry when it is constructed, so the file is chosen and
    // checked first; the other kinds take --registry as it is given.
    std::string registry = global.registry;
    if (global.kind == "hvq") {
        std::string error;
        registry = RegistryFind(global.registry, error);
        if (registry.empty()) {
            return Usage(error);
        }
    } else if (!registry.empty()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(registry, error)) {
            return Usage("--registry " + registry + ": no such file");
        }
    }
    // The registry store that explains a missing module reads QVCPU_REGISTRY too, so it is
    // set here first; the host library sets the same value again when it loads.
    if (!registry.empty()) {
        ::setenv("QVCPU_REGISTRY", registry.c_str(), 1);
    }
    const bool needsModule = global.kind == "hvq" && parsed != infoCommand;
    if (needsModule) {
        const std::string problem = RegistryProblem(registry, cpuType.value_or(kDefaultCpuType));
        if (!problem.empty()) {
            return Usage(problem);
        }
    }

    std::string error;
    const std::string pluginPath = PluginPathOrError(global, error);
    if (pluginPath.empty()) {
        return Usage(error);
    }
    std::optional<host::Plugin> plugin = LoadPlugin(pluginPath, registry, error);
    if (!plugin) {
        return Usage(error);
    }
    std::optional<host::Cpu> cpu = MakeCpu(*plugin, *host::KindFromName(global.kind), error);
    if (!cpu) {
        return Usage(error);
    }

    const bool makeTable =
        cpuType.has_value() || global.kind == "hvq" || !global.deviceTable.empty();
    if (makeTable && parsed != tableCommand) {
        if (global.deviceTable.empty()) {
            cpu->MakeTable(cpuType.value_or(kDefaultCpuType));
        } else {
            std::optional<host::CheckTable> rows = host::CheckTable::FromBytes(deviceTable.Bytes());
            if (!rows) {
                return Usage("device check table " + global.deviceTable + ": cannot be read");
            }
            cpu->MakeTable(*rows, cpuType.value_or(kDefaultCpuType));
        }
    }

    Requests requests(*cpu);
    if (needsModule && parsed != tableCommand &&
        requests.Format(kProbeRecord).result == kNoCodeGenerator) {
        return Usage("the HVQ object selected no code-generator module for CPU type " +
                     Hex(cpuType.value_or(kDefaultCpuType)) + " (registry " + registry + ")");
    }
    // The commands that take inputs answer each with one request; the others make one.
    std::function<Answer(std::string_view)> ask;
    const std::vector<std::string>* inputs = nullptr;
    if (parsed == convertCommand) {
        ask = [&](std::string_view in) { return requests.Convert(in, convert); };
        inputs = &convertInputs;
    } else if (parsed == checkCommand) {
        ask = [&](std::string_view in) { return requests.Check(in, check); };
        inputs = &checkInputs;
    } else if (parsed == formatCommand) {
        ask = [&](std::string_view in) { return requests.Format(in); };
        inputs = &formatInputs;
    } else if (parsed == sizeCommand) {
        ask = [&](std::string_view in) { return requests.SizeCheck(in); };
        inputs = &sizeInputs;
    } else if (parsed == radixCommand) {
        ask = [&](std::string_view in) { return requests.Radix(in, radix); };
        inputs = &radixInputs;
    }
    Runner runner({global.json, global.comments}, ask);
    int status = kExitOk;
    try {
        if (parsed == planCommand) {
            status = RunPlan(*cpu, plan, {global.json, global.comments});
        } else if (inputs != nullptr) {
            runner.Run(*inputs);
        } else if (parsed == nopCommand) {
            runner.Print(requests.Nop(), kMinInputWidth);
        } else if (parsed == infoCommand) {
            Answer info = requests.Info(pluginPath);
            if (!registry.empty()) {
                info.registry = ValidUtf8(registry);
            }
            runner.Print(info, kMinInputWidth);
        } else if (parsed == tableCommand) {
            runner.Print(requests.Table(tablePath, commandTable, cpuType.value_or(kDefaultCpuType)),
                         kMinInputWidth);
        }
        runner.Flush();
        if (parsed != planCommand) {
            status = runner.Failed() ? kExitFailed : kExitOk;
        }
    } catch (const WriteError& failure) {
        // A reader that went away (| head) ends the run quietly, as other tools do.
        status = failure.Error() == EPIPE ? kExitUsage
                                          : Usage(std::string("cannot write standard output: ") +
                                                  std::strerror(failure.Error()));
    }
    if (global.summary) {
        runner.Summarize(std::cerr);
    }
    return status;
}

} // namespace
} // namespace qvcpu::tool

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return qvcpu::tool::Main(argc, argv);
}
