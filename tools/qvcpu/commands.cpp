// tools/qvcpu/commands.cpp - the subcommands, each with its options beside it.
#include "command.h"

#include "devices.h"
#include "help.h"
#include "number_option.h"
#include "text_codec.h"

#include "platform/process.h"

#include <qvcpu/host/reasons.h>
#include <qvcpu/host/registry.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvcpu::tool {
namespace {

// The delimiters --delimiter takes, as it names them.
constexpr std::pair<std::string_view, char> kDelimiterNames[] = {
    {",", ','}, {";", ';'}, {"tab", '\t'}, {"\t", '\t'}};

constexpr std::int32_t kInt32Least = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Most = std::numeric_limits<std::int32_t>::max();

// Answers each input with ask; 1 when any failed.
int AnswerEach(Session& session, const std::vector<std::string>& inputs, const Runner::Ask& ask) {
    // The requests are made inside Run, so Failed() can be read for the exit status only after it
    // returns.
    session.out.Run(inputs, ask);
    return session.out.Failed() ? 1 : 0;
}

int AnswerOne(Session& session, const Answer& answer) {
    // A single answer gets the fixed input column width, as there are no other inputs to align it
    // with.
    session.out.Print(answer, Runner::kInputWidth);
    return session.out.Failed() ? 1 : 0;
}

// Parses the 20 or 32 hexadecimal digits of a record into a Devcode (padded with zero
// bytes) or an Edevcode, in memory order; nothing if malformed.
std::optional<Edevcode> ParseRecord(std::string_view hex) {
    if (hex.size() != 2 * sizeof(Devcode) && hex.size() != 2 * sizeof(Edevcode)) {
        return std::nullopt;
    }
    std::uint8_t bytes[sizeof(Edevcode)] = {};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const char* const pair = hex.data() + i;
        const auto [end, error] = std::from_chars(pair, pair + 2, bytes[i / 2], 16);
        if (error != std::errc() || end != pair + 2) {
            return std::nullopt;
        }
    }
    Edevcode record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// The entries of table in their order, each with the word at which it starts.
std::vector<PointTableEntry> ListedEntries(const host::CheckTable& table) {
    std::vector<PointTableEntry> entries;
    std::size_t word = 0;
    for (const host::CheckTableRow& row : table.Rows()) {
        entries.push_back({word, row.deviceCode, row.body});
        // An entry takes three words besides its body, the same sum that the printed length uses.
        // With bodies of 4 and 2 words, the entries start at words 0 and 7, and a third would
        // start at 12.
        word += 3 + row.body.size();
    }
    return entries;
}

// Lists the device point table that the session's table step built from the table file for
// its CPU type, and the entries of the file that the kind left out.
Answer TableAnswer(Session& session, const std::string& path) {
    host::Cpu& cpu = *session.cpu;
    const host::PointTable point = cpu.GetPointTable();
    Answer answer;
    answer.input = path;
    if (!point.entries) {
        answer.reason = host::TokenOf(host::Reason::kOther);
        answer.explanation = "the device point table has an entry that runs past its size";
        return answer;
    }
    std::vector<PointTableEntry> entries = ListedEntries(*point.entries);
    // The kept entries are copies in file order: what the walk does not meet among them was
    // left out by the kind's selection code set.
    std::vector<PointTableEntry> dropped;
    std::size_t next = 0;
    for (const PointTableEntry& entry : ListedEntries(session.tableFile)) {
        if (next < entries.size() && entries[next].deviceCode == entry.deviceCode &&
            entries[next].body == entry.body) {
            entries[next++].word = entry.word;
        } else {
            dropped.push_back(entry);
        }
    }
    answer.result = kOk;
    answer.tableSize = point.size;
    answer.entries = std::move(entries);
    answer.dropped = std::move(dropped);
    return answer;
}

} // namespace

