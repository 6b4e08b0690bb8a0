// tools/qvcpu/devices.cpp - text, JSON and Markdown forms of the built-in device tables.
#include "devices.h"

#include "devlib/builtin_tables.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace qvcpu::tool {
namespace {

using Row = std::remove_cvref_t<decltype(devlib::kDeviceTable[0])>;

constexpr std::uint16_t kBitKind = 1;

// One row as the reference shows it; every column is written from the row's own fields.
struct Shown {
    std::string table; // "device" or "module_device"
    std::string mnemonic;
    unsigned code = 0;
    std::string access; // "bit" or "word"
    unsigned radix = 0;
    std::uint64_t min1 = 0, max1 = 0;
    bool second = false;
    std::uint64_t min2 = 0, max2 = 0;
    std::vector<std::string> modifiers;     // tokens: digit_designation, bit_of_word, ...
    std::vector<std::string> modifierTexts; // the same with an example
};

std::string Number(std::uint64_t value, unsigned radix) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, radix == 16 ? "%llX" : "%llu",
                  static_cast<unsigned long long>(value));
    return buffer;
}

std::string Hex2(unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", code);
    return buffer;
}

std::string NameOf(const Row& row) {
    std::string name;
    for (std::size_t i = 0; i < sizeof row.Name / sizeof(char16_t) && row.Name[i] != u'\0'; ++i) {
        name.push_back(static_cast<char>(row.Name[i])); // the names are ASCII
    }
    return name;
}

template <std::size_t N>
void Collect(const std::array<Row, N>& table, const char* label, std::vector<Shown>& rows) {
    for (const Row& row : table) {
        if (row.Name[0] == u'\0') {
            break; // the terminator row
        }
        Shown shown;
        shown.table = label;
        shown.mnemonic = NameOf(row);
        shown.code = row.Code;
        shown.access = row.Kind == kBitKind ? "bit" : "word";
        shown.radix = row.Radix;
        shown.min1 = row.Min1;
        shown.max1 = row.Max1;
        shown.min2 = row.Min2;
        shown.max2 = row.Max2;
        shown.second =
            shown.min2 < shown.max2 && (shown.min2 != shown.min1 || shown.max2 != shown.max1);
        const std::string first = shown.mnemonic + Number(shown.min1, shown.radix);
        if (shown.table == "device" && row.Kind == kBitKind) {
            shown.modifiers.push_back("digit_designation");
            shown.modifierTexts.push_back("digit designation (K4" + first + ")");
        }
        if (row.BitDesignation == 1) {
            shown.modifiers.push_back("bit_of_word");
            shown.modifierTexts.push_back("bit of a word (" + first +
                                          (row.ModulePrefix == 1 ? "\\G0" : "") + ".F)");
        }
        if (row.ModulePrefix == 1) {
            shown.modifiers.push_back("module_prefix");
            shown.modifierTexts.push_back("module prefix (" + first + "\\G0)");
        }
        rows.push_back(std::move(shown));
    }
}

std::vector<Shown> Rows() {
    std::vector<Shown> rows;
    Collect(devlib::kDeviceTable, "device", rows);
    Collect(devlib::kModuleDeviceTable, "module_device", rows);
    return rows;
}

std::string Range(const Shown& row) {
    std::string text = Number(row.min1, row.radix) + " to " + Number(row.max1, row.radix);
    if (row.second) {
        text += " or " + Number(row.min2, row.radix) + " to " + Number(row.max2, row.radix);
    }
    return text;
}

std::string Modifiers(const Shown& row) {
    std::string text;
    for (const std::string& item : row.modifierTexts) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "-" : text;
}

const char* RadixName(unsigned radix) {
    return radix == 16 ? "hexadecimal" : "decimal";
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
        line(row.mnemonic, Hex2(row.code), row.access, RadixName(row.radix), Range(row),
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
            << row.radix << " | " << Range(row) << " | " << escaped << " |\n";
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
