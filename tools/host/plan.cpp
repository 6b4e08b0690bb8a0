// tools/host/plan.cpp - tags to block reads, from the extents that the plug-in answered.
#include <qvcpu/host/plan.h>
#include <qvcpu/host/utf.h>

#include <qvcpu/records.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qvcpu::host {
namespace {

constexpr std::uint64_t kBitsPerDigit = 4;
constexpr std::uint64_t kBitsPerWord = 16;

// The device a record names: tags share a block only when all of it is equal. A bit
// device and a word device are never one device, whatever their codes.
struct Device {
    std::uint8_t deviceCode = 0;
    std::uint8_t extensionCode = 0;
    std::uint32_t extensionNumber = 0;
    bool bitDevice = false;

    std::uint64_t Key() const noexcept {
        return std::uint64_t{extensionNumber} << 24 | std::uint64_t{deviceCode} << 16 |
               std::uint64_t{extensionCode} << 8 | (bitDevice ? 1u : 0u);
    }
};

// One accepted tag, packed so that the sort moves little: its device, first point and
// length, and the rest of its record for telling duplicates. The device (which holds the
// record's codes and extension number) with the number, the modifiers and the reserved
// bytes is the whole record.
struct Tag {
    std::uint64_t place = 0; // device << 32 | first point: the sweep's order
    std::uint64_t rest = 0;  // length << 48 | reserved bytes << 32 | modifier fields
    std::uint32_t index = 0; // in the texts

    std::uint32_t Device() const noexcept { return static_cast<std::uint32_t>(place >> 32); }
    // The extent [Start, End) in the device's own points (bits of a bit device, words of a
    // word device).
    std::uint64_t Start() const noexcept { return place & 0xFFFFFFFFu; }
    std::uint64_t End() const noexcept { return Start() + (rest >> 48); }
    auto Order() const noexcept { return std::tie(place, rest, index); }
    bool SameRecord(const Tag& other) const noexcept {
        return place == other.place && rest == other.rest;
    }
};

// The extent of a designation on its device, read from the detail conversion's answer:
// a digit designation Kn covers 4 x n bits from its number, a bit of a word its one word,
// a bit device (size code bit) one bit, anything else one point of its device. The tag's
// device is left for the caller.
std::pair<Device, Tag> Extent(const Conversion& answer) {
    const Edevcode& record = answer.record;
    const bool digits = DigitDesignationField(record) == 1;
    const Device device{record.DeviceCode, record.ExtensionCode, record.ExtensionNumber,
                        digits || (BitDesignationField(record) != 1 && answer.size == kSizeBit)};
    const std::uint64_t length = digits ? kBitsPerDigit * DigitCount(record) : 1;
    std::uint16_t reserved = 0;
    std::memcpy(&reserved, record.Reserved, sizeof reserved);
    Tag tag;
    tag.place = record.Number;
    tag.rest = length << 48 | std::uint64_t{reserved} << 32 |
               std::uint64_t{record.ModifierFlags} << 16 | record.ModifierValues;
    return {device, tag};
}

// A tag's extent in the unit it is planned in: under bitsAsWords a bit device's extent
// rounds out to whole 16-point words.
struct Span {
    std::uint64_t start;
    std::uint64_t end;
};
Span Planned(const Tag& tag, const Device& device, const PlanOptions& options) noexcept {
    if (device.bitDevice && options.bitsAsWords) {
        return {tag.Start() / kBitsPerWord, (tag.End() + kBitsPerWord - 1) / kBitsPerWord};
    }
    return {tag.Start(), tag.End()};
}

} // namespace

const char* PlanUnitName(PlanUnit unit) noexcept {
    return unit == PlanUnit::kBit ? "bit" : "word";
}

