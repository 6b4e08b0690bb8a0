// tools/qvcpu/plan_command.cpp - the plan subcommand: a tag list to the fewest block reads,
// printed as text or JSON and drawn as SVG.
#include "command.h"

#include "help.h"
#include "text_codec.h"

#include "platform/process.h"

#include <qvcpu/host/devices.h>
#include <qvcpu/host/plan.h>
#include <qvcpu/records.h>

#include <fmt/compile.h>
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
#include <vector>

namespace qvcpu::tool {

const char* const kPlanJsonKeys =
    "a block: block (1, 2, ...), start (its first point as a designation), device_code,\n"
    "extension_code, extension_number, unit (word or bit), bit_device, first (the device\n"
    "number of the first point: a bit number for a bit device, a multiple of 16 with\n"
    "--bits-as-words), points (the length in the unit), lines; a warning: warning\n"
    "(duplicate, overlap or too_long), line, and other_line (the earlier line) or, for\n"
    "too_long, block and points; a refused line: the object that convert --json writes.\n";

namespace {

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

constexpr double kWidth = 1000;
constexpr double kPlotLeft = 230;
constexpr double kPlotRight = 980;
constexpr double kTop = 76;
constexpr double kRowHeight = 46;
constexpr double kMinBar = 1.5; // a block of one point on a long axis stays visible

// Text for XML content and attribute values.
void PutXml(std::string_view text, fmt::memory_buffer& out) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out.append(std::string_view("&amp;"));
            break;
        case '<':
            out.append(std::string_view("&lt;"));
            break;
        case '>':
            out.append(std::string_view("&gt;"));
            break;
        case '"':
            out.append(std::string_view("&quot;"));
            break;
        default:
            out.push_back(c);
        }
    }
}

bool SameDevice(const host::PlanBlock& a, const host::PlanBlock& b) noexcept {
    return a.deviceCode == b.deviceCode && a.extensionCode == b.extensionCode &&
           a.extensionNumber == b.extensionNumber && a.bitDevice == b.bitDevice;
}

// What the block's points count.
const char* UnitName(const host::PlanBlock& block) noexcept {
    return host::UnitName(block.unit == host::PlanUnit::kBit, 2);
}

// One past the block's last point, in device numbers: bits of a bit device, even when it is
// read in words.
std::uint64_t PlanBlockEnd(const host::PlanBlock& block) noexcept {
    const std::uint64_t scale =
        block.bitDevice && block.unit == host::PlanUnit::kWord ? kPointsPerWord : 1;
    return block.first + block.points * scale;
}

