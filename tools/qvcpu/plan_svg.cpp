// tools/qvcpu/plan_svg.cpp - the picture of a block plan.
//
// Each device gets a row whose axis runs from its first planned point to its last; blocks
// are bars over that axis and tags ticks on them, so that runs, gaps and long blocks show at
// a glance also for thousands of tags.
#include "plan_svg.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace qvcpu::tool {
namespace {

// Draws a block plan as SVG text appended to a memory buffer. FormatPlanSvg counts the device rows
// first, because the opening tag needs the picture's height, then writes the heading and the
// legend and hands each run of neighbouring blocks of one device to PutRow. PutRow fits its own
// number axis to those blocks, with PlanBlockEnd giving their ends. A device's blocks must stand
// next to each other in plan.blocks; one that came back later would get a second row. The tooLong
// flags share the index of plan.blocks, so blocks are passed as index ranges, not as copies.
constexpr double kWidth = 1000;
constexpr double kPlotLeft = 230;
constexpr double kPlotRight = 980;
constexpr double kTop = 76;
// The lowest text of a row has its baseline at top + 41, so a row height of 46 keeps it clear of
// the next row.
constexpr double kRowHeight = 46;
constexpr double kMinBar = 1.5; // a block of one point on a long axis stays visible

// Text for XML content and attribute values.
void PutXml(std::string_view text, fmt::memory_buffer& out) {
    // Bytes outside these four pass through unchanged, so UTF-8 sequences stay whole. The
    // apostrophe is not replaced, so an attribute value written with this must stand in double
    // quotes.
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
    // The extension counts too: blocks with the same device code but different extensions get
    // separate rows.
    return a.deviceCode == b.deviceCode && a.extensionCode == b.extensionCode &&
           a.extensionNumber == b.extensionNumber && a.bitDevice == b.bitDevice;
}

// What the block's points count.
const char* UnitName(const host::PlanBlock& block) noexcept {
    return block.unit == host::PlanUnit::kBit ? "bits" : "words";
}

// The blocks [first, last) of one device as one row at top.
void PutRow(const host::BlockPlan& plan, const std::vector<bool>& tooLong, std::size_t first,
            std::size_t last, double top, fmt::memory_buffer& out) {
    // The bounds start from a real block, so the range must not be empty; the caller's last is at
    // least first + 1.
    std::uint64_t low = plan.blocks[first].first;
    std::uint64_t high = PlanBlockEnd(plan.blocks[first]);
    std::size_t tags = 0;
    for (std::size_t k = first; k < last; ++k) {
        low = std::min(low, plan.blocks[k].first);
        high = std::max(high, PlanBlockEnd(plan.blocks[k]));
        tags += plan.blocks[k].tags.size();
    }
    // x divides by this, so the row's blocks must cover at least one point between them.
    const double span = static_cast<double>(high - low);
    // Maps low to the left edge of the plot and high to the right edge: with low 100 and high 200,
    // number 150 lands at 230 + 750 * 50 / 100 = 605. The subtraction is unsigned, so a number
    // below low would wrap to a huge value.
    auto x = [&](std::uint64_t number) {
        return kPlotLeft + (kPlotRight - kPlotLeft) * static_cast<double>(number - low) / span;
    };
    // Writes to the end of the same buffer as PutXml, so the two can alternate and the text keeps
    // the order of the calls.
    auto it = std::back_inserter(out);

    fmt::format_to(it, "<g class=\"device\">\n<text x=\"10\" y=\"{:.1f}\" font-size=\"13\">",
                   top + 18);
    PutXml(plan.blocks[first].start, out);
    fmt::format_to(it,
                   "</text>\n<text x=\"10\" y=\"{:.1f}\" font-size=\"11\" fill=\"#555\">{} "
                   "block{}, {} tag{}</text>\n",
                   top + 33, last - first, last - first == 1 ? "" : "s", tags,
                   tags == 1 ? "" : "s");
    fmt::format_to(it,
                   "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                   "stroke=\"#999\"/>\n",
                   kPlotLeft, top + 30, kPlotRight, top + 30);
    // high is one past the last point, so the right-hand label shows high - 1.
    fmt::format_to(it,
                   "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" fill=\"#555\">{}</text>\n"
                   "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" fill=\"#555\" "
                   "text-anchor=\"end\">{}</text>\n",
                   kPlotLeft, top + 41, low, kPlotRight, top + 41, high - 1);
    for (std::size_t k = first; k < last; ++k) {
        const host::PlanBlock& block = plan.blocks[k];
        const double left = x(block.first);
        // On an axis of 10000 numbers a single point is only 750 / 10000 = 0.075 wide and is
        // raised to 1.5. Such a bar at the right end reaches slightly past the plot, which the
        // margin up to kWidth takes up.
        const double width = std::max(x(PlanBlockEnd(block)) - left, kMinBar);
        fmt::format_to(it,
                       "<rect class=\"block\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                       "height=\"16\" fill=\"{}\" fill-opacity=\"0.75\"><title>",
                       left, top + 10, width, tooLong[k] ? "#d9534f" : "#4a90d9");
        PutXml(block.start, out);
        // The range is in device numbers and the count in the unit read, so the two can differ: a
        // bit device from 0 read as 2 words shows "bits 0-31, 2 words".
        fmt::format_to(it, ": {} {}-{}, {} {}, {} tag{}</title></rect>\n",
                       block.bitDevice ? "bits" : "words", block.first, PlanBlockEnd(block) - 1,
                       block.points, UnitName(block), block.tags.size(),
                       block.tags.size() == 1 ? "" : "s");
        // Ticks stand on the axis below the bars, so that thousands of them leave the
        // blocks in sight.
        for (const host::PlanTag& tag : block.tags) {
            // The tick marks the middle of the tag, not its start: first 10 with 4 points stands
            // at x(12).
            const double at = (x(tag.first) + x(tag.first + tag.points)) / 2;
            fmt::format_to(it,
                           "<line class=\"tag\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" "
                           "y2=\"{2:.1f}\" stroke=\"#333\" stroke-width=\"0.6\"/>\n",
                           at, top + 27, top + 33);
        }
    }
    out.append(std::string_view("</g>\n"));
}

} // namespace

std::uint64_t PlanBlockEnd(const host::PlanBlock& block) noexcept {
    // A word read from a bit device covers 16 device numbers: 3 words from 0 end at 48, while 3
    // bits from 0 end at 3. On a word device the scale stays 1.
    const std::uint64_t scale = block.bitDevice && block.unit == host::PlanUnit::kWord ? 16 : 1;
    return block.first + block.points * scale;
}

void FormatPlanSvg(const host::BlockPlan& plan, fmt::memory_buffer& out) {
    std::size_t rows = 0;
    for (std::size_t k = 0; k < plan.blocks.size(); ++k) {
        // Must split the blocks just as the drawing loop below does, or the height no longer fits
        // the rows drawn.
        rows += k == 0 || !SameDevice(plan.blocks[k - 1], plan.blocks[k]) ? 1 : 0;
    }
    std::vector<bool> tooLong(plan.blocks.size(), false);
    for (const host::PlanWarning& warning : plan.warnings) {
        // Only this kind changes a block's colour; other warnings show just in the legend's count.
        if (warning.kind == host::PlanWarningKind::kTooLong) {
            tooLong[warning.block] = true;
        }
    }
    // Three rows give 76 + 46 * 3 + 10 = 224; an empty plan gives 86, which still holds the
    // heading and the legend.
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
    // No step in the loop header: first jumps to the end of the run just drawn, and each run holds
    // at least one block, so the loop ends.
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

} // namespace qvcpu::tool
