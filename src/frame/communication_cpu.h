// frame/communication_cpu.h - the abstract CPU interface with its default behaviour.
//
// Every export forwards to one of these twenty virtual operations, kept first and in this
// order in every kind. An operation a kind does not provide answers 0x1800001 (or does
// nothing) and changes nothing. No factory creates a plain QVCommunicationCPU.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstdint>

namespace qvcpu {

class QVCommunicationCPU {
public:
    QVCommunicationCPU(const QVCommunicationCPU&) = delete;
    QVCommunicationCPU& operator=(const QVCommunicationCPU&) = delete;

    virtual ~QVCommunicationCPU();
    virtual std::uint32_t DeviceConvert(DeviceConvertRequest* request);
    // Number text to a signed 32-bit value; the same for every kind.
    virtual std::uint32_t RadixConvert(CString text, std::int32_t radix, std::int32_t* value);
    virtual std::uint32_t DeviceCheckConvert(DeviceCheckRecord* record);
    virtual std::uint32_t DeviceCheckConvertEX(DeviceCheckRecord* record);
    virtual std::uint32_t DeviceConvertEX(DeviceConvertRequest* request);
    virtual void DeviceCheckTableMake2(DeviceCheckTable* table, std::uint32_t cpuType);
    virtual void DeviceCheckTableMake(std::uintptr_t word1, std::uintptr_t word2,
                                      std::uintptr_t word3);
    virtual std::uint32_t DevicePointTableSizeGet();
    virtual std::uint32_t DevicePointTableAddressGet(std::uint16_t** address);
    virtual void DevicePointTableGet(void* destination);
    virtual void WorkDeviceTableMake(const void* source, std::uint32_t byteCount);
    virtual std::uint32_t DeviceSequenceConvert(std::uint32_t word1, std::uint32_t* value0,
                                                std::uint32_t* value1, std::uint32_t* value2,
                                                std::uint32_t* value3, std::uint32_t word6,
                                                std::uint32_t word7);
    virtual void WorkDeviceConvert(std::uint32_t entry, std::uint32_t offset, Devcode* record,
                                   std::uint32_t* size);
    virtual std::uint32_t DeviceSizeCheckConvert(const CString* text, Devcode* record);
    virtual std::uint32_t WorkDeviceTableRead(std::uint32_t first, std::uint32_t count,
                                              std::uint32_t* destination);
    virtual std::uint32_t GetNopCodeData();
    // Fixed key/answer exchange; the same for every kind.
    virtual std::uint32_t SetCpuData(std::uint32_t key, CpuDataRecord* record);
    virtual std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord* record);
    virtual std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord* record);

protected:
    QVCommunicationCPU() = default;
};

} // namespace qvcpu