// The blocks [first, last) of one device as one row at top.
void PutRow(const host::BlockPlan& plan, const std::vector<bool>& tooLong, std::size_t first,
            std::size_t last, double top, fmt::memory_buffer& out) {
    std::uint64_t low = plan.blocks[first].first;
    std::uint64_t high = PlanBlockEnd(plan.blocks[first]);
    std::size_t tags = 0;
    for (std::size_t k = first; k < last; ++k) {
        low = std::min(low, plan.blocks[k].first);
        high = std::max(high, PlanBlockEnd(plan.blocks[k]));
        tags += plan.blocks[k].tags.size();
    }
    const double span = static_cast<double>(high - low);
    auto x = [&](std::uint64_t number) {
        return kPlotLeft + (kPlotRight - kPlotLeft) * static_cast<double>(number - low) / span;
    };
    auto it = std::back_inserter(out);

    fmt::format_to(it, "<g class=\"device\">\n<text x=\"10\" y=\"{:.1f}\" font-size=\"13\">",
                   top + 18);
    PutXml(plan.blocks[first].start, out);
    fmt::format_to(it,
                   "</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">{} "
                   "block{}, {} tag{}</text>\n"
                   "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                   "stroke=\"#999\"/>\n"
                   "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" fill=\"#555\">{}</text>\n"
                   "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" fill=\"#555\" "
                   "text-anchor=\"end\">{}</text>\n",
                   top + 33, last - first, last - first == 1 ? "" : "s", tags, tags == 1 ? "" : "s",
                   kPlotLeft, top + 30, kPlotRight, top + 30, kPlotLeft, top + 41, low, kPlotRight,
                   top + 41, high - 1);
    for (std::size_t k = first; k < last; ++k) {
        const host::PlanBlock& block = plan.blocks[k];
        const double left = x(block.first);
        const double width = std::max(x(PlanBlockEnd(block)) - left, kMinBar);
        fmt::format_to(it,
                       "<rect class=\"block\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                       "height=\"16\" fill=\"{}\" fill-opacity=\"0.75\"><title>",
                       left, top + 10, width, tooLong[k] ? "#d9534f" : "#4a90d9");
        PutXml(block.start, out);
        fmt::format_to(it, ": {} {}-{}, {} {}, {} tag{}</title></rect>\n",
                       host::UnitName(block.bitDevice, 2), block.first, PlanBlockEnd(block) - 1,
                       block.points, UnitName(block), block.tags.size(),
                       block.tags.size() == 1 ? "" : "s");
        // Ticks stand on the axis below the bars, so that thousands of them leave the
        // blocks in sight.
        for (const host::PlanTag& tag : block.tags) {
            const double at = (x(tag.first) + x(tag.first + tag.points)) / 2;
            fmt::format_to(it,
                           "<line class=\"tag\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" "
                           "y2=\"{2:.1f}\" stroke=\"#333\" stroke-width=\"0.6\"/>\n",
                           at, top + 27, top + 33);
        }
    }
    out.append(std::string_view("</g>\n"));
}

// Appends the picture of plan to out: one row per device over its number axis, a bar per
// block (class "block"), a tick per tag (class "tag"), and a legend that counts the refused
// lines and the warnings. No script, no external font or image. Each device's axis runs
// from its first planned point to its last, so that runs, gaps and long blocks show at a
// glance also for thousands of tags.
void FormatPlanSvg(const host::BlockPlan& plan, fmt::memory_buffer& out) {
    std::size_t rows = 0;
    for (std::size_t k = 0; k < plan.blocks.size(); ++k) {
        rows += k == 0 || !SameDevice(plan.blocks[k - 1], plan.blocks[k]) ? 1 : 0;
    }
    std::vector<bool> tooLong(plan.blocks.size(), false);
    for (const host::PlanWarning& warning : plan.warnings) {
        if (warning.kind == host::PlanWarningKind::kTooLong) {
            tooLong[warning.block] = true;
        }
    }
    const double height = kTop + kRowHeight * static_cast<double>(rows) + 10;
    auto it = std::back_inserter(out);
    fmt::format_to(it,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                   "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\">\n"
                   "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
                   kWidth, height);
    fmt::format_to(it,
                   "<text x=\"10\" y=\"24\" font-size=\"16\">{} tag{} in {} block{} on {} "
                   "device{}</text>\n",
                   plan.accepted, plan.accepted == 1 ? "" : "s", plan.blocks.size(),
                   plan.blocks.size() == 1 ? "" : "s", rows, rows == 1 ? "" : "s");
    // The legend: what the marks are, and what is not drawn.
    fmt::format_to(it,
                   "<g class=\"legend\" font-size=\"12\">\n"
                   "<rect x=\"10\" y=\"38\" width=\"24\" height=\"12\" fill=\"#4a90d9\" "
                   "fill-opacity=\"0.75\"/><text x=\"40\" y=\"48\">block</text>\n"
                   "<rect x=\"90\" y=\"38\" width=\"24\" height=\"12\" fill=\"#d9534f\" "
                   "fill-opacity=\"0.75\"/><text x=\"120\" y=\"48\">longer than --max-points"
                   "</text>\n"
                   "<line x1=\"290\" y1=\"36\" x2=\"290\" y2=\"52\" stroke=\"#222\"/>"
                   "<text x=\"298\" y=\"48\">tag</text>\n"
                   "<text class=\"refused\" x=\"350\" y=\"48\">{} line{} refused, not drawn"
                   "</text>\n"
                   "<text x=\"560\" y=\"48\">{} warning{}</text>\n</g>\n",
                   plan.refused.size(), plan.refused.size() == 1 ? "" : "s", plan.warnings.size(),
                   plan.warnings.size() == 1 ? "" : "s");
    double top = kTop;
    for (std::size_t first = 0; first < plan.blocks.size();) {
        std::size_t last = first + 1;
        while (last < plan.blocks.size() && SameDevice(plan.blocks[first], plan.blocks[last])) {
            ++last;
        }
        PutRow(plan, tooLong, first, last, top, out);
        top += kRowHeight;
        first = last;
    }
    out.append(std::string_view("</svg>\n"));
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
    Put(out, " ");
    Put(out, host::UnitName(block.unit == host::PlanUnit::kBit, block.points));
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
    const auto it = std::back_inserter(out);
    if (warning.kind == host::PlanWarningKind::kTooLong) {
        const host::PlanBlock& block = plan.blocks[warning.block];
        fmt::format_to(it, FMT_COMPILE("warning: block {}: "), warning.block + 1);
        AppendShown(out, block.start);
        fmt::format_to(it,
                       FMT_COMPILE(" spans {} points, more than --max-points {}: its tags "
                                   "share points (lines "),
                       block.points, maxPoints);
        PutLines(block, out);
        Put(out, ")\n");
        return;
    }
    fmt::format_to(it, FMT_COMPILE("warning: line {}: "), warning.line);
    AppendShown(out, inputs.TextOf(warning.line));
    if (warning.kind == host::PlanWarningKind::kOverlap) {
        Put(out, " overlaps ");
        AppendShown(out, inputs.TextOf(warning.otherLine));
        Put(out, " on line ");
    } else {
        Put(out, " as on line ");
    }
    fmt::format_to(it, FMT_COMPILE("{}\n"), warning.otherLine);
}

