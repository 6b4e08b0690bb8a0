// tests/host/plan_test.cpp - block plans of tag lists, checked against a model of the tags
// and against an exhaustive search for the fewest blocks.
#include <qvcpu/host/host.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef QVCPU_PLUGIN_PATH
#error "QVCPU_PLUGIN_PATH must name the built plug-in"
#endif

namespace qvcpu::host {
namespace {

// The Plugin is static, so it is loaded on the first call and kept until the process ends; each
// caller still gets a Cpu of its own.
Cpu MakeHvp() {
    static Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, ""});
    return plugin.MakeCpu(Kind::Hvp);
}

// A device of the model: the codes the plug-in gives it, and whether it counts bits.
struct ModelDevice {
    const char* name;
    std::uint8_t deviceCode;
    std::uint8_t extensionCode;
    std::uint32_t extensionNumber;
    bool bits;
};
// TagListMaker picks entries by position: 0 is D, 1 is M, 2 is X, and 3 and 4 are the module
// devices. A change of order must be made there too. The two module devices differ just in the
// extension number, so a plan that ignored it would mix them.
constexpr ModelDevice kDevices[] = {
    {"D", 0x20, 0x00, 0x000, false},       {"M", 0x01, 0x00, 0x000, true},
    {"X", 0x10, 0x00, 0x000, true},        {"U3E0\\G", 0x23, 0xD0, 0x3E0, false},
    {"U3E1\\G", 0x23, 0xD0, 0x3E1, false},
};

// What the test knows of a line it wrote: refused, or its device and extent in the
// device's own points.
struct ModelTag {
    std::string text;
    // When set, device, start and end keep their defaults and mean nothing.
    bool refused = false;
    // An index into kDevices.
    std::size_t device = 0;
    // The extent is half open, from start up to but not including end. K2M4 covers bits 4 to 11,
    // so start is 4 and end is 12.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

std::string Hex(std::uint64_t value) {
    char buffer[24];
    // Writes capitals without a prefix, as X numbers are spelled: 31 becomes 1F. Sixteen digits
    // and the closing NUL fit in the buffer.
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
    return buffer;
}

// Random tag lists over a few devices with numbers below range, so that extents meet:
// words, bits, digit designations, bits of words, module devices, repeated lines in
// another spelling, and lines the plug-in refuses.
class TagListMaker {
    // X numbers stay below the device's end (0x2FFF), with room for a K8.
    static constexpr std::uint64_t kXRange = 0x2F00;

public:
    // The same seed and range give the same list again, so a failure can be repeated from the seed
    // shown in the trace.
    TagListMaker(std::uint32_t seed, std::uint64_t range) : random_(seed), range_(range) {}

    std::vector<ModelTag> Make(std::size_t count) {
        std::vector<ModelTag> tags;
        while (tags.size() < count) {
            // One draw in twenty repeats an earlier line, one gives a refused line, and the rest
            // give accepted ones. A 0 drawn while the list is still empty falls through to an
            // accepted line, as there is nothing to repeat.
            const int pick = Pick(0, 19);
            if (pick == 0 && !tags.empty()) {
                // The same designation again, upper case or in lower case.
                ModelTag again = tags[Pick(0, static_cast<int>(tags.size()) - 1)];
                // About half of the repeats keep their spelling. The copy keeps its device and
                // extent either way, since lower case names the same points.
                if (!again.refused && Pick(0, 1) == 0) {
                    std::transform(again.text.begin(), again.text.end(), again.text.begin(),
                                   [](char c) { return static_cast<char>(std::tolower(c)); });
                }
                tags.push_back(again);
            } else if (pick == 1) {
                static const char* const kRefused[] = {"Q5",    "D999999",  "M",   "K0M0",
                                                       "X3000", "U3E4\\G0", "D1.G"};
                ModelTag tag;
                // The bounds 0 and 6 match the seven texts above and must move with them.
                tag.text = kRefused[Pick(0, 6)];
                tag.refused = true;
                tags.push_back(tag);
            } else {
                tags.push_back(Accepted(pick));
            }
        }
        return tags;
    }

