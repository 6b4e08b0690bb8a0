// cpu/hvq/communication_cpu_hvq.cpp - the HVQ kind's lifetime, device point table, and the
// module services: size check, monitor sequence, NOP code and record-to-text.
#include "cpu/hvq/communication_cpu_hvq.h"

#include "platform/task_memory.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace qvcpu {
namespace {

// The size check keeps the number of a module-prefixed G device from 10000 on.
constexpr std::uint8_t kSizeCheckKeptDevice = 0x23;
constexpr std::uint8_t kSizeCheckKeptExtension = 0xD0;
constexpr std::uint32_t kSizeCheckKeptModuleFirst = 0x3E0;
constexpr std::uint32_t kSizeCheckKeptModuleLast = 0x3FF;
constexpr std::uint32_t kSizeCheckKeptNumberFirst = 10000;

// The fixed words of the NOP request; their meaning is the module's.
constexpr std::uint32_t kNopRequestWord1 = 2;
constexpr std::uint8_t kNopRequestInput[2] = {0x02, 0x02};

} // namespace

QVCommunicationCPUHVQ::QVCommunicationCPUHVQ() {
    // A gate that cannot be allocated leaves the field null; the operations then answer
    // as a gate without module.
    codeGenerator.reset(new (std::nothrow) QVCodeGeneratorW());
}

QVCommunicationCPUHVQ::~QVCommunicationCPUHVQ() {
    if (codeGenerator) {
        // The gate's destructor closes the selected object once more; modules allow that.
        codeGenerator->Close();
        codeGenerator.reset();
    }
}

void QVCommunicationCPUHVQ::ParameterBlockSet(const void* table, std::uint32_t byteCount,
                                              std::uintptr_t, std::uintptr_t) {
    devicePointTableSize = byteCount;
    devicePointTable.reset();
    // Room for byteCount 16-bit words, twice the bytes copied in: the table reads as
    // devicePointTableSize (byteCount) bytes, and the rest of the buffer is never read.
    devicePointTable.reset(new (std::nothrow) std::uint16_t[byteCount]);
    if (!devicePointTable) {
        devicePointTableSize = 0;
        return;
    }
    if (byteCount != 0) {
        std::memcpy(devicePointTable.get(), table, byteCount);
    }
    std::uint32_t count = 0;
    DeviceCheckEntry** list = nullptr;
    // The entries are read unaligned, so the caller's bytes need no 16-bit alignment.
    auto* entries = static_cast<std::uint16_t*>(const_cast<void*>(table));
    // On failure the selection is empty: no list, count 0.
    DeviceCheckEntrySelect(byteCount / 2, entries, &count, &list);
    CallGenerator<&QVCodeGeneratorW::SetParameterBlock>(list, count);
    FreeSelectionList(list);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceSizeCheckConvert(const CString* text, Devcode* record) {
    if (text == nullptr) {
        return kDeviceTextRefused;
    }
    // The text goes to the module as it is, lead number included; the pre-processing works
    // on a copy of the plug-in's own.
    CString prepared;
    if (!prepared.Set(text->View())) {
        return kNoMemory;
    }
    std::int32_t count = 0;
    if (const std::uint32_t code = FileRegisterBlockConvert(&prepared, &count); code != kOk) {
        return code;
    }
    const std::u16string_view preparedText = prepared.View();
    if (preparedText.size() >= kDesignationBufferLength) {
        return kDeviceTextRefused;
    }
    char16_t buffer[kDesignationBufferLength] = {};
    std::copy(preparedText.begin(), preparedText.end(), buffer);
    Devcode device{};
    if (CallGenerator<&QVCodeGeneratorW::ChangeTextToDevcode>(buffer, kTextToDevcodeOptions,
                                                              &device) != kOk) {
        return kNumberOutOfRange;
    }
    std::uint32_t kind = 0;
    if (CallGenerator<&QVCodeGeneratorW::CheckDeviceKind>(&device, &kind) != kOk || kind == 0) {
        return kDeviceTextRefused;
    }
    const std::uint32_t moduleNumber = device.Number;
    device.Number = 0;
    if (device.ExtensionCode == device.DeviceCode) {
        device.ExtensionCode = 0;
        device.ExtensionNumber = 0;
    }
    if (device.ExtensionCode == kSizeCheckKeptExtension &&
        device.DeviceCode == kSizeCheckKeptDevice &&
        device.ExtensionNumber >= kSizeCheckKeptModuleFirst &&
        device.ExtensionNumber <= kSizeCheckKeptModuleLast &&
        moduleNumber >= kSizeCheckKeptNumberFirst) {
        device.Number = moduleNumber;
    }
    if (record != nullptr) {
        *record = device;
    }
    return kOk;
}

std::uint32_t QVCommunicationCPUHVQ::DeviceSequenceConvert(
    std::uint32_t word1, std::uint32_t* value0, std::uint32_t* value1, std::uint32_t* value2,
    std::uint32_t* value3, std::uint32_t word6, std::uint32_t word7) {
    if (value0 == nullptr || value1 == nullptr || value2 == nullptr || value3 == nullptr) {
        return kDeviceTextRefused;
    }
    MonitorDescriptor descriptor{{*value0, *value1, *value2, *value3}};
    const std::uint32_t code = CallGenerator<&QVCodeGeneratorW::ChangeEDevListToMonitorSequence>(
        word1, &descriptor, 1U, word6, word7);
    if (code == kOk) {
        *value0 = descriptor.values[0];
        *value1 = descriptor.values[1];
        *value2 = descriptor.values[2];
        *value3 = descriptor.values[3];
    }
    return code;
}

std::uint32_t QVCommunicationCPUHVQ::GetNopCodeData() {
    if (nopCode != 0) {
        return nopCode;
    }
    NopRequest request{};
    request.two = kNopRequestWord1;
    request.input = kNopRequestInput;
    std::uint32_t value = 0;
    // A module that answers 0 without an output has not answered.
    if (CallGenerator<&QVCodeGeneratorW::ChangePToMcode>(&request, &value) == kOk &&
        request.output != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(request.output);
        nopCode = static_cast<std::uint32_t>(bytes[0]) |
                  (static_cast<std::uint32_t>(bytes[1]) << 8) |
                  (static_cast<std::uint32_t>(bytes[2]) << 16) |
                  (static_cast<std::uint32_t>(bytes[3]) << 24);
    } else {
        nopCode = kDefaultNopCode;
    }
    platform::TaskMemoryFree(request.output);
    return nopCode;
}

std::uint32_t QVCommunicationCPUHVQ::DeviceTextConvert(Edevcode* record, CString* text) {
    if (record == nullptr || text == nullptr) {
        return kDeviceTextRefused;
    }
    // The module formats the designation without the lead number the record carries.
    Edevcode copy = *record;
    if (CarriesLeadNumber(copy.ExtensionCode)) {
        copy.ExtensionCode = 0;
        copy.ExtensionNumber = 0;
    }
    if (!codeGenerator) {
        return kNoCodeGenerator;
    }
    return FormatRecord(*codeGenerator, copy, text);
}

} // namespace qvcpu