void CsvOptions::Add(CLI::App& app, const char* files) {
    app.add_option("--column", column,
                   std::string("read ") + files +
                       " from this column of a tag export (CSV): a header\n"
                       "name or a number from 1; each argument then names the file, or -")
        ->type_name("COLUMN");
    app.add_option("--delimiter", delimiter,
                   "the export's delimiter: , ; or tab [found from its header line]")
        ->type_name("D");
    app.add_flag("--no-header", noHeader, "the export has no header line: --column is a number");
}

bool CsvOptions::Configure(Runner& out) const {
    if (column.empty()) {
        if (!delimiter.empty() || noHeader) {
            throw UsageError(std::string(noHeader ? "--no-header" : "--delimiter") +
                             " reads a tag export, which needs --column NAME or --column NUMBER");
        }
        return false;
    }
    Runner::Csv csv;
    try {
        csv.column = host::CsvColumn::Parse(column);
    } catch (const host::CsvError& error) {
        throw UsageError(std::string("--") + error.what());
    }
    if (!delimiter.empty()) {
        const auto* named = std::find_if(std::begin(kDelimiterNames), std::end(kDelimiterNames),
                                         [&](const auto& name) { return name.first == delimiter; });
        if (named == std::end(kDelimiterNames)) {
            throw UsageError("--delimiter " + Shown(delimiter) + ": a delimiter is , ; or tab");
        }
        csv.delimiter = named->second;
    }
    csv.header = !noHeader;
    if (!csv.column.name.empty() && !csv.header) {
        throw UsageError("--column " + Shown(column) +
                         ": without a header line a column is chosen by its number");
    }
    out.ReadCsv(std::move(csv));
    return true;
}

std::vector<std::string> CsvOptions::Inputs(Runner& out,
                                            const std::vector<std::string>& inputs) const {
    if (!Configure(out)) {
        return inputs;
    }
    if (inputs.size() > 1) {
        throw UsageError("--column reads one tag export: give one file, or - for standard input");
    }
    if (!inputs.empty() && inputs[0] != "-") {
        if (const std::string why = platform::StandardInputOpen(inputs[0]); !why.empty()) {
            throw UsageError("tag export " + Shown(inputs[0]) + ": " + why);
        }
    }
    return {"-"};
}

