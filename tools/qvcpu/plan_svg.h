// tools/qvcpu/plan_svg.h - a block plan drawn as one self-contained SVG picture.
#pragma once

#include <qvcpu/host/plan.h>

#include <fmt/format.h>

#include <cstdint>

namespace qvcpu::tool {

// One past the block's last point, in device numbers: bits of a bit device, even when it is
// read in words.
std::uint64_t PlanBlockEnd(const host::PlanBlock& block) noexcept;

// Appends the picture of plan to out: one row per device over its number axis, a bar per
// block (class "block"), a tick per tag (class "tag"), and a legend that counts the refused
// lines and the warnings. No script, no external font or image.
void FormatPlanSvg(const host::BlockPlan& plan, fmt::memory_buffer& out);

} // namespace qvcpu::tool
