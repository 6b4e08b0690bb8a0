// tools/qvcpu/plan_picture.cpp - the plan's SVG: rows of devices, bars of blocks, ticks of tags.
#include "plan_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::tool {
namespace {

constexpr double kWidth = 1000;
constexpr double kPlotLeft = 150;
constexpr double kPlotRight = 980;
constexpr double kTop = 70;
constexpr double kRowHeight = 74;
// The least width of a bar: a block of one point on a long axis stays in sight, and a bar
// that is wider still reads as longer.
constexpr double kMinBar = 2;
// What a character of the 10-point labels takes, for telling whether a label fits.
constexpr double kCharWidth = 6;
constexpr std::size_t kLabelLanes = 2;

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

std::string Counted(std::size_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

bool SameDevice(const host::PlanBlock& a, const host::PlanBlock& b) noexcept {
    return a.deviceCode == b.deviceCode && a.extensionCode == b.extensionCode &&
           a.extensionNumber == b.extensionNumber && a.bitDevice == b.bitDevice;
}

// The blocks [first, last) of one device, and the device numbers [low, high) they cover.
struct Row {
    std::size_t first = 0;
    std::size_t last = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

Row RowFrom(const host::BlockPlan& plan, std::size_t first) {
    Row row{first, first, plan.blocks[first].first, host::PlanBlockEnd(plan.blocks[first])};
    while (row.last < plan.blocks.size() && SameDevice(plan.blocks[first], plan.blocks[row.last])) {
        row.low = std::min(row.low, plan.blocks[row.last].first);
        row.high = std::max(row.high, host::PlanBlockEnd(plan.blocks[row.last]));
        ++row.last;
    }
    return row;
}

// The points a row's axis spans at least: the longest row's, up to what one block may
// span, so that rows of short runs share one scale and a long row keeps its own.
std::uint64_t CommonSpan(const host::BlockPlan& plan, const host::PlanOptions& options) {
    std::uint64_t longest = 1;
    for (std::size_t first = 0; first < plan.blocks.size();) {
        const Row row = RowFrom(plan, first);
        longest = std::max(longest, row.high - row.low);
        first = row.last;
    }
    return std::min(longest, options.maxPoints);
}

// The device of a row as a person names it (D, X, U3E0\G) and the radix of its numbers,
// as the plug-in's check conversion answers them for the row's first point.
struct DeviceName {
    std::string name;
    std::uint32_t radix = 10;
};

DeviceName NameDevice(host::Cpu& cpu, const host::PlanBlock& block) {
    const host::Result<host::CheckAnswer> check =
        cpu.Check(block.start, CheckForm::kNoRangeCheckEX, {kNoCountCheck, false});
    if (!check || check->name.empty()) {
        return {block.start.empty() ? "?" : block.start, 10};
    }
    return {check->name, check->radix};
}

std::string InRadix(std::uint64_t number, std::uint32_t radix) {
    return radix == 16 ? fmt::format("{:X}", number) : fmt::format("{}", number);
}

// The designation of a point with the device's name taken off: what a label inside the
// device's row needs.
std::string PointLabel(host::Cpu& cpu, const host::PlanBlock& block, std::uint64_t number,
                       const DeviceName& device) {
    const host::Result<std::string> text = cpu.Format(host::PointRecord(block, number));
    if (!text) {
        return InRadix(number, device.radix);
    }
    return text->starts_with(device.name) ? text->substr(device.name.size()) : *text;
}

// Where each block's label goes: the first of the lanes above the bars where it does not
// run into the label before it, else the lane that is free soonest.
class LabelLanes {
public:
    std::size_t Place(double left, double right) {
        std::size_t lane = 0;
        for (std::size_t k = 0; k < kLabelLanes; ++k) {
            if (left >= ends_[k] + 3) {
                lane = k;
                break;
            }
            lane = ends_[k] < ends_[lane] ? k : lane;
        }
        ends_[lane] = right;
        return lane;
    }

private:
    std::array<double, kLabelLanes> ends_{-1e9, -1e9};
};

void PutHead(const host::BlockPlan& plan, std::size_t rows, OutputFile& out) {
    const double height = kTop + kRowHeight * static_cast<double>(rows) + 10;
    auto it = std::back_inserter(out.Buffer());
    fmt::format_to(it,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                   "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\">\n"
                   "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
                   "<text x=\"10\" y=\"24\" font-size=\"16\">{2} in {3} on {4}</text>\n",
                   kWidth, height, Counted(plan.accepted, "tag"),
                   Counted(plan.blocks.size(), "block"), Counted(rows, "device"));
    // The legend: what the marks are, and what is not drawn.
    fmt::format_to(it,
                   "<g class=\"legend\" font-size=\"12\">\n"
                   "<rect x=\"10\" y=\"38\" width=\"24\" height=\"12\" fill=\"#4a90d9\"/>"
                   "<text x=\"40\" y=\"48\">block</text>\n"
                   "<rect x=\"90\" y=\"38\" width=\"24\" height=\"12\" fill=\"#d9534f\"/>"
                   "<text x=\"120\" y=\"48\">longer than --max-points</text>\n"
                   "<line x1=\"290\" y1=\"38\" x2=\"290\" y2=\"50\" stroke=\"#222\"/>"
                   "<text x=\"298\" y=\"48\">tag</text>\n"
                   "<text class=\"refused\" x=\"350\" y=\"48\">{} refused, not drawn</text>\n"
                   "<text x=\"560\" y=\"48\">{}</text>\n</g>\n",
                   Counted(plan.refused.size(), "line"), Counted(plan.warnings.size(), "warning"));
    out.Written();
}

// The row's caption and its axis: the device's name, its blocks and tags, and five
// numbers of the axis in the device's radix.
void PutAxis(const host::BlockPlan& plan, const Row& row, const DeviceName& device,
             std::uint64_t span, double top, OutputFile& out) {
    std::size_t tags = 0;
    for (std::size_t k = row.first; k < row.last; ++k) {
        tags += plan.blocks[k].tags.size();
    }
    const bool bits = plan.blocks[row.first].unit == host::PlanUnit::kBit;
    auto it = std::back_inserter(out.Buffer());
    out.Write("<g class=\"device\">\n<text class=\"device-label\" x=\"10\" y=\"");
    fmt::format_to(it, "{:.1f}\" font-size=\"16\" font-weight=\"bold\">", top + 30);
    PutXml(device.name, out.Buffer());
    fmt::format_to(it,
                   "</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">{}, "
                   "{}</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">"
                   "in {}</text>\n"
                   "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                   "stroke=\"#999\"/>\n",
                   top + 46, Counted(row.last - row.first, "block"), Counted(tags, "tag"), top + 60,
                   bits ? "bits" : "words", kPlotLeft, top + 56, kPlotRight, top + 56);
    for (int step = 0; step <= 4; ++step) {
        const std::uint64_t number = row.low + (span - 1) / 4 * static_cast<std::uint64_t>(step) +
                                     (step == 4 ? (span - 1) % 4 : 0);
        const double x = kPlotLeft + (kPlotRight - kPlotLeft) * step / 4;
        fmt::format_to(it,
                       "<text class=\"axis-label\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" "
                       "fill=\"#555\" text-anchor=\"{}\">{}</text>\n",
                       x, top + 68,
                       step == 0   ? "start"
                       : step == 4 ? "end"
                                   : "middle",
                       InRadix(number, device.radix));
    }
    out.Written();
}

// One block: its bar with a tooltip, its first-last label in a lane above, its length
// inside where it fits, and a tick per tag below it.
void PutBlock(host::Cpu& cpu, const host::PlanBlock& block, bool tooLong, const DeviceName& device,
              LabelLanes& lanes, double top, double left, double scale, OutputFile& out) {
    const std::uint64_t end = host::PlanBlockEnd(block);
    const double width = std::max(static_cast<double>(end - block.first) * scale, kMinBar);
    std::string label = PointLabel(cpu, block, block.first, device);
    if (end - 1 != block.first) {
        label += "-" + PointLabel(cpu, block, end - 1, device);
    }
    const char* const unit = block.unit == host::PlanUnit::kBit ? "bit" : "word";
    const std::string length =
        fmt::format("{} {}{}", block.points, unit, block.points == 1 ? "" : "s");
    auto it = std::back_inserter(out.Buffer());
    fmt::format_to(it,
                   "<rect class=\"block\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                   "height=\"18\" fill=\"{}\"><title>",
                   left, top + 29, width, tooLong ? "#d9534f" : "#4a90d9");
    PutXml(block.start, out.Buffer());
    fmt::format_to(it, ": {}, {}</title></rect>\n", length, Counted(block.tags.size(), "tag"));

    const double labelWidth = kCharWidth * static_cast<double>(label.size());
    const double labelLeft = std::min(left, kWidth - 4 - labelWidth);
    const std::size_t lane = lanes.Place(labelLeft, labelLeft + labelWidth);
    fmt::format_to(it, "<text class=\"block-label\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\">",
                   labelLeft, top + 13 + 12 * static_cast<double>(lane));
    PutXml(label, out.Buffer());
    out.Write("</text>\n");
    // The length inside the bar, in words where they fit, else as a number alone.
    const std::string count = fmt::format("{}", block.points);
    const std::string& inside =
        kCharWidth * static_cast<double>(length.size()) + 6 <= width ? length : count;
    if (kCharWidth * static_cast<double>(inside.size()) + 6 <= width) {
        fmt::format_to(it,
                       "<text class=\"block-points\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" "
                       "fill=\"white\">{}</text>\n",
                       left + 3, top + 42, inside);
    }
    // Ticks stand on the axis below the bars, so that thousands of them leave the blocks in
    // sight.
    for (const host::PlanTag& tag : block.tags) {
        const double at = left + (static_cast<double>(tag.first - block.first) +
                                  static_cast<double>(tag.points) / 2) *
                                     scale;
        fmt::format_to(it,
                       "<line class=\"tag\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" "
                       "y2=\"{2:.1f}\" stroke=\"#333\" stroke-width=\"0.6\"/>\n",
                       at, top + 49, top + 55);
        out.Written();
    }
    out.Written();
}

} // namespace

void DrawPlan(host::Cpu& cpu, const host::BlockPlan& plan, const host::PlanOptions& options,
              OutputFile& out) {
    std::vector<bool> tooLong(plan.blocks.size(), false);
    for (const host::PlanWarning& warning : plan.warnings) {
        if (warning.kind == host::PlanWarningKind::kTooLong) {
            tooLong[warning.block] = true;
        }
    }
    std::size_t rows = 0;
    for (std::size_t first = 0; first < plan.blocks.size(); first = RowFrom(plan, first).last) {
        ++rows;
    }
    PutHead(plan, rows, out);
    const std::uint64_t common = CommonSpan(plan, options);
    double top = kTop;
    for (std::size_t first = 0; first < plan.blocks.size();) {
        const Row row = RowFrom(plan, first);
        const DeviceName device = NameDevice(cpu, plan.blocks[row.first]);
        const std::uint64_t span = std::max(row.high - row.low, common);
        PutAxis(plan, row, device, span, top, out);
        const double scale = (kPlotRight - kPlotLeft) / static_cast<double>(span);
        LabelLanes lanes;
        for (std::size_t k = row.first; k < row.last; ++k) {
            const host::PlanBlock& block = plan.blocks[k];
            const double left = kPlotLeft + static_cast<double>(block.first - row.low) * scale;
            PutBlock(cpu, block, tooLong[k], device, lanes, top, left, scale, out);
        }
        out.Write("</g>\n");
        top += kRowHeight;
        first = row.last;
    }
    out.Write("</svg>\n");
}

} // namespace qvcpu::tool
