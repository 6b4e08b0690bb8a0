// tools/qvcpu/registry_check.cpp - the registry's keys and the module they name, checked
// as the HVQ object will read them.
#include "registry_check.h"

#include "text_codec.h"

#include "platform/registry_store.h"

#include <qvcpu/codegen_module.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#ifndef QVCPU_REGISTRY_RELATIVE_PATH
#error "QVCPU_REGISTRY_RELATIVE_PATH must give the installed registry relative to the tool"
#endif

namespace qvcpu::tool {
namespace {

constexpr const char* kSystemRegistry = "/etc/qvcpu/registry.reg";
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";
constexpr const char16_t* kCurrentVersionKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion";
constexpr const char16_t* kInstallPathValue = u"InstallPath";
constexpr const char16_t* kCodeGeneratorNameValue = u"CodeGeneratorName";
constexpr const char* kModuleFolder = "CodeGenerator\\";
// The W and JZW generators read each value into 256 bytes: 127 characters and the NUL.
constexpr std::uint32_t kFixedValueBytes = 256;

struct Generator {
    const char* name;
    const char16_t* key;
    bool sized; // reads values of any length
};
// In the order the HVQ object loads them; a registry failure stops the loading there.
constexpr Generator kGenerators[] = {
    {"W", u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW", false},
    {"JZW", u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW", false},
    {"PK", u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWPK", true},
};

// The generator the object's Open selects for a CPU type: JZW, PK or W.
std::size_t Selected(std::uint32_t cpuType) {
    if ((cpuType & 0xFFF0) == 0x0210) {
        return 1;
    }
    if ((cpuType & 0xFFF0) == 0x1010 && cpuType != 0x1018 && cpuType != 0x101C) {
        return 2;
    }
    return 0;
}

// Whether something is at path; what it is, and whether it can be read, the registry
// store says when it reads it.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string Key(const char16_t* key) {
    return kRoot + Utf16ToUtf8(key);
}

// Reads a value as the object does: text up to the first NUL, whatever its type.
std::optional<std::u16string> ValueRead(const platform::RegistryStore& store, const char16_t* key,
                                        const char16_t* name, bool sized, const std::string& file,
                                        std::string& problem) {
    platform::RegistryKey open = nullptr;
    if (store.KeyOpen(key, &open) != platform::RegistryStatus::kOk) {
        problem = "registry file " + file + " has no key " + Key(key);
        return std::nullopt;
    }
    std::uint32_t size = 0;
    const platform::RegistryStatus sizeStatus =
        store.ValueQuery(open, name, nullptr, nullptr, &size);
    std::optional<std::u16string> text;
    if (sizeStatus != platform::RegistryStatus::kOk) {
        problem = "registry file " + file + ": key " + Key(key) + " has no value \"" +
                  Utf16ToUtf8(name) + "\"";
    } else if (!sized && size > kFixedValueBytes) {
        problem = "registry file " + file + ": value \"" + Utf16ToUtf8(name) + "\" of key " +
                  Key(key) + " is longer than 127 characters";
    } else {
        std::u16string data((size + 1) / 2, u'\0');
        store.ValueQuery(open, name, nullptr, data.data(), &size);
        text = data.substr(0, data.find(u'\0'));
    }
    store.KeyClose(open);
    return text;
}

// Empty when the module at path loads and exports every entry point.
std::string ModuleProblem(const std::string& module, const std::string& origin) {
    const std::string path = Shown(module); // the registry's text, shown as it is
    if (!Exists(module)) {
        return "code-generator module not found: " + path + " (" + origin + ")";
    }
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return "code-generator module " + path + " does not load: " + (why != nullptr ? why : "");
    }
    std::string problem;
    for (const char* entry : kCodegenEntryPointNames) {
        if (dlsym(handle, entry) == nullptr) {
            problem = "code-generator module " + path + " lacks the entry point " + entry;
            break;
        }
    }
    dlclose(handle);
    return problem;
}

} // namespace

std::vector<std::string> RegistryCandidates() {
    std::vector<std::string> candidates{kSystemRegistry};
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(
            (self.parent_path() / QVCPU_REGISTRY_RELATIVE_PATH).lexically_normal().string());
    }
#ifdef QVCPU_REGISTRY_BUILD_PATH
    candidates.emplace_back(QVCPU_REGISTRY_BUILD_PATH);
#endif
    return candidates;
}

std::string RegistryFind(const std::string& option, std::string& error) {
    if (!option.empty()) {
        if (!Exists(option)) {
            error = "--registry " + option + ": no such file";
            return {};
        }
        return option;
    }
    const char* variable = std::getenv("QVCPU_REGISTRY");
    if (variable != nullptr && *variable != '\0') {
        if (!Exists(variable)) {
            error = std::string("QVCPU_REGISTRY=") + variable + ": no such file";
            return {};
        }
        return variable;
    }
    error = "no registry file for the HVQ kind; tried --registry (not given), QVCPU_REGISTRY "
            "(not set)";
    for (const std::string& candidate : RegistryCandidates()) {
        if (Exists(candidate)) {
            return candidate;
        }
        error += ", " + candidate + " (no such file)";
    }
    return {};
}

std::string RegistryProblem(const std::string& path, std::uint32_t cpuType) {
    const platform::RegistryStore store;
    if (!store.Problem().empty()) {
        return store.Problem();
    }
    const std::size_t selected = Selected(cpuType);
    std::string problem;
    std::u16string installPath;
    std::u16string moduleName;
    for (std::size_t i = 0; i <= selected; ++i) {
        const Generator& generator = kGenerators[i];
        const std::optional<std::u16string> install =
            ValueRead(store, kCurrentVersionKey, kInstallPathValue, generator.sized, path, problem);
        if (!install) {
            return problem;
        }
        const std::optional<std::u16string> name = ValueRead(
            store, generator.key, kCodeGeneratorNameValue, generator.sized, path, problem);
        if (!name) {
            if (i < selected) {
                char type[16];
                std::snprintf(type, sizeof type, "0x%X", cpuType);
                problem += ", so the " + std::string(kGenerators[selected].name) +
                           " generator that CPU type " + type + " selects is not loaded either";
            }
            return problem;
        }
        installPath = *install;
        moduleName = *name;
    }
    // The module path joins the three with no separator added; on Linux a backslash is a
    // separator.
    std::string module = Utf16ToUtf8(installPath) + kModuleFolder + Utf16ToUtf8(moduleName);
    for (char& c : module) {
        if (c == '\\') {
            c = '/';
        }
    }
    return ModuleProblem(module, "registry file " + path + ": InstallPath + " + kModuleFolder +
                                     " + CodeGeneratorName of " + Key(kGenerators[selected].key));
}

} // namespace qvcpu::tool
