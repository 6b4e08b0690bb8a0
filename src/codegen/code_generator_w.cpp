// codegen/code_generator_w.cpp - finds, loads, selects and calls the code-generator modules.
//
// The registry names an install path and one module per generator; the gate loads each
// module with the platform loader and reaches its entry points by name through a cache
// that belongs to the selected module alone.
#include "codegen/code_generator_w.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <optional>
#include <string>

namespace qvcpu {

namespace {

constexpr const char16_t* kCurrentVersionKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion";
constexpr const char16_t* kWGeneratorKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW";
constexpr const char16_t* kJzwGeneratorKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW";
constexpr const char16_t* kPkGeneratorKey =
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWPK";
constexpr const char16_t* kInstallPathValue = u"InstallPath";
constexpr const char16_t* kCodeGeneratorNameValue = u"CodeGeneratorName";
constexpr std::u16string_view kModuleFolder = u"CodeGenerator\\";

// Registry values are read into text buffers that start as this many spaces.
constexpr std::size_t kValueBufferCharacters = 256;
// The W and JZW generators read each value with this data size, so a value of more than
// 127 characters (with its NUL, more than 256 bytes) fails their read.
constexpr std::uint32_t kFixedReadBytes = 256;

constexpr std::uint32_t kJzwTypeMask = 0xFFF0;
constexpr std::uint32_t kJzwTypes = 0x0210;

std::u16string TextUpToNul(const std::u16string& buffer) {
    return buffer.substr(0, buffer.find(u'\0'));
}

// The W and JZW way: one read of kFixedReadBytes into the space-filled buffer.
std::optional<std::u16string> ValueReadFixed(const platform::RegistryStore& registry,
                                             platform::RegistryKey key, const char16_t* name) {
    std::u16string buffer(kValueBufferCharacters, u' ');
    std::uint32_t size = kFixedReadBytes;
    if (registry.ValueQuery(key, name, nullptr, buffer.data(), &size) !=
        platform::RegistryStatus::kOk) {
        return std::nullopt;
    }
    return TextUpToNul(buffer);
}

// The PK way: the size is queried first (its result is not looked at; a failure shows in
// the read), the buffer grows by doubling its text until it has at least as many
// characters as the value has bytes, then the value is read with the queried size.
std::optional<std::u16string> ValueReadSized(const platform::RegistryStore& registry,
                                             platform::RegistryKey key, const char16_t* name) {
    std::u16string buffer(kValueBufferCharacters, u' ');
    std::uint32_t size = 0;
    registry.ValueQuery(key, name, nullptr, nullptr, &size);
    if (size >= kValueBufferCharacters) {
        while (buffer.size() < size) {
            buffer += buffer;
        }
    }
    if (registry.ValueQuery(key, name, nullptr, buffer.data(), &size) !=
        platform::RegistryStatus::kOk) {
        return std::nullopt;
    }
    return TextUpToNul(buffer);
}

// Opens key, reads one value the generator's way and closes the key again.
std::optional<std::u16string> KeyValueRead(const platform::RegistryStore& registry,
                                           const char16_t* keyPath, const char16_t* name,
                                           bool sized) {
    platform::RegistryKey key = nullptr;
    if (registry.KeyOpen(keyPath, &key) != platform::RegistryStatus::kOk) {
        return std::nullopt;
    }
    std::optional<std::u16string> value =
        sized ? ValueReadSized(registry, key, name) : ValueReadFixed(registry, key, name);
    registry.KeyClose(key);
    return value;
}

// A module name is a file name of the CodeGenerator folder: it holds no separator and no
// "..".
bool ModuleNameStaysInFolder(std::u16string_view name) {
    return name.find_first_of(u"\\/") == std::u16string_view::npos &&
           name.find(u"..") == std::u16string_view::npos;
}

bool InTypeSet1041(std::uint32_t cpuType) {
    return cpuType >= 0x1041 && cpuType <= 0x1044;
}

// The Open rule for keeping cached entry points: a type was opened before, and the two
// types agree in bits 8 to 15, in membership of 0x1041 to 0x1044 and in IsPKCpuType.
bool CacheRuleKeeps(std::uint32_t openedType, std::uint32_t cpuType) {
    return openedType != 0 && ((openedType >> 8) & 0xFF) == ((cpuType >> 8) & 0xFF) &&
           InTypeSet1041(openedType) == InTypeSet1041(cpuType) &&
           IsPKCpuType(openedType) == IsPKCpuType(cpuType);
}

} // namespace

bool IsPKCpuType(std::uint32_t cpuType) noexcept {
    return (cpuType & 0xFFF0) == 0x1010 && cpuType != 0x1018 && cpuType != 0x101C;
}

QVCodeGeneratorW::QVCodeGeneratorW() {
    ResetEntryPointCache();
    try {
        const platform::RegistryStore registry;
        // A registry failure ends the loading: later generators are not tried.
        if (GeneratorLoad(registry, Generator::kW, &wModule, &wObject) &&
            GeneratorLoad(registry, Generator::kJzw, &jzwModule, &jzwObject)) {
            GeneratorLoad(registry, Generator::kPk, &pkModule, &pkObject);
        }
    } catch (...) {
        GeneratorsUnload(); // the destructor will not run for a constructor that throws
        throw;
    }
}

QVCodeGeneratorW::~QVCodeGeneratorW() {
    if (selectedModule != nullptr) {
        Close();
    }
    GeneratorsUnload();
    selectedModule = nullptr;
}

bool QVCodeGeneratorW::GeneratorLoad(const platform::RegistryStore& registry, Generator generator,
                                     platform::ModuleHandle* module, CodeGeneratorObject* object) {
    const bool sized = generator == Generator::kPk;
    const char16_t* generatorKey = generator == Generator::kW     ? kWGeneratorKey
                                   : generator == Generator::kJzw ? kJzwGeneratorKey
                                                                  : kPkGeneratorKey;
    const std::optional<std::u16string> installPath =
        KeyValueRead(registry, kCurrentVersionKey, kInstallPathValue, sized);
    if (!installPath) {
        return false;
    }
    const std::optional<std::u16string> moduleName =
        KeyValueRead(registry, generatorKey, kCodeGeneratorNameValue, sized);
    if (!moduleName) {
        return false;
    }
    // A module is loaded only from the installation's own CodeGenerator folder: a path
    // relative to the working directory, or a name that leaves the folder, would load
    // whatever module was planted there. Refused, it counts as a module that did not load.
    if (!platform::ModulePathIsAbsolute(*installPath) || !ModuleNameStaysInFolder(*moduleName)) {
        return true;
    }
    // The install path is expected to end with a backslash; no separator is added.
    std::u16string path = *installPath;
    path += kModuleFolder;
    path += *moduleName;

    platform::ModuleHandle loaded = platform::ModuleLoad(path);
    if (loaded == nullptr) {
        return true;
    }
    const auto objectNew =
        reinterpret_cast<QVCG_ObjectNew>(platform::ModuleEntryFind(loaded, "ObjectNew"));
    if (objectNew == nullptr) {
        // Without an object the module can serve nothing: the generator counts as not loaded.
        platform::ModuleUnload(loaded);
        return true;
    }
    *module = loaded;
    *object = objectNew();
    return true;
}

void QVCodeGeneratorW::GeneratorsUnload() noexcept {
    // Entry points of a module are invalid once it is unloaded.
    ResetEntryPointCache();
    selectedModule = nullptr;
    selectedObject = 0;
    const std::array<std::pair<platform::ModuleHandle*, CodeGeneratorObject*>, 3> generators = {{
        {&wModule, &wObject},
        {&jzwModule, &jzwObject},
        {&pkModule, &pkObject},
    }};
    for (const auto& [module, object] : generators) {
        if (*module == nullptr) {
            continue;
        }
        const auto objectDelete =
            reinterpret_cast<QVCG_ObjectDelete>(platform::ModuleEntryFind(*module, "ObjectDelete"));
        if (objectDelete != nullptr) {
            objectDelete(*object);
        }
        platform::ModuleUnload(*module);
        *module = nullptr;
        *object = 0;
    }
}

void QVCodeGeneratorW::ResetEntryPointCache() noexcept {
    entryPoints.fill(nullptr);
}

std::size_t QVCodeGeneratorW::EntryPointsCached() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(entryPoints.begin(), entryPoints.end(),
                      [](platform::ModuleEntry e) { return e != nullptr; }));
}

