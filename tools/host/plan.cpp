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

// The modifier fields of an Edevcode, as records.h lays them out.
constexpr std::uint16_t kBitDesignationField = 0x000C;   // ModifierFlags bits 2-3
constexpr std::uint16_t kDigitDesignationField = 0x0030; // ModifierFlags bits 4-5
constexpr std::uint16_t kFieldPresent = 1;               // the field's value when present
constexpr unsigned kDigitCountShift = 6;                 // ModifierValues bits 6-9
constexpr std::uint16_t kDigitCountMask = 0xF;
constexpr std::uint64_t kBitsPerDigit = 4;
constexpr std::uint64_t kBitsPerWord = 16;

std::uint16_t Field(std::uint16_t flags, std::uint16_t field) noexcept {
    return static_cast<std::uint16_t>((flags & field) / (field & -field));
}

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

// One accepted tag: its extent [start, end) in the device's own points (bits of a bit
// device, words of a word device), and its record for telling duplicates.
struct Tag {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t recordLow = 0;
    std::uint64_t recordHigh = 0;
    std::uint32_t device = 0;
    std::size_t index = 0; // in the texts

    auto Order() const noexcept {
        return std::tie(device, start, end, recordLow, recordHigh, index);
    }
    bool SameRecord(const Tag& other) const noexcept {
        return device == other.device && recordLow == other.recordLow &&
               recordHigh == other.recordHigh;
    }
};

// The extent of a designation on its device, read from the detail conversion's answer:
// a digit designation Kn covers 4 x n bits from its number, a bit of a word its one word,
// a bit device (size code bit) one bit, anything else one point of its device.
std::pair<Device, Tag> Extent(const Conversion& answer) {
    const Edevcode& record = answer.record;
    Device device{record.DeviceCode, record.ExtensionCode, record.ExtensionNumber, false};
    std::uint64_t length = 1;
    if (Field(record.ModifierFlags, kDigitDesignationField) == kFieldPresent) {
        device.bitDevice = true;
        const unsigned digits = (record.ModifierValues >> kDigitCountShift & kDigitCountMask) + 1u;
        length = kBitsPerDigit * digits;
    } else if (Field(record.ModifierFlags, kBitDesignationField) == kFieldPresent) {
        device.bitDevice = false;
    } else {
        device.bitDevice = answer.size == kSizeBit;
    }
    Tag tag;
    tag.start = record.Number;
    tag.end = tag.start + length;
    static_assert(sizeof record == 2 * sizeof tag.recordLow);
    std::memcpy(&tag.recordLow, &record, sizeof tag.recordLow);
    std::memcpy(&tag.recordHigh, reinterpret_cast<const char*>(&record) + sizeof tag.recordLow,
                sizeof tag.recordHigh);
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
        return {tag.start / kBitsPerWord, (tag.end + kBitsPerWord - 1) / kBitsPerWord};
    }
    return {tag.start, tag.end};
}

} // namespace

const char* PlanUnitName(PlanUnit unit) noexcept {
    return unit == PlanUnit::kBit ? "bit" : "word";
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
        throw std::invalid_argument("qvcpu: a block spans at least 1 point");
    }
    if (!lines.empty() && lines.size() != texts.size()) {
        throw std::invalid_argument("qvcpu: one line number is needed for each text");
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
            cpu.Convert(std::u16string_view(wide), kDeviceCodeDetailConvert, 1);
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
        tag.device = found->second;
        tag.index = index;
        tags.push_back(tag);
    }
    plan.accepted = tags.size();

    // By device, then by first point: each device's extents in the order the sweep takes
    // them; equal records lie together, the earliest line first.
    std::sort(tags.begin(), tags.end(),
              [](const Tag& a, const Tag& b) { return a.Order() < b.Order(); });

    std::vector<PlanWarning> listWarnings;
    std::vector<PlanWarning> longBlocks;
    std::vector<const Tag*> blockTags; // the tags of the block being built
    for (std::size_t next = 0; next < tags.size();) {
        const std::uint32_t deviceNumber = tags[next].device;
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
            Edevcode record{};
            record.DeviceCode = device.deviceCode;
            record.ExtensionCode = device.extensionCode;
            record.Number = static_cast<std::uint32_t>(block.first);
            record.ExtensionNumber = device.extensionNumber;
            Result<std::string> start = cpu.Format(record);
            if (start) {
                block.start = std::move(start).Value();
            }
            const auto taken = blockTags.begin() + static_cast<std::ptrdiff_t>(count);
            std::sort(blockTags.begin(), taken,
                      [](const Tag* a, const Tag* b) { return a->index < b->index; });
            block.tags.reserve(count);
            for (auto tag = blockTags.begin(); tag != taken; ++tag) {
                block.tags.push_back(
                    {lineOf((*tag)->index), (*tag)->start, (*tag)->end - (*tag)->start});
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
        for (; at < tags.size() && tags[at].device == deviceNumber; ++at) {
            const Tag& tag = tags[at];
            // Warnings are about the tags as they are written, before any rounding.
            if (at > next && tag.SameRecord(tags[at - 1])) {
                listWarnings.push_back({PlanWarningKind::kDuplicate, lineOf(tag.index),
                                        lineOf(tags[original].index), 0});
            } else {
                original = at;
                if (at > next && tag.start < tags[reach].end) {
                    const std::size_t later = std::max(tag.index, tags[reach].index);
                    const std::size_t earlier = std::min(tag.index, tags[reach].index);
                    listWarnings.push_back(
                        {PlanWarningKind::kOverlap, lineOf(later), lineOf(earlier), 0});
                }
                if (at == next || tag.end > tags[reach].end) {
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
    std::sort(listWarnings.begin(), listWarnings.end(),
              [](const PlanWarning& a, const PlanWarning& b) {
                  return std::tie(a.line, a.otherLine) < std::tie(b.line, b.otherLine);
              });
    plan.warnings = std::move(listWarnings);
    plan.warnings.insert(plan.warnings.end(), longBlocks.begin(), longBlocks.end());
    return plan;
}

} // namespace qvcpu::host
