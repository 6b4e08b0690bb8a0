// codegen/code_generator_w.h - the call gate to the external code-generator modules.
//
// At construction the gate reads the registry, loads up to three modules (W, JZW, PK) and
// creates one generator object in each; Open selects one by CPU type. Every forwarder
// answers 0x4000004 while no loaded module is selected, and otherwise calls the selected
// module's entry point with the selected object's handle first, returning its result.
#pragma once

#include <qvcpu/codegen_module.h>
#include <qvcpu/records.h>

#include <cstdint>

namespace qvcpu {

// PK generator types: 0x1010 to 0x101F except 0x1018 and 0x101C.
bool IsPKCpuType(std::uint32_t cpuType) noexcept;

class QVCodeGeneratorW {
public:
    QVCodeGeneratorW();
    QVCodeGeneratorW(const QVCodeGeneratorW&) = delete;
    QVCodeGeneratorW& operator=(const QVCodeGeneratorW&) = delete;
    virtual ~QVCodeGeneratorW();

    void ResetEntryPointCache() noexcept;
    std::uint32_t Open(std::uint32_t cpuType, DeviceCheckEntry** entries, std::uint32_t count);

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
    std::uint32_t OpenedCpuType() const noexcept { return openedCpuType_; }

private:
    std::uint32_t openedCpuType_ = 0;
};

} // namespace qvcpu
