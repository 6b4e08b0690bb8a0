// tools/qvcpu/help.cpp - the help's shared texts.
#include "help.h"

#include "text_codec.h"

#include "platform/registry_store.h"

#include <qvcpu/host/reasons.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace qvcpu::tool {
namespace {

// Where the HVQ kind's registry is: a file on Linux, the system registry on Windows.
#if defined(_WIN32)
constexpr const char* kRegistryEnvironment = "";
// Footer appends this to a std::string, so a plain literal serves here, while the other branch
// needs a std::string to join in the platform's path. Both branches must define the same two
// names, since Footer uses them without a condition of its own.
constexpr const char* kRegistryFiles =
    "  the registry    of the HVQ kind: the system registry, below\n"
    "                  HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran (its\n"
    "                  32-bit view); --registry is refused. A missing key or value, or a\n"
    "                  module that is not found or does not load, is reported on standard\n"
    "                  error with exit status 2.\n";
#else
// Ends with a line feed because Footer puts it straight after the QVCPU_PLUGIN line and adds only
// the blank line that follows. On Windows the empty text makes the entry vanish without a gap.
constexpr const char* kRegistryEnvironment =
    "  QVCPU_REGISTRY  the registry file that the HVQ kind reads when --registry is\n"
    "                  not given\n";
// The system's file is the platform layer's, so that the help names the file the store reads.
const std::string kRegistryFiles =
    std::string("  the registry    of the HVQ kind: --registry FILE; else $QVCPU_REGISTRY; else\n"
                "                  ") +
    platform::kDefaultRegistryFile +
    " if it exists; else\n"
    "                  PREFIX/share/qvcpu/registry.reg beside the installed tool; else\n"
    "                  the build's own. A missing file, key or value, or a module that\n"
    "                  is not found or does not load, is reported on standard error\n"
    "                  with exit status 2.\n";
#endif

// Each line of text indented by two spaces; a blank line stays blank.
std::string Indented(std::string_view text) {
    // Without a further line feed, find gives npos and min takes size() - 1, so end becomes
    // size(). The loop condition keeps text non-empty here, so size() - 1 cannot wrap. "a\n\nb" is
    // cut into "a\n", "\n" and "b" and gives "  a\n\n  b"; no line feed is added at the end.
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        if (text[start] != '\n') {
            out += "  ";
        }
        out += text.substr(start, end - start);
        start = end;
    }
    return out;
}

// A command's long help for --help-all: an "Example:" or "Examples:" line starts a
// paragraph of its own, and each line indented below it is marked "$ " as a command, which
// the man page keeps a line each, as in the top-level examples.
std::string ExamplesMarked(std::string_view text) {
    std::string out;
    std::size_t examples_indent = std::string_view::npos; // of the heading, while in examples
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        // For a line of nothing but spaces without a line feed, find_first_not_of gives npos; the
        // min turns that into the line's size, so that substr below stays in range and words is
        // empty.
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        const std::string_view words = line.substr(indent);
        // Only lines indented deeper than the heading count as commands. Below "Examples:" at
        // column 0, "  qvcpu devices" becomes "  $ qvcpu devices". The test for "\n" keeps a blank
        // line that holds spaces from being marked.
        if (examples_indent != std::string_view::npos && indent > examples_indent &&
            words != "\n") {
            out.append(line.substr(0, indent)).append("$ ").append(words);
            continue;
        }
        // Any other line, a blank one included, ends the examples. Indented lines after it are
        // copied as they are until the next heading.
        examples_indent = std::string_view::npos;
        if (words.starts_with("Example:") || words.starts_with("Examples:")) {
            // The blank line is added only where none stands yet, and not at the very start, so a
            // help text that already parts its examples does not get a second one.
            if (!out.empty() && !out.ends_with("\n\n")) {
                out += '\n';
            }
            examples_indent = indent;
        }
        out.append(line);
    }
    return out;
}

// The number of single-letter insertions, deletions, substitutions and swaps of two
// neighbours that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] holds the distance between the first i bytes of a and the first j bytes of b, so the
    // answer is in the last cell. Bytes are compared as they are: case counts, and a UTF-8 letter
    // of several bytes can cost several edits.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        // Turning i letters into an empty word takes i deletions; the first row below holds the
        // matching insertions. The main loop reads both edges, so they must be filled before it.
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap costs one edit on top of the prefixes before both letters: "hepl" to "help"
            // is 1, where two substitutions would give 2. The tests i > 1 and j > 1 come first
            // because the indexes are unsigned and would wrap. A swapped pair is not edited again,
            // so "ca" to "abc" counts 3.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

// This const pointer is visible to other files only because help.h declares it extern; without
// that declaration a const at namespace scope stays local to its file. The same holds for
// kTableLayout.
const char* const kDescription =
    "qvcpu - ask the CPU plug-in what it answers for device designations, as a\n"
    "host would: it loads the plug-in and calls only its 23 exports.\n"
    "Inputs come from the arguments, or one a line from standard input when\n"
    "there are none or an argument is \"-\". Blank lines are skipped; so are\n"
    "lines that begin with the --comments prefix, after any blanks. A lead\n"
    "number and a TAB before a designation are taken by the HVQ kind only.";

