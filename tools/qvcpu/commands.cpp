// tools/qvcpu/commands.cpp - the subcommands, each with its options beside it.
#include "command.h"

#include "devices.h"
#include "help.h"
#include "text_codec.h"

#include <qvcpu/host/registry.h>

#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

namespace qvcpu::tool {
namespace {

// The input column of a command that answers one request.
constexpr std::size_t kMinInputWidth = 8;

// Answers each input with ask; 1 when any failed.
int AnswerEach(Session& session, const std::vector<std::string>& inputs, const Runner::Ask& ask) {
    session.Out().Run(inputs, ask);
    return session.Out().Failed() ? 1 : 0;
}

int AnswerOne(Session& session, const Answer& answer) {
    session.Out().Print(answer, kMinInputWidth);
    return session.Out().Failed() ? 1 : 0;
}

// The inputs of a command that takes them, kept where its parser writes them.
using Inputs = std::shared_ptr<std::vector<std::string>>;

} // namespace

Action ConvertCommand(CLI::App& command) {
    auto options = std::make_shared<ConvertOptions>();
    Inputs inputs = std::make_shared<std::vector<std::string>>();
    command.description("a designation to a record (DeviceConvert kind 0; --detail: kind 1;\n"
                        "--ex: DeviceConvertEX kind 0; --no-range-check: kinds 10, 11)");
    command.add_flag("--detail", options->detail,
                     "an Edevcode with its modifiers: D100.F, K4M0 (kind 1, 11)");
    command.add_flag("--ex", options->ex,
                     "bit devices counted in points, not in 16-point words (DeviceConvertEX);\n"
                     "not with --detail, which has no EX form");
    command.add_flag("--no-range-check", options->noRangeCheck, "kinds 10 and 11");
    command.add_option("--count", options->count, "points to check, -1 for none")
        ->capture_default_str();
    command.add_option("designation", *inputs, "designations, or - for stdin");
    command.footer("A plain conversion reads a bit device as 16-point words, so its\n"
                   "number starts on a 16-point boundary (X10, M16); --ex counts points.\n"
                   "Example:\n  qvcpu convert --detail D100.F K4M0\n"
                   "  printf 'D100\\nM16\\n' | qvcpu --json convert --count 4");
    return [options, inputs](Session& session) {
        if (options->detail && options->ex) {
            throw UsageError("--detail and --ex cannot be combined: DeviceConvertEX has no "
                             "detail kind\n(qvcpu convert --help describes the options)");
        }
        Requests& requests = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs,
                          [&](std::string_view in) { return requests.Convert(in, *options); });
    };
}

Action CheckCommand(CLI::App& command) {
    auto options = std::make_shared<CheckOptions>();
    Inputs inputs = std::make_shared<std::vector<std::string>>();
    command.description("a designation to its name, number, size and radix, as a host checks a\n"
                        "device (DeviceCheckConvert, its EX and NoRangeCheck forms)");
    command.add_flag("--ex", options->ex, "the EX forms: bit devices counted in points");
    command.add_flag("--no-range-check", options->noRangeCheck, "the NoRangeCheck forms");
    command.add_flag("--extended", options->extended,
                     "set the record's extended word: modifiers allowed");
    command.add_option("--count", options->count, "points to check, -1 for none")
        ->capture_default_str();
    command.add_option("designation", *inputs, "designations, or - for stdin");
    command.footer("Example:\n  qvcpu check --count 16 D100 'U3E0\\G10'");
    return [options, inputs](Session& session) {
        Requests& requests = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs,
                          [&](std::string_view in) { return requests.Check(in, *options); });
    };
}

Action FormatCommand(CLI::App& command) {
    Inputs inputs = std::make_shared<std::vector<std::string>>();
    command.description("a record back to designation text (DeviceConvert kind 3)");
    command.add_option("record", *inputs,
                       "32 hex digits, the 16 bytes of an Edevcode in memory order\n"
                       "(20 digits, a Devcode, are padded with zero bytes); - for stdin");
    command.footer(
        "Example:\n  qvcpu format 20006400000000000000 2000640000000000000004000F000000");
    return [inputs](Session& session) {
        Requests& requests = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs,
                          [&](std::string_view in) { return requests.Format(in); });
    };
}

Action SizeCheckCommand(CLI::App& command) {
    Inputs inputs = std::make_shared<std::vector<std::string>>();
    command.description("a designation to a Devcode with no count check (DeviceSizeCheckConvert)");
    command.add_option("designation", *inputs, "designations, or - for stdin");
    command.footer("Example:\n  qvcpu size-check D100 M16");
    return [inputs](Session& session) {
        Requests& requests = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs,
                          [&](std::string_view in) { return requests.SizeCheck(in); });
    };
}

