// tools/qvcpu/devices.cpp - text, JSON and Markdown forms of the built-in device tables.
#include "devices.h"

#include <qvcpu/host/devices.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <vector>

namespace qvcpu::tool {
namespace {

using Shown = host::DeviceRow;

// A row without modifiers gives "-", so that the last column of the text and Markdown tables is
// never blank. The JSON form does not come through here; it writes row.modifiers itself.
std::string Modifiers(const Shown& row) {
    const std::string text = fmt::format("{}", fmt::join(row.modifierTexts, ", "));
    return text.empty() ? "-" : text;
}

// An ordered_json keeps its keys in the order of the assignments below, so moving one changes
// every line of the output.
void Json(std::string& out, const std::vector<Shown>& rows) {
    for (const Shown& row : rows) {
        nlohmann::ordered_json object;
        object["table"] = row.moduleDevice ? "module_device" : "device";
        object["mnemonic"] = row.mnemonic;
        object["device_code"] = row.code;
        object["access"] = row.access;
        object["radix"] = row.radix;
        object["min"] = row.min1;
        object["max"] = row.max1;
        // A reader of the JSON has to test for min2 and max2: both keys are left out, not null,
        // when the row has no second range.
        if (row.second) {
            object["min2"] = row.min2;
            object["max2"] = row.max2;
        }
        object["modifiers"] = row.modifiers;
        out += object.dump() + '\n';
    }
}

void Text(std::string& out, const std::vector<Shown>& rows) {
    // The heading and the rows share one format string, which keeps the columns aligned. The
    // widths are minimums: a longer cell shifts the rest of its line and is not cut.
    const auto line = [&out](const auto&... columns) {
        fmt::format_to(std::back_inserter(out), "{:<6} {:<6} {:<6} {:<12} {:<30}{}\n", columns...);
    };
    line("device", "code", "access", "radix", "numbers", "modifiers");
    // The subheading is written whenever the flag changes, so the rows must come grouped, plain
    // devices first. A plain row after a module row would get the subheading too.
    bool moduleDevice = false;
    for (const Shown& row : rows) {
        if (row.moduleDevice != moduleDevice) {
            moduleDevice = row.moduleDevice;
            out += "\nafter a module prefix and a backslash (U3E0\\G10):\n";
        }
        line(row.mnemonic, fmt::format("0x{:02X}", row.code), row.access,
             host::RadixName(row.radix), row.numbers, Modifiers(row));
    }
}

void Markdown(std::string& out, const std::vector<Shown>& rows) {
    // Kept in a variable because it is written twice: the module devices get a table of their own.
    const char* header = "| Mnemonic | Device code | Access | Radix | Numbers | Modifiers |\n"
                         "|---|---|---|---|---|---|\n";
    out += "# Devices of the built-in tables\n\n"
           "<!-- Written by `qvcpu devices --markdown`; a test regenerates it and compares. -->\n\n"
           "The HVP kind converts these devices with the generator built into the plug-in. "
           "The HVQ kind\nconverts through code-generator modules, and each module decides its "
           "own devices (the\nreference module adds ZR and J, for instance).\n\n"
           "A designation is the mnemonic and a number in the device's radix: `D100`, `X1F0`. "
           "A bit\ndevice read as 16-point words (a plain conversion or check) starts on a "
           "16-point boundary.\n\n";
    out += header;
    bool moduleDevice = false;
    for (const Shown& row : rows) {
        if (row.moduleDevice != moduleDevice) {
            moduleDevice = row.moduleDevice;
            out += "\nDevices after a module prefix, its module number and a backslash "
                   "(`U3E0\\G10`):\n\n";
            out += header;
        }
        // The examples stand in parentheses; as code spans they need no escapes.
        std::string escaped;
        // Each parenthesis is replaced by itself, so "(D100.F)" becomes "(`D100.F`)" while "-"
        // passes unchanged. The parentheses must balance, or a code span stays open in the cell.
        for (const char c : Modifiers(row)) {
            escaped += c == '(' ? "(`" : c == ')' ? "`)" : std::string(1, c);
        }
        fmt::format_to(std::back_inserter(out), "| `{}` | 0x{:02X} | {} | {} | {} | {} |\n",
                       row.mnemonic, row.code, row.access, row.radix, row.numbers, escaped);
    }
}

} // namespace

// The rows are fetched once and the chosen writer appends to out. The switch has no default, so a
// new format without a case here would return an empty string.
std::string Devices(DevicesFormat format) {
    const std::vector<Shown> rows = host::BuiltinDeviceRows();
    std::string out;
    switch (format) {
    case DevicesFormat::kJson:
        Json(out, rows);
        break;
    case DevicesFormat::kText:
        Text(out, rows);
        break;
    case DevicesFormat::kMarkdown:
        Markdown(out, rows);
        break;
    }
    return out;
}

// Both forms carry the same sentence and end with a line feed; no device row is read for this
// kind.
std::string HvqDevices(bool json) {
    const char* note = "the HVQ kind converts through code-generator modules, and each module "
                       "decides its own devices; `qvcpu devices` lists the HVP kind's built-in "
                       "tables";
    if (!json) {
        return std::string(note) + '\n';
    }
    nlohmann::ordered_json object;
    object["kind"] = "hvq";
    object["note"] = note;
    return object.dump() + '\n';
}

} // namespace qvcpu::tool
