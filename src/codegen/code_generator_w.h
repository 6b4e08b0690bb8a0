// codegen/code_generator_w.h - the call gate to the external code-generator modules.
//
// At construction the gate reads the registry, loads up to three modules (W, JZW, PK) and
// creates one generator object in each; Open selects one by CPU type. Every forwarder
// answers 0x4000004 while no loaded module is selected, and otherwise calls the selected
// module's entry point with the selected object's handle first, returning its result.
#pragma once

#include "codegen/module_resolver.h"
#include "platform/dynamic_module.h"
#include "platform/registry_store.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvcpu {

class QVCodeGeneratorW {
public:
    // Loads the W, JZW and PK generators named in the registry, in that order, and creates
    // one object in each; selects none. Registry and loading failures are not reported:
    // they leave generators unloaded. Throws only std::bad_alloc, having unloaded first.
    QVCodeGeneratorW();
    QVCodeGeneratorW(const QVCodeGeneratorW&) = delete;
    QVCodeGeneratorW& operator=(const QVCodeGeneratorW&) = delete;
    // Closes the selected object, deletes every object and unloads every module.
    virtual ~QVCodeGeneratorW();

    // Forgets every cached entry point.
    void ResetEntryPointCache() noexcept;
    // Selects the generator for cpuType (even when it is not loaded) and opens its object.
    // 0x4000004 when that generator is not loaded or lacks Open; else the module's result.
    // openedCpuType takes cpuType only on 0.
    std::uint32_t Open(std::uint32_t cpuType, DeviceCheckEntry** entries, std::uint32_t count);

    // The forwarders: 0x4000004 when no loaded generator is selected or the selected module
    // lacks the entry point; otherwise the entry point's result, unchanged. Arguments go
    // through as given after the selected object's handle.
    std::uint32_t Close();
    std::uint32_t SetParameterBlock(DeviceCheckEntry** entries, std::uint32_t count);
    std::uint32_t ChangePToMcode(NopRequest* request, std::uint32_t* value);
    std::uint32_t ChangeTextToDevcode(const char16_t* text, std::uint32_t options, Devcode* out);
    std::uint32_t ChangeTextToEdevcode(const char16_t* text, std::uint32_t options, Edevcode* out);
    std::uint32_t ChangeEdevToTextcode(const Edevcode* record, std::uint32_t options,
                                       char16_t* text);
    std::uint32_t ChangeEDevListToMonitorSequence(std::uint32_t word1,
                                                  MonitorDescriptor* descriptors,
                                                  std::uint32_t count, std::uint32_t word6,
                                                  std::uint32_t word7);
    std::uint32_t CheckDeviceKind(const Devcode* record, std::uint32_t* kind);
    std::uint32_t CheckEDeviceKind(const Edevcode* record, std::uint16_t* kind);
    std::uint32_t CheckEDeviceKindDetail(const Edevcode* record, std::uint16_t* kind,
                                         std::uint16_t* detail);
    std::uint32_t CheckEDeviceRange(const Edevcode* record, std::uint16_t* flag);
    std::uint32_t ReadEDeviceRange(const Edevcode* record, std::int64_t* first,
                                   std::int64_t* second);

    // The CPU type of the last Open the module accepted; 0 = none.
    std::uint32_t OpenedCpuType() const noexcept { return openedCpuType; }
    // How many entry points the cache holds now; for tests and diagnostics.
    std::size_t EntryPointsCached() const noexcept;

private:
    // The thirteen cached entry points, in the order of entryPoints.
    enum class EntryPoint : std::size_t {
        kOpen,
        kClose,
        kSetParameterBlock,
        kChangePToMcode,
        kChangeTextToDevcode,
        kChangeTextToEdevcode,
        kChangeEdevToTextcode,
        kChangeEDevListToMonitorSequence,
        kCheckDeviceKind,
        kCheckEDeviceKind,
        kCheckEDeviceKindDetail,
        kCheckEDeviceRange,
        kReadEDeviceRange,
    };
    static constexpr std::size_t kEntryPointCount = 13;
    static_assert(kCodegenFirstCachedEntryPoint + kEntryPointCount ==
                      std::size(kCodegenEntryPointNames),
                  "every entry point after ObjectNew and ObjectDelete is cached");

    // Loads one generator into module/object. Returns false on a registry failure, which
    // ends the loading; a module that does not load (or lacks ObjectNew) returns true.
    bool GeneratorLoad(const platform::RegistryStore& registry, GeneratorId generator,
                       platform::ModuleHandle* module, CodeGeneratorObject* object);
    // Deletes the object of each loaded generator and unloads its module, W, JZW, PK.
    void GeneratorsUnload() noexcept;
    // The selected module's entry point, from the cache or looked up and cached; null
    // when there is no selected module or it lacks the entry point.
    platform::ModuleEntry EntryPointGet(EntryPoint which) noexcept;
    template <typename Entry, typename... Args>
    std::uint32_t Forward(EntryPoint which, Args... args);
    // Forward for an entry point not in the cache: looks it up first.
    template <typename Entry, typename... Args>
    [[gnu::noinline]] std::uint32_t ForwardUncached(EntryPoint which, Args... args);