namespace {

Action ConvertCommand(CLI::App& command) {
    struct Options {
        bool detail = false;
        bool ex = false;
        bool noRangeCheck = false;
        std::int32_t count = 1;
        std::vector<std::string> inputs;
        CsvOptions csv;
    };
    auto options = std::make_shared<Options>();
    command.description("a designation to a record (DeviceConvert kind 0; --detail: kind 1;\n"
                        "--ex: DeviceConvertEX kind 0; --no-range-check: kinds 10, 11)");
    command.add_flag("--detail", options->detail,
                     "an Edevcode with its modifiers: D100.F, K4M0 (kind 1, 11)");
    command.add_flag("--ex", options->ex,
                     "bit devices counted in points, not in 16-point words (DeviceConvertEX);\n"
                     "not with --detail, which has no EX form");
    command.add_flag("--no-range-check", options->noRangeCheck, "kinds 10 and 11");
    AddNumberOption(command, "--count", options->count, kInt32Least, kInt32Most,
                    "points to check, -1 for none");
    command.add_option("designation", options->inputs, "designations, or - for stdin");
    options->csv.Add(command, "the designations");
    command.footer("A plain conversion reads a bit device as 16-point words, so its\n"
                   "number starts on a 16-point boundary (X10, M16); --ex counts points.\n"
                   "Example:\n  qvcpu convert --detail D100.F K4M0\n"
                   "  printf 'D100\\nM16\\n' | qvcpu --json convert --count 4\n"
                   "  qvcpu --json convert --column Tag tags.csv");
    return [options](Session& session) {
        if (options->detail && options->ex) {
            throw UsageError("--detail and --ex cannot be combined: DeviceConvertEX has no "
                             "detail kind\n(qvcpu convert --help describes the options)");
        }
        const std::vector<std::string> inputs = options->csv.Inputs(session.out, options->inputs);
        host::Cpu& cpu = session.Open(Use::kRequests);
        const ConvertForm form{
            .detail = options->detail, .rangeCheck = !options->noRangeCheck, .ex = options->ex};
        return AnswerEach(session, inputs, [&](std::string_view in) {
            return Answered(in, cpu.Convert(session.Widen(in), form, options->count, in),
                            [](host::Conversion&& conversion, Answer& answer) {
                                answer.record = Record{conversion.record, conversion.form.detail};
                                answer.number = conversion.number;
                                answer.size = conversion.size;
                                answer.count = conversion.count;
                                answer.hint = std::move(conversion.hint);
                            });
        });
    };
}

Action CheckCommand(CLI::App& command) {
    struct Options {
        bool ex = false;
        bool noRangeCheck = false;
        host::CheckOptions check;
        std::vector<std::string> inputs;
        CsvOptions csv;
    };
    auto options = std::make_shared<Options>();
    command.description("a designation to its name, number, size and radix, as a host checks a\n"
                        "device (DeviceCheckConvert, its EX and NoRangeCheck forms)");
    command.add_flag("--ex", options->ex, "the EX forms: bit devices counted in points");
    command.add_flag("--no-range-check", options->noRangeCheck, "the NoRangeCheck forms");
    command.add_flag("--extended", options->check.extended,
                     "set the record's extended word: modifiers allowed");
    AddNumberOption(command, "--count", options->check.count, kInt32Least, kInt32Most,
                    "points to check, -1 for none");
    command.add_option("designation", options->inputs, "designations, or - for stdin");
    options->csv.Add(command, "the designations");
    command.footer("Example:\n  qvcpu check --count 16 D100 'U3E0\\G10'\n"
                   "  qvcpu check --column 2 --delimiter ';' tags.csv");
    return [options](Session& session) {
        const std::vector<std::string> inputs = options->csv.Inputs(session.out, options->inputs);
        host::Cpu& cpu = session.Open(Use::kRequests);
        const CheckForm form = CheckFormOf(!options->noRangeCheck, options->ex);
        return AnswerEach(session, inputs, [&](std::string_view in) {
            return Answered(in, cpu.Check(session.Widen(in), form, options->check, in),
                            [](host::CheckAnswer&& check, Answer& answer) {
                                answer.name = std::move(check.name);
                                answer.number = check.number;
                                answer.size = check.size;
                                answer.count = check.count;
                                answer.radix = check.radix;
                            });
        });
    };
}

Action FormatCommand(CLI::App& command) {
    struct Options {
        std::vector<std::string> inputs;
        CsvOptions csv;
    };
    auto options = std::make_shared<Options>();
    command.description("a record back to designation text (DeviceConvert kind 3)");
    command.add_option("record", options->inputs,
                       "32 hex digits, the 16 bytes of an Edevcode in memory order\n"
                       "(20 digits, a Devcode, are padded with zero bytes); - for stdin");
    command.footer(
        "Example:\n  qvcpu format 20006400000000000000 2000640000000000000004000F000000");
    options->csv.Add(command, "the records");
    return [options](Session& session) {
        const std::vector<std::string> inputs = options->csv.Inputs(session.out, options->inputs);
        host::Cpu& cpu = session.Open(Use::kRequests);
        return AnswerEach(session, inputs, [&](std::string_view in) {
            const std::optional<Edevcode> record = ParseRecord(in);
            if (!record) {
                Answer answer;
                answer.input = std::string(in);
                answer.reason = host::TokenOf(host::Reason::kSyntax);
                answer.explanation = "a record is 32 hexadecimal digits (20 for a Devcode)";
                return answer;
            }
            return Answered(in, cpu.Format(*record), [](std::string&& text, Answer& answer) {
                answer.text = std::move(text);
            });
        });
    };
}

Action SizeCheckCommand(CLI::App& command) {
    auto inputs = std::make_shared<std::vector<std::string>>();
    command.description("a designation to a Devcode with no count check (DeviceSizeCheckConvert)");
    command.add_option("designation", *inputs, "designations, or - for stdin");
    command.footer("Example:\n  qvcpu size-check D100 M16");
    return [inputs](Session& session) {
        host::Cpu& cpu = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs, [&](std::string_view in) {
            return Answered(in, cpu.SizeCheck(session.Widen(in), in),
                            [](const Devcode& devcode, Answer& answer) {
                                // Record starts zeroed with detail false. The copy fills just the
                                // leading Devcode part, so the answer prints 20 digits and leaves
                                // out the modifier fields.
                                Record record;
                                std::memcpy(&record.fields, &devcode, sizeof devcode);
                                answer.record = record;
                            });
        });
    };
}

