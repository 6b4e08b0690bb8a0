// tools/qvcpu/plan_command.h - qvcpu plan: a tag list to the fewest block reads.
#pragma once

#include "runner.h"

#include <qvcpu/host/plan.h>
#include <qvcpu/host/plugin.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace qvcpu::tool {

struct PlanCommandOptions {
    host::PlanOptions plan;
    std::string svg; // the file the picture is written to; empty: none
    std::vector<std::string> inputs;
};

// Adds the plan subcommand, its options and its help (with the JSON keys) to app; the
// options are parsed into options.
CLI::App* AddPlanCommand(CLI::App& app, PlanCommandOptions& options);

// Reads the inputs as convert reads them, plans them on cpu and writes the blocks, the
// warnings and the refusals to standard output (text, or JSON with run.json), the picture to
// options.svg when given, and a summary line to standard error. Returns the exit status: 0
// when every line was accepted, 1 when some were refused, 2 when the picture cannot be
// written. Throws WriteError when standard output fails.
int RunPlan(host::Cpu& cpu, const PlanCommandOptions& options, const RunOptions& run);

} // namespace qvcpu::tool