    // Both bounds are included. The tests draw their plan options here too, so one seed settles
    // the list and its options; adding or moving a draw changes what each seed stands for.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    ModelTag Accepted(int pick) {
        const std::uint64_t number = static_cast<std::uint64_t>(Pick(0, static_cast<int>(range_)));
        ModelTag tag;
        // A single point is the default. The cases below that cover more, or that shift the start,
        // set both ends again.
        tag.start = number;
        tag.end = number + 1;
        // Picks 2 to 19 give each of the six forms three chances, so they come up equally often.
        switch (pick % 6) {
        case 0:
            tag.device = 0;
            tag.text = "D" + std::to_string(number);
            break;
        case 1:
            tag.device = 0;
            // A bit of a word is planned as its whole word: D5.A covers point 5 of D and nothing
            // narrower, so the extent set above stays.
            tag.text = "D" + std::to_string(number) + "." + Hex(static_cast<unsigned>(Pick(0, 15)));
            break;
        case 2:
            tag.device = 1;
            tag.text = "M" + std::to_string(number);
            break;
        case 3: {
            const int digits = Pick(1, 8);
            tag.device = Pick(0, 1) == 0 ? 1 : 2;
            if (tag.device == 2) {
                // Reduced before the end is worked out, so the extent and the text are built from
                // the same number.
                tag.start = number % kXRange;
            }
            // Each digit stands for four bits: K3M10 covers 12 of them, from 10 up to but not
            // including 22.
            tag.end = tag.start + 4u * static_cast<unsigned>(digits);
            // The number is written in the radix of the device, hexadecimal for X and decimal for
            // M. A decimal X number would name another point than the model holds.
            tag.text = "K" + std::to_string(digits) + kDevices[tag.device].name +
                       (tag.device == 2 ? Hex(tag.start) : std::to_string(tag.start));
            break;
        }
        case 4:
            tag.device = 2;
            tag.start = number % kXRange;
            tag.end = tag.start + 1;
            tag.text = "X" + Hex(tag.start);
            break;
        default:
            // Entries 3 and 4 have the same number range, so lists hold equal numbers in both
            // modules, which a plan must keep apart.
            tag.device = Pick(3, 4);
            tag.text = kDevices[tag.device].name + std::to_string(number);
            break;
        }
        return tag;
    }

    std::mt19937 random_;
    // The highest number drawn, itself included.
    std::uint64_t range_;
};

// A tag's extent in the unit it is planned in.
struct Extent {
    // Half open like ModelTag, but counted in words for a bit device that is planned as words.
    std::uint64_t start;
    std::uint64_t end;
};
Extent PlannedExtent(const ModelTag& tag, bool bitsAsWords) {
    if (kDevices[tag.device].bits && bitsAsWords) {
        // Rounds outwards to whole words: the start goes down and the end goes up. Bits 10 to 41,
        // with start 10 and end 42, become words 0 to 2, with start 0 and end 3.
        return {tag.start / 16, (tag.end + 15) / 16};
    }
    return {tag.start, tag.end};
}

// Whether tags (all of one device, planned extents) may form one block: no hole between
// covered points longer than maxGap, and a span within maxPoints unless the tags are one
// chain of tags that share points.
bool ValidBlock(std::vector<Extent> extents, const PlanOptions& options) {
    // The walk below needs the extents in order of their start. They were taken by value, so
    // sorting leaves the caller's list alone. There must be at least one.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.start < b.start; });
    bool chained = true;
    std::uint64_t end = extents.front().end;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        // An extent that starts exactly where the covered part ends leaves no hole but shares no
        // point either, so it breaks the chain with a gap of 0.
        if (extents[i].start >= end) {
            chained = false;
            if (extents[i].start - end > options.maxGap) {
                return false;
            }
        }
        // The furthest end so far, not the last one: after 0 to 32 and then 4 to 5, the covered
        // part still reaches 32, and an extent at 20 is no gap.
        end = std::max(end, extents[i].end);
    }
    // Tags that share points cannot be parted without two blocks covering the same point, so a
    // chain is allowed any length. Two extents of 0 to 32 and 16 to 48 are valid together even
    // with maxPoints 8.
    return chained || end - extents.front().start <= options.maxPoints;
}

