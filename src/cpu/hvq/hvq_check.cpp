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

} // namespace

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
    const bool extended = record.extended != 0;
    const ConvertForm plain = ConvertFormOf(form);
    // A plain record is read from the first 10 bytes; the EX forms convert no extended
    // device, and the module is then asked about code 0.
    Edevcode device{};
    if (!extended || !plain.ex) {
        const ConvertForm convert{
            .detail = extended, .rangeCheck = plain.rangeCheck, .ex = plain.ex};
        if (const std::uint32_t code =
                ConvertText(convert, &body, &device, &out.count, &out.size, &out.number);
            code != kOk) {
            return code;
        }
    }
    const std::uint8_t deviceCode = device.DeviceCode;
    // The "#" mark: a plain record carries a lead number, an extended one's device takes one.
    const bool mark = extended ? (device.ModifierFlags & kLeadNumberCapable) != 0
                               : CarriesLeadNumber(device.ExtensionCode);

    Edevcode query{};
    query.DeviceCode = deviceCode;
    std::uint16_t kind = 0;
    std::uint16_t detail = 0;
    if (CallGenerator<&QVCodeGeneratorW::CheckEDeviceKindDetail>(&query, &kind, &detail) != kOk) {
        return kDeviceTextRefused;
    }
    const std::uint32_t radix = RadixOfDetail(detail);
    if (radix == 0) {
        return kDeviceTextRefused;
    }
    out.radix = radix;

    if (!extended) {
        if (AlignsBitDevices(plain) && out.size == kSizeBit &&
            static_cast<std::int32_t>(out.number) % 16 != 0) {
            return kNumberOutOfRange;
        }
        if (std::find(std::begin(kFirstCharacterDevices), std::end(kFirstCharacterDevices),
                      deviceCode) != std::end(kFirstCharacterDevices)) {
            // The text as the record holds it, lead number included.
            return record.name.Set(record.text.View().substr(0, 1)) ? kOk : kNoMemory;
        }
    }

    // The lead number as "%d" and a TAB, the prefix up to the first backslash, the mark and
    // the mnemonic.
    const bool lead = leadNumber != kNoLeadNumber;
    const DecimalText leadText = Decimal(static_cast<std::int32_t>(leadNumber));
    const std::u16string_view bodyText = body.View();
    const std::size_t backslash = bodyText.find(u'\\');
    const std::u16string_view prefix =
        backslash != std::u16string_view::npos ? bodyText.substr(0, backslash + 1) : u"";
    return record.name.Set({lead ? leadText.View() : u"", lead ? u"\t" : u"", prefix,
                            mark ? u"#" : u"", MnemonicOf(deviceCode)})
               ? kOk
               : kNoMemory;
}

} // namespace qvcpu
