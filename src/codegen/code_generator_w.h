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
    void ResetEntryPointCache() noexcept { entryPoints.fill(nullptr); }
    // Selects the generator for cpuType (even when it is not loaded) and opens its object.
    // 0x4000004 when that generator is not loaded or lacks Open; else the module's result.
    // openedCpuType takes cpuType only on 0.
    std::uint32_t Open(std::uint32_t cpuType, DeviceCheckEntry** entries, std::uint32_t count);

    // The forwarders: 0x4000004 when no loaded generator is selected or the selected module
    // lacks the entry point; otherwise the entry point's result, unchanged. Arguments go
    // through as given after the selected object's handle.
    std::uint32_t Close() { return Forward<QVCG_Close>(EntryPoint::kClose); }
    std::uint32_t SetParameterBlock(DeviceCheckEntry** entries, std::uint32_t count) {
        return Forward<QVCG_SetParameterBlock>(EntryPoint::kSetParameterBlock, entries, count);
    }
    std::uint32_t ChangePToMcode(NopRequest* request, std::uint32_t* value) {
        return Forward<QVCG_ChangePToMcode>(EntryPoint::kChangePToMcode, request, value);
    }
    std::uint32_t ChangeTextToDevcode(const char16_t* text, std::uint32_t options, Devcode* out) {
        return Forward<QVCG_ChangeTextToDevcode>(EntryPoint::kChangeTextToDevcode, text, options,
                                                 out);
    }
    std::uint32_t ChangeTextToEdevcode(const char16_t* text, std::uint32_t options, Edevcode* out) {
        return Forward<QVCG_ChangeTextToEdevcode>(EntryPoint::kChangeTextToEdevcode, text, options,
                                                  out);
    }
    std::uint32_t ChangeEdevToTextcode(const Edevcode* record, std::uint32_t options,
                                       char16_t* text) {
        return Forward<QVCG_ChangeEdevToTextcode>(EntryPoint::kChangeEdevToTextcode, record,
                                                  options, text);
    }
    std::uint32_t ChangeEDevListToMonitorSequence(std::uint32_t word1,
                                                  MonitorDescriptor* descriptors,
                                                  std::uint32_t count, std::uint32_t word6,
                                                  std::uint32_t word7) {
        return Forward<QVCG_ChangeEDevListToMonitorSequence>(
            EntryPoint::kChangeEDevListToMonitorSequence, word1, descriptors, count, word6, word7);
    }
    std::uint32_t CheckDeviceKind(const Devcode* record, std::uint32_t* kind) {
        return Forward<QVCG_CheckDeviceKind>(EntryPoint::kCheckDeviceKind, record, kind);
    }
    std::uint32_t CheckEDeviceKind(const Edevcode* record, std::uint16_t* kind) {
        return Forward<QVCG_CheckEDeviceKind>(EntryPoint::kCheckEDeviceKind, record, kind);
    }
    std::uint32_t CheckEDeviceKindDetail(const Edevcode* record, std::uint16_t* kind,
                                         std::uint16_t* detail) {
        return Forward<QVCG_CheckEDeviceKindDetail>(EntryPoint::kCheckEDeviceKindDetail, record,
                                                    kind, detail);
    }
    std::uint32_t CheckEDeviceRange(const Edevcode* record, std::uint16_t* flag) {
        return Forward<QVCG_CheckEDeviceRange>(EntryPoint::kCheckEDeviceRange, record, flag);
    }
    std::uint32_t ReadEDeviceRange(const Edevcode* record, std::int64_t* first,
                                   std::int64_t* second) {
        return Forward<QVCG_ReadEDeviceRange>(EntryPoint::kReadEDeviceRange, record, first, second);
    }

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

    // A loaded module and the object made in it; module null: not loaded, object 0.
    struct Generator {
        platform::ModuleHandle module = nullptr;
        CodeGeneratorObject object = 0;
    };

    // Loads one generator. Returns false on a registry failure, which ends the loading; a
    // module that does not load (or lacks ObjectNew) returns true.
    static bool GeneratorLoad(const platform::RegistryStore& registry, GeneratorId id,
                              Generator* generator);
    // Deletes the object of each loaded generator and unloads its module, W, JZW, PK.
    void GeneratorsUnload() noexcept;
    // The selected module's entry point, from the cache or looked up and cached; null
    // when there is no selected module or it lacks the entry point.
    platform::ModuleEntry EntryPointGet(EntryPoint which) noexcept;

    template <typename Entry, typename... Args>
    std::uint32_t Forward(EntryPoint which, Args... args) {
        // A cached entry point is always the selected module's (every change of the
        // selection clears the cache), so a hit needs no other test. The look-up stays out
        // of line so that a hit is a load, a test and a jump to the module.
        if (const auto entry =
                reinterpret_cast<Entry>(entryPoints[static_cast<std::size_t>(which)])) {
            return entry(selected.object, args...);
        }
        return ForwardUncached<Entry>(which, args...);
    }
    template <typename Entry, typename... Args>
    [[gnu::noinline]] std::uint32_t ForwardUncached(EntryPoint which, Args... args) {
        const auto entry = reinterpret_cast<Entry>(EntryPointGet(which));
        return entry != nullptr ? entry(selected.object, args...) : kNoCodeGenerator;
    }

    Generator selected;                    // none until the first Open
    std::array<Generator, 3> generators{}; // by GeneratorId: W, JZW, PK
    std::uint32_t openedCpuType = 0;
    // Entry points looked up in the selected module; null = not yet looked up. Every change
    // of the selected module clears it, so they never meet another module's object.
    std::array<platform::ModuleEntry, kEntryPointCount> entryPoints{};
};

} // namespace qvcpu
