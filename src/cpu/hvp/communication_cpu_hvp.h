// cpu/hvp/communication_cpu_hvp.h - the CPU kind that converts with the built-in library.
//
// QVCommunicationCPUHVP owns a QVCodeGeneratorInterface opened for CPU type 0x1011 and
// answers the device requests through its own seven-argument conversions, appended
// behind the family core's internal operations.
#pragma once

#include "cpu/communication_cpu_h.h"

namespace qvcpu {

class QVCommunicationCPUHVP final : public QVCommunicationCPUH {
public:
    QVCommunicationCPUHVP() noexcept;
    ~QVCommunicationCPUHVP() override;

    // The family core's request kinds and words, answered by the seven-argument forms.
    std::uint32_t DeviceConvert(DeviceConvertRequest* request) override;
    std::uint32_t DeviceCheckConvert(DeviceCheckRecord* record) override;
    std::uint32_t DeviceCheckConvertEX(DeviceCheckRecord* record) override;
    std::uint32_t DeviceConvertEX(DeviceConvertRequest* request) override;
    std::uint32_t DeviceSizeCheckConvert(const CString* text, Devcode* record) override;
    std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord* record) override;
    std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord* record) override;
    std::uint32_t FileRegisterBlockConvert(CString* text, std::int32_t* count) override;
    std::uint32_t DeviceTextSplit(const char16_t* text, std::uint32_t* leadNumber,
                                  CString* body) override;
    std::uint32_t DeviceCodeConvertNoRangeCheck(CString* text, Devcode* out, std::int32_t* count,
                                                std::uint32_t* size,
                                                std::uint32_t* number) override;
    std::uint32_t DeviceCodeConvertNoRangeCheckEX(CString* text, Devcode* out, std::int32_t* count,
                                                  std::uint32_t* size,
                                                  std::uint32_t* number) override;
    std::uint32_t DeviceCodeDetailConvertNoRangeCheck(CString* text, Edevcode* out,
                                                      std::int32_t* count, std::uint32_t* size,
                                                      std::uint32_t* number) override;

    // The five-argument forms stay the family core's (0x1800001).
    using QVCommunicationCPUH::DeviceCodeConvert;
    using QVCommunicationCPUH::DeviceCodeConvertEX;
    using QVCommunicationCPUH::DeviceCodeConvertNoRangeCheck;
    using QVCommunicationCPUH::DeviceCodeConvertNoRangeCheckEX;
    using QVCommunicationCPUH::DeviceCodeDetailConvert;
    using QVCommunicationCPUH::DeviceCodeDetailConvertNoRangeCheck;

    // Seven-argument conversions, appended in this order. text and count are required (either
    // null: 0x1802001, nothing written); every other pointer may be null, and the output is
    // then not wanted.
    virtual std::uint32_t DeviceCodeConvert(const CString* text, Devcode* record,
                                            std::int32_t* count, CString* name, std::uint32_t* size,
                                            std::uint32_t* number, std::uint32_t* radix);
    virtual std::uint32_t DeviceCodeConvertEX(const CString* text, Devcode* record,
                                              std::int32_t* count, CString* name,
                                              std::uint32_t* size, std::uint32_t* number,
                                              std::uint32_t* radix);
    virtual std::uint32_t DeviceCodeDetailConvert(const CString* text, Edevcode* record,
                                                  std::int32_t* count, CString* name,
                                                  std::uint32_t* size, std::uint32_t* number,
                                                  std::uint32_t* radix);
    virtual std::uint32_t DeviceCodeConvertNoRangeCheck(const CString* text, Devcode* record,
                                                        std::int32_t* count, CString* name,
                                                        std::uint32_t* size, std::uint32_t* number,
                                                        std::uint32_t* radix);
    virtual std::uint32_t DeviceCodeConvertNoRangeCheckEX(const CString* text, Devcode* record,
                                                          std::int32_t* count, CString* name,
                                                          std::uint32_t* size,
                                                          std::uint32_t* number,
                                                          std::uint32_t* radix);
    virtual std::uint32_t DeviceCodeDetailConvertNoRangeCheck(const CString* text, Edevcode* record,
                                                              std::int32_t* count, CString* name,
                                                              std::uint32_t* size,
                                                              std::uint32_t* number,
                                                              std::uint32_t* radix);
};

} // namespace qvcpu
