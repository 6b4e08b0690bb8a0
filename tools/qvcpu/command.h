// tools/qvcpu/command.h - what a subcommand is given when it runs, and the subcommands.
//
// Each subcommand is one function that adds its options to its parser and returns what runs
// it; main registers them from one table. A run reports what the user can mend by throwing
// UsageError, and a failed write of standard output by throwing WriteError.
#pragma once

#include "requests.h"
#include "runner.h"

#include <qvcpu/host/plugin.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qvcpu::tool {

// A run that cannot go on as asked: the message, after "qvcpu: ", goes to standard error,
// and the exit status is 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options that come before the subcommand (or after it: they fall through).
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

// How a subcommand uses its CPU object, which decides what is prepared before it runs.
enum class Use {
    kRequests, // requests of a code generator: the table is made and, for HVQ, the module
               // is checked and probed first
    kInfo,     // the object's own answers: no module is needed
    kTable,    // builds the table itself from its own file
};

// One run of the tool: the global options, the root parser (for help) and the answers'
// output. The CPU object is made on the first call of Open.
class Session {
public:
    Session(const GlobalOptions& global, CLI::App& app, Runner& runner) noexcept
        : global_(global), app_(app), runner_(runner) {}

    const GlobalOptions& Global() const noexcept { return global_; }
    CLI::App& App() noexcept { return app_; }
    Runner& Out() noexcept { return runner_; }
    // Whether a CPU object was made: only then are the answers counted.
    bool Opened() const noexcept { return requests_.has_value(); }

    // Loads the plug-in and makes the CPU object of the chosen kind, prepared for use; for
    // Use::kTable, tableFile is read before the plug-in is loaded. Throws UsageError.
    Requests& Open(Use use, const std::string& tableFile = {});

    // The CPU type that --cpu-type gives, else the default; valid after Open.
    std::uint32_t CpuType() const noexcept;
    // The registry file that HVQ objects read (empty: none named); valid after Open.
    const std::string& Registry() const noexcept { return registry_; }
    const std::string& PluginPath() const noexcept { return pluginPath_; }
    // The CPU object that Open made; valid after Open.
    host::Cpu& Object() noexcept { return *cpu_; }
    // The table file that Open read for Use::kTable.
    const host::CheckTable& TableFile() const noexcept { return commandTable_; }

private:
    const GlobalOptions& global_;
    CLI::App& app_;
    Runner& runner_;
    std::optional<std::uint32_t> cpuType_;
    std::string registry_;
    std::string pluginPath_;
    host::CheckTable commandTable_;
    std::optional<host::Plugin> plugin_;
    std::optional<host::Cpu> cpu_;
    std::optional<Requests> requests_;
};

// What runs a subcommand once its options are parsed: 0 when every request succeeded, 1
// when any failed.
using Action = std::function<int(Session&)>;

// Each adds its options, footer and example to command and returns what runs it.
Action ConvertCommand(CLI::App& command);
Action CheckCommand(CLI::App& command);
Action FormatCommand(CLI::App& command);
Action SizeCheckCommand(CLI::App& command);
Action RadixCommand(CLI::App& command);
Action NopCommand(CLI::App& command);
Action InfoCommand(CLI::App& command);
Action TableCommand(CLI::App& command);
Action DevicesCommand(CLI::App& command);
Action PlanCommand(CLI::App& command);
Action HelpCommand(CLI::App& command);

// --version: the tool's version, then the plug-in's own answers to SetCpuData.
int PrintVersion(Session& session);

} // namespace qvcpu::tool
