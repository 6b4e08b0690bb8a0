// tools/qvcpu/plugin_path.cpp - the default plug-in location.
#include "plugin_path.h"

#include <filesystem>
#include <system_error>

#ifndef QVCPU_PLUGIN_FILE_NAME
#error "QVCPU_PLUGIN_FILE_NAME must name the plug-in's file"
#endif
#ifndef QVCPU_PLUGIN_RELATIVE_PATH
#error "QVCPU_PLUGIN_RELATIVE_PATH must give the installed plug-in relative to the tool"
#endif
#ifndef QVCPU_PLUGIN_BUILD_PATH
#error "QVCPU_PLUGIN_BUILD_PATH must give the plug-in's path in the build tree"
#endif

namespace qvcpu::tool {

std::vector<std::string> PluginCandidates() {
    std::vector<std::string> candidates;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path dir = self.parent_path();
        candidates.push_back((dir / QVCPU_PLUGIN_FILE_NAME).string());
        candidates.push_back((dir / QVCPU_PLUGIN_RELATIVE_PATH).lexically_normal().string());
    }
    candidates.emplace_back(QVCPU_PLUGIN_BUILD_PATH);
    return candidates;
}

std::string DefaultPluginPath(std::vector<std::string>& tried) {
    tried = PluginCandidates();
    for (const std::string& candidate : tried) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

} // namespace qvcpu::tool
