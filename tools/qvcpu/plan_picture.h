// tools/qvcpu/plan_picture.h - a block plan drawn as one self-contained SVG.
#pragma once

#include "output_file.h"

#include <qvcpu/host/plan.h>
#include <qvcpu/host/plugin.h>

namespace qvcpu::tool {

// Writes the picture of plan (made with options) to out as it is drawn, so that no more is
// held than a little for each block: one row per device, labelled by the device's name
// (D, X, U3E0\G), over an axis in its own radix; a bar per block (class "block"), with its
// first-last label above it and its length inside where that fits; a tick per tag (class
// "tag"); and a legend that counts the refused lines and the warnings. Rows whose tags span
// little share one scale, so that widths compare between them; a longer row has its own.
// No script, no external font or image. cpu names the points and the devices.
void DrawPlan(host::Cpu& cpu, const host::BlockPlan& plan, const host::PlanOptions& options,
              OutputFile& out);

} // namespace qvcpu::tool
