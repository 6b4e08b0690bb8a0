// tools/host/plan.cpp - tags to block reads, from the extents that the plug-in answered.
#include <qvcpu/host/devices.h>
#include <qvcpu/host/plan.h>
#include <qvcpu/host/utf.h>

#include <qvcpu/records.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qvcpu::host {
namespace {

constexpr std::uint64_t kBitsPerDigit = 4;
constexpr std::uint64_t kLastEnd = std::numeric_limits<std::uint64_t>::max();

// first + points, held at the end of the 64-bit numbers: no device has a point there.
constexpr std::uint64_t EndOf(std::uint64_t first, std::uint64_t points) noexcept {
    return points > kLastEnd - first ? kLastEnd : first + points;
}

// The device a record names: tags share a block only when all of it is equal. A bit
// device and a word device are never one device, whatever their codes. The extension
// fields of a record whose number runs past 32 bits hold that number, not the device.
struct Device {
    std::uint8_t deviceCode = 0;
    std::uint8_t extensionCode = 0;
    std::uint32_t extensionNumber = 0;
    bool bitDevice = false;

    std::uint64_t Key() const noexcept {
        return std::uint64_t{extensionNumber} << 24 | std::uint64_t{deviceCode} << 16 |
               std::uint64_t{extensionCode} << 8 | (bitDevice ? 1u : 0u);
    }
    // Whether the device is planned in bits.
    bool InBits(const PlanOptions& options) const noexcept {
        return bitDevice && !options.bitsAsWords;
    }
};

// One accepted tag: its device, its extent [start, start + length) in the device's own
// points (bits of a bit device, words of a word device), and the rest of its record for
// telling duplicates. At most 32 bytes; the sort moves it whole.
struct Tag {
    std::uint64_t start = 0;
    std::size_t line = 0;
    std::uint32_t device = 0; // index of its Device
    std::uint32_t index = 0;  // the order it was added in
    std::uint16_t modifierFlags = 0;
    std::uint16_t modifierValues = 0;
    std::uint16_t reserved = 0;
    std::uint8_t length = 0; // 1, or 4 x n bits of a digit designation Kn

    std::uint64_t End() const noexcept { return EndOf(start, length); }
    // By device, then by first point; equal records lie together, the earliest first.
    auto Order() const noexcept {
        return std::tie(device, start, modifierFlags, modifierValues, reserved, index);
    }
    bool SameRecord(const Tag& other) const noexcept {
        return device == other.device && start == other.start &&
               modifierFlags == other.modifierFlags && modifierValues == other.modifierValues &&
               reserved == other.reserved;
    }
};
static_assert(sizeof(Tag) <= 32);

// The device and extent of a designation, read from the detail conversion's answer: a digit
// designation Kn covers 4 x n bits from its number, a bit of a word its one word, a bit
// device (size code bit) one bit, anything else one point of its device. The tag's device
// index, line and order are left for the caller.
std::pair<Device, Tag> Extent(const Conversion& answer) {
    const Edevcode& record = answer.record;
    const bool digits = DigitDesignationField(record) == 1;
    const bool wide = WideNumber(record);
    const Device device{record.DeviceCode, wide ? std::uint8_t{0} : record.ExtensionCode,
                        wide ? 0 : record.ExtensionNumber,
                        digits || (BitDesignationField(record) != 1 && answer.size == kSizeBit)};
    Tag tag;
    tag.start = DeviceNumber(record);
    tag.length = static_cast<std::uint8_t>(digits ? kBitsPerDigit * DigitCount(record) : 1);
    tag.modifierFlags = record.ModifierFlags;
    tag.modifierValues = record.ModifierValues;
    std::memcpy(&tag.reserved, record.Reserved, sizeof tag.reserved);
    return {device, tag};
}

// A tag's extent in the unit it is planned in: under bitsAsWords a bit device's extent
// rounds out to whole 16-point words.
struct Span {
    std::uint64_t start;
    std::uint64_t end;
};
Span Planned(const Tag& tag, const Device& device, const PlanOptions& options) noexcept {
    const std::uint64_t end = tag.End();
    if (device.bitDevice && options.bitsAsWords) {
        return {tag.start / kPointsPerWord, end / kPointsPerWord + (end % kPointsPerWord != 0)};
    }
    return {tag.start, end};
}

// A run: tags [from, to) in sweep order whose planned extents chain by shared points, and
// the extent [start, end) they cover together. A run is never split between blocks.
struct Run {
    std::size_t from = 0;
    std::size_t to = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

} // namespace

struct Planner::State {
    Cpu* cpu;
    PlanOptions options;
    BlockPlan plan;
    std::vector<Device> devices;
    std::unordered_map<std::uint64_t, std::uint32_t> deviceIndex;
    std::vector<Tag> tags;
    std::vector<PlanWarning> longBlocks;
    std::u16string wide;

