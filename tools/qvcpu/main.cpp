// tools/qvcpu/main.cpp - qvcpu: convert, check and format device designations as a host does.
//
// The tool loads the plug-in through the host library, creates one CPU object of the chosen
// kind and answers each input with one line; a refusal carries its reason. Exit status: 0 when
// every request succeeded, 1 when any failed, 2 for a usage error, a plug-in or HVQ module that
// cannot be loaded, or output that cannot be written.
#include "command.h"
#include "help.h"
#include "text_codec.h"

#include "platform/process.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qvcpu::tool {

// Exit status of an exception that none of the tool's parts expects (EX_SOFTWARE).
constexpr int kExitSoftware = 70;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Messages repeat what the user, the registry or the file system gave: no control byte of
// theirs reaches the terminal.
int Usage(const std::string& message) {
    std::cerr << "qvcpu: " << ShownLines(message) << '\n';
    return kExitUsage;
}

int WriteFailed(const WriteError& failure) {
    // A reader that went away (| head) ends the run quietly, as other tools do.
    return failure.Error() == EPIPE ? kExitUsage
                                    : Usage(std::string("cannot write standard output: ") +
                                            std::strerror(failure.Error()));
}

void AddGlobalOptions(CLI::App& app, GlobalOptions& global) {
    // An option given an empty value is a mistake (a variable that expanded to nothing),
    // never a request for the default.
    const CLI::Validator notEmpty(
        [](const std::string& value) {
            return value.empty() ? std::string("an empty value is not allowed") : std::string();
        },
        "", "");
    const auto text = [&](const char* name, std::string& into, const std::string& help,
                          const char* type) {
        app.add_option(name, into, help)->check(notEmpty)->type_name(type);
    };
    app.add_option("--kind", global.kind,
                   "hvp (the built-in generator, the default), hvq (code-generator\n"
                   "modules named in the registry) or h (the family core)")
        ->check(CLI::IsMember({"hvp", "hvq", "h"}))
        ->type_name("KIND");
    text("--cpu-type", global.cpuType,
         fmt::format("CPU type for DeviceCheckTableMake2, hex (0x...) or decimal [0x{:X}];\n"
                     "when given, or for hvq, the table is made before the first request",
                     kDefaultCpuType),
         "TYPE");
    text("--device-table", global.deviceTable,
         "device check table file for DeviceCheckTableMake2 (layout below)", "FILE");
    text("--registry", global.registry,
         "registry file naming the HVQ kind's modules (sets QVCPU_REGISTRY)", "FILE");
    text("--plugin", global.plugin,
         "the plug-in library [$QVCPU_PLUGIN, beside the tool, ../lib, or the build\n"
         "tree]",
         "FILE");
    text("--comments", global.comments,
         "skip input lines that begin with PREFIX, after any blanks, e.g. // (no\n"
         "default: # begins designations such as #100)",
         "PREFIX");
    app.add_flag("--json", global.json, "print one JSON object a line");
    app.add_flag("--summary", global.summary,
                 "at the end, write to standard error the number of inputs, ok, failed\n"
                 "per reason, and the lines skipped");
    app.add_flag("--version", global.version,
                 "print the tool's version and the plug-in's SetCpuData answers");
}

// The long options that may stand where an unknown one stood: the global ones and those of
// command, when one was given.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::App* options : {&app, command}) {
        if (options == nullptr) {
            continue;
        }
        for (const CLI::Option* option : options->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
        }
    }
    return names;
}

// Runs the subcommand and maps what went wrong to the exit status.
int Run(const GlobalOptions& global, CLI::App& app, const Action& action) {
    Runner runner(global.json, global.comments);
    Session session{global, app, runner};
    int status = kExitOk;
    try {
        status = action(session);
        runner.Flush();
    } catch (const UsageError& error) {
        return Usage(error.what());
    } catch (const host::CsvError& error) {
        runner.Flush();
        status = Usage(std::string("--") + error.what());
    } catch (const ReadError& failure) {
        runner.Flush();
        status =
            Usage(std::string("cannot read standard input: ") + std::strerror(failure.Error()));
    } catch (const WriteError& failure) {
        status = WriteFailed(failure);
    }
    if (global.summary && session.cpu) {
        runner.Summarize(std::cerr);
    }
    return status;
}

// A parse that ends the run: --help and --help-all print the help, through the answers'
// writer so that a failed write is reported; anything else is a usage error.
int ParseEnded(CLI::App& app, const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(error, out, err);
    if (const std::string message = err.str(); !message.empty()) {
        std::cerr << ShownLines(message);
    }
    try {
        Runner output(false, "");
        output.Write(out.str());
        output.Flush();
    } catch (const WriteError& failure) {
        return WriteFailed(failure);
    }
    return code == 0 ? kExitOk : kExitUsage;
}

int Main(int argc, char** argv) {
    CLI::App app{kDescription, "qvcpu"};
    // Options begin with - everywhere. On Windows CLI11 would take /x for one as well, and
    // so a path; subcommands copy the setting when they are added.
    app.allow_windows_style_options(false);
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(0, 1);
    app.footer(Footer());
    app.set_help_all_flag("--help-all", "print the help of every command");
    GlobalOptions global;
    AddGlobalOptions(app, global);

    std::vector<std::pair<const CLI::App*, Action>> actions;
    for (const Subcommand& subcommand : Subcommands()) {
        CLI::App* command = app.add_subcommand(subcommand.name);
        command->fallthrough();
        actions.emplace_back(command, subcommand.add(*command));
    }
    // Words that name no command are kept for the message below rather than refused as
    // extra arguments.
    app.allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return ParseEnded(app, error);
    }
    const std::vector<std::string> extras = app.remaining();
    CLI::App* const parsed = app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
    if (!extras.empty()) {
        if (parsed == nullptr && !extras[0].starts_with("-")) {
            return Usage(UnknownCommand(app, extras[0]));
        }
        const std::string suggestion =
            extras[0].starts_with("-") ? DidYouMean(extras[0], OptionNames(app, parsed)) : "";
        // A global option is described by the tool's own help, not by the command's.
        const bool global =
            !suggestion.empty() && suggestion == DidYouMean(extras[0], OptionNames(app, nullptr));
        return Usage("unexpected argument " + Shown(extras[0]) + suggestion + "\n(qvcpu " +
                     (parsed != nullptr && !global ? parsed->get_name() + " " : std::string()) +
                     "--help describes the options)");
    }
    if (global.version) {
        return Run(global, app, PrintVersion);
    }
    if (parsed == nullptr) {
        std::cerr << ShortUsage(app);
        return kExitUsage;
    }
    const auto action = std::find_if(actions.begin(), actions.end(),
                                     [&](const auto& named) { return named.first == parsed; });
    return Run(global, app, action->second);
}

} // namespace
} // namespace qvcpu::tool

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        qvcpu::platform::StandardStreamsPrepare();
        // The arguments in UTF-8 (on Windows from the wide command line).
        std::vector<std::string> arguments = qvcpu::platform::CommandLineArguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        return qvcpu::tool::Main(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& error) {
        // None of the tool's own failures comes this far: this is a fault of the tool.
        std::cerr << "qvcpu: internal error: " << qvcpu::tool::ShownLines(error.what()) << '\n';
    } catch (...) {
        std::cerr << "qvcpu: internal error: an exception of unknown type\n";
    }
    return qvcpu::tool::kExitSoftware;
}
