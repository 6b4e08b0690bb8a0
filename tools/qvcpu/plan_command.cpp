// tools/qvcpu/plan_command.cpp - the plan subcommand: a tag list to the fewest block reads,
// printed as text or JSON and drawn as SVG.
#include "command.h"

#include "help.h"
#include "plan_svg.h"
#include "text_codec.h"

#include "platform/process.h"

#include <qvcpu/host/plan.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace qvcpu::tool {

const char* const kPlanJsonKeys =
    "a block: block (1, 2, ...), start (its first point as a designation), device_code,\n"
    "extension_code, extension_number, unit (word or bit), bit_device, first (the device\n"
    "number of the first point: a bit number for a bit device, a multiple of 16 with\n"
    "--bits-as-words), points (the length in the unit), lines; a warning: warning\n"
    "(duplicate, overlap or too_long), line, and other_line (the earlier line) or, for\n"
    "too_long, block and points; a refused line: the object that convert --json writes.\n";

namespace {

// Refusals are aligned as convert aligns the answers of a list.
constexpr std::size_t kStreamInputWidth = 16;

const char* kPlanFooter =
    "Each line is converted as convert --detail converts it (DeviceConvert kind 1, count 1).\n"
    "A tag covers, on its device: a word (D100), the word of a bit (D100.F), a bit (M5),\n"
    "or 4 x n bits from its number (K4M0). Tags share a block only on one device: the same\n"
    "device code, extension code and extension number (U3E0\\G10 and U3E1\\G10 are apart).\n"
    "Tags that share points always share a block; a block spans at most --max-points\n"
    "points and bridges at most --max-gap points that no tag covers between one tag and\n"
    "the next, except that tags sharing points that span more get one block with a\n"
    "warning. No two blocks of a device share a point, and no plan under these rules has\n"
    "fewer blocks. With --bits-as-words a bit device is planned in 16-point words: its\n"
    "extents round out to 16-point boundaries.\n"
    "\n"
    "Output: one line per block (its start, first-last point, length in its unit and\n"
    "lines), then the warnings (a duplicate line, an overlap of two tags, a block longer\n"
    "than --max-points), then the refused lines as convert --detail answers them; a\n"
    "summary line on standard error. Exit status 0 when every line was accepted, 1 when\n"
    "some were refused. --svg FILE draws one row per device over its numbers: a bar per\n"
    "block, a tick per tag, and the refused lines counted in the legend, in one\n"
    "self-contained file.\n"
    "\n"
    "JSON keys (--json, one object a line):\n";
const char* kPlanExamples = "Example:\n"
                            "  qvcpu plan --max-points 64 --svg plan.svg tags.txt\n"
                            "  printf 'D100\\nD131\\nK4M0\\nM5\\n' | qvcpu --json plan";

// The texts of the list and their line numbers, which rise.
struct Inputs {
    std::vector<std::string> texts;
    std::vector<std::size_t> lines;

