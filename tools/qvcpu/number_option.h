// tools/qvcpu/number_option.h - options that take a whole number within bounds.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace qvcpu::tool {

// Adds the option name (--max-points) reading a whole number from low to high into into,
// whose value is the default that the help shows. Any other value ends the parse with
// "NAME must be a whole number, not VALUE", "NAME must be at least LOW" or "NAME must be at
// most HIGH", an out-of-range one however many digits it has.
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, std::uint64_t& into,
                             std::uint64_t low, std::uint64_t high, const std::string& help);
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, std::int32_t& into,
                             std::int32_t low, std::int32_t high, const std::string& help);

} // namespace qvcpu::tool
