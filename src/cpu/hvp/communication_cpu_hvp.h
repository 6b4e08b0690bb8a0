// cpu/hvp/communication_cpu_hvp.h - the CPU kind that converts with the built-in library.
//
// QVCommunicationCPUHVP owns a QVCodeGeneratorInterface opened for kDefaultCpuType and
// answers the device requests through its own seven-argument conversions, appended
// behind the family core's internal operations.
#pragma once

#include "cpu/communication_cpu_h.h"

namespace qvcpu {

class QVCommunicationCPUHVP final : public QVCommunicationCPUH {
public:
    QVCommunicationCPUHVP() noexcept;

    // The family core's request kinds and words, answered by the seven-argument forms.
    std::uint32_t DeviceConvert(DeviceConvertRequest* request) override;
    std::uint32_t DeviceCheckConvert(DeviceCheckRecord* record) override;
    std::uint32_t DeviceCheckConvertEX(DeviceCheckRecord* record) override;
    std::uint32_t DeviceConvertEX(DeviceConvertRequest* request) override;
    std::uint32_t DeviceSizeCheckConvert(const CString* text, Devcode* record) override;
    std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord* record) override {
        return DeviceCheckConvert(record);
    }
    std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord* record) override {
        return DeviceCheckConvertEX(record);
    }
    std::uint32_t FileRegisterBlockConvert(CString*, std::int32_t*) override {
        return kNotSupported;
    }
    std::uint32_t DeviceTextSplit(const char16_t*, std::uint32_t*, CString*) override {
        return kNotSupported;
    }
    std::uint32_t DeviceCodeConvertNoRangeCheck(CString*, Devcode*, std::int32_t*, std::uint32_t*,
                                                std::uint32_t*) override {
        return kNotSupported;
    }
    std::uint32_t DeviceCodeConvertNoRangeCheckEX(CString*, Devcode*, std::int32_t*, std::uint32_t*,
                                                  std::uint32_t*) override {
        return kNotSupported;
    }
    std::uint32_t DeviceCodeDetailConvertNoRangeCheck(CString*, Edevcode*, std::int32_t*,
                                                      std::uint32_t*, std::uint32_t*) override {
        return kNotSupported;
    }

    // The five-argument forms stay the family core's (0x1800001).
    using QVCommunicationCPUH::DeviceCodeConvert;
    using QVCommunicationCPUH::DeviceCodeConvertEX;
    using QVCommunicationCPUH::DeviceCodeConvertNoRangeCheck;
    using QVCommunicationCPUH::DeviceCodeConvertNoRangeCheckEX;
    using QVCommunicationCPUH::DeviceCodeDetailConvert;
    using QVCommunicationCPUH::DeviceCodeDetailConvertNoRangeCheck;

    // Seven-argument conversions, appended in this order. text and count are required (either
    // null: 0x1802001, nothing written); every other pointer may be null, and the output is
    // then not wanted. The range checks are switched off only by a count of -1: the
    // NoRangeCheck forms convert exactly as their twins.
    virtual std::uint32_t DeviceCodeConvert(const CString* text, Devcode* record,
                                            std::int32_t* count, CString* name, std::uint32_t* size,
                                            std::uint32_t* number, std::uint32_t* radix) {
        return Convert(kDeviceCodeConvert, text, record, count, name, size, number, radix);
    }
    virtual std::uint32_t DeviceCodeConvertEX(const CString* text, Devcode* record,
                                              std::int32_t* count, CString* name,
                                              std::uint32_t* size, std::uint32_t* number,
                                              std::uint32_t* radix) {
        return Convert(kDeviceCodeConvertEX, text, record, count, name, size, number, radix);
    }
    virtual std::uint32_t DeviceCodeDetailConvert(const CString* text, Edevcode* record,
                                                  std::int32_t* count, CString* name,
                                                  std::uint32_t* size, std::uint32_t* number,
                                                  std::uint32_t* radix) {
        return Convert(kDeviceCodeDetailConvert, text, record, count, name, size, number, radix);
    }
    virtual std::uint32_t DeviceCodeConvertNoRangeCheck(const CString* text, Devcode* record,
                                                        std::int32_t* count, CString* name,
                                                        std::uint32_t* size, std::uint32_t* number,
                                                        std::uint32_t* radix) {
        return DeviceCodeConvert(text, record, count, name, size, number, radix);
    }
    virtual std::uint32_t DeviceCodeConvertNoRangeCheckEX(const CString* text, Devcode* record,
                                                          std::int32_t* count, CString* name,
                                                          std::uint32_t* size,
                                                          std::uint32_t* number,
                                                          std::uint32_t* radix) {
        return DeviceCodeConvertEX(text, record, count, name, size, number, radix);
    }
    virtual std::uint32_t DeviceCodeDetailConvertNoRangeCheck(const CString* text, Edevcode* record,
                                                              std::int32_t* count, CString* name,
                                                              std::uint32_t* size,
                                                              std::uint32_t* number,
                                                              std::uint32_t* radix) {
        return DeviceCodeDetailConvert(text, record, count, name, size, number, radix);
    }

private:
    // The shared body of the seven-argument conversions; record receives 10 bytes for the
    // Devcode forms and 16 for the detail form.
    std::uint32_t Convert(ConvertForm form, const CString* text, void* record, std::int32_t* count,
                          CString* name, std::uint32_t* size, std::uint32_t* number,
                          std::uint32_t* radix);
};

} // namespace qvcpu