Action RadixCommand(CLI::App& command) {
    auto radix = std::make_shared<std::int32_t>(10);
    auto inputs = std::make_shared<std::vector<std::string>>();
    command.description("number text to a value (RadixConvert)");
    // Every value is the plug-in's to answer, so the option takes any 32-bit one.
    AddNumberOption(command, "--radix", *radix, kInt32Least, kInt32Most,
                    "the base, 2 to 36: 10 takes decimal digits only; any other takes\n"
                    "hexadecimal digits and reads those valid in the base (8: 17 is 15)");
    command.add_option("text", *inputs, "number texts, or - for stdin");
    command.footer("Example:\n  qvcpu radix --radix 16 1F FFFF");
    return [radix, inputs](Session& session) {
        host::Cpu& cpu = session.Open(Use::kRequests);
        return AnswerEach(session, *inputs, [&](std::string_view in) {
            return Answered(in, cpu.Radix(session.Widen(in), *radix, in),
                            [](std::int32_t value, Answer& answer) { answer.value = value; });
        });
    };
}

Action NopCommand(CLI::App& command) {
    command.description("the NOP code word of the CPU kind (GetNopCodeData)");
    command.footer("Example:\n  qvcpu --kind hvq nop");
    return [](Session& session) {
        Answer answer;
        answer.input = "nop";
        // GetNopCodeData answers a code word, not a result code; the call itself cannot fail.
        answer.result = kOk;
        // Open runs before anything is printed, so if it throws, the half-filled answer is
        // discarded and no line appears for it.
        answer.nopCode = session.Open(Use::kRequests).Nop();
        return AnswerOne(session, answer);
    };
}

Action InfoCommand(CLI::App& command) {
    command.description("which plug-in was loaded and its answers: module name, version, kinds\n"
                        "(SetCpuData), and the device point table's size; for the HVQ kind the\n"
                        "registry and the code-generator module it names for the CPU type");
    command.footer("Example:\n  qvcpu --json info\n  qvcpu --kind hvq --cpu-type 0x1011 info");
    return [](Session& session) {
        // pluginPath is passed by reference and read inside CpuInfo, after Open has set it, so the
        // order in which the two arguments are evaluated does not matter.
        Answer info = CpuInfo(session.Open(Use::kInfo), session.pluginPath);
        // An empty path means that no registry was named; leaving the field unset drops the key
        // from both output forms instead of printing an empty value.
        if (!session.registry.empty()) {
            info.registry = session.registry;
        }
        if (session.global.kind == "hvq") {
            // The lookup uses the CPU type that Open settled, so it has to follow Open. An empty
            // module path leaves the key out.
            if (std::string module = host::HvqModulePath(session.cpuType); !module.empty()) {
                info.module = std::move(module);
            }
        }
        return AnswerOne(session, info);
    };
}

