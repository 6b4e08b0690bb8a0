// codegen/module_resolver.cpp - the registry's keys and values, read as each generator reads
// them, and the path rules of the module they name.
#include "codegen/module_resolver.h"

#include "platform/dynamic_module.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace qvcpu {
namespace {

constexpr const char16_t* kCurrentVersionKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion";

// Each generator's name and the registry key (below HKEY_LOCAL_MACHINE) of its
// CodeGeneratorName, by GeneratorId.
struct GeneratorNames {
    const char* name;
    const char16_t* key;
};
// clang-format off
constexpr GeneratorNames kGenerators[] = {
    {"W",   u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW"},
    {"JZW", u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW"},
    {"PK",  u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWPK"},
};
// clang-format on
constexpr const char16_t* kInstallPathValue = u"InstallPath";
constexpr const char16_t* kCodeGeneratorNameValue = u"CodeGeneratorName";
constexpr std::u16string_view kModuleFolder = u"CodeGenerator\\";

// Registry values are read into text buffers that start as this many spaces.
constexpr std::size_t kValueBufferCharacters = 256;
// The W and JZW generators read each value with this data size, so a value of more than
// kFixedReadCharacters (with its NUL, more than 256 bytes) fails their read.
constexpr std::uint32_t kFixedReadBytes = 256;
static_assert(kFixedReadCharacters == kFixedReadBytes / sizeof(char16_t) - 1);

// The types of the JZW and PK generators share their bits 4 to 15.
constexpr std::uint32_t kTypeFamilyMask = 0xFFF0;
constexpr std::uint32_t kJzwTypes = 0x0210;
constexpr std::uint32_t kPkTypes = 0x1010;
constexpr std::uint32_t kPkTypeExceptions[] = {0x1018, 0x101C};

// Opens keyPath, reads one value the generator's way and closes the key again; false with
// resolution's status set when that fails.
bool KeyValueRead(const platform::RegistryStore& registry, const char16_t* keyPath,
                  const char16_t* name, bool sized, Resolution& resolution, std::u16string& text) {
    resolution.key = keyPath;
    resolution.value = name;
    platform::RegistryKey key = nullptr;
    if (registry.KeyOpen(keyPath, &key) != platform::RegistryStatus::kOk) {
        resolution.status = ResolveStatus::kKeyMissing;
        return false;
    }
    std::u16string buffer(kValueBufferCharacters, u' ');
    std::uint32_t size = sized ? 0 : kFixedReadBytes;
    if (sized) {
        // The PK way: the size is queried first (its result is not looked at; a failure
        // shows in the read), and the buffer grows by doubling its text until it has at
        // least as many characters as the value has bytes.
        registry.ValueQuery(key, name, nullptr, nullptr, &size);
        while (buffer.size() < size) {
            buffer += buffer;
        }
    }
    const platform::RegistryStatus status =
        registry.ValueQuery(key, name, nullptr, buffer.data(), &size);
    registry.KeyClose(key);
    if (status != platform::RegistryStatus::kOk) {
        resolution.status = status == platform::RegistryStatus::kMoreData
                                ? ResolveStatus::kValueTooLong
                                : ResolveStatus::kValueMissing;
        return false;
    }
    text = buffer.substr(0, buffer.find(u'\0'));
    return true;
}

// A module name is a file name of the CodeGenerator folder: it holds no separator and no
// "..".
bool ModuleNameStaysInFolder(std::u16string_view name) {
    return name.find_first_of(u"\\/") == std::u16string_view::npos &&
           name.find(u"..") == std::u16string_view::npos;
}

} // namespace

bool IsPKCpuType(std::uint32_t cpuType) noexcept {
    return (cpuType & kTypeFamilyMask) == kPkTypes &&
           std::find(std::begin(kPkTypeExceptions), std::end(kPkTypeExceptions), cpuType) ==
               std::end(kPkTypeExceptions);
}

GeneratorId GeneratorFor(std::uint32_t cpuType) noexcept {
    if ((cpuType & kTypeFamilyMask) == kJzwTypes) {
        return GeneratorId::kJzw;
    }
    return IsPKCpuType(cpuType) ? GeneratorId::kPk : GeneratorId::kW;
}

const char* GeneratorName(GeneratorId generator) noexcept {
    return kGenerators[static_cast<std::size_t>(generator)].name;
}

Resolution ResolveGenerator(const platform::RegistryStore& registry, GeneratorId generator) {
    Resolution resolution;
    const bool sized = generator == GeneratorId::kPk;
    if (!KeyValueRead(registry, kCurrentVersionKey, kInstallPathValue, sized, resolution,
                      resolution.installPath) ||
        !KeyValueRead(registry, kGenerators[static_cast<std::size_t>(generator)].key,
                      kCodeGeneratorNameValue, sized, resolution, resolution.moduleName)) {
        return resolution;
    }
    // The install path is expected to end with a backslash; no separator is added.
    resolution.path = resolution.installPath;
    resolution.path += kModuleFolder;
    resolution.path += resolution.moduleName;
    // A module is loaded only from the installation's own CodeGenerator folder: a path
    // relative to the working directory, or a name that leaves the folder, would load
    // whatever module was planted there.
    if (!platform::ModulePathIsAbsolute(resolution.installPath)) {
        resolution.status = ResolveStatus::kRelativeInstallPath;
    } else if (!ModuleNameStaysInFolder(resolution.moduleName)) {
        resolution.status = ResolveStatus::kNameLeavesFolder;
    } else if ((resolution.moduleFile = platform::ModuleFileAt(resolution.path)) !=
               platform::ModuleFileState::kComplete) {
        resolution.status = ResolveStatus::kModuleFile;
    }
    return resolution;
}

} // namespace qvcpu
