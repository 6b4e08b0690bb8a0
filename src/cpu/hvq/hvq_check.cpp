// cpu/hvq/hvq_check.cpp - the HVQ check conversions: convert a designation, ask the module
// for its radix and compose the device name for the host.
#include "cpu/hvq/communication_cpu_hvq.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <string_view>

namespace qvcpu {
namespace {

// Plain devices whose name is the first character of the text.
constexpr std::uint8_t kFirstCharacterDevices[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA6, 0xA7};

// The radix the module's detail value stands for, 0 when the value is refused.
std::uint32_t RadixOfDetail(std::uint16_t detail) noexcept {
    switch (static_cast<std::int16_t>(detail)) {
    case 2:
    case 3:
    case 4:
    case 5:
        return 10;
    case 6:
        return 16;
    default:
        return 0;
    }
}

// The mnemonic of a device code; empty when the search reaches the terminator first.
std::u16string_view MnemonicOf(std::uint8_t deviceCode) noexcept {
    for (const DeviceNameEntry& entry : DeviceNameTable) {
        const std::u16string_view name(entry.name, std::size(entry.name));
        if (entry.deviceCode == 0 && name[0] == u'\0') {
            break; // terminator
        }
        if (entry.deviceCode == deviceCode) {
            return name.substr(0, std::min(name.find(u'\0'), name.size()));
        }
    }
    return {};
}

bool NamedByFirstCharacter(std::uint8_t deviceCode) noexcept {
    return std::find(std::begin(kFirstCharacterDevices), std::end(kFirstCharacterDevices),
                     deviceCode) != std::end(kFirstCharacterDevices);
}

// Writes the name a check gives a device that is not named by its first character, through
// name's own manager: the lead number ("%d" and a TAB), the text up to its first backslash,
// the "#" mark and the mnemonic of the device code. False when the manager cannot allocate,
// the name then unchanged.
bool WriteCheckName(CString& name, std::uint32_t leadNumber, std::u16string_view body, bool mark,
                    std::uint8_t deviceCode) noexcept {
    const bool lead = leadNumber != kNoLeadNumber;
    const DecimalText leadText = Decimal(static_cast<std::int32_t>(leadNumber));
    const std::size_t backslash = body.find(u'\\');
    const std::u16string_view prefix =
        backslash != std::u16string_view::npos ? body.substr(0, backslash + 1) : u"";
    return name.Set({lead ? leadText.View() : u"", lead ? u"\t" : u"", prefix, mark ? u"#" : u"",
                     MnemonicOf(deviceCode)});
}

} // namespace

std::uint32_t QVCommunicationCPUHVQ::CheckDevice(CheckForm form, const DeviceCheckRecord& record,
                                                 CString* body, Edevcode* device,
                                                 CheckOutputs& out) {
    const bool extended = record.extended != 0;
    const ConvertForm plain = ConvertFormOf(form);
    // A plain record is read from the first 10 bytes; the EX forms convert no extended
    // device, and the module is then asked about code 0.
    if (extended && plain.ex) {
        return kOk;
    }
    const ConvertForm convert{.detail = extended, .rangeCheck = plain.rangeCheck, .ex = plain.ex};
    return ConvertText(convert, body, device, &out.count, &out.size, &out.number);
}

std::uint32_t QVCommunicationCPUHVQ::CheckRadix(std::uint8_t deviceCode, std::uint32_t* radix) {
    Edevcode query{};
    query.DeviceCode = deviceCode;
    std::uint16_t kind = 0;
    std::uint16_t detail = 0;
    if (CallGenerator<&QVCodeGeneratorW::CheckEDeviceKindDetail>(&query, &kind, &detail) != kOk) {
        return kDeviceTextRefused;
    }
    *radix = RadixOfDetail(detail);
    return *radix == 0 ? kDeviceTextRefused : kOk;
}

std::uint32_t QVCommunicationCPUHVQ::CheckConvert(CheckForm form, DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    CheckOutputs out(*record);
    return out.Store(CheckInto(form, *record, out), *record);
}

std::uint32_t QVCommunicationCPUHVQ::CheckInto(CheckForm form, DeviceCheckRecord& record,
                                               CheckOutputs& out) {
    std::uint32_t leadNumber = kNoLeadNumber;
    CString body;
    if (const std::uint32_t code = DeviceTextSplit(record.text.GetString(), &leadNumber, &body);
        code != kOk) {
        return code;
    }
    Edevcode device{};
    if (const std::uint32_t code = CheckDevice(form, record, &body, &device, out); code != kOk) {
        return code;
    }
    const bool extended = record.extended != 0;
    // The "#" mark: a plain record carries a lead number, an extended one's device takes one.
    const bool mark = extended ? (device.ModifierFlags & kLeadNumberCapable) != 0
                               : CarriesLeadNumber(device.ExtensionCode);
    std::uint32_t radix = 0;
    if (const std::uint32_t code = CheckRadix(device.DeviceCode, &radix); code != kOk) {
        return code;
    }
    out.radix = radix;
    if (!extended) {
        if (AlignsBitDevices(ConvertFormOf(form)) && out.size == kSizeBit &&
            static_cast<std::int32_t>(out.number) % static_cast<std::int32_t>(kPointsPerWord) !=
                0) {
            return kNumberOutOfRange;
        }
        if (NamedByFirstCharacter(device.DeviceCode)) {
            // The text as the record holds it, lead number included.
            return record.name.Set(record.text.View().substr(0, 1)) ? kOk : kNoMemory;
        }
    }
    return WriteCheckName(record.name, leadNumber, body.View(), mark, device.DeviceCode)
               ? kOk
               : kNoMemory;
}

} // namespace qvcpu