Action TableCommand(CLI::App& command) {
    auto path = std::make_shared<std::string>();
    command.description("a device check table file into the device point table, listed with the\n"
                        "entries left out (DeviceCheckTableMake2, DevicePointTableGet)");
    // Since the argument is required, a run without a file is refused during parsing and the
    // action does not start.
    command.add_option("file", *path, "device check table file (layout below)")
        ->required()
        ->type_name("FILE");
    command.footer(std::string(kTableLayout) +
                   "Example:\n  qvcpu --cpu-type 0x1012 table "
                   "/usr/local/share/qvcpu/sample-device-check-table.tbl");
    return [path](Session& session) {
        // This must come before TableAnswer: it reads the file into tableFile and creates the CPU
        // object that TableAnswer uses. The returned reference is not needed, as the session owns
        // the object.
        session.Open(Use::kTable, *path);
        return AnswerOne(session, TableAnswer(session, *path));
    };
}

Action DevicesCommand(CLI::App& command) {
    auto markdown = std::make_shared<bool>(false);
    command.description("the devices of the built-in tables: mnemonic, device code, bit or word,\n"
                        "radix, number range and the modifiers each takes (no plug-in needed)");
    command.add_flag("--markdown", *markdown, "the page docs/devices.md holds");
    command.footer("With --kind hvq it says that the modules decide their own devices.\n"
                   "Example:\n  qvcpu devices\n  qvcpu --json devices");
    return [markdown](Session& session) {
        const GlobalOptions& global = session.global;
        // The order of the tests sets the precedence: the HVQ kind overrides --markdown, and
        // --markdown overrides --json. Session::Open is not called, so this works with no plug-in
        // present.
        session.out.Write(global.kind == "hvq" ? HvqDevices(global.json)
                          : *markdown          ? Devices(DevicesFormat::kMarkdown)
                          : global.json        ? Devices(DevicesFormat::kJson)
                                               : Devices(DevicesFormat::kText));
        // No requests are made here, so there is no failure count to turn into a status.
        return 0;
    };
}

Action HelpCommand(CLI::App& command) {
    auto topic = std::make_shared<std::string>();
    command.description("the help of the tool or of one command");
    command.add_option("command", *topic, "a command");
    command.footer("Example:\n  qvcpu help table");
    return [topic](Session& session) {
        // Without a topic the root parser stays selected, and its general help is printed.
        CLI::App* found = &session.app;
        if (!topic->empty()) {
            found = nullptr;
            // The empty filter makes CLI11 return all registered subcommands; the call without an
            // argument would give just those parsed on this command line, here help itself.
            for (CLI::App* command : session.app.get_subcommands({})) {
                if (command->get_name() == *topic) {
                    found = command;
                }
            }
            // An unknown topic becomes a UsageError, so it ends with exit status 2 and a message
            // on standard error instead of help text.
            if (found == nullptr) {
                throw UsageError(UnknownCommand(session.app, *topic));
            }
        }
        // The formatter is called directly so that the full command name can be passed: topic
        // "table" gives "qvcpu table", and no topic gives "qvcpu".
        session.out.Write(found->get_formatter()->make_help(
            found, topic->empty() ? "qvcpu" : "qvcpu " + *topic, CLI::AppFormatMode::Normal));
        return 0;
    };
}

} // namespace

std::span<const Subcommand> Subcommands() noexcept {
    // The array is static because the returned span refers to it without owning it; an ordinary
    // local array would be gone once the function returned. Adding a row registers a command, and
    // its place sets its place in the help.
    static constexpr Subcommand kSubcommands[] = {
        {"convert", ConvertCommand}, {"check", CheckCommand},
        {"format", FormatCommand},   {"size-check", SizeCheckCommand},
        {"radix", RadixCommand},     {"nop", NopCommand},
        {"info", InfoCommand},       {"table", TableCommand},
        {"devices", DevicesCommand}, {"plan", PlanCommand},
        {"help", HelpCommand},
    };
    return kSubcommands;
}

} // namespace qvcpu::tool
