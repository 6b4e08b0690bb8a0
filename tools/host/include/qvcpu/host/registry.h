// qvcpu/host/registry.h - the registry file the HVQ kind reads, and why it names no module.
//
// The HVQ kind finds its code-generator modules through a registry file (on Linux). These
// functions choose that file the one way every host here chooses it, and say, before any
// conversion, why the file would leave an HVQ object without a module.
#pragma once

#include <cstdint>
#include <string>

namespace qvcpu::host {

// The registry file for HVQ objects: given (a tool's --registry or a Plugin's registry)
// when not empty, else $QVCPU_REGISTRY when set and not empty, else the first regular file
// of: the system's /etc/qvcpu/registry.reg; share/qvcpu/registry.reg of the installation
// this library's plug-in (InstalledPlugin()) belongs to, and of the installation the
// running program belongs to; own, when not empty (the registry of the calling package's
// own, as the Python package's, which carries its module); the file a build tree writes
// beside its built modules. A given file or variable that names no regular file is an
// error, not a step to the next place. On failure returns empty, and error names what was
// tried and what was found there (nothing, or a directory): "registry file PATH: no such
// file", "QVCPU_REGISTRY=PATH: not a regular file (a directory)". Fields are as given: a
// caller that shows them escapes them.
std::string RegistryFind(const std::string& given, std::string& error, const std::string& own = {});

// Empty when the registry that HVQ objects read now ($QVCPU_REGISTRY, else the system's)
// names, for cpuType, a code-generator module that the gate serves (it loads and exports
// ObjectNew); otherwise the cause, naming the file and the key, value or module path at
// fault: a key or value missing, a relative InstallPath, a name with a separator or "..",
// a module missing, not a regular file, cut short, without ObjectNew. Plugin::MakeReadyCpu
// and Cpu::MakeTable ask the object itself and call this only for the words of a refusal. Loads the
// module through the plug-in's own platform layer, which checks the file first; never throws but
// std::bad_alloc.
std::string HvqModuleProblem(std::uint32_t cpuType);

// The path of the code-generator module that the registry HVQ objects read now names for
// cpuType, as the HVQ object would load it; empty when it names none (HvqModuleProblem
// says why). Reads the registry only: the module is not loaded.
std::string HvqModulePath(std::uint32_t cpuType);

} // namespace qvcpu::host