// The fewest blocks of accepted tags, by trying every partition of them into blocks.
std::size_t FewestBlocks(const std::vector<ModelTag>& tags, const PlanOptions& options) {
    // The work grows with the number of partitions, which is 4140 for eight tags, so this is fit
    // for short lists only.
    const std::size_t n = tags.size();
    std::vector<std::size_t> group(n, 0);
    // One block for each tag is the upper limit. If nothing smaller turns out valid this is the
    // answer, and for an empty list it is 0 at once.
    std::size_t best = n;
    // Restricted growth strings enumerate every partition once.
    std::function<void(std::size_t, std::size_t)> assign = [&](std::size_t i, std::size_t used) {
        // The number of blocks never falls as more tags are placed, so a branch that has reached
        // the best count so far cannot improve on it.
        if (used >= best) {
            return;
        }
        if (i == n) {
            std::vector<std::vector<Extent>> blocks(used);
            // SIZE_MAX marks a block that has no tag yet and can still take any device.
            std::vector<std::size_t> deviceOf(used, SIZE_MAX);
            for (std::size_t k = 0; k < n; ++k) {
                if (deviceOf[group[k]] != SIZE_MAX && deviceOf[group[k]] != tags[k].device) {
                    return;
                }
                deviceOf[group[k]] = tags[k].device;
                blocks[group[k]].push_back(PlannedExtent(tags[k], options.bitsAsWords));
            }
            std::vector<std::pair<std::size_t, Extent>> spans;
            for (std::size_t b = 0; b < used; ++b) {
                if (!ValidBlock(blocks[b], options)) {
                    return;
                }
                Extent span = blocks[b].front();
                for (const Extent& e : blocks[b]) {
                    span.start = std::min(span.start, e.start);
                    span.end = std::max(span.end, e.end);
                }
                for (const auto& [device, other] : spans) {
                    // Each block may be valid alone and the partition still wrong: two blocks of
                    // one device must not cover a common point. Half-open spans that merely touch
                    // pass this test.
                    if (device == deviceOf[b] && span.start < other.end && other.start < span.end) {
                        return;
                    }
                }
                spans.emplace_back(deviceOf[b], span);
            }
            // No comparison is needed, as the check at the top lets through only counts below
            // best.
            best = used;
            return;
        }
        // The tag joins one of the blocks in use or, when g equals used, opens the next. Numbering
        // blocks by first use means that 0 1 0 is tried but its twin 1 0 1 is not.
        for (std::size_t g = 0; g <= used; ++g) {
            group[i] = g;
            assign(i + 1, std::max(used, g + 1));
        }
    };
    assign(0, 0);
    return best;
}

// Keeps the order, so the tag at index i is line i + 1 of the plan; ExpectSound relies on this.
std::vector<std::string> Texts(const std::vector<ModelTag>& tags) {
    std::vector<std::string> texts;
    for (const ModelTag& tag : tags) {
        texts.push_back(tag.text);
    }
    return texts;
}