    platform::ModuleHandle selectedModule = nullptr; // none until the first Open
    CodeGeneratorObject selectedObject = 0;
    platform::ModuleHandle wModule = nullptr;
    CodeGeneratorObject wObject = 0;
    platform::ModuleHandle jzwModule = nullptr;
    CodeGeneratorObject jzwObject = 0;
    std::uint32_t openedCpuType = 0;
    platform::ModuleHandle pkModule = nullptr;
    CodeGeneratorObject pkObject = 0;
    // Entry points looked up in selectedModule; null = not yet looked up. Every change of
    // selectedModule clears it, so they never meet another module's object.
    std::array<platform::ModuleEntry, kEntryPointCount> entryPoints{};
};

// Inline: the conversions call four forwarders on every text.

template <typename Entry, typename... Args>
std::uint32_t QVCodeGeneratorW::ForwardUncached(EntryPoint which, Args... args) {
    const auto entry = reinterpret_cast<Entry>(EntryPointGet(which));
    if (entry == nullptr) {
        return kNoCodeGenerator;
    }
    return entry(selectedObject, args...);
}

template <typename Entry, typename... Args>
inline std::uint32_t QVCodeGeneratorW::Forward(EntryPoint which, Args... args) {
    // A cached entry point is always the selected module's (every change of selectedModule
    // clears the cache), so a hit needs no other test. Every forwarded call comes here; the
    // look-up stays out of line so that a hit is a load, a test and a jump to the module.
    if (const auto entry = reinterpret_cast<Entry>(entryPoints[static_cast<std::size_t>(which)])) {
        return entry(selectedObject, args...);
    }
    return ForwardUncached<Entry>(which, args...);
}

inline std::uint32_t QVCodeGeneratorW::Close() {
    return Forward<QVCG_Close>(EntryPoint::kClose);
}

inline std::uint32_t QVCodeGeneratorW::SetParameterBlock(DeviceCheckEntry** entries,
                                                         std::uint32_t count) {
    return Forward<QVCG_SetParameterBlock>(EntryPoint::kSetParameterBlock, entries, count);
}

inline std::uint32_t QVCodeGeneratorW::ChangePToMcode(NopRequest* request, std::uint32_t* value) {
    return Forward<QVCG_ChangePToMcode>(EntryPoint::kChangePToMcode, request, value);
}

inline std::uint32_t QVCodeGeneratorW::ChangeTextToDevcode(const char16_t* text,
                                                           std::uint32_t options, Devcode* out) {
    return Forward<QVCG_ChangeTextToDevcode>(EntryPoint::kChangeTextToDevcode, text, options, out);
}

inline std::uint32_t QVCodeGeneratorW::ChangeTextToEdevcode(const char16_t* text,
                                                            std::uint32_t options, Edevcode* out) {
    return Forward<QVCG_ChangeTextToEdevcode>(EntryPoint::kChangeTextToEdevcode, text, options,
                                              out);
}

inline std::uint32_t QVCodeGeneratorW::ChangeEdevToTextcode(const Edevcode* record,
                                                            std::uint32_t options, char16_t* text) {
    return Forward<QVCG_ChangeEdevToTextcode>(EntryPoint::kChangeEdevToTextcode, record, options,
                                              text);
}

inline std::uint32_t QVCodeGeneratorW::ChangeEDevListToMonitorSequence(
    std::uint32_t word1, MonitorDescriptor* descriptors, std::uint32_t count, std::uint32_t word6,
    std::uint32_t word7) {
    return Forward<QVCG_ChangeEDevListToMonitorSequence>(
        EntryPoint::kChangeEDevListToMonitorSequence, word1, descriptors, count, word6, word7);
}

inline std::uint32_t QVCodeGeneratorW::CheckDeviceKind(const Devcode* record, std::uint32_t* kind) {
    return Forward<QVCG_CheckDeviceKind>(EntryPoint::kCheckDeviceKind, record, kind);
}

inline std::uint32_t QVCodeGeneratorW::CheckEDeviceKind(const Edevcode* record,
                                                        std::uint16_t* kind) {
    return Forward<QVCG_CheckEDeviceKind>(EntryPoint::kCheckEDeviceKind, record, kind);
}

inline std::uint32_t QVCodeGeneratorW::CheckEDeviceKindDetail(const Edevcode* record,
                                                              std::uint16_t* kind,
                                                              std::uint16_t* detail) {
    return Forward<QVCG_CheckEDeviceKindDetail>(EntryPoint::kCheckEDeviceKindDetail, record, kind,
                                                detail);
}

inline std::uint32_t QVCodeGeneratorW::CheckEDeviceRange(const Edevcode* record,
                                                         std::uint16_t* flag) {
    return Forward<QVCG_CheckEDeviceRange>(EntryPoint::kCheckEDeviceRange, record, flag);
}

inline std::uint32_t QVCodeGeneratorW::ReadEDeviceRange(const Edevcode* record, std::int64_t* first,
                                                        std::int64_t* second) {
    return Forward<QVCG_ReadEDeviceRange>(EntryPoint::kReadEDeviceRange, record, first, second);
}

} // namespace qvcpu
