// tools/qvcpu/registry_check.h - finding the registry file and saying why HVQ has no module.
//
// The HVQ kind reads the registry when its object is made and, when a key is missing or a
// module does not load, quietly converts nothing. The tool reads the same file with the
// project's registry store first, so that each of these causes is named before any request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcpu::tool {

// The registry file for this run, in this order: option (--registry), $QVCPU_REGISTRY,
// /etc/qvcpu/registry.reg if it exists, <prefix>/share/qvcpu/registry.reg beside the
// installed tool, and the file the build writes beside the built modules. An option or
// variable that names a missing file is an error, not a step to the next place. On
// failure returns empty and error names what was tried.
std::string RegistryFind(const std::string& option, std::string& error);

// The places tried after the option and the variable, in order.
std::vector<std::string> RegistryCandidates();

// Empty when the registry at path names, for cpuType, a code-generator module that loads
// and exports every entry point; otherwise a message naming the file, key, value or module
// path at fault. Reads the file through the registry store, so $QVCPU_REGISTRY must
// already name path.
std::string RegistryProblem(const std::string& path, std::uint32_t cpuType);

} // namespace qvcpu::tool