// Footer passes this through Indented, which widens each line by two columns, so the line breaks
// here must leave room for them. L counts its own two words and the device code: an entry with a
// body of 2 words has L = 5 and takes 10 bytes. The device codes are plain text, so a change to
// the selection sets has to be repeated here by hand.
const char* const kTableLayout =
    "A device check table file holds the bytes of a DeviceCheckTable as a host passes\n"
    "it, little-endian:\n"
    "  u32            N, the number of 16-bit words of entries that follow\n"
    "  entries        back to back, each:\n"
    "    u32          L, the entry's length in 16-bit words, these two included (3+)\n"
    "    u16          the device code, kept or dropped by the kind's selection code set\n"
    "    u16 x (L-3)  the body, passed on unchanged\n"
    "A length of 0 or 0xFFFFFFFF ends the list. The kinds hvp and h (--kind) keep the\n"
    "codes 0x0307, 0x3300, 0x3400-0x3403, 0x3405, 0x340B, 0x3900, 0x5A00-0x5A02, 0x5A05\n"
    "and 0x5A0B; the kind hvq also 0x340D. Entries left out are listed as dropped.\n"
    "A sample is installed as PREFIX/share/qvcpu/sample-device-check-table.tbl (in the\n"
    "sources tools/qvcpu/sample-device-check-table.tbl): five entries, codes 0x3300,\n"
    "0x3404 (dropped), 0x5A01, 0x0307 and 0x3900.\n";

std::string UnknownCommand(CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    // The empty filter makes CLI11 return every subcommand added to app. Called without an
    // argument, as Main does, get_subcommands returns only those found on the command line.
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return "unknown subcommand " + Shown(name) + DidYouMean(name, names) +
           fmt::format("\nThe subcommands are: {}\n(qvcpu --help describes them)",
                       fmt::join(names, ", "));
}

// Main also compares two results of this function, one with and one without the command's own
// options, to tell whether a suggestion is a global option. The text must therefore depend on
// nothing but the word and the chosen name.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names) {
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(word, name);
        // The strict comparison keeps the earlier of two equally near names, so the order of names
        // decides a tie. The pointer refers into names, and the name is copied into the result
        // before returning.
        if (nearest == nullptr || distance < best) {
            nearest = &name;
            best = distance;
        }
    }
    // Near enough that the word reads as a slip: at most 2 edits, and fewer than a third
    // of the longer word's letters.
    if (nearest == nullptr || best == 0 || best > 2 ||
        3 * best > std::max(word.size(), nearest->size())) {
        // A distance of 0 means that the word is itself one of the names, so there is nothing to
        // suggest. One edit passes from three letters on and two from six, as 3 * 2 > 6 is false:
        // "convrt" for "convert" has 1 edit, and 3 against 7 letters passes.
        return "";
    }
    return " (did you mean " + *nearest + "?)";
}

std::string ShortUsage(CLI::App& app) {
    // The commands, wrapped to fit 80 columns.
    std::string commands;
    std::string line = "  COMMAND is one of:";
    for (const CLI::App* command : app.get_subcommands({})) {
        // The 2 stands for the space and the comma added below. With 71 columns used, a name of 7
        // letters just fits (80); with 72 it starts a new line.
        if (line.size() + command->get_name().size() + 2 > 80) {
            commands += line + "\n";
            // Three spaces, because each name brings its own leading space; continuation lines are
            // thus indented by four.
            line = "   ";
        }
        line += " " + command->get_name() + ",";
    }
    // Turns the comma after the last name into the line end. This counts on at least one
    // subcommand: with none, the colon of the heading would be overwritten instead.
    line.back() = '\n';
    return "usage: qvcpu [OPTIONS] COMMAND [ARGS]...\n" + commands + line +
           "  e.g. qvcpu convert D100 K4M0, or one designation a line: qvcpu convert < list\n"
           "qvcpu --help for more\n";
}