// Every property of a plan of tags that the model can tell.
void ExpectSound(Cpu& cpu, const BlockPlan& plan, const std::vector<ModelTag>& tags,
                 const PlanOptions& options) {
    // The block each line was found in, with -1 for none. It shows up lines placed twice and, at
    // the end, accepted lines that were left out.
    std::vector<int> blockOf(tags.size(), -1);
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        const PlanBlock& block = plan.blocks[b];
        ASSERT_FALSE(block.tags.empty());
        // Lines count from 1. The first tag settles which device the block is expected to be of,
        // and the others are held to it below.
        const std::size_t device = tags[block.tags.front().line - 1].device;
        const ModelDevice& model = kDevices[device];
        EXPECT_EQ(block.deviceCode, model.deviceCode) << block.start;
        EXPECT_EQ(block.extensionCode, model.extensionCode) << block.start;
        EXPECT_EQ(block.extensionNumber, model.extensionNumber) << block.start;
        EXPECT_EQ(block.bitDevice, model.bits) << block.start;
        const bool words = !model.bits || options.bitsAsWords;
        EXPECT_EQ(block.unit, words ? PlanUnit::kWord : PlanUnit::kBit);
        // A block's first is in the device's own points while its points are in the planned unit.
        // For X planned as words, first 16 with 1 point is word 1, so the span runs from 1 to 2.
        const std::uint64_t scale = model.bits && options.bitsAsWords ? 16 : 1;
        // A block of words on a bit device must start at a multiple of 16, or the division below
        // would hide the error.
        ASSERT_EQ(block.first % scale, 0u);
        const Extent span{block.first / scale, block.first / scale + block.points};
        // The start names the first point of the device.
        const Result<Conversion> start =
            cpu.Convert(block.start, kDeviceCodeDetailConvert, kNoCountCheck);
        ASSERT_TRUE(start.Ok()) << block.start;
        // The unary plus makes a plain value of the packed field, because the assertion would
        // otherwise bind a reference to it. The + 0u below does the same and has the one-byte code
        // printed as a number.
        EXPECT_EQ(+start->record.Number, block.first) << block.start;
        EXPECT_EQ(start->record.DeviceCode + 0u, model.deviceCode + 0u) << block.start;
        EXPECT_EQ(+start->record.ExtensionNumber, model.extensionNumber) << block.start;

        std::vector<Extent> covered;
        for (const PlanTag& planned : block.tags) {
            const std::size_t line = planned.line;
            // These bounds must hold before the line is used as an index, so they end the check
            // instead of merely recording a failure.
            ASSERT_GE(line, 1u);
            ASSERT_LE(line, tags.size());
            const ModelTag& tag = tags[line - 1];
            ASSERT_FALSE(tag.refused) << tag.text;
            EXPECT_EQ(blockOf[line - 1], -1) << "line " << line << " is in two blocks";
            blockOf[line - 1] = static_cast<int>(b);
            EXPECT_EQ(tag.device, device) << tag.text << " in a block of " << block.start;
            // A planned tag keeps the device's own points even when its block is counted in words,
            // so it is compared with the model before any rounding.
            EXPECT_EQ(planned.first, tag.start) << tag.text;
            EXPECT_EQ(planned.points, tag.end - tag.start) << tag.text;
            const Extent extent = PlannedExtent(tag, options.bitsAsWords);
            // The extent goes through the same rounding as the block, so both sides of the
            // comparison are in the planned unit.
            EXPECT_LE(span.start, extent.start) << tag.text << " before " << block.start;
            EXPECT_LE(extent.end, span.end) << tag.text << " past block " << block.start;
            covered.push_back(extent);
        }
        // Its bounds are its tags' and the gap and length rules hold.
        std::uint64_t low = UINT64_MAX;
        std::uint64_t high = 0;
        for (const Extent& e : covered) {
            low = std::min(low, e.start);
            high = std::max(high, e.end);
        }
        // Equality, not mere containment: a block may not begin earlier or reach further than its
        // tags require.
        EXPECT_EQ(low, span.start) << block.start;
        EXPECT_EQ(high, span.end) << block.start;
        EXPECT_TRUE(ValidBlock(covered, options)) << "block " << block.start;
        // Tested in both directions: each block over the bound needs its warning, and no block
        // within the bound may have one.
        const bool tooLong = block.points > options.maxPoints;
        const bool warned = std::any_of(
            plan.warnings.begin(), plan.warnings.end(), [&](const PlanWarning& warning) {
                return warning.kind == PlanWarningKind::kTooLong && warning.block == b;
            });
        EXPECT_EQ(tooLong, warned) << block.start;

        // Looking back at the earlier blocks covers each pair once. Blocks that differ in any of
        // the three device fields cannot share points.
        for (std::size_t other = 0; other < b; ++other) {
            const PlanBlock& before = plan.blocks[other];
            if (before.deviceCode != block.deviceCode ||
                before.extensionCode != block.extensionCode ||
                before.extensionNumber != block.extensionNumber) {
                continue;
            }
            // The scale worked out for the present block suits the earlier one as well, since both
            // are of the same device and under the same options.
            const Extent previous{before.first / scale, before.first / scale + before.points};
            EXPECT_TRUE(previous.end <= span.start || span.end <= previous.start)
                << before.start << " and " << block.start << " share points";
        }
    }
    std::set<std::size_t> refused;
    // Refused lines are matched by number and by text, so a refusal that was reported against a
    // neighbouring line would be noticed.
    for (const PlanRefusal& refusal : plan.refused) {
        refused.insert(refusal.line);
        EXPECT_EQ(refusal.text, tags[refusal.line - 1].text);
        EXPECT_NE(refusal.failure.code, kOk);
    }
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].refused, refused.count(i + 1) == 1) << tags[i].text;
        // Together with the line above, this says that each line is either refused or in a block,
        // and not both.
        EXPECT_EQ(!tags[i].refused, blockOf[i] != -1) << tags[i].text << " has no block";
        accepted += tags[i].refused ? 0 : 1;
    }
    // Counts lines, not distinct devices: a repeated designation counts again each time.
    EXPECT_EQ(plan.accepted, accepted);
}

