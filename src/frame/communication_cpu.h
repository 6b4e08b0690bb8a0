// frame/communication_cpu.h - the abstract CPU interface with its default behaviour.
//
// Every export forwards to one of these twenty virtual operations, kept first and in this
// order in every kind. An operation a kind does not provide answers 0x1800001 (or does
// nothing) and changes nothing. No factory creates a plain QVCommunicationCPU.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstdint>
#include <string_view>

namespace qvcpu {

class QVCommunicationCPU {
public:
    QVCommunicationCPU(const QVCommunicationCPU&) = delete;
    QVCommunicationCPU& operator=(const QVCommunicationCPU&) = delete;

    virtual ~QVCommunicationCPU();
    virtual std::uint32_t DeviceConvert(DeviceConvertRequest*) { return kNotSupported; }
    // Number text to a signed 32-bit value; the same for every kind. The operation owns
    // text and releases it (through its manager) when it returns.
    virtual std::uint32_t RadixConvert(CString text, std::int32_t radix, std::int32_t* value) {
        return RadixConvertText(text.View(), radix, value);
    }
    virtual std::uint32_t DeviceCheckConvert(DeviceCheckRecord*) { return kNotSupported; }
    virtual std::uint32_t DeviceCheckConvertEX(DeviceCheckRecord*) { return kNotSupported; }
    virtual std::uint32_t DeviceConvertEX(DeviceConvertRequest*) { return kNotSupported; }
    virtual void DeviceCheckTableMake2(DeviceCheckTable*, std::uint32_t) {}
    virtual void DeviceCheckTableMake(std::uintptr_t, std::uintptr_t, std::uintptr_t) {}
    virtual std::uint32_t DevicePointTableSizeGet() { return kNotSupported; }
    virtual std::uint32_t DevicePointTableAddressGet(std::uint16_t**) { return kNotSupported; }
    virtual void DevicePointTableGet(void*) {}
    virtual void WorkDeviceTableMake(const void*, std::uint32_t) {}
    virtual std::uint32_t DeviceSequenceConvert(std::uint32_t, std::uint32_t*, std::uint32_t*,
                                                std::uint32_t*, std::uint32_t*, std::uint32_t,
                                                std::uint32_t) {
        return kNotSupported;
    }
    virtual void WorkDeviceConvert(std::uint32_t, std::uint32_t, Devcode*, std::uint32_t*) {}
    virtual std::uint32_t DeviceSizeCheckConvert(const CString*, Devcode*) { return kNotSupported; }
    virtual std::uint32_t WorkDeviceTableRead(std::uint32_t, std::uint32_t, std::uint32_t*) {
        return kNotSupported;
    }
    virtual std::uint32_t GetNopCodeData() { return kNotSupported; }
    // Fixed key/answer exchange; the same for every kind.
    virtual std::uint32_t SetCpuData(std::uint32_t key, CpuDataRecord* record);
    virtual std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord*) {
        return kNotSupported;
    }
    virtual std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord*) {
        return kNotSupported;
    }

    // The rule of RadixConvert over a text the caller keeps; what the module's own callers
    // use, since it needs no string of its own.
    static std::uint32_t RadixConvertText(std::u16string_view digits, std::int32_t radix,
                                          std::int32_t* value) noexcept;

protected:
    QVCommunicationCPU() = default;
};

} // namespace qvcpu
