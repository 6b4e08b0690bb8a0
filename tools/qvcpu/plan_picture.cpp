// tools/qvcpu/plan_picture.cpp - the plan's SVG: rows of devices, bars of blocks, ticks of tags.
#include "plan_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::tool {
namespace {

constexpr double kWidth = 1000;
constexpr double kPlotLeft = 150;
constexpr double kPlotRight = 985;
constexpr double kTop = 70;
// One line of bars: two lanes of labels, the bar, the ticks and the axis numbers.
constexpr double kLineHeight = 62;
constexpr double kRowGap = 12;
// A device row's caption takes three lines of text whatever its bars take.
constexpr double kCaptionHeight = 52;
// The least width of a bar: a block of one point stays in sight, and a bar that is wider
// still reads as longer.
constexpr double kMinBar = 2;
// The longest block is drawn at most this wide, and no point wider than kMostPerPoint.
constexpr double kLongestBar = 320;
constexpr double kMostPerPoint = 12;
// A gap between blocks drawn wider than this is cut to a break mark of kBreak.
constexpr double kMostGap = 24;
constexpr double kBreak = 14;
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

// One past the last block of the device row that begins at block first.
std::size_t RowEnd(const host::BlockPlan& plan, std::size_t first) {
    std::size_t last = first + 1;
    while (last < plan.blocks.size() && SameDevice(plan.blocks[first], plan.blocks[last])) {
        ++last;
    }
    return last;
}

// Pixels a device number takes: the same for every row, so that widths compare across the
// picture, with the longest block at most kLongestBar wide.
double Scale(const host::BlockPlan& plan) {
    std::uint64_t longest = 1;
    for (const host::PlanBlock& block : plan.blocks) {
        longest = std::max(longest, host::PlanBlockEnd(block) - block.first);
    }
    return std::min(kMostPerPoint, kLongestBar / static_cast<double>(longest));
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

// The number of a point as the plug-in names it, with the device's name taken off: what a
// label inside the device's row needs.
std::string PointLabel(host::Cpu& cpu, const host::PlanBlock& block, std::uint64_t number,
                       const DeviceName& device) {
    const host::Result<std::string> text = cpu.Format(host::PointRecord(block, number));
    if (!text) {
        return InRadix(number, device.radix);
    }
    return text->starts_with(device.name) ? text->substr(device.name.size()) : *text;
}

// Where one block goes: its line of the row, its bar, its label's lane, and
// whether the gap before it is drawn cut (a break mark at breakAt) rather than to scale.
struct Placed {
    std::size_t line = 0;
    double left = 0;
    double width = 0;
    std::size_t lane = 0; // the label starts where the bar does
    bool cut = false;
    double breakAt = 0;
    std::string label;
};

// Lays out the blocks of one device row from left to right at one scale: a gap between
// blocks to scale while it is short, else cut to a break mark; a label in the first lane
// above where it does not run into the label before it, the bar moved on until one lane is
// free; and a new line of the row where the bar or its label would pass the right edge.
class RowLayout {
public:
    RowLayout(host::Cpu& cpu, const DeviceName& device, double scale)
        : cpu_(cpu), device_(device), scale_(scale) {}

    Placed Place(const host::PlanBlock& block) {
        Placed placed;
        const std::uint64_t end = host::PlanBlockEnd(block);
        placed.label = PointLabel(cpu_, block, block.first, device_);
        if (end - 1 != block.first) {
            placed.label += "-" + PointLabel(cpu_, block, end - 1, device_);
        }
        placed.width = std::max(static_cast<double>(end - block.first) * scale_, kMinBar);
        const double labelWidth = kCharWidth * static_cast<double>(placed.label.size());
        double left = kPlotLeft;
        if (started_) {
            const double gap = static_cast<double>(block.first - end_) * scale_;
            placed.cut = gap > kMostGap;
            left = x_ + (placed.cut ? kBreak : gap);
            // The bar waits for a free lane, which makes its gap no longer to scale.
            const double free = *std::min_element(ends_.begin(), ends_.end()) + 4;
            if (left < free) {
                placed.cut = true;
                left = free;
            }
            placed.breakAt = (x_ + left) / 2;
            if (std::max(left + placed.width, left + labelWidth) > kPlotRight) {
                ++line_;
                ends_.fill(-1e9);
                left = kPlotLeft;
                placed.cut = true;
                placed.breakAt = 0; // the new line shows the cut
            }
        }
        placed.line = line_;
        placed.left = left;
        placed.lane = 0;
        while (placed.lane + 1 < kLabelLanes && ends_[placed.lane] + 4 > left) {
            ++placed.lane;
        }
        if (ends_[placed.lane] + 4 > left) {
            placed.lane = static_cast<std::size_t>(std::min_element(ends_.begin(), ends_.end()) -
                                                   ends_.begin());
        }
        ends_[placed.lane] = left + labelWidth;
        x_ = left + placed.width;
        end_ = end;
        started_ = true;
        return placed;
    }
    std::size_t Lines() const noexcept { return line_ + 1; }

private:
    host::Cpu& cpu_;
    const DeviceName& device_;
    double scale_;
    bool started_ = false;
    std::size_t line_ = 0;
    double x_ = kPlotLeft;  // the right end of the last bar
    std::uint64_t end_ = 0; // one past the last block's last point
    std::array<double, kLabelLanes> ends_{-1e9, -1e9};
};

// The height a device row of lines takes.
double RowHeight(std::size_t lines) {
    return std::max(kLineHeight * static_cast<double>(lines), kCaptionHeight) + kRowGap;
}

void PutHead(const host::BlockPlan& plan, std::size_t rows, double height, OutputFile& out) {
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
                   "<text x=\"335\" y=\"48\" fill=\"#999\">\u2248</text>"
                   "<text x=\"350\" y=\"48\">gap not to scale</text>\n"
                   "<text class=\"refused\" x=\"470\" y=\"48\">{} refused, not drawn</text>\n"
                   "<text x=\"680\" y=\"48\">{}</text>\n</g>\n",
                   Counted(plan.refused.size(), "line"), Counted(plan.warnings.size(), "warning"));
    out.Written();
}

// The row's caption: the device's name, its blocks and tags, its unit and its radix.
void PutCaption(const host::BlockPlan& plan, std::size_t first, std::size_t last,
                const DeviceName& device, double top, OutputFile& out) {
    std::size_t tags = 0;
    for (std::size_t k = first; k < last; ++k) {
        tags += plan.blocks[k].tags.size();
    }
    const bool bits = plan.blocks[first].unit == host::PlanUnit::kBit;
    auto it = std::back_inserter(out.Buffer());
    fmt::format_to(it,
                   "<g class=\"device\">\n<text class=\"device-label\" x=\"10\" y=\"{:.1f}\" "
                   "font-size=\"16\" font-weight=\"bold\">",
                   top + 18);
    PutXml(device.name, out.Buffer());
    fmt::format_to(it,
                   "</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">{}, "
                   "{}</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">"
                   "{}, {}</text>\n",
                   top + 34, Counted(last - first, "block"), Counted(tags, "tag"), top + 48,
                   bits ? "bits" : "words", device.radix == 16 ? "hexadecimal" : "decimal");
    out.Written();
}

// One block as placed: its bar with a tooltip, its first-last label in its lane, its length
// inside where it fits, a tick per tag below it, and the break mark of a cut gap before it.
void PutBlock(const host::PlanBlock& block, const Placed& placed, bool tooLong, double top,
              double scale, OutputFile& out) {
    const double y = top + kLineHeight * static_cast<double>(placed.line);
    auto it = std::back_inserter(out.Buffer());
    if (placed.cut && placed.breakAt >= kPlotLeft) {
        fmt::format_to(it,
                       "<text class=\"gap\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" "
                       "fill=\"#999\" text-anchor=\"middle\">\u2248</text>\n",
                       placed.breakAt, y + 35);
    }
    const char* const unit = block.unit == host::PlanUnit::kBit ? "bit" : "word";
    const std::string length =
        fmt::format("{} {}{}", block.points, unit, block.points == 1 ? "" : "s");
    fmt::format_to(it,
                   "<rect class=\"block\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                   "height=\"16\" fill=\"{}\"><title>",
                   placed.left, y + 25, placed.width, tooLong ? "#d9534f" : "#4a90d9");
    PutXml(block.start, out.Buffer());
    fmt::format_to(it, ": {}, {}</title></rect>\n", length, Counted(block.tags.size(), "tag"));
    fmt::format_to(it, "<text class=\"block-label\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\">",
                   placed.left, y + 10 + 11 * static_cast<double>(placed.lane));
    PutXml(placed.label, out.Buffer());
    out.Write("</text>\n");
    // The length inside the bar, in words where they fit, else as a number alone.
    const std::string count = fmt::format("{}", block.points);
    const auto fits = [&](const std::string& text) {
        return kCharWidth * static_cast<double>(text.size()) + 6 <= placed.width;
    };
    if (fits(length) || fits(count)) {
        fmt::format_to(it,
                       "<text class=\"block-points\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" "
                       "fill=\"white\">{}</text>\n",
                       placed.left + 3, y + 37, fits(length) ? length : count);
    }
    // Ticks stand below the bars, so that thousands of them leave the blocks in sight.
    for (const host::PlanTag& tag : block.tags) {
        const double at = placed.left + std::min((static_cast<double>(tag.first - block.first) +
                                                  static_cast<double>(tag.points) / 2) *
                                                     scale,
                                                 placed.width);
        fmt::format_to(it,
                       "<line class=\"tag\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" "
                       "y2=\"{2:.1f}\" stroke=\"#333\" stroke-width=\"0.6\"/>\n",
                       at, y + 43, y + 49);
        out.Written();
    }
    out.Written();
}

// The axis of one line of a row, from its first point to its last, numbered in the
// device's radix at both ends (once for a line of one point).
void PutAxis(std::uint64_t first, std::uint64_t last, double right, double y,
             const DeviceName& device, OutputFile& out) {
    const std::string low = InRadix(first, device.radix);
    const std::string high = InRadix(last, device.radix);
    // Long enough for both numbers, a little apart, however short its bars are.
    const double least =
        kPlotLeft + 0.9 * kCharWidth * static_cast<double>(low.size() + high.size()) + 12;
    const double end = std::max(right, least);
    auto it = std::back_inserter(out.Buffer());
    fmt::format_to(it,
                   "<line x1=\"{0:.1f}\" y1=\"{2:.1f}\" x2=\"{1:.1f}\" y2=\"{2:.1f}\" "
                   "stroke=\"#999\"/>\n"
                   "<text class=\"axis-label\" x=\"{0:.1f}\" y=\"{3:.1f}\" font-size=\"9\" "
                   "fill=\"#777\">{4}</text>\n",
                   kPlotLeft, end, y + 49, y + 59, low);
    if (last != first) {
        fmt::format_to(it,
                       "<text class=\"axis-label\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"9\" "
                       "fill=\"#777\" text-anchor=\"end\">{}</text>\n",
                       end, y + 59, high);
    }
    out.Written();
}

// One device row at top: the caption, then the blocks line by line with each line's axis.
void PutRow(host::Cpu& cpu, const host::BlockPlan& plan, const std::vector<bool>& tooLong,
            std::size_t first, std::size_t last, double scale, double top, OutputFile& out) {
    const DeviceName device = NameDevice(cpu, plan.blocks[first]);
    PutCaption(plan, first, last, device, top, out);
    RowLayout layout(cpu, device, scale);
    std::size_t line = 0;
    std::uint64_t lineFirst = plan.blocks[first].first;
    double lineRight = kPlotLeft;
    for (std::size_t k = first; k < last; ++k) {
        const host::PlanBlock& block = plan.blocks[k];
        const Placed placed = layout.Place(block);
        if (placed.line != line) {
            PutAxis(lineFirst, host::PlanBlockEnd(plan.blocks[k - 1]) - 1, lineRight,
                    top + kLineHeight * static_cast<double>(line), device, out);
            line = placed.line;
            lineFirst = block.first;
        }
        PutBlock(block, placed, tooLong[k], top, scale, out);
        lineRight = placed.left + placed.width;
    }
    PutAxis(lineFirst, host::PlanBlockEnd(plan.blocks[last - 1]) - 1, lineRight,
            top + kLineHeight * static_cast<double>(line), device, out);
    out.Write("</g>\n");
}

} // namespace