TEST(Plan, RandomListsAreSoundForRandomBounds) {
    Cpu cpu = MakeHvp();
    // A fixed seed draws the same lists on each run, so a failure does not come and go.
    std::mt19937 seeds(2026);
    for (const std::size_t size : {1u, 2u, 7u, 40u, 300u, 1200u, 5000u}) {
        for (int round = 0; round < 3; ++round) {
            const std::uint32_t seed = seeds();
            // Short lists keep to numbers up to 64 so that extents meet. In longer lists the range
            // grows with the size, so that holes remain and the lists do not collapse into a few
            // blocks.
            TagListMaker maker(seed, size < 100 ? 64 : 4 * size);
            const std::vector<ModelTag> tags = maker.Make(size);
            PlanOptions options;
            options.maxPoints = static_cast<std::uint64_t>(maker.Pick(1, 300));
            options.maxGap = static_cast<std::uint64_t>(maker.Pick(0, 40));
            options.bitsAsWords = maker.Pick(0, 1) == 1;
            // Names the seed, the size and the options, which is what it takes to build the
            // failing list again.
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size) +
                         " lines, max points " + std::to_string(options.maxPoints) + ", max gap " +
                         std::to_string(options.maxGap) +
                         (options.bitsAsWords ? ", bits as words" : ""));
            ExpectSound(cpu, Plan(cpu, Texts(tags), options), tags, options);
        }
    }
}