void PutWarningJson(const host::PlanWarning& warning, const host::BlockPlan& plan,
                    fmt::memory_buffer& out) {
    // Compiled formats: a list can hold a warning for most lines.
    const auto it = std::back_inserter(out);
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
        svg.reset(platform::OutputFileOpen(options.svg));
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
    std::vector<Answer> refused; // the lines the reader refused itself, then the plug-in
    Runner& out = session.out;
    out.Read({}, {[&](std::string_view input, std::optional<std::size_t> line) {
                      inputs.texts.emplace_back(input);
                      inputs.lines.push_back(*line);
                  },
                  [&](Answer&& answer) { refused.push_back(std::move(answer)); }});
    const std::size_t lines = inputs.texts.size() + refused.size();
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
    for (const host::PlanRefusal& refusal : plan.refused) {
        Answer& answer = refused.emplace_back();
        answer.input = refusal.text;
        answer.line = refusal.line;
        SetFailure(host::Failure(refusal.failure), answer);
    }
    // In line order, aligned as convert aligns the answers of a list.
    std::stable_sort(refused.begin(), refused.end(),
                     [](const Answer& a, const Answer& b) { return *a.line < *b.line; });
    for (const Answer& answer : refused) {
        out.Print(answer, Runner::kStreamInputWidth);
    }
    out.Flush();

    if (svg != nullptr) {
        fmt::memory_buffer picture;
        FormatPlanSvg(plan, picture);
        const bool written =
            std::fwrite(picture.data(), 1, picture.size(), svg.get()) == picture.size();
        const int error = errno;
        if (std::fclose(svg.release()) != 0 || !written) {
            throw UsageError("--svg " + Shown(options.svg) + ": " +
                             std::strerror(written ? errno : error));
        }
    }
    std::cerr << "plan: " << lines << " lines, " << plan.accepted << " accepted in "
              << plan.blocks.size() << " blocks, " << refused.size() << " refused, "
              << plan.warnings.size() << " warnings";
    if (out.Skipped() != 0) {
        std::cerr << ", " << out.Skipped() << " blank or comment lines skipped";
    }
    std::cerr << '\n';
    return refused.empty() ? 0 : 1;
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