    void SortTags();
    void WarnAboutDevice(std::size_t from, std::size_t to);
    Run NextRun(std::size_t at, std::size_t to) const;
    void PlanDevice(std::size_t from, std::size_t to);
    void AddBlock(const Device& device, const Run& first, const Run& last);
    void SortWarnings();
};

const char* PlanUnitName(PlanUnit unit) noexcept {
    return UnitName(unit == PlanUnit::kBit);
}

std::uint64_t PlanBlockEnd(const PlanBlock& block) noexcept {
    const std::uint64_t scale =
        block.bitDevice && block.unit == PlanUnit::kWord ? kPointsPerWord : 1;
    return EndOf(block.first, block.points > kLastEnd / scale ? kLastEnd : block.points * scale);
}

Edevcode PointRecord(const PlanBlock& block, std::uint64_t number) noexcept {
    Edevcode record{};
    record.DeviceCode = block.deviceCode;
    record.ExtensionCode = block.extensionCode;
    record.ExtensionNumber = block.extensionNumber;
    StoreNumber(record, number);
    return record;
}

const char* PlanWarningName(PlanWarningKind kind) noexcept {
    switch (kind) {
    case PlanWarningKind::kDuplicate:
        return "duplicate";
    case PlanWarningKind::kOverlap:
        return "overlap";
    case PlanWarningKind::kTooLong:
        return "too_long";
    }
    return "";
}

Planner::Planner(Cpu& cpu, const PlanOptions& options)
    : state_(std::make_unique<State>(State{&cpu, options, {}, {}, {}, {}, {}, {}})) {
    if (options.maxPoints == 0) {
        throw std::invalid_argument("a block spans at least 1 point");
    }
}
Planner::Planner(Planner&&) noexcept = default;
Planner& Planner::operator=(Planner&&) noexcept = default;
Planner::~Planner() = default;

bool Planner::Add(std::string_view text, std::size_t line) {
    State& s = *state_;
    if (s.tags.size() == UINT32_MAX) {
        throw std::length_error("a plan takes at most 2^32 - 1 tags");
    }
    Utf8ToUtf16(text, s.wide);
    // No count check: the plan reads each tag's extent itself, so a tag at the last points
    // of its device is planned as it is written.
    Result<Conversion> answer =
        s.cpu->Convert(std::u16string_view(s.wide), kDeviceCodeDetailConvert, kNoCountCheck, text);
    if (!answer) {
        s.plan.refused.push_back({line, std::string(text), std::move(answer).Error()});
        return false;
    }
    auto [device, tag] = Extent(*answer);
    const auto [found, added] =
        s.deviceIndex.try_emplace(device.Key(), static_cast<std::uint32_t>(s.devices.size()));
    if (added) {
        s.devices.push_back(device);
    }
    tag.device = found->second;
    tag.line = line;
    tag.index = static_cast<std::uint32_t>(s.tags.size());
    s.tags.push_back(tag);
    return true;
}

BlockPlan Planner::Finish() {
    State& s = *state_;
    s.plan.accepted = s.tags.size();
    s.SortTags();
    for (std::size_t from = 0; from < s.tags.size();) {
        std::size_t to = from + 1;
        while (to < s.tags.size() && s.tags[to].device == s.tags[from].device) {
            ++to;
        }
        s.WarnAboutDevice(from, to);
        s.PlanDevice(from, to);
        from = to;
    }
    s.SortWarnings();
    BlockPlan plan = std::move(s.plan);
    *state_ = State{s.cpu, s.options, {}, {}, {}, {}, {}, {}};
    return plan;
}

// Each device's tags in the order the sweep takes them: devices in the order each first
// appears, then by first point.
void Planner::State::SortTags() {
    // Devices are numbered as they appear, so their numbers already sort in that order.
    std::sort(tags.begin(), tags.end(),
              [](const Tag& a, const Tag& b) { return a.Order() < b.Order(); });
}

// The duplicates and overlaps among one device's tags [from, to), as they are written
// before any rounding: a tag with the record of the one before it duplicates the first of
// them; another tag that starts before the furthest end so far overlaps the tag that
// reaches there.
void Planner::State::WarnAboutDevice(std::size_t from, std::size_t to) {
    std::size_t reach = from;    // the tag whose extent reaches furthest so far
    std::size_t original = from; // the first tag with the record of the one before
    for (std::size_t at = from + 1; at < to; ++at) {
        const Tag& tag = tags[at];
        if (tag.SameRecord(tags[at - 1])) {
            plan.warnings.push_back(
                {PlanWarningKind::kDuplicate, tag.line, tags[original].line, 0});
            continue;
        }
        original = at;
        if (tag.start < tags[reach].End()) {
            const bool later = tag.index > tags[reach].index;
            plan.warnings.push_back({PlanWarningKind::kOverlap, later ? tag.line : tags[reach].line,
                                     later ? tags[reach].line : tag.line, 0});
        }
        if (tag.End() > tags[reach].End()) {
            reach = at;
        }
    }
}

// The run that begins at tag at, among the device's tags up to to: the tags whose planned
// extents share a point with the run so far.
Run Planner::State::NextRun(std::size_t at, std::size_t to) const {
    const Device& device = devices[tags[at].device];
    const Span span = Planned(tags[at], device, options);
    Run run{at, at + 1, span.start, span.end};
    for (; run.to < to; ++run.to) {
        const Span next = Planned(tags[run.to], device, options);
        if (next.start >= run.end) {
            break;
        }
        run.end = std::max(run.end, next.end);
    }
    return run;
}

// The fewest blocks of one device's tags [from, to).
//
// Tags whose planned extents share a point always share a block, so they are merged into
// runs first; a run is never split. Blocks of one device never share a point, so each block
// is a sequence of whole runs next to each other in sweep order. Whether a sequence of runs
// may form a block (its span within maxPoints, each gap between runs within maxGap) only
// gets easier for a shorter sequence of them, so the block that takes as many runs as the
// rules allow ends no earlier than the corresponding block of any other valid plan; by
// induction over the blocks, none has fewer.
void Planner::State::PlanDevice(std::size_t from, std::size_t to) {
    const Device& device = devices[tags[from].device];
    Run first = NextRun(from, to);
    Run last = first;
    while (last.to < to) {
        const Run next = NextRun(last.to, to);
        if (next.start - last.end > options.maxGap || next.end - first.start > options.maxPoints) {
            AddBlock(device, first, last);
            first = next;
        }
        last = next;
    }
    AddBlock(device, first, last);
}

// The block of the runs from first to last, with its tags in line order, and its warning
// when it is longer than maxPoints.
void Planner::State::AddBlock(const Device& device, const Run& first, const Run& last) {
    PlanBlock block;
    block.deviceCode = device.deviceCode;
    block.extensionCode = device.extensionCode;
    block.extensionNumber = device.extensionNumber;
    block.bitDevice = device.bitDevice;
    block.unit = device.InBits(options) ? PlanUnit::kBit : PlanUnit::kWord;
    const bool rounded = device.bitDevice && options.bitsAsWords;
    block.first = rounded ? first.start * kPointsPerWord : first.start;
    block.points = last.end - first.start;
    if (Result<std::string> start = cpu->Format(PointRecord(block, block.first))) {
        block.start = std::move(start).Value();
    }
    const auto begin = tags.begin() + static_cast<std::ptrdiff_t>(first.from);
    const auto end = tags.begin() + static_cast<std::ptrdiff_t>(last.to);
    std::sort(begin, end, [](const Tag& a, const Tag& b) { return a.index < b.index; });
    block.tags.reserve(last.to - first.from);
    for (auto tag = begin; tag != end; ++tag) {
        block.tags.push_back({tag->line, tag->start, tag->length});
    }
    if (block.points > options.maxPoints) {
        longBlocks.push_back(
            {PlanWarningKind::kTooLong, block.tags.front().line, 0, plan.blocks.size()});
    }
    plan.blocks.push_back(std::move(block));
}

// Duplicates and overlaps in line order, then the blocks that are too long.
void Planner::State::SortWarnings() {
    std::sort(plan.warnings.begin(), plan.warnings.end(),
              [](const PlanWarning& a, const PlanWarning& b) {
                  return std::tie(a.line, a.otherLine) < std::tie(b.line, b.otherLine);
              });
    plan.warnings.insert(plan.warnings.end(), longBlocks.begin(), longBlocks.end());
}

BlockPlan Plan(Cpu& cpu, std::span<const std::string> texts, const PlanOptions& options,
               std::span<const std::size_t> lines) {
    if (!lines.empty() && lines.size() != texts.size()) {
        throw std::invalid_argument("one line number is needed for each text");
    }
    Planner planner(cpu, options);
    for (std::size_t index = 0; index < texts.size(); ++index) {
        planner.Add(texts[index], lines.empty() ? index + 1 : lines[index]);
    }
    return planner.Finish();
}

} // namespace qvcpu::host