    std::string_view TextOf(std::size_t line) const {
        const auto at = std::lower_bound(lines.begin(), lines.end(), line);
        return at == lines.end() || *at != line ? std::string_view()
                                                : std::string_view(texts[at - lines.begin()]);
    }
};

void Put(fmt::memory_buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

void PutLines(const host::PlanBlock& block, fmt::memory_buffer& out) {
    for (std::size_t i = 0; i < block.tags.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendDecimal(out, block.tags[i].line);
    }
}

// A block as text: its start, its first and last points named by the plug-in (so that a
// hexadecimal device reads in its own digits), its length in its unit and its lines.
void PutBlockText(host::Cpu& cpu, const host::PlanBlock& block, std::size_t width,
                  fmt::memory_buffer& out) {
    AppendShownPadded(out, block.start.empty() ? std::string_view("?") : block.start, width);
    const std::uint64_t last = PlanBlockEnd(block) - 1;
    Put(out, "  ");
    AppendShown(out, block.start);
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
    const bool one = block.points == 1;
    Put(out,
        block.unit == host::PlanUnit::kBit ? (one ? " bit" : " bits") : (one ? " word" : " words"));
    Put(out, block.tags.size() == 1 ? "  line " : "  lines ");
    PutLines(block, out);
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
    PutLines(block, out);
    Put(out, "]}\n");
}

void PutWarningText(const host::PlanWarning& warning, const host::BlockPlan& plan,
                    const Inputs& inputs, std::uint64_t maxPoints, fmt::memory_buffer& out) {
    if (warning.kind == host::PlanWarningKind::kTooLong) {
        const host::PlanBlock& block = plan.blocks[warning.block];
        Put(out, "warning: block ");
        AppendDecimal(out, warning.block + 1);
        Put(out, ": ");
        AppendShown(out, block.start);
        Put(out, " spans ");
        AppendDecimal(out, block.points);
        Put(out, " points, more than --max-points ");
        AppendDecimal(out, maxPoints);
        Put(out, ": its tags share points (lines ");
        PutLines(block, out);
        Put(out, ")\n");
        return;
    }
    Put(out, "warning: line ");
    AppendDecimal(out, warning.line);
    Put(out, ": ");
    AppendShown(out, inputs.TextOf(warning.line));
    if (warning.kind == host::PlanWarningKind::kOverlap) {
        Put(out, " overlaps ");
        AppendShown(out, inputs.TextOf(warning.otherLine));
        Put(out, " on line ");
    } else {
        Put(out, " as on line ");
    }
    AppendDecimal(out, warning.otherLine);
    out.push_back('\n');
}

void PutWarningJson(const host::PlanWarning& warning, const host::BlockPlan& plan,
                    fmt::memory_buffer& out) {
    // Written piece by piece as the text form is: a list can hold a warning for most lines.
    Put(out, "{\"warning\":\"");
    Put(out, host::PlanWarningName(warning.kind));
    Put(out, "\",\"line\":");
    AppendDecimal(out, warning.line);
    if (warning.kind == host::PlanWarningKind::kTooLong) {
        Put(out, ",\"block\":");
        AppendDecimal(out, warning.block + 1);
        Put(out, ",\"points\":");
        AppendDecimal(out, plan.blocks[warning.block].points);
    } else {
        Put(out, ",\"other_line\":");
        AppendDecimal(out, warning.otherLine);
    }
    Put(out, "}\n");
}

// The options of one plan run.
struct PlanCommandOptions {
    host::PlanOptions plan;
    std::string svg;  // the file the picture is written to; empty: none
    std::string list; // the tag list's file; empty or "-": standard input
};

// Reads the inputs as convert reads them, plans them on cpu and writes the blocks, the
// warnings and the refusals, the picture and the summary line. 0 when every line was
// accepted, 1 when some were refused.
int RunPlan(Session& session, const PlanCommandOptions& options) {
    const bool json = session.global.json;
    if (session.global.kind == "h") {
        throw UsageError("plan converts through --kind hvp or hvq; the h kind converts nothing");
    }
    // The picture's file is opened first, so that a path that cannot be written costs no
    // planning.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> svg(nullptr, &std::fclose);
    if (!options.svg.empty()) {
        svg.reset(std::fopen(options.svg.c_str(), "wb"));
        if (svg == nullptr) {
            throw UsageError("--svg " + Shown(options.svg) + ": " + std::strerror(errno));
        }
    }
    // A list file is read as standard input is, through the same bounded reader.
    if (!options.list.empty() && options.list != "-") {
        if (const std::string why = platform::StandardInputOpen(options.list); !why.empty()) {
            throw UsageError("tag list " + Shown(options.list) + ": " + why);
        }
    }
    host::Cpu& cpu = session.Open(Use::kRequests);

    Inputs inputs;
    std::vector<Answer> unread; // lines the reader refused itself
    Runner& out = session.out;
    out.Read({}, {[&](std::string_view input, std::optional<std::size_t> line) {
                      inputs.texts.emplace_back(input);
                      inputs.lines.push_back(*line);
                  },
                  [&](Answer&& answer) { unread.push_back(std::move(answer)); }});
    const host::BlockPlan plan = host::Plan(cpu, inputs.texts, options.plan, inputs.lines);
    out.CountOk(plan.accepted); // for --summary; the refusals are counted as printed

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
            PutWarningText(warning, plan, inputs, options.plan.maxPoints, out.Buffer());
        }
        out.Written();
    }
    // The refusals of the plug-in and of the reader, in line order.
    auto next = unread.begin();
    for (const host::PlanRefusal& refusal : plan.refused) {
        for (; next != unread.end() && *next->line < refusal.line; ++next) {
            out.Print(*next, kStreamInputWidth);
        }
        Answer answer;
        answer.input = refusal.text;
        answer.line = refusal.line;
        SetFailure(host::Failure(refusal.failure), answer);
        out.Print(answer, kStreamInputWidth);
    }
    for (; next != unread.end(); ++next) {
        out.Print(*next, kStreamInputWidth);
    }
    out.Flush();

    if (svg != nullptr) {
        fmt::memory_buffer picture;
        FormatPlanSvg(plan, picture);
        const bool written =
            std::fwrite(picture.data(), 1, picture.size(), svg.get()) == picture.size();
        const int error = errno;
        if (std::fclose(svg.release()) != 0 || !written) {
            throw UsageError("--svg " + options.svg + ": " +
                             std::strerror(written ? errno : error));
        }
    }
    const std::size_t refused = plan.refused.size() + unread.size();
    std::cerr << "plan: " << inputs.texts.size() + unread.size() << " lines, " << plan.accepted
              << " accepted in " << plan.blocks.size() << " blocks, " << refused << " refused, "
              << plan.warnings.size() << " warnings";
    if (out.Skipped() != 0) {
        std::cerr << ", " << out.Skipped() << " blank or comment lines skipped";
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
    command.add_option("--max-points", options->plan.maxPoints, "points a block spans at most")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->type_name("N");
    command
        .add_option("--max-gap", options->plan.maxGap,
                    "points that no tag covers a block bridges between two tags")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->type_name("G");
    command.add_flag("--bits-as-words", options->plan.bitsAsWords,
                     "plan bit devices in words of 16 points");
    command.add_option("--svg", options->svg, "also draw the plan into FILE (SVG)")
        ->type_name("FILE");
    command.add_option("file", options->list, "the tag list, or - for stdin (the default)")
        ->type_name("FILE");
    command.footer(std::string(kPlanFooter) + kPlanJsonKeys + kPlanExamples);
    return [options](Session& session) { return RunPlan(session, *options); };
}

} // namespace qvcpu::tool