Edevcode PointRecord(const PlanBlock& block, std::uint64_t number) noexcept {
    Edevcode record{};
    record.DeviceCode = block.deviceCode;
    record.ExtensionCode = block.extensionCode;
    record.Number = static_cast<std::uint32_t>(number);
    record.ExtensionNumber = block.extensionNumber;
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

BlockPlan Plan(Cpu& cpu, std::span<const std::string> texts, const PlanOptions& options,
               std::span<const std::size_t> lines) {
    if (options.maxPoints == 0) {
        throw std::invalid_argument("a block spans at least 1 point");
    }
    if (texts.size() > UINT32_MAX) {
        throw std::length_error("a plan takes at most 2^32 - 1 texts");
    }
    if (!lines.empty() && lines.size() != texts.size()) {
        throw std::invalid_argument("one line number is needed for each text");
    }
    auto lineOf = [&](std::size_t index) { return lines.empty() ? index + 1 : lines[index]; };

    BlockPlan plan;
    std::vector<Device> devices;
    std::unordered_map<std::uint64_t, std::uint32_t> deviceIndex;
    std::vector<Tag> tags;
    tags.reserve(texts.size());
    std::u16string wide;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        Utf8ToUtf16(texts[index], wide);
        Result<Conversion> answer =
            cpu.Convert(std::u16string_view(wide), kDeviceCodeDetailConvert, 1, texts[index]);
        if (!answer) {
            plan.refused.push_back({lineOf(index), texts[index], std::move(answer).Error()});
            continue;
        }
        auto [device, tag] = Extent(*answer);
        const auto [found, added] =
            deviceIndex.try_emplace(device.Key(), static_cast<std::uint32_t>(devices.size()));
        if (added) {
            devices.push_back(device);
        }
        tag.place |= std::uint64_t{found->second} << 32;
        tag.index = static_cast<std::uint32_t>(index);
        tags.push_back(tag);
    }
    plan.accepted = tags.size();

    // By device, then by first point: each device's extents in the order the sweep takes
    // them; equal records lie together, the earliest line first.
    std::sort(tags.begin(), tags.end(),
              [](const Tag& a, const Tag& b) { return a.Order() < b.Order(); });

    std::vector<PlanWarning> longBlocks;
    std::vector<const Tag*> blockTags; // the tags of the block being built
    for (std::size_t next = 0; next < tags.size();) {
        const std::uint32_t deviceNumber = tags[next].Device();
        const Device& device = devices[deviceNumber];
        const bool words = !device.bitDevice || options.bitsAsWords;

        // Sweep the device's tags in order of first point. Tags whose planned extents share
        // a point always share a block, so they are merged into runs first; a run is
        // never split. Blocks of one device never share a point, so each block is a
        // sequence of whole runs next to each other in this order. Whether a sequence of
        // runs may form a block (its span within maxPoints, each gap between runs within
        // maxGap) only gets easier for a shorter sequence of them, so the block that
        // takes as many runs as the rules allow ends no earlier than the corresponding
        // block of any other valid plan; by induction over the blocks, none has fewer.
        bool open = false;          // a block is being built
        std::uint64_t first = 0;    // the block's first point, in the planned unit
        std::uint64_t end = 0;      // one past its last covered point
        std::uint64_t runStart = 0; // the run being merged, not yet in the block
        std::uint64_t runEnd = 0;
        std::size_t runFrom = 0;  // its first tag in blockTags
        std::size_t reach = 0;    // the tag whose native extent reaches furthest so far
        std::size_t original = 0; // the first tag with the record of the one before
        auto close = [&](std::size_t count) {
            PlanBlock block;
            block.deviceCode = device.deviceCode;
            block.extensionCode = device.extensionCode;
            block.extensionNumber = device.extensionNumber;
            block.bitDevice = device.bitDevice;
            block.unit = words ? PlanUnit::kWord : PlanUnit::kBit;
            block.first = device.bitDevice && options.bitsAsWords ? first * kBitsPerWord : first;
            block.points = end - first;
            Result<std::string> start = cpu.Format(PointRecord(block, block.first));
            if (start) {
                block.start = std::move(start).Value();
            }
            const auto taken = blockTags.begin() + static_cast<std::ptrdiff_t>(count);
            std::sort(blockTags.begin(), taken,
                      [](const Tag* a, const Tag* b) { return a->index < b->index; });
            block.tags.reserve(count);
            for (auto tag = blockTags.begin(); tag != taken; ++tag) {
                block.tags.push_back(
                    {lineOf((*tag)->index), (*tag)->Start(), (*tag)->End() - (*tag)->Start()});
            }
            blockTags.erase(blockTags.begin(), taken);
            if (block.points > options.maxPoints) {
                PlanWarning warning;
                warning.kind = PlanWarningKind::kTooLong;
                warning.line = block.tags.front().line;
                warning.block = plan.blocks.size();
                longBlocks.push_back(warning);
            }
            plan.blocks.push_back(std::move(block));
        };
        // The run just merged joins the block when the block can take it, else the block
        // is closed and the run begins the next one.
        auto addRun = [&] {
            if (open && runStart - end <= options.maxGap && runEnd - first <= options.maxPoints) {
                end = runEnd;
            } else {
                if (open) {
                    close(runFrom);
                }
                open = true;
                first = runStart;
                end = runEnd;
            }
            runFrom = blockTags.size();
        };

        std::size_t at = next;
        for (; at < tags.size() && tags[at].Device() == deviceNumber; ++at) {
            const Tag& tag = tags[at];
            // Warnings are about the tags as they are written, before any rounding.
            if (at > next && tag.SameRecord(tags[at - 1])) {
                plan.warnings.push_back({PlanWarningKind::kDuplicate, lineOf(tag.index),
                                         lineOf(tags[original].index), 0});
            } else {
                original = at;
                if (at > next && tag.Start() < tags[reach].End()) {
                    const std::size_t later = std::max(tag.index, tags[reach].index);
                    const std::size_t earlier = std::min(tag.index, tags[reach].index);
                    plan.warnings.push_back(
                        {PlanWarningKind::kOverlap, lineOf(later), lineOf(earlier), 0});
                }
                if (at == next || tag.End() > tags[reach].End()) {
                    reach = at;
                }
            }

            const Span span = Planned(tag, device, options);
            if (at > next && span.start < runEnd) {
                runEnd = std::max(runEnd, span.end); // shares a point with the run
            } else {
                if (at > next) {
                    addRun();
                }
                runStart = span.start;
                runEnd = span.end;
            }
            blockTags.push_back(&tag);
        }
        addRun();
        close(blockTags.size());
        next = at;
    }

    // Duplicates and overlaps in line order, then the blocks that are too long.
    std::sort(plan.warnings.begin(), plan.warnings.end(),
              [](const PlanWarning& a, const PlanWarning& b) {
                  return std::tie(a.line, a.otherLine) < std::tie(b.line, b.otherLine);
              });
    plan.warnings.insert(plan.warnings.end(), longBlocks.begin(), longBlocks.end());
    return plan;
}

} // namespace qvcpu::host