TEST(Plan, SmallListsHaveTheFewestBlocksPossible) {
    Cpu cpu = MakeHvp();
    std::mt19937 seeds(25);
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t seed = seeds();
        // Numbers up to 40 put the tags close together, where the gap and length bounds compete
        // and a careless choice costs a block.
        TagListMaker maker(seed, 40);
        // At most eight lines, because FewestBlocks tries each partition of the accepted ones.
        const std::vector<ModelTag> tags = maker.Make(static_cast<std::size_t>(maker.Pick(1, 8)));
        PlanOptions options;
        options.maxPoints = static_cast<std::uint64_t>(maker.Pick(1, 24));
        options.maxGap = static_cast<std::uint64_t>(maker.Pick(0, 6));
        options.bitsAsWords = maker.Pick(0, 2) == 0;
        std::vector<ModelTag> accepted;
        for (const ModelTag& tag : tags) {
            // A refused line has no extent and belongs to no block, so it must not enter the
            // search for the minimum.
            if (!tag.refused) {
                accepted.push_back(tag);
            }
        }
        const BlockPlan plan = Plan(cpu, Texts(tags), options);
        std::string list;
        for (const ModelTag& tag : tags) {
            list += tag.text + " ";
        }
        SCOPED_TRACE(list + "max points " + std::to_string(options.maxPoints) + ", max gap " +
                     std::to_string(options.maxGap) +
                     (options.bitsAsWords ? ", bits as words" : ""));
        // The count alone would not do: a plan that dropped tags or broke the gap rule could also
        // have few blocks.
        ExpectSound(cpu, plan, tags, options);
        EXPECT_EQ(plan.blocks.size(), FewestBlocks(accepted, options));
    }
}

// Warnings of a list, as "kind line other" (other: the earlier line, or the block).
std::vector<std::string> WarningsOf(const BlockPlan& plan) {
    std::vector<std::string> out;
    for (const PlanWarning& warning : plan.warnings) {
        out.push_back(
            std::string(PlanWarningName(warning.kind)) + " " + std::to_string(warning.line) + " " +
            std::to_string(warning.kind == PlanWarningKind::kTooLong ? warning.block
                                                                     : warning.otherLine));
    }
    return out;
}

struct PlanRow {
    std::vector<std::string> texts;
    // In order: maxPoints, maxGap and bitsAsWords. A row with empty braces takes the defaults, and
    // the rows with D17 and D18 pin the default gap at 16.
    PlanOptions options;
    // Each block as "start unit first+points:lines".
    std::vector<std::string> blocks;
    // In the form that WarningsOf writes, and in the order of the plan.
    std::vector<std::string> warnings;
};

std::string Shown(const PlanBlock& block) {
    std::string lines;
    for (const PlanTag& tag : block.tags) {
        // The comma goes before each number but the first, so no trailing one is left to remove.
        lines += (lines.empty() ? "" : ",") + std::to_string(tag.line);
    }
    // The number before the plus sign is in the device's own points and the one after it in the
    // unit shown: X10 word 16+1 is one word that starts at bit 16.
    return block.start + " " + PlanUnitName(block.unit) + " " + std::to_string(block.first) + "+" +
           std::to_string(block.points) + ":" + lines;
}

