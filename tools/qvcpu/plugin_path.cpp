// tools/qvcpu/plugin_path.cpp - the default plug-in location.
#include "plugin_path.h"

#include "platform/process.h"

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
namespace {

// Paths are UTF-8 strings here; std::filesystem would read a plain string in the ANSI code
// page on Windows.
std::filesystem::path PathOf(std::string_view utf8) {
    // The bytes are copied unchanged; it is the char8_t element type that makes std::filesystem
    // decode them as UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::vector<std::string> PluginCandidates() {
    std::vector<std::string> candidates;
    const std::string self = platform::ExecutablePath();
    // Without the executable's path the two places relative to it are left out, and only the build
    // path remains.
    if (!self.empty()) {
        const std::filesystem::path dir = PathOf(self).parent_path();
        candidates.push_back(Utf8Of(dir / QVCPU_PLUGIN_FILE_NAME));
        // Folds ".." in the text alone, without reading the disk: /usr/bin/../lib/x becomes
        // /usr/lib/x.
        candidates.push_back(Utf8Of((dir / QVCPU_PLUGIN_RELATIVE_PATH).lexically_normal()));
    }
    candidates.emplace_back(QVCPU_PLUGIN_BUILD_PATH);
    return candidates;
}

std::string DefaultPluginPath(std::vector<std::string>& tried) {
    // Filled before the search, so the caller gets the full list even when an early candidate is
    // found.
    tried = PluginCandidates();
    for (const std::string& candidate : tried) {
        std::error_code error;
        // With the error code overload, a place that is missing or cannot be examined counts as no
        // match instead of throwing.
        if (std::filesystem::is_regular_file(PathOf(candidate), error)) {
            return candidate;
        }
    }
    return {};
}

} // namespace qvcpu::tool
