// qvcpu/host/plan.h - a tag list turned into the fewest block reads.
//
// A host that polls a controller reads its tags in blocks: one request per run of nearby
// points on one device. A plan converts every tag as a detail conversion without a count
// check does (DeviceConvert kind 1, count -1), so that it checks only the designation, takes
// each tag's extent from what the plug-in answered (record and size), and groups the
// extents of each device into the fewest blocks that the options allow.
#pragma once

#include <qvcpu/host/plugin.h>
#include <qvcpu/host/result.h>
#include <qvcpu/records.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::host {

struct PlanOptions {
    // A block spans at most this many points of its unit (at least 1). Tags that share
    // points and together span more get one block of their own, with a warning.
    std::uint64_t maxPoints = 256;
    // A block bridges at most this many points that no tag of it covers, between one tag
    // and the next.
    std::uint64_t maxGap = 16;
    // Bit devices planned in words of 16 points: extents round out to 16-point boundaries.
    bool bitsAsWords = false;
};

// The points a block counts: words of a word device (and of a bit device under
// bitsAsWords), or single bits.
enum class PlanUnit { kWord, kBit };

// The unit's name as the tool writes it: "word" or "bit".
const char* PlanUnitName(PlanUnit unit) noexcept;

// One tag of a block: its line and its extent, the first point as its designation numbers
// it (a bit number for a bit device; up to 64 bits) and the points it covers in the device's
// own points.
struct PlanTag {
    std::size_t line = 0;
    std::uint64_t first = 0;
    std::uint64_t points = 0;
};

// One block read: a run of points on one device.
struct PlanBlock {
    // The block's first point as a designation that the plug-in formatted (DeviceConvert
    // kind 3), UTF-8; empty when the plug-in could not format it.
    std::string start;
    // The device: tags share a block only when all three are equal. A device whose numbers
    // run past 32 bits keeps them in first, and its extension fields are 0 here.
    std::uint8_t deviceCode = 0;
    std::uint8_t extensionCode = 0;
    std::uint32_t extensionNumber = 0;
    PlanUnit unit = PlanUnit::kWord;
    bool bitDevice = false; // a bit device, so first is a bit number even in words
    // The device number of the first point as its designation names it (a bit number for a
    // bit device, a multiple of 16 under bitsAsWords), and the length in the unit.
    std::uint64_t first = 0;
    std::uint64_t points = 0;
    // The tags in the block, in the order of the list.
    std::vector<PlanTag> tags;
};

// One past the block's last point in device numbers: bits of a bit device, also when it is
// read in words. A block that would end past the last 64-bit number ends there.
std::uint64_t PlanBlockEnd(const PlanBlock& block) noexcept;

// The record of the point number (a device number as first is one) on block's device,
// without modifiers: what the plug-in formats to name a point of the block.
Edevcode PointRecord(const PlanBlock& block, std::uint64_t number) noexcept;

enum class PlanWarningKind {
    kDuplicate, // line converts to the same record as otherLine, an earlier line
    kOverlap,   // line shares points with otherLine, and they are not duplicates
    kTooLong,   // block is longer than maxPoints: tags that share points span more
};

// "duplicate", "overlap" or "too_long".
const char* PlanWarningName(PlanWarningKind kind) noexcept;

// A warning never stops the plan.
struct PlanWarning {
    PlanWarningKind kind = PlanWarningKind::kDuplicate;
    std::size_t line = 0;
    std::size_t otherLine = 0; // kDuplicate and kOverlap: the earlier line
    std::size_t block = 0;     // kTooLong: the index of the block in BlockPlan::blocks
};

// A line that the plug-in refused, with the failure as a detail conversion reports it.
struct PlanRefusal {
    std::size_t line = 0;
    std::string text; // the line as given
    Failure failure;
};

// What Plan answers.
struct BlockPlan {
    // By device (in the order each device first appears in the list), then by first point.
    std::vector<PlanBlock> blocks;
    // Duplicates and overlaps in line order, then the blocks that are too long.
    std::vector<PlanWarning> warnings;
    // In line order.
    std::vector<PlanRefusal> refused;
    std::size_t accepted = 0; // lines in some block
};

// A plan made as the list comes: each text is converted when it is added and kept as its
// extent alone (about 32 bytes a tag), so that a caller streaming a list holds no copy of
// it. Each text is converted as a detail conversion with no count check (DeviceConvert kind
// 1, count -1), with cpu's explanations for the refusals. Every accepted line lies in
// exactly one block, with its whole extent; within a device no two blocks share a point;
// and no other grouping under the same options has fewer blocks. "Earlier" means added
// earlier. cpu must outlive the Planner.
class Planner {
public:
    // Throws std::invalid_argument when options.maxPoints is 0.
    Planner(Cpu& cpu, const PlanOptions& options);
    Planner(Planner&&) noexcept;
    Planner& operator=(Planner&&) noexcept;
    ~Planner();

    // Converts text (UTF-8), the list's line number line, and keeps its extent or its
    // refusal; true when it was accepted. Throws std::length_error past 2^32 - 1 accepted
    // texts.
    bool Add(std::string_view text, std::size_t line);
    // The plan of every text added; the Planner is empty afterwards.
    BlockPlan Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Plans texts, one designation each, on cpu as Planner does. lines gives each text's line
// number; when it is empty the texts are numbered 1, 2, 3, ... Throws std::invalid_argument
// when options.maxPoints is 0, or lines is neither empty nor as long as texts.
BlockPlan Plan(Cpu& cpu, std::span<const std::string> texts, const PlanOptions& options = {},
               std::span<const std::size_t> lines = {});

} // namespace qvcpu::host
