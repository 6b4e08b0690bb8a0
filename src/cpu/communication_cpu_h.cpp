// cpu/communication_cpu_h.cpp - construction, request dispatch and the plain kind's answers.
#include "cpu/communication_cpu_h.h"

#include "codegen/code_generator_w.h"
#include "devlib/code_generator_interface.h"

#include <qvcpu/result_codes.h>

namespace qvcpu {

QVCommunicationCPUH::QVCommunicationCPUH() noexcept = default;

QVCommunicationCPUH::~QVCommunicationCPUH() {
    if (generatorInterface) {
        generatorInterface->Close();
        generatorInterface.reset();
    }
    devicePointTable.reset();
}

std::uint32_t QVCommunicationCPUH::DeviceConvert(DeviceConvertRequest* request) {
    return DispatchDeviceConvert(*this, request);
}

std::uint32_t QVCommunicationCPUH::DeviceConvertEX(DeviceConvertRequest* request) {
    return DispatchDeviceConvertEX(*this, request);
}

std::uint32_t QVCommunicationCPUH::GetNopCodeData() {
    return nopCode;
}

std::uint32_t QVCommunicationCPUH::DeviceCheckConvertNoRangeCheck(DeviceCheckRecord*) {
    return kOk;
}
std::uint32_t QVCommunicationCPUH::DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord*) {
    return kOk;
}

void QVCommunicationCPUH::ParameterBlockSet(const void*, std::uint32_t, std::uintptr_t,
                                            std::uintptr_t) {}

std::uint32_t QVCommunicationCPUH::DeviceCheckEntrySelect(std::uint32_t wordCount,
                                                          std::uint16_t* entries,
                                                          std::uint32_t* countOut,
                                                          DeviceCheckEntry*** listOut) {
    return SelectEntries(wordCount, entries, kSelectionCodesH, std::size(kSelectionCodesH),
                         countOut, listOut);
}

std::uint32_t QVCommunicationCPUH::DeviceCodeConvert(CString*, Devcode*, std::int32_t*,
                                                     std::uint32_t*, std::uint32_t*) {
    return kNotSupported;
}
std::uint32_t QVCommunicationCPUH::DeviceCodeConvertEX(CString*, Devcode*, std::int32_t*,
                                                       std::uint32_t*, std::uint32_t*) {
    return kNotSupported;
}
std::uint32_t QVCommunicationCPUH::DeviceCodeDetailConvert(CString*, Edevcode*, std::int32_t*,
                                                           std::uint32_t*, std::uint32_t*) {
    return kNotSupported;
}
std::uint32_t QVCommunicationCPUH::DeviceCodeConvertNoRangeCheck(CString*, Devcode*, std::int32_t*,
                                                                 std::uint32_t*, std::uint32_t*) {
    return kOk;
}
std::uint32_t QVCommunicationCPUH::DeviceCodeConvertNoRangeCheckEX(CString*, Devcode*,
                                                                   std::int32_t*, std::uint32_t*,
                                                                   std::uint32_t*) {
    return kOk;
}
std::uint32_t QVCommunicationCPUH::DeviceCodeDetailConvertNoRangeCheck(CString*, Edevcode*,
                                                                       std::int32_t*,
                                                                       std::uint32_t*,
                                                                       std::uint32_t*) {
    return kOk;
}

} // namespace qvcpu
