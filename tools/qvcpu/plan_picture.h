// tools/qvcpu/plan_picture.h - a block plan drawn as one self-contained SVG.
#pragma once

#include "output_file.h"

#include <qvcpu/host/plan.h>
#include <qvcpu/host/plugin.h>

namespace qvcpu::tool {

// Writes the picture of plan to out as it is drawn, so that no more is held than a little
// for each block: one row per device, labelled by the device's name (D, X, U3E0\G) and the
// radix of its numbers; a bar per block (class "block") with its first-last label above it
// in that radix and its length inside where that fits; a tick per tag (class "tag"); and
// a legend that counts the refused lines and the warnings. One scale holds for every bar
// of the picture, with a least width for a block of one point; a long gap between blocks
// is cut to a break mark, and a row that does not fit the width goes on in a new line,
// each line with its first and last number. No script, no external font or image. cpu
// names the points and the devices.
void DrawPlan(host::Cpu& cpu, const host::BlockPlan& plan, OutputFile& out);

} // namespace qvcpu::tool
