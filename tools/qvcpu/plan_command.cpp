// tools/qvcpu/plan_command.cpp - the plan subcommand: a tag list to the fewest block reads,
// printed as text or JSON and drawn as SVG.
#include "command.h"

#include "help.h"
#include "number_option.h"
#include "output_file.h"
#include "plan_picture.h"
#include "text_codec.h"

#include "platform/process.h"

#include <qvcpu/host/devices.h>
#include <qvcpu/host/plan.h>

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvcpu::tool {

const char* const kPlanJsonKeys =
    "a block: block (1, 2, ...), start (its first point as a designation), device_code,\n"
    "extension_code, extension_number, unit (word or bit), bit_device, first (the device\n"
    "number of the first point, up to 64 bits: a bit number for a bit device, a multiple\n"
    "of 16 with --bits-as-words), points (the length in the unit), lines; a warning:\n"
    "warning (duplicate, overlap or too_long), line, and other_line (the earlier line) or,\n"
    "for too_long, block and points; a refused line: the object that convert --json\n"
    "writes.\n";

namespace {

const char* kPlanFooter =
    "Each line is converted as convert --detail --count -1 converts it (DeviceConvert\n"
    "kind 1 with no count check): plan reads each tag's extent itself, so the last points\n"
    "of a device are planned as they are written. A tag covers, on its device: a word\n"
    "(D100), the word of a bit (D100.F), a bit (M5), or 4 x n bits from its number (K4M0).\n"
    "Tags share a block only on one device: the same device code, extension code and\n"
    "extension number (U3E0\\G10 and U3E1\\G10 are apart). Tags that share points always\n"
    "share a block; a block spans at most --max-points points and bridges at most\n"
    "--max-gap points that no tag covers between one tag and the next, except that tags\n"
    "sharing points that span more get one block with a warning. No two blocks of a\n"
    "device share a point, and no plan under these rules has fewer blocks. With\n"
    "--bits-as-words a bit device is planned in 16-point words: its extents round out to\n"
    "16-point boundaries.\n"
    "\n"
    "Output: one line per block (its start, first-last point, length in its unit and\n"
    "lines), then the warnings (a line that duplicates an earlier one, an overlap of two\n"
    "tags, a block longer than --max-points), then the refused lines as convert --detail\n"
    "--count -1 answers them; a summary line on standard error. Exit status 0 when every\n"
    "line was accepted, 1 when some were refused. --svg FILE draws one row per device,\n"
    "labelled by its name and radix: a bar per block, all at one scale, with its first-last\n"
    "label in the device's radix and its length where it fits, a tick per tag, a long gap\n"
    "cut to a mark, a row that does not fit going on in a new line, and the refused lines\n"
    "counted in the legend, in one self-contained file. The picture is written beside FILE\n"
    "and takes its place only when the run ends well; FILE may not be the tag list.\n"
    "\n"
    "JSON keys (--json, one object a line):\n";
const char* kPlanExamples = "Example:\n"
                            "  qvcpu plan --max-points 64 --svg plan.svg tags.txt\n"
                            "  qvcpu plan --column Tag tags.csv\n"
                            "  printf 'D100\\nD131\\nK4M0\\nM5\\n' | qvcpu --json plan";

// The texts of the list that reached the planner, kept for the warnings' words: one buffer
// and where each line's text begins, about 16 bytes a line besides its text.
class ListTexts {
public:
    void Add(std::string_view text, std::size_t line) {
        starts_.push_back(bytes_.size());
        lines_.push_back(line);
        bytes_.append(text);
    }
    // The text of line, which must have been added.
    std::string_view TextOf(std::size_t line) const {
        const auto at = std::lower_bound(lines_.begin(), lines_.end(), line);
        if (at == lines_.end() || *at != line) {
            return {};
        }
        const std::size_t index = static_cast<std::size_t>(at - lines_.begin());
        const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
        return std::string_view(bytes_).substr(starts_[index], end - starts_[index]);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> starts_;
    std::vector<std::size_t> lines_; // rising
};

void Put(fmt::memory_buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

// The block's lines, comma-separated.
void PutPlanLines(const host::PlanBlock& block, fmt::memory_buffer& out) {
    for (std::size_t i = 0; i < block.tags.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendDecimal(out, block.tags[i].line);
    }
}

// "1 block", "2 blocks".
std::string Counted(std::size_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// A block as text: its start, its first and last points named by the plug-in (so that a
// hexadecimal device reads in its own digits), its length in its unit and its lines.
void PutBlockText(host::Cpu& cpu, const host::PlanBlock& block, std::size_t width,
                  fmt::memory_buffer& out) {
    AppendShownPadded(out, block.start.empty() ? std::string_view("?") : block.start, width);
    Put(out, "  ");
    AppendShown(out, block.start);
    const std::uint64_t last = host::PlanBlockEnd(block) - 1;
    if (last != block.first) {
        out.push_back('-');
        const host::Result<std::string> end = cpu.Format(host::PointRecord(block, last));
        if (end) {
            AppendShown(out, *end);
        } else {
            AppendDecimal(out, last);
        }
    }
    Put(out, "  ");
    AppendDecimal(out, block.points);
    Put(out, " ");
    Put(out, host::UnitName(block.unit == host::PlanUnit::kBit, block.points));
    Put(out, block.tags.size() == 1 ? "  line " : "  lines ");
    PutPlanLines(block, out);
    out.push_back('\n');
}

void PutBlockJson(const host::PlanBlock& block, std::size_t number, fmt::memory_buffer& out) {
    fmt::format_to(std::back_inserter(out), "{{\"block\":{},\"start\":", number);
    AppendJsonString(out, block.start);
    fmt::format_to(std::back_inserter(out),
                   ",\"device_code\":{},\"extension_code\":{},\"extension_number\":{},"
                   "\"unit\":\"{}\",\"bit_device\":{},\"first\":{},\"points\":{},\"lines\":[",
                   block.deviceCode, block.extensionCode, block.extensionNumber,
                   host::PlanUnitName(block.unit), block.bitDevice, block.first, block.points);
    PutPlanLines(block, out);
    Put(out, "]}\n");
}

void PutWarningText(const host::PlanWarning& warning, const host::BlockPlan& plan,
                    const ListTexts& texts, std::uint64_t maxPoints, fmt::memory_buffer& out) {
    const auto it = std::back_inserter(out);
    if (warning.kind == host::PlanWarningKind::kTooLong) {
        const host::PlanBlock& block = plan.blocks[warning.block];
        fmt::format_to(it, FMT_COMPILE("warning: block {}: "), warning.block + 1);
        AppendShown(out, block.start);
        fmt::format_to(it,
                       FMT_COMPILE(" spans {} points, more than --max-points {}: its tags "
                                   "share points (lines "),
                       block.points, maxPoints);
        PutPlanLines(block, out);
        Put(out, ")\n");
        return;
    }
    fmt::format_to(it, FMT_COMPILE("warning: line {}: "), warning.line);
    AppendShown(out, texts.TextOf(warning.line));
    if (warning.kind == host::PlanWarningKind::kOverlap) {
        Put(out, " overlaps ");
        AppendShown(out, texts.TextOf(warning.otherLine));
        Put(out, " on line ");
    } else {
        Put(out, " duplicates line ");
    }
    fmt::format_to(it, FMT_COMPILE("{}\n"), warning.otherLine);
}

void PutWarningJson(const host::PlanWarning& warning, const host::BlockPlan& plan,
                    fmt::memory_buffer& out) {
    // Compiled formats: a list can hold a warning for most lines.
    const auto it = std::back_inserter(out);
    // The object is left open here; whichever branch follows adds its own keys and the closing
    // brace.
    fmt::format_to(it, FMT_COMPILE("{{\"warning\":\"{}\",\"line\":{}"),
                   host::PlanWarningName(warning.kind), warning.line);
    if (warning.kind == host::PlanWarningKind::kTooLong) {
        fmt::format_to(it, FMT_COMPILE(",\"block\":{},\"points\":{}}}\n"), warning.block + 1,
                       plan.blocks[warning.block].points);
    } else {
        fmt::format_to(it, FMT_COMPILE(",\"other_line\":{}}}\n"), warning.otherLine);
    }
}

// The options of one plan run.
struct PlanCommandOptions {
    host::PlanOptions plan;
    std::string svg;  // the file the picture is written to; empty: none
    std::string list; // the tag list's file; empty or "-": standard input
    CsvOptions csv;   // the list is a tag export read by column
};

// What a run reads and writes: the list in place of standard input and, with --svg, the
// picture's file made ready in svg, so that neither costs any planning when it cannot be
// had. The picture is checked after the list, since it must not be the list itself.
void OpenFiles(const Session& session, const PlanCommandOptions& options,
               std::optional<OutputFile>& svg) {
    if (session.global.kind == "h") {
        throw UsageError("plan converts through --kind hvp or hvq; the h kind converts nothing");
    }
    // A list file is read as standard input is, through the same bounded reader.
    if (!options.list.empty() && options.list != "-") {
        if (const std::string why = platform::StandardInputOpen(options.list); !why.empty()) {
            throw UsageError("tag list " + Shown(options.list) + ": " + why);
        }
    }
    options.csv.Configure(session.out);
    if (!options.svg.empty()) {
        svg.emplace("--svg", options.svg);
    }
}

// Reads the list as convert reads it and plans it on cpu: the lines that reach the planner
// are kept in texts for the text form's warnings, and the reader's own refusals (a line too
// long) in refused.
host::BlockPlan ReadAndPlan(Session& session, host::Cpu& cpu, const host::PlanOptions& options,
                            ListTexts& texts, std::vector<Answer>& refused) {
    host::Planner planner(cpu, options);
    const bool keepTexts = !session.global.json;
    session.out.Read({}, {[&](std::string_view input, std::optional<std::size_t> line) {
                              if (keepTexts) {
                                  texts.Add(input, *line);
                              }
                              planner.Add(input, *line);
                          },
                          [&](Answer&& answer) { refused.push_back(std::move(answer)); }});
    return planner.Finish();
}

// The blocks and then the warnings, each a line of text or a JSON object.
void PrintPlan(Session& session, host::Cpu& cpu, const host::BlockPlan& plan,
               const ListTexts& texts, std::uint64_t maxPoints) {
    Runner& out = session.out;
    const bool json = session.global.json;
    std::size_t startWidth = 0;
    for (const host::PlanBlock& block : plan.blocks) {
        startWidth = std::max(startWidth, ShownWidth(block.start));
    }
    for (std::size_t k = 0; k < plan.blocks.size(); ++k) {
        if (json) {
            PutBlockJson(plan.blocks[k], k + 1, out.Buffer());
        } else {
            PutBlockText(cpu, plan.blocks[k], startWidth, out.Buffer());
        }
        out.Written();
    }
    for (const host::PlanWarning& warning : plan.warnings) {
        if (json) {
            PutWarningJson(warning, plan, out.Buffer());
        } else {
            PutWarningText(warning, plan, texts, maxPoints, out.Buffer());
        }
        out.Written();
    }
}

// The refused lines, the reader's and the plug-in's, in line order and aligned as convert
// aligns the answers of a list: both come in line order, so they are merged as printed.
// Returns how many there were.
std::size_t PrintRefusals(Runner& out, const host::BlockPlan& plan,
                          const std::vector<Answer>& readerRefused) {
    auto reader = readerRefused.begin();
    Answer answer;
    for (const host::PlanRefusal& refusal : plan.refused) {
        for (; reader != readerRefused.end() && *reader->line < refusal.line; ++reader) {
            out.Print(*reader, Runner::kStreamInputWidth);
        }
        answer = Answer();
        answer.input = refusal.text;
        answer.line = refusal.line;
        SetFailure(host::Failure(refusal.failure), answer);
        out.Print(answer, Runner::kStreamInputWidth);
    }
    for (; reader != readerRefused.end(); ++reader) {
        out.Print(*reader, Runner::kStreamInputWidth);
    }
    return plan.refused.size() + readerRefused.size();
}

// Reads the inputs as convert reads them, plans them on cpu and writes the blocks, the
// warnings and the refusals, the picture and the summary line. 0 when every line was
// accepted, 1 when some were refused.
int RunPlan(Session& session, const PlanCommandOptions& options) {
    std::optional<OutputFile> svg;
    OpenFiles(session, options, svg);
    host::Cpu& cpu = session.Open(Use::kRequests);

    ListTexts texts;
    std::vector<Answer> readerRefused;
    const host::BlockPlan plan = ReadAndPlan(session, cpu, options.plan, texts, readerRefused);
    Runner& out = session.out;
    out.CountOk(plan.accepted); // for --summary; the refusals are counted as printed
    const std::size_t lines = plan.accepted + plan.refused.size() + readerRefused.size();
    PrintPlan(session, cpu, plan, texts, options.plan.maxPoints);
    const std::size_t refused = PrintRefusals(out, plan, readerRefused);
    out.Flush();

    if (svg) {
        DrawPlan(cpu, plan, *svg);
        svg->Commit();
    }
    std::cerr << "plan: " << Counted(lines, "line") << ", " << plan.accepted << " accepted in "
              << Counted(plan.blocks.size(), "block") << ", " << refused << " refused, "
              << Counted(plan.warnings.size(), "warning");
    if (out.Skipped() != 0) {
        std::cerr << ", " << Counted(out.Skipped(), "blank or comment line") << " skipped";
    }
    std::cerr << '\n';
    return refused == 0 ? 0 : 1;
}

} // namespace

Action PlanCommand(CLI::App& command) {
    auto options = std::make_shared<PlanCommandOptions>();
    command.description(
        "a tag list, one designation a line, to the fewest block reads: one per run\n"
        "of nearby points on one device (DeviceConvert kinds 1 and 3)");
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    AddNumberOption(command, "--max-points", options->plan.maxPoints, 1, kMost,
                    "points a block spans at most");
    AddNumberOption(command, "--max-gap", options->plan.maxGap, 0, kMost,
                    "points that no tag covers a block bridges between two tags")
        ->type_name("G");
    command.add_flag("--bits-as-words", options->plan.bitsAsWords,
                     "plan bit devices in words of 16 points");
    command.add_option("--svg", options->svg, "also draw the plan into FILE (SVG)")
        ->type_name("FILE");
    command.add_option("file", options->list, "the tag list, or - for stdin (the default)")
        ->type_name("FILE");
    options->csv.Add(command, "the tags");
    command.footer(std::string(kPlanFooter) + kPlanJsonKeys + kPlanExamples);
    return [options](Session& session) { return RunPlan(session, *options); };
}

} // namespace qvcpu::tool