platform::ModuleEntry QVCodeGeneratorW::EntryPointGet(EntryPoint which) noexcept {
    if (selectedModule == nullptr) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(which);
    if (entryPoints[index] == nullptr) {
        // A missing entry point stays null and is looked up again next time.
        entryPoints[index] = platform::ModuleEntryFind(
            selectedModule, kCodegenEntryPointNames[kCodegenFirstCachedEntryPoint + index]);
    }
    return entryPoints[index];
}

std::uint32_t QVCodeGeneratorW::Open(std::uint32_t cpuType, DeviceCheckEntry** entries,
                                     std::uint32_t count) {
    platform::ModuleHandle module = wModule;
    CodeGeneratorObject object = wObject;
    if ((cpuType & kJzwTypeMask) == kJzwTypes) {
        module = jzwModule;
        object = jzwObject;
    } else if (IsPKCpuType(cpuType)) {
        module = pkModule;
        object = pkObject;
    }
    // The type rule alone would keep the cache across a change of module (0x0213 and
    // 0x0201 agree in every test it makes), so a change of module clears it too. That also
    // covers an Open that selected another generator and was refused: the next Open that
    // goes back changes the module again.
    if (!CacheRuleKeeps(openedCpuType, cpuType) || module != selectedModule) {
        ResetEntryPointCache();
    }
    selectedModule = module;
    selectedObject = object;

    const auto open = reinterpret_cast<QVCG_Open>(EntryPointGet(EntryPoint::kOpen));
    if (open == nullptr) {
        return kNoCodeGenerator;
    }
    const std::uint32_t result = open(selectedObject, cpuType, entries, count);
    if (result == kOk) {
        openedCpuType = cpuType;
    }
    return result;
}

} // namespace qvcpu
