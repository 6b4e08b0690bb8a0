// tools/qvcpu/help.h - the help's shared texts: the footer, the table layout, the headings.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::tool {

// The layout of a device check table file, as the help of `table` and the footer give it.
extern const char* const kTableLayout;
// The objects that `plan --json` writes, as the help of `plan` and the footer give them.
extern const char* const kPlanJsonKeys;

// What the tool does, at the head of --help.
extern const char* const kDescription;

// The end of --help: answers, output, JSON keys, reasons, table files, registry, exit
// status and examples.
std::string Footer();

// The usage message for a word that names no subcommand of app.
std::string UnknownCommand(CLI::App& app, const std::string& name);

// " (did you mean NAME?)" for the name nearest to word, when one is near enough to be
// what was meant; else empty.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names);

// What `qvcpu` alone prints: a few lines, and where to read more.
std::string ShortUsage(CLI::App& app);

// Heads each command of --help-all with "qvcpu NAME:", which the man page made from that
// help shows as one sub-section per command.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_expanded(const CLI::App* command) const override;
};

} // namespace qvcpu::tool