void DrawPlan(host::Cpu& cpu, const host::BlockPlan& plan, OutputFile& out) {
    std::vector<bool> tooLong(plan.blocks.size(), false);
    for (const host::PlanWarning& warning : plan.warnings) {
        if (warning.kind == host::PlanWarningKind::kTooLong) {
            tooLong[warning.block] = true;
        }
    }
    const double scale = Scale(plan);
    // The height comes first in the file, so each row is laid out once before it is drawn.
    std::vector<double> heights;
    for (std::size_t first = 0; first < plan.blocks.size();) {
        const std::size_t last = RowEnd(plan, first);
        const DeviceName device = NameDevice(cpu, plan.blocks[first]);
        RowLayout layout(cpu, device, scale);
        for (std::size_t k = first; k < last; ++k) {
            layout.Place(plan.blocks[k]);
        }
        heights.push_back(RowHeight(layout.Lines()));
        first = last;
    }
    double height = kTop + 10;
    for (const double row : heights) {
        height += row;
    }
    PutHead(plan, heights.size(), height, out);
    double top = kTop;
    std::size_t row = 0;
    for (std::size_t first = 0; first < plan.blocks.size(); ++row) {
        const std::size_t last = RowEnd(plan, first);
        PutRow(cpu, plan, tooLong, first, last, scale, top, out);
        top += heights[row];
        first = last;
    }
    out.Write("</svg>\n");
}

} // namespace qvcpu::tool
