// tools/host/registry.cpp - the registry search order, and the gate's resolver asked why an
// HVQ object would have no module.
#include <qvcpu/host/plugin.h>
#include <qvcpu/host/registry.h>
#include <qvcpu/host/utf.h>

#include "codegen/module_resolver.h"
#include "platform/dynamic_module.h"
#include "platform/file_read.h"
#include "platform/registry_store.h"

#include <qvcpu/codegen_module.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef QVCPU_HOST_LIB_TO_REGISTRY
#error "QVCPU_HOST_LIB_TO_REGISTRY must give the installed registry relative to the plug-in"
#endif
#ifndef QVCPU_HOST_BIN_TO_REGISTRY
#error "QVCPU_HOST_BIN_TO_REGISTRY must give the installed registry relative to a program"
#endif

namespace qvcpu::host {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";

// What stands at path, in the words the registry's reader would use: empty for a regular
// file, else why it is not read.
std::string NotARegistryFile(const std::string& path) {
    const std::optional<platform::FileReadFailure> failure = platform::FileCheck(path);
    return failure ? failure->Message() : std::string();
}

// path's installation data: dir(file)/relative, normalised; empty when file is empty.
std::string Beside(const std::filesystem::path& file, const char* relative) {
    if (file.empty()) {
        return {};
    }
    // Works on the text alone, without touching the disk: /opt/q/lib/p.so with ../etc/r.reg gives
    // /opt/q/lib/../etc/r.reg, then /opt/q/etc/r.reg.
    return (file.parent_path() / relative).lexically_normal().string();
}

std::string Key(const char16_t* key) {
    return kRoot + Utf16ToUtf8(key);
}

std::string Hex(std::uint32_t value) {
    // The longest result, 0xFFFFFFFF, takes 11 characters with its NUL, so it is never cut.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// A module path as the loader takes it: on Linux a backslash is a separator.
std::string ShownPath(std::u16string_view path) {
    std::string shown = Utf16ToUtf8(path);
#if !defined(_WIN32)
    // Replacing single bytes is sound in UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above and cannot equal a backslash.
    for (char& c : shown) {
        if (c == '\\') {
            c = '/';
        }
    }
#endif
    return shown;
}

// Where a module path came from, in parentheses after a space.
std::string Origin(const Resolution& found, const std::string& file) {
    return " (registry file " + file + ": InstallPath + CodeGenerator\\ + CodeGeneratorName of " +
           Key(found.key) + ")";
}

// The words for a resolution that found no module, of the registry file named file.
std::string Unresolved(const Resolution& found, const std::string& file) {
    const std::string in = "registry file " + file;
    const std::string key = Key(found.key);
    const std::string value = Utf16ToUtf8(found.value);
    const std::string module = "code-generator module " + ShownPath(found.path);
    const std::string origin = Origin(found, file);
    switch (found.status) {
    case ResolveStatus::kKeyMissing:
        return in + " has no key " + key;
    case ResolveStatus::kValueMissing:
        return in + ": key " + key + " has no value \"" + value + "\"";
    case ResolveStatus::kValueTooLong:
        return in + ": value \"" + value + "\" of key " + key + " is longer than " +
               std::to_string(kFixedReadCharacters) + " characters";
    case ResolveStatus::kRelativeInstallPath:
        return in + ": InstallPath \"" + Utf16ToUtf8(found.installPath) +
               "\" must be an absolute path";
    case ResolveStatus::kNameLeavesFolder:
        return in + ": CodeGeneratorName \"" + Utf16ToUtf8(found.moduleName) + "\" of " + key +
               " must name a file of the CodeGenerator folder, without a separator or \"..\"";
    case ResolveStatus::kModuleFile:
        if (found.moduleFile == platform::ModuleFileState::kMissing) {
            return "code-generator module not found: " + ShownPath(found.path) + origin;
        }
        if (found.moduleFile == platform::ModuleFileState::kNotRegular) {
            return module + " is not a regular file" + origin;
        }
        return module + " does not load: it is cut short, or no module file at all" + origin;
    case ResolveStatus::kFound:
        break;
    }
    return {};
}

// Empty when the module found is one the gate serves: it loads and exports ObjectNew, the
// one entry point the gate needs to make its object (it finds the rest when they are asked).
std::string ModuleProblem(const Resolution& found, const std::string& file) {
    const platform::ModuleHandle module = platform::ModuleLoad(found.path);
    const std::string path = ShownPath(found.path);
    if (module == nullptr) {
        return "code-generator module " + path + " does not load" + Origin(found, file);
    }
    std::string problem;
    if (platform::ModuleEntryFind(module, kCodegenObjectNew) == nullptr) {
        problem = "code-generator module " + path + " lacks the entry point " + kCodegenObjectNew;
    }
    platform::ModuleUnload(module);
    return problem;
}

// The resolution of the generator selected, as the gate's loading reaches it; or, with
// ended set, the earlier generator's registry failure that ends the loading first.
Resolution Reached(const platform::RegistryStore& store, GeneratorId selected, bool& ended) {
    // Walks the generators in load order up to the selected one. With an order A, B, C and C
    // selected, a failure of A that does not end loading is passed over, while one of B that does
    // is returned with ended true, and C is never resolved.
    for (const GeneratorId generator : kGeneratorLoadOrder) {
        Resolution found = ResolveGenerator(store, generator);
        if (generator == selected || found.EndsLoading()) {
            // False when the selected generator itself fails, even if that failure ends loading:
            // the caller then reports it as the generator's own, from its status.
            ended = generator != selected;
            return found;
        }
    }
    // Arrived at only when the load order does not list the selected generator and no listed one
    // ended the loading.
    ended = false;
    return ResolveGenerator(store, selected);
}

// The places RegistryFind searches, in order.
std::vector<std::string> RegistryCandidates(const std::string& own) {
    std::vector<std::string> candidates{platform::kDefaultRegistryFile};
    const std::string library = Beside(InstalledPlugin(), QVCPU_HOST_LIB_TO_REGISTRY);
    if (!library.empty()) {
        candidates.push_back(library);
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::string program = Beside(self, QVCPU_HOST_BIN_TO_REGISTRY);
        if (program != library) {
            candidates.push_back(program);
        }
    }
    if (!own.empty()) {
        candidates.push_back(own);
    }
#ifdef QVCPU_HOST_BUILD_REGISTRY
    candidates.emplace_back(QVCPU_HOST_BUILD_REGISTRY);
#endif
    return candidates;
}

} // namespace

// Asks given, then QVCPU_REGISTRY, then the candidates. A file named by either of the first two is
// final: when it is not a regular file the search fails with that reason and does not fall through
// to the next source.
std::string RegistryFind(const std::string& given, std::string& error, const std::string& own) {
    if (!given.empty()) {
        if (const std::string why = NotARegistryFile(given); !why.empty()) {
            error = "registry file " + given + ": " + why;
            return {};
        }
        return given;
    }
    const char* variable = std::getenv("QVCPU_REGISTRY");
    // An empty variable counts as unset, the same test that RequireRegistry uses to decide whether
    // to fix the file found.
    if (variable != nullptr && *variable != '\0') {
        if (const std::string why = NotARegistryFile(variable); !why.empty()) {
            error = std::string("QVCPU_REGISTRY=") + variable + ": " + why;
            return {};
        }
        return variable;
    }
    // Filled before the search and extended by each rejected candidate, so it is not empty even
    // when a later candidate succeeds. Callers must judge by the returned path, as RequireRegistry
    // does.
    error = "no registry file for the HVQ kind; tried the given file (none), QVCPU_REGISTRY "
            "(not set)";
    for (const std::string& candidate : RegistryCandidates(own)) {
        const std::string why = NotARegistryFile(candidate);
        if (why.empty()) {
            return candidate;
        }
        error += ", " + candidate + " (" + why + ")";
    }
    return {};
}

std::string HvqModuleProblem(std::uint32_t cpuType) {
    const platform::RegistryStore store;
    const std::string file = platform::RegistryFilePath();
    if (!store.Problem().empty()) {
        return store.Problem();
    }
    const GeneratorId selected = GeneratorFor(cpuType);
    bool ended = false;
    const Resolution found = Reached(store, selected, ended);
    if (ended) {
        return Unresolved(found, file) + ", so the " + GeneratorName(selected) +
               " generator that CPU type " + Hex(cpuType) + " selects is not loaded either";
    }
    return found.status == ResolveStatus::kFound ? ModuleProblem(found, file)
                                                 : Unresolved(found, file);
}

// Empty when the store has a problem, an earlier generator ends the loading or the selected one
// does not resolve. The entry points are not checked here, so a path may be returned for a module
// that HvqModuleProblem still rejects.
std::string HvqModulePath(std::uint32_t cpuType) {
    const platform::RegistryStore store;
    if (!store.Problem().empty()) {
        return {};
    }
    bool ended = false;
    const Resolution found = Reached(store, GeneratorFor(cpuType), ended);
    return !ended && found.status == ResolveStatus::kFound ? ShownPath(found.path) : std::string();
}

} // namespace qvcpu::host