std::string Footer() {
    std::string reasons;
    // The token column is 18 wide, and a longer token pushes its meaning to the right. The rows
    // follow the order of kReasons, so a reason added there appears in the help without a change
    // here.
    for (const host::ReasonRow& reason : host::kReasons) {
        reasons += fmt::format("  {:<18} {}\n", reason.token, reason.meaning);
    }
    // The neighbouring literals are joined by the compiler, and each + then has a std::string on
    // one side. Keep it so when moving parts: two literals with a + between them do not compile.
    // The line "Exit status:" is looked up word for word by HelpFormatter::make_help.
    return "Answers:\n"
           "  One line per input: the input, then ok and what the request wrote, or the\n"
           "  result code and why it was refused, with what to do instead where there is\n"
           "  something. Input from standard input starts with its line number\n"
           "  (line 412: X1F ...). Text that the tool repeats is escaped: a TAB as \\t, a\n"
           "  control byte or a byte of invalid UTF-8 as \\xNN, and a backslash that could\n"
           "  be read as the start of an escape (before another backslash, t, x or an\n"
           "  escaped byte) as \\\\; any other backslash stands (U3E0\\G10).\n"
           "\n"
           "Output:\n"
           "  Answers are written in large blocks: when the output buffer is full,\n"
           "  whenever standard input has nothing more ready to read, and at the end. A\n"
           "  program that sends one line and waits gets its answer at once.\n"
           "\n"
           "Tag exports (CSV):\n"
           "  convert, check, format and plan read one column of a tag export with\n"
           "  --column NAME (a name of its header line) or --column NUMBER (from 1); the\n"
           "  argument then names the file, or - for standard input. The delimiter, , ; or\n"
           "  tab, is found from the header line unless --delimiter gives it; --no-header\n"
           "  reads an export without one, by number. Fields are quoted as RFC 4180\n"
           "  quotes them: a field in quotes may hold the delimiter, \"\" for a quote, and\n"
           "  line breaks, so a record may span lines; its answer carries the line it\n"
           "  starts on, and a quote left open runs to the end of the list. A byte order\n"
           "  mark, CRs before line feeds, blank and comment lines and records whose field\n"
           "  is empty are skipped; a record without the column is refused as column.\n"
           "  When a list read one designation a line begins with what looks like an\n"
           "  export's header, the first refusal's hint says how to choose the column.\n"
           "\n"
           "JSON keys (--json, one object a line):\n"
           "  input; line (of standard input or a tag export); result (null when the\n"
           "  input never reached the plug-in); ok; on failure error (the reason in\n"
           "  words), reason (a token below) and hint (what to do instead, or empty), on\n"
           "  success hint only where the record leaves out part of the input; record\n"
           "  (hex, memory order) with device_code, extension_code, device_number,\n"
           "  extension_number, modifier_flags and modifier_values; number (the number\n"
           "  the request reports), size, count, name, radix, text, value, nop_code,\n"
           "  table_size, entries and dropped (word, device_code, length, body), plugin,\n"
           "  registry, module (the HVQ kind's code-generator module), module_name,\n"
           "  version, kinds.\n"
           "  On 0x1802005 only count and size are given; on other failures none of the\n"
           "  outputs.\n"
           "\n"
           "Reasons (the reason key, and --summary):\n" +
           reasons +
           "\n"
           "JSON of plan (plan --json, one object a line):\n" +
           Indented(kPlanJsonKeys) +
           "\n"
           "Device check table files (table, --device-table):\n" +
           Indented(kTableLayout) +
           "\n"
           "Environment:\n"
           "  QVCPU_PLUGIN    the plug-in to load when --plugin is not given\n" +
           kRegistryEnvironment +
           "\n"
           "Files:\n"
           "  the plug-in     --plugin FILE; else $QVCPU_PLUGIN; else beside the tool; else\n"
           "                  PREFIX/lib beside the installed tool; else the build's own\n" +
           kRegistryFiles +
           "  a sample table  PREFIX/share/qvcpu/sample-device-check-table.tbl (layout\n"
           "                  above)\n"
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

// The base class builds the whole help, footer included, and only the finished text is changed. In
// the other modes it is returned untouched, so --help keeps the plain heading.
std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
    // The man page is made from --help-all; this heading becomes its EXIT STATUS section
    // there (help2man's mark of a section of its own).
    if (mode == CLI::AppFormatMode::All) {
        const std::size_t at = text.find("\nExit status:\n");
        if (at != std::string::npos) {
            // 14 is the length of the text searched for: 12 characters of heading and the two line
            // feeds around it. It has to change with the search text, or the replacement eats into
            // the neighbouring lines or leaves a remnant.
            text.replace(at, 14, "\n*Exit status*\n");
        }
    }
    return text;
}

std::string HelpFormatter::make_expanded(const CLI::App* command) const {
    std::string text = CLI::Formatter::make_expanded(command);
    // The first line is the command's name, so "convert" becomes "convert:" here and "qvcpu
    // convert:" with the prefix added at the return. The text must hold a line feed, as insert
    // throws std::out_of_range when find gives npos.
    text.insert(text.find('\n'), ":");
    // A blank line before each part keeps the man page from running them together.
    for (const char* part : {"\n  Positionals:", "\n  Options:"}) {
        const std::size_t at = text.find(part);
        if (at != std::string::npos) {
            // The match begins with the line feed that ends the line before, so one more inserted
            // in front of it makes a blank line. A command without positionals or options has no
            // such heading and is left alone.
            text.insert(at, "\n");
        }
    }
    // The command's own long help, as `qvcpu help NAME` ends with it, so that --help-all
    // (and the man page made from it) says all that each command's help says.
    if (const std::string footer = command->get_footer(); !footer.empty()) {
        text += "\n" + Indented(ExamplesMarked(footer));
        // The pop_back below removes the last character whatever it is. A footer may end without a
        // line feed, and without this step it would lose its last letter.
        if (text.back() != '\n') {
            text += '\n';
        }
    }
    text.pop_back(); // the line end that parts it from the next command comes with it
    return "\nqvcpu " + text;
}

} // namespace qvcpu::tool
