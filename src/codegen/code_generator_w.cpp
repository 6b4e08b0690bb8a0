// codegen/code_generator_w.cpp - finds, loads, selects and calls the code-generator modules.
//
// The registry names an install path and one module per generator; the gate loads each
// module with the platform loader and reaches its entry points by name through a cache
// that belongs to the selected module alone.
#include "codegen/code_generator_w.h"

#include <qvcpu/result_codes.h>

#include <algorithm>

namespace qvcpu {

namespace {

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

QVCodeGeneratorW::QVCodeGeneratorW() {
    try {
        const platform::RegistryStore registry;
        // A registry failure ends the loading: later generators are not tried.
        for (const GeneratorId id : kGeneratorLoadOrder) {
            if (!GeneratorLoad(registry, id, &generators[static_cast<std::size_t>(id)])) {
                break;
            }
        }
    } catch (...) {
        GeneratorsUnload(); // the destructor will not run for a constructor that throws
        throw;
    }
}

QVCodeGeneratorW::~QVCodeGeneratorW() {
    if (selected.module != nullptr) {
        Close();
    }
    GeneratorsUnload();
}

bool QVCodeGeneratorW::GeneratorLoad(const platform::RegistryStore& registry, GeneratorId id,
                                     Generator* generator) {
    const Resolution resolution = ResolveGenerator(registry, id);
    if (resolution.EndsLoading()) {
        return false;
    }
    // A path outside the installation's folder, or a file that is not a whole module,
    // counts as a module that did not load.
    if (resolution.status != ResolveStatus::kFound) {
        return true;
    }
    platform::ModuleHandle loaded = platform::ModuleLoad(resolution.path);
    if (loaded == nullptr) {
        return true;
    }
    const auto objectNew =
        reinterpret_cast<QVCG_ObjectNew>(platform::ModuleEntryFind(loaded, kCodegenObjectNew));
    if (objectNew == nullptr) {
        // Without an object the module can serve nothing: the generator counts as not loaded.
        platform::ModuleUnload(loaded);
        return true;
    }
    generator->module = loaded;
    generator->object = objectNew();
    return true;
}

void QVCodeGeneratorW::GeneratorsUnload() noexcept {
    // Entry points of a module are invalid once it is unloaded.
    ResetEntryPointCache();
    selected = {};
    for (Generator& generator : generators) {
        if (generator.module == nullptr) {
            continue;
        }
        const auto objectDelete = reinterpret_cast<QVCG_ObjectDelete>(
            platform::ModuleEntryFind(generator.module, kCodegenObjectDelete));
        if (objectDelete != nullptr) {
            objectDelete(generator.object);
        }
        platform::ModuleUnload(generator.module);
        generator = {};
    }
}

std::size_t QVCodeGeneratorW::EntryPointsCached() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(entryPoints.begin(), entryPoints.end(),
                      [](platform::ModuleEntry e) { return e != nullptr; }));
}

platform::ModuleEntry QVCodeGeneratorW::EntryPointGet(EntryPoint which) noexcept {
    if (selected.module == nullptr) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(which);
    if (entryPoints[index] == nullptr) {
        // A missing entry point stays null and is looked up again next time.
        entryPoints[index] = platform::ModuleEntryFind(
            selected.module, kCodegenEntryPointNames[kCodegenFirstCachedEntryPoint + index]);
    }
    return entryPoints[index];
}

std::uint32_t QVCodeGeneratorW::Open(std::uint32_t cpuType, DeviceCheckEntry** entries,
                                     std::uint32_t count) {
    const Generator& generator = generators[static_cast<std::size_t>(GeneratorFor(cpuType))];
    // The type rule alone would keep the cache across a change of module (0x0213 and
    // 0x0201 agree in every test it makes), so a change of module clears it too. That also
    // covers an Open that selected another generator and was refused: the next Open that
    // goes back changes the module again.
    if (!CacheRuleKeeps(openedCpuType, cpuType) || generator.module != selected.module) {
        ResetEntryPointCache();
    }
    selected = generator;

    const auto open = reinterpret_cast<QVCG_Open>(EntryPointGet(EntryPoint::kOpen));
    if (open == nullptr) {
        return kNoCodeGenerator;
    }
    const std::uint32_t result = open(selected.object, cpuType, entries, count);
    if (result == kOk) {
        openedCpuType = cpuType;
    }
    return result;
}

} // namespace qvcpu