Action RadixCommand(CLI::App& command) {
    auto radix = std::make_shared<std::int32_t>(10);
    Inputs inputs = std::make_shared<std::vector<std::string>>();
    command.description("number text to a value (RadixConvert)");
    command
        .add_option("--radix", *radix,
                    "the base, 2 to 36: 10 takes decimal digits only; any other takes\n"
                    "hexadecimal digits and reads those valid in the base (8: 17 is 15)")
        ->capture_default_str();
    command.add_option("text", *inputs, "number texts, or - for stdin");
    command.footer("Example:\n  qvcpu radix --radix 16 1F FFFF");
    return [radix, inputs](Session& session) {
        Requests& requests = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs,
                          [&](std::string_view in) { return requests.Radix(in, *radix); });
    };
}

Action NopCommand(CLI::App& command) {
    command.description("the NOP code word of the CPU kind (GetNopCodeData)");
    command.footer("Example:\n  qvcpu --kind hvq nop");
    return [](Session& session) { return AnswerOne(session, session.Open(Use::kRequests).Nop()); };
}

Action InfoCommand(CLI::App& command) {
    command.description("which plug-in was loaded and its answers: module name, version, kinds\n"
                        "(SetCpuData), and the device point table's size; for the HVQ kind the\n"
                        "registry and the code-generator module it names for the CPU type");
    command.footer("Example:\n  qvcpu --json info\n  qvcpu --kind hvq --cpu-type 0x1011 info");
    return [](Session& session) {
        Answer info = session.Open(Use::kInfo).Info(session.PluginPath());
        if (!session.Registry().empty()) {
            info.registry = session.Registry();
        }
        if (session.Global().kind == "hvq") {
            if (std::string module = host::HvqModulePath(session.CpuType()); !module.empty()) {
                info.module = std::move(module);
            }
        }
        return AnswerOne(session, info);
    };
}

Action TableCommand(CLI::App& command) {
    auto path = std::make_shared<std::string>();
    command.description("a device check table file into the device point table, listed with the\n"
                        "entries left out (DeviceCheckTableMake2, DevicePointTableGet)");
    command.add_option("file", *path, "device check table file (layout below)")
        ->required()
        ->type_name("FILE");
    command.footer(std::string(kTableLayout) +
                   "Example:\n  qvcpu --cpu-type 0x1012 table "
                   "/usr/local/share/qvcpu/sample-device-check-table.tbl");
    return [path](Session& session) {
        Requests& requests = session.Open(Use::kTable, *path);
        return AnswerOne(session, requests.Table(*path, session.TableFile(), session.CpuType()));
    };
}

Action DevicesCommand(CLI::App& command) {
    auto markdown = std::make_shared<bool>(false);
    command.description("the devices of the built-in tables: mnemonic, device code, bit or word,\n"
                        "radix, number range and the modifiers each takes (no plug-in needed)");
    command.add_flag("--markdown", *markdown, "the page docs/devices.md holds");
    command.footer("With --kind hvq it says that the modules decide their own devices.\n"
                   "Example:\n  qvcpu devices\n  qvcpu --json devices");
    return [markdown](Session& session) {
        const GlobalOptions& global = session.Global();
        std::ostringstream list;
        if (global.kind == "hvq") {
            PrintHvqDevices(list, global.json);
        } else {
            PrintDevices(list, *markdown     ? DevicesFormat::kMarkdown
                               : global.json ? DevicesFormat::kJson
                                             : DevicesFormat::kText);
        }
        session.Out().Write(list.str());
        return 0;
    };
}

Action HelpCommand(CLI::App& command) {
    auto topic = std::make_shared<std::string>();
    command.description("the help of the tool or of one command");
    command.add_option("command", *topic, "a command");
    command.footer("Example:\n  qvcpu help table");
    return [topic](Session& session) {
        CLI::App& app = session.App();
        if (topic->empty()) {
            session.Out().Write(
                app.get_formatter()->make_help(&app, "qvcpu", CLI::AppFormatMode::Normal));
        } else {
            CLI::App* found = nullptr;
            for (CLI::App* command : app.get_subcommands({})) {
                if (command->get_name() == *topic) {
                    found = command;
                }
            }
            if (found == nullptr) {
                throw UsageError(UnknownCommand(app, *topic));
            }
            session.Out().Write(found->get_formatter()->make_help(found, "qvcpu " + *topic,
                                                                  CLI::AppFormatMode::Normal));
        }
        return 0;
    };
}

} // namespace qvcpu::tool