TEST(Plan, BlocksAndWarningsOfKnownLists) {
    const PlanRow rows[] = {
        // Words within the gap share a block; the first point is named by the plug-in.
        {{"D100", "D131", "D115"}, {}, {"D100 word 100+32:1,2,3"}, {}},
        // A gap of 17 points parts them; one of 16 does not.
        {{"D0", "D18"}, {}, {"D0 word 0+1:1", "D18 word 18+1:2"}, {}},
        {{"D0", "D17"}, {}, {"D0 word 0+18:1,2"}, {}},
        // The length bound parts blocks; a bit of a word is its word.
        {{"D0", "D3.F", "D4"}, {4, 16, false}, {"D0 word 0+4:1,2", "D4 word 4+1:3"}, {}},
        // A digit designation covers 4 x n bits and overlaps the bit in it.
        {{"K4M0", "M5", "M16"}, {}, {"M0 bit 0+17:1,2,3"}, {"overlap 2 1"}},
        // Bits as words: M5 and M16 fall in words 0 and 1; X1F in word 1 of X.
        {{"M5", "M16", "X1F"}, {256, 16, true}, {"M0 word 0+2:1,2", "X10 word 16+1:3"}, {}},
        // Duplicates, in any spelling, are reported against the first line and planned.
        {{"D100", "M0", "d100", "D0100"},
         {},
         {"D100 word 100+1:1,3,4", "M0 bit 0+1:2"},
         {"duplicate 3 1", "duplicate 4 1"}},
        // Tags that share points and span more than the bound get one block and a warning.
        {{"K8M0", "K8M16", "M100"},
         {8, 16, false},
         {"M0 bit 0+48:1,2", "M100 bit 100+1:3"},
         {"overlap 2 1", "too_long 1 0"}},
        // The last points of a device are planned: no count check refuses them.
        {{"D116479.F", "M131071", "X2FFF", "SM4095", "K4X2FFC"},
         {},
         {"D116479 word 116479+1:1", "M131071 bit 131071+1:2", "X2FFC bit 12284+16:3,5",
          "SM4095 bit 4095+1:4"},
         {"overlap 5 3"}},
        // Numbers past 32 bits: one device, one block across 2^32.
        {{"K8#SFFFFFFF8", "#S100000000"},
         {},
         {"S#0FFFFFFF8 bit 4294967288+32:1,2"},
         {"overlap 2 1"}},
        // Modules apart by number are apart; refused lines are left out.
        {{"U3E0\\G10", "U3E1\\G10", "Q5", "U3E0\\G11"},
         {},
         {"U3E0\\G10 word 10+2:1,4", "U3E1\\G10 word 10+1:2"},
         {}},
    };
    Cpu cpu = MakeHvp();
    for (const PlanRow& row : rows) {
        std::string list;
        for (const std::string& text : row.texts) {
            list += text + " ";
        }
        const BlockPlan plan = Plan(cpu, row.texts, row.options);
        std::vector<std::string> blocks;
        for (const PlanBlock& block : plan.blocks) {
            blocks.push_back(Shown(block));
        }
        EXPECT_EQ(blocks, row.blocks) << list;
        EXPECT_EQ(WarningsOf(plan), row.warnings) << list;
    }
}

TEST(Plan, RefusalsAreTheDetailConversionsOwn) {
    Cpu cpu = MakeHvp();
    const std::vector<std::string> texts = {"D100", "X3000", "K4M0", "Q5"};
    const std::vector<std::size_t> lines = {3, 9, 12, 40};
    const BlockPlan plan = Plan(cpu, texts, {}, lines);
    ASSERT_EQ(plan.refused.size(), 2u);
    for (const PlanRefusal& refusal : plan.refused) {
        const Result<Conversion> detail =
            cpu.Convert(refusal.text, kDeviceCodeDetailConvert, kNoCountCheck);
        ASSERT_FALSE(detail.Ok());
        EXPECT_EQ(refusal.failure.code, detail.Error().code) << refusal.text;
        EXPECT_EQ(refusal.failure.reason, detail.Error().reason) << refusal.text;
        EXPECT_EQ(refusal.failure.explanation, detail.Error().explanation) << refusal.text;
        EXPECT_FALSE(refusal.failure.reason.empty()) << refusal.text;
    }
    EXPECT_EQ(plan.refused[0].line, 9u);
    EXPECT_EQ(plan.refused[1].line, 40u);
    ASSERT_EQ(plan.blocks.size(), 2u);
    ASSERT_EQ(plan.blocks[0].tags.size(), 1u);
    EXPECT_EQ(plan.blocks[0].tags[0].line, 3u);
    ASSERT_EQ(plan.blocks[1].tags.size(), 1u);
    EXPECT_EQ(plan.blocks[1].tags[0].line, 12u);

    EXPECT_THROW(Plan(cpu, texts, {0, 16, false}), std::invalid_argument);
    EXPECT_THROW(Plan(cpu, texts, {}, std::vector<std::size_t>{1}), std::invalid_argument);
    EXPECT_TRUE(Plan(cpu, {}, {}).blocks.empty());
}

} // namespace
} // namespace qvcpu::host
