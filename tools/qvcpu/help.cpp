// tools/qvcpu/help.cpp - the help's shared texts.
#include "help.h"

#include "text_codec.h"

#include "host/explain.h"

#include <algorithm>

namespace qvcpu::tool {
namespace {

// Each line of text indented by two spaces.
std::string Indented(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out += "  " + text.substr(start, end - start) + "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

} // namespace

const char* const kDescription =
    "qvcpu - ask the CPU plug-in what it answers for device designations, as a\n"
    "host would: it loads the plug-in and calls only its 23 exports.\n"
    "Inputs come from the arguments, or one a line from standard input when\n"
    "there are none or an argument is \"-\". Blank lines are skipped; so are\n"
    "lines that begin with the --comments prefix. A lead number and a TAB\n"
    "before a designation are taken by the HVQ kind only.";

const char* const kTableLayout =
    "A device check table file holds the bytes of a DeviceCheckTable as a host passes\n"
    "it, little-endian:\n"
    "  u32            N, the number of 16-bit words of entries that follow\n"
    "  entries        back to back, each:\n"
    "    u32          L, the entry's length in 16-bit words, these two included (3+)\n"
    "    u16          the device code, kept or dropped by the kind's selection code set\n"
    "    u16 x (L-3)  the body, passed on unchanged\n"
    "A length of 0 or 0xFFFFFFFF ends the list. The HVP and h kinds keep the codes\n"
    "0x0307, 0x3300, 0x3400-0x3403, 0x3405, 0x340B, 0x3900, 0x5A00-0x5A02, 0x5A05 and\n"
    "0x5A0B; the HVQ kind also 0x340D. Entries left out are listed as dropped.\n"
    "A sample is installed as PREFIX/share/qvcpu/sample-device-check-table.tbl (in the\n"
    "sources tools/qvcpu/sample-device-check-table.tbl): five entries, codes 0x3300,\n"
    "0x3404 (dropped), 0x5A01, 0x0307 and 0x3900.\n";

std::string CommandList(CLI::App& app) {
    std::string list;
    for (const CLI::App* command : app.get_subcommands({})) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

std::string UnknownCommand(CLI::App& app, const std::string& name) {
    return "unknown subcommand " + Shown(name) + "\nThe subcommands are: " + CommandList(app) +
           "\n(qvcpu --help describes them)";
}

std::string Footer() {
    std::string reasons;
    for (const host::ReasonToken& reason : host::Reasons()) {
        std::string token = reason.token;
        token.resize(std::max<std::size_t>(token.size(), 18), ' ');
        reasons += "  " + token + " " + reason.meaning + "\n";
    }
    return "Answers:\n"
           "  One line per input: the input, then ok and what the request wrote, or the\n"
           "  result code and why it was refused, with what to do instead where there is\n"
           "  something. Input from standard input starts with its line number\n"
           "  (line 412: X1F ...).\n"
           "\n"
           "Output:\n"
           "  Answers are written in large blocks: when the output buffer is full,\n"
           "  whenever standard input has nothing more ready to read, and at the end. A\n"
           "  program that sends one line and waits gets its answer at once.\n"
           "\n"
           "JSON keys (--json, one object a line):\n"
           "  input; line (standard input only); result (null when the input never\n"
           "  reached the plug-in); ok; on failure error (the reason in words), reason (a\n"
           "  token below) and hint (what to do instead, or empty); record (hex, memory\n"
           "  order) with device_code, extension_code, device_number, extension_number,\n"
           "  modifier_flags and modifier_values; number (the number the request\n"
           "  reports), size, count, name, radix, text, value, nop_code, table_size,\n"
           "  entries and dropped (word, device_code, length, body), plugin, registry,\n"
           "  module_name, version, kinds. On 0x1802005 only count and size are given; on other\n"
           "  failures none of the outputs.\n"
           "\n"
           "Reasons (the reason key, and --summary):\n" +
           reasons +
           "\n"
           "Device check table files (table, --device-table):\n" +
           Indented(kTableLayout) +
           "\n"
           "Registry (the HVQ kind), the first that applies:\n"
           "  --registry FILE; $QVCPU_REGISTRY; /etc/qvcpu/registry.reg if it exists;\n"
           "  PREFIX/share/qvcpu/registry.reg beside the installed tool; the build's own.\n"
           "  A missing file, key or value, or a module that is not found or does not\n"
           "  load, is reported on standard error with exit status 2.\n"
           "\n"
           "Exit status:\n"
           "  0  every request succeeded\n"
           "  1  some request failed\n"
           "  2  usage error; the plug-in or the HVQ kind's module cannot be loaded;\n"
           "     a file cannot be read; standard input cannot be read or standard\n"
           "     output cannot be written\n"
           "  70 an internal error of the tool (please report it)\n"
           "\n"
           "Examples:\n"
           "  $ qvcpu convert D100 K4M0 'U3E0\\G10' D100.F\n"
           "  $ qvcpu --summary --comments // convert < devices.txt\n"
           "  $ qvcpu --kind hvq --json check X10 'J1\\W100'\n"
           "  $ qvcpu devices\n"
           "  $ qvcpu help convert";
}

std::string HelpFormatter::make_expanded(const CLI::App* command) const {
    std::string text = CLI::Formatter::make_expanded(command);
    text.insert(text.find('\n'), ":");
    // A blank line before each part keeps the man page from running them together.
    for (const char* part : {"\n  Positionals:", "\n  Options:"}) {
        const std::size_t at = text.find(part);
        if (at != std::string::npos) {
            text.insert(at, "\n");
        }
    }
    text.pop_back(); // the line end that parts it from the next command comes with it
    return "\nqvcpu " + text;
}

} // namespace qvcpu::tool
