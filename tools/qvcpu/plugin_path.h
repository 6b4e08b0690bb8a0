// tools/qvcpu/plugin_path.h - where the tool looks for the plug-in when --plugin is not given.
#pragma once

#include <string>
#include <vector>

namespace qvcpu::tool {

// The places tried, in order: the plug-in beside the executable, the installed layout
// relative to the executable (bin/qvcpu next to lib/libQVCPU_MOTION_HVP.so, the relative
// path fixed at configure time) and the plug-in's path in the build tree. The
// executable's own path comes from the system.
std::vector<std::string> PluginCandidates();

// The first candidate that exists, or empty when none does; tried then lists them all.
std::string DefaultPluginPath(std::vector<std::string>& tried);

} // namespace qvcpu::tool
