// codegen/module_resolver.h - which code-generator module the registry names, and why none.
//
// The gate's look-up rules in one place: the registry keys and value names, the way each
// generator reads a value, the choice of generator for a CPU type, the rules a module path
// must meet and the check of the module file. The gate loads what this finds; a host that
// diagnoses an HVQ object without a module asks the same questions and gets the cause.
#pragma once

#include "platform/module_file_check.h"
#include "platform/registry_store.h"

#include <array>
#include <cstdint>
#include <string>

namespace qvcpu {

// PK generator types: 0x1010 to 0x101F except 0x1018 and 0x101C.
bool IsPKCpuType(std::uint32_t cpuType) noexcept;

// The three generators.
enum class GeneratorId : std::uint8_t { kW, kJzw, kPk };
// The order the gate loads them in; a registry failure (Resolution::EndsLoading) of one
// ends the loading before the next.
inline constexpr std::array<GeneratorId, 3> kGeneratorLoadOrder = {
    GeneratorId::kW, GeneratorId::kJzw, GeneratorId::kPk};

// The generator Open selects for cpuType: JZW for 0x0210 to 0x021F, PK where IsPKCpuType,
// W for every other type.
GeneratorId GeneratorFor(std::uint32_t cpuType) noexcept;
// "W", "JZW" or "PK".
const char* GeneratorName(GeneratorId generator) noexcept;

// The longest value the W and JZW generators read, in characters.
inline constexpr std::size_t kFixedReadCharacters = 127;

enum class ResolveStatus : std::uint8_t {
    kFound, // path names a whole module file
    // Registry failures: the gate loads no later generator either.
    kKeyMissing,   // key does not open
    kValueMissing, // key has no value named value
    kValueTooLong, // longer than kFixedReadCharacters, which the W and JZW generators read
    // The module is not loaded; later generators still are.
    kRelativeInstallPath, // InstallPath does not name its folder absolutely
    kNameLeavesFolder,    // CodeGeneratorName holds a separator or ".."
    kModuleFile,          // path fails the module-file check: see moduleFile
};

// What the registry names for one generator.
struct Resolution {
    ResolveStatus status = ResolveStatus::kFound;
    const char16_t* key = nullptr;   // the key read last (a constant)
    const char16_t* value = nullptr; // its value read last (a constant)
    std::u16string installPath;      // as read, once read
    std::u16string moduleName;       // as read, once read
    std::u16string path;             // InstallPath + "CodeGenerator\" + name, once both are read
    platform::ModuleFileState moduleFile = platform::ModuleFileState::kComplete;

    bool EndsLoading() const noexcept {
        return status == ResolveStatus::kKeyMissing || status == ResolveStatus::kValueMissing ||
               status == ResolveStatus::kValueTooLong;
    }
};

// Reads the generator's InstallPath and CodeGeneratorName from registry as the gate reads
// them and checks the module path they make. Throws only std::bad_alloc.
Resolution ResolveGenerator(const platform::RegistryStore& registry, GeneratorId generator);

} // namespace qvcpu
