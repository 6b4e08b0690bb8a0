// tools/qvcpu/devices.cpp - text, JSON and Markdown forms of the built-in device tables.
#include "devices.h"

#include "devlib/builtin_tables.h"
#include "host/row_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace qvcpu::tool {
namespace {

// One row as the reference shows it: which table it is in, and its words.
struct Shown : host::RowText {
    std::string table; // "device" or "module_device"
};

std::string Hex2(unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", code);
    return buffer;
}

template <std::size_t N>
void Collect(const std::array<DeviceTableEntry, N>& table, const char* label, bool moduleDevice,
             std::vector<Shown>& rows) {
    for (const DeviceTableEntry& row : table) {
        if (row.Name[0] == u'\0') {
            break; // the terminator row
        }
        Shown shown{host::DescribeRow(row, moduleDevice), label};
        rows.push_back(std::move(shown));
    }
}

std::vector<Shown> Rows() {
    std::vector<Shown> rows;
    Collect(devlib::kDeviceTable, "device", false, rows);
    Collect(devlib::kModuleDeviceTable, "module_device", true, rows);
    return rows;
}

std::string Modifiers(const Shown& row) {
    std::string text;
    for (const std::string& item : row.modifierTexts) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "-" : text;
}

void Json(std::ostream& out, const std::vector<Shown>& rows) {
    for (const Shown& row : rows) {
        nlohmann::ordered_json object;
        object["table"] = row.table;
        object["mnemonic"] = row.mnemonic;
        object["device_code"] = row.code;
        object["access"] = row.access;
        object["radix"] = row.radix;
        object["min"] = row.min1;
        object["max"] = row.max1;
        if (row.second) {
            object["min2"] = row.min2;
            object["max2"] = row.max2;
        }
        object["modifiers"] = row.modifiers;
        out << object.dump() << '\n';
    }
}

void Text(std::ostream& out, const std::vector<Shown>& rows) {
    const auto line = [&out](const std::string& mnemonic, const std::string& code,
                             const std::string& access, const std::string& radix,
                             const std::string& range, const std::string& modifiers) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%-6s %-6s %-6s %-12s %-30s", mnemonic.c_str(),
                      code.c_str(), access.c_str(), radix.c_str(), range.c_str());
        std::string text = buffer + modifiers;
        out << text << '\n';
    };
    line("device", "code", "access", "radix", "numbers", "modifiers");
    std::string table = "device";
    for (const Shown& row : rows) {
        if (row.table != table) {
            table = row.table;
            out << "\nafter a module prefix and a backslash (U3E0\\G10):\n";
        }
        line(row.mnemonic, Hex2(row.code), row.access, host::RadixName(row.radix), row.numbers,
             Modifiers(row));
    }
}

void Markdown(std::ostream& out, const std::vector<Shown>& rows) {
    out << "# Devices of the built-in tables\n\n"
           "<!-- Written by `qvcpu devices --markdown`; a test regenerates it and compares. -->\n\n"
           "The HVP kind converts these devices with the generator built into the plug-in. "
           "The HVQ kind\nconverts through code-generator modules, and each module decides its "
           "own devices (the\nreference module adds ZR and J, for instance).\n\n"
           "A designation is the mnemonic and a number in the device's radix: `D100`, `X1F0`. "
           "A bit\ndevice read as 16-point words (a plain conversion or check) starts on a "
           "16-point boundary.\n\n";
    const auto header = [&out] {
        out << "| Mnemonic | Device code | Access | Radix | Numbers | Modifiers |\n"
               "|---|---|---|---|---|---|\n";
    };
    header();
    std::string table = "device";
    for (const Shown& row : rows) {
        if (row.table != table) {
            table = row.table;
            out << "\nDevices after a module prefix, its module number and a backslash "
                   "(`U3E0\\G10`):\n\n";
            header();
        }
        // The examples stand in parentheses; as code spans they need no escapes.
        std::string escaped;
        for (const char c : Modifiers(row)) {
            escaped += c == '('   ? std::string("(`")
                       : c == ')' ? std::string("`)")
                                  : std::string(1, c);
        }
        out << "| `" << row.mnemonic << "` | " << Hex2(row.code) << " | " << row.access << " | "
            << row.radix << " | " << row.numbers << " | " << escaped << " |\n";
    }
}

} // namespace

void PrintDevices(std::ostream& out, DevicesFormat format) {
    const std::vector<Shown> rows = Rows();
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
}

void PrintHvqDevices(std::ostream& out, bool json) {
    const char* note = "the HVQ kind converts through code-generator modules, and each module "
                       "decides its own devices; `qvcpu devices` lists the HVP kind's built-in "
                       "tables";
    if (json) {
        nlohmann::ordered_json object;
        object["kind"] = "hvq";
        object["note"] = note;
        out << object.dump() << '\n';
    } else {
        out << note << '\n';
    }
}

} // namespace qvcpu::tool
