// tools/qvcpu/number_option.cpp - whole-number options, refused in words a person reads.
#include "number_option.h"

#include "text_codec.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace qvcpu::tool {
namespace {

// Reads text (decimal digits after an optional sign) as a whole number of Int within
// [low, high], or throws the parse error that names the bound it passes.
template <class Int>
Int ParseNumber(const std::string& name, const std::string& text, Int low, Int high) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw CLI::ValidationError(name + " must be a whole number, not " + Shown(text));
    }
    // The magnitude, or none when it passes every bound of Int.
    std::uint64_t magnitude = 0;
    const bool huge =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec != std::errc();
    const auto below = [&] {
        return CLI::ValidationError(name + " must be at least " + std::to_string(low));
    };
    const auto above = [&] {
        return CLI::ValidationError(name + " must be at most " + std::to_string(high));
    };
    Int value = 0;
    if (negative && magnitude != 0) {
        if constexpr (std::is_unsigned_v<Int>) {
            throw below();
        } else {
            // An Int's least value has a magnitude one more than its largest.
            if (huge ||
                magnitude - 1 > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                throw below();
            }
            value = static_cast<Int>(-static_cast<Int>(magnitude - 1) - 1);
        }
    } else if (negative) {
        value = 0;
    } else {
        if (huge || magnitude > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            throw above();
        }
        value = static_cast<Int>(magnitude);
    }
    if (value < low) {
        throw below();
    }
    if (value > high) {
        throw above();
    }
    return value;
}

template <class Int>
CLI::Option* AddNumber(CLI::App& command, const std::string& name, Int& into, Int low, Int high,
                       const std::string& help) {
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [name, &into, low, high](const std::string& text) {
            into = ParseNumber(name, text, low, high);
        },
        help);
    return option->default_str(std::to_string(into))->type_name("N");
}

} // namespace

CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, std::uint64_t& into,
                             std::uint64_t low, std::uint64_t high, const std::string& help) {
    return AddNumber(command, name, into, low, high, help);
}

CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, std::int32_t& into,
                             std::int32_t low, std::int32_t high, const std::string& help) {
    return AddNumber(command, name, into, low, high, help);
}

} // namespace qvcpu::tool
