// tools/qvcpu/command.h - what a subcommand is given when it runs, and the subcommands.
//
// Each subcommand is one function that adds its options to its parser and returns what runs
// it; main registers them from one table. A run reports what the user can mend by throwing
// UsageError, and a failed write of standard output by throwing WriteError.
#pragma once

#include "runner.h"

#include <qvcpu/device_check_table.h>
#include <qvcpu/host/plugin.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// One run of the tool: the global options, the root parser (for help), the answers' output
// and what Open prepared.
struct Session {
    Session(const GlobalOptions& global, CLI::App& app, Runner& out)
        : global(global), app(app), out(out) {}

    const GlobalOptions& global;
    CLI::App& app;
    Runner& out;

    // Set by Open: the CPU type (--cpu-type, else kDefaultCpuType), the registry file
    // that HVQ objects read (empty: none named), the plug-in's path, the table file read for
    // Use::kTable, and the CPU object.
    std::uint32_t cpuType = kDefaultCpuType;
    std::string registry;
    std::string pluginPath;
    host::CheckTable tableFile;
    std::optional<host::Plugin> plugin;
    std::optional<host::Cpu> cpu;

    // Loads the plug-in and makes the CPU object of the chosen kind, prepared for use; for
    // Use::kTable, tablePath is read into tableFile first. Throws UsageError.
    host::Cpu& Open(Use use, const std::string& tablePath = {});

    // text widened into one buffer that every request reuses, so that a request costs no
    // allocation of its own once the buffer has grown to the longest text.
    std::u16string_view Widen(std::string_view text);

private:
    std::u16string wide_;
};

// The options that read the inputs from one column of a tag export (CSV): --column,
// --delimiter and --no-header, beside a command's other options.
struct CsvOptions {
    std::string column;
    std::string delimiter;
    bool noHeader = false;

    // Adds the three to command; what names the inputs' files in its help is files.
    void Add(CLI::App& command, const char* files);
    // With --column, sets out to read standard input as the tag export they describe, and
    // returns true; without it, false. Throws UsageError for a value that is not taken, and
    // for --delimiter or --no-header without --column.
    bool Configure(Runner& out) const;
    // The inputs to answer: with --column, the one file that inputs may name (none or "-":
    // standard input) becomes standard input and the inputs are {"-"}; otherwise inputs as
    // they stand. Throws UsageError.
    std::vector<std::string> Inputs(Runner& out, const std::vector<std::string>& inputs) const;
};

// What runs a subcommand once its options are parsed: 0 when every request succeeded, 1
// when any failed.
using Action = std::function<int(Session&)>;

// A subcommand: its name, and what adds its options, footer and example to its parser and
// returns what runs it.
struct Subcommand {
    const char* name;
    Action (*add)(CLI::App& command);
};
// The subcommands, in the order the help lists them.
std::span<const Subcommand> Subcommands() noexcept;
// The one subcommand defined in a file of its own, beside its writers.
Action PlanCommand(CLI::App& command);

// --version: the tool's version, then the plug-in's own answers to SetCpuData.
int PrintVersion(Session& session);

// The answer of info for cpu, loaded from pluginPath: the device point table's size and the
// SetCpuData answers (module name, version, kinds).
Answer CpuInfo(host::Cpu& cpu, const std::string& pluginPath);

} // namespace qvcpu::tool
