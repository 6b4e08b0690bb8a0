// cpu/communication_cpu_h.cpp - construction, request dispatch and the plain kind's answers.
#include "cpu/communication_cpu_h.h"

#include "codegen/code_generator_w.h"
#include "devlib/code_generator_interface.h"

#include <qvcpu/convert_request.h>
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
    if (request == nullptr) {
        return kDeviceTextRefused;
    }
    switch (request->kind) {
    case kRequestDevcode: {
        const auto a = ArgumentsOf<Devcode>(*request);
        return DeviceCodeConvert(a.text, a.record, a.count, a.size, a.number);
    }
    case kRequestEdevcode: {
        const auto a = ArgumentsOf<Edevcode>(*request);
        return DeviceCodeDetailConvert(a.text, a.record, a.count, a.size, a.number);
    }
    case kRequestFormat: {
        // A record into text: word 2 is the record, word 1 the text.
        const auto a = ArgumentsOf<Edevcode>(*request);
        return DeviceTextConvert(a.record, a.text);
    }
    case kRequestDevcodeNoRangeCheck: {
        const auto a = ArgumentsOf<Devcode>(*request);
        return DeviceCodeConvertNoRangeCheck(a.text, a.record, a.count, a.size, a.number);
    }
    case kRequestEdevcodeNoRangeCheck: {
        const auto a = ArgumentsOf<Edevcode>(*request);
        return DeviceCodeDetailConvertNoRangeCheck(a.text, a.record, a.count, a.size, a.number);
    }
    default:
        return kOk;
    }
}

std::uint32_t QVCommunicationCPUH::DeviceConvertEX(DeviceConvertRequest* request) {
    if (request == nullptr) {
        return kDeviceTextRefused;
    }
    switch (request->kind) {
    case kRequestDevcode: {
        const auto a = ArgumentsOf<Devcode>(*request);
        return DeviceCodeConvertEX(a.text, a.record, a.count, a.size, a.number);
    }
    case kRequestDevcodeNoRangeCheck: {
        const auto a = ArgumentsOf<Devcode>(*request);
        return DeviceCodeConvertNoRangeCheckEX(a.text, a.record, a.count, a.size, a.number);
    }
    default:
        return kOk;
    }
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
