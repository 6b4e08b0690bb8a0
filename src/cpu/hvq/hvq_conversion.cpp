// cpu/hvq/hvq_conversion.cpp - the HVQ conversion family: device text to a record through
// the selected external module, with range, point and lead-number handling.
//
// Every conversion runs the same steps, told apart by its ConvertForm: copy the text,
// pre-process it, ask the module, check the range and the points, report.
#include "cpu/hvq/communication_cpu_hvq.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace qvcpu {

namespace {

// The text as the module is given it, with what pre-processing found.
struct ModuleText {
    char16_t buffer[kDesignationBufferLength]; // by CopyText: the text, then zeros
    std::uint32_t leadNumber = kNoLeadNumber;
    bool serial = false; // begins with ZR, the serial file register
};

bool RefusedByPlainForms(std::uint8_t deviceCode) noexcept {
    return std::find(std::begin(kPlainRefusedDevices), std::end(kPlainRefusedDevices),
                     deviceCode) != std::end(kPlainRefusedDevices);
}

// The number reported to the host, decided on the first two characters of the caller's
// text (NUL-terminated) before any splitting.
std::uint32_t ReportedNumber(const char16_t* callerText, const Edevcode& device) noexcept {
    const char16_t first = callerText[0];
    const char16_t second = first != u'\0' ? callerText[1] : u'\0';
    if (first == u'E' && second == u'R') {
        return device.Number & 0x7FFF; // the number within the block
    }
    if ((first == u'Z' && second == u'R') || device.ExtensionCode == device.DeviceCode) {
        return (device.ExtensionNumber << 16) + device.Number;
    }
    if (first == u'J' || first == u'U') {
        return ((device.ExtensionNumber >> 12) << 16) + device.Number;
    }
    return device.Number;
}

// Widens a 32-bit value with its sign and reads the result as unsigned, as the point
// check compares.
std::uint64_t Widened(std::uint32_t value) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// Writes the lead number into the record as the form does; 0x1802001 for a plain record
// whose ExtensionCode cannot take one.
std::uint32_t ApplyLeadNumber(ConvertForm form, std::uint32_t leadNumber, Edevcode* device) {
    const bool capable = (device->ModifierFlags & kLeadNumberCapable) != 0;
    if (form.detail) {
        const std::uint32_t lead16 = leadNumber & 0xFFFF;
        if (capable) {
            device->ExtensionNumber = (device->ExtensionNumber & 0xFFFF0000) | lead16;
            device->ExtensionCode = device->ExtensionCode == kExtensionD3 ? kExtensionLeadFromD3
                                                                          : kExtensionLeadFromPlain;
        }
        const bool highHalf = (device->ModifierFlags & kLeadNumberHighHalf) != 0 ||
                              (device->Reserved[0] & kReservedLeadNumberHighHalf) != 0;
        device->ExtensionNumber =
            (device->ExtensionNumber & 0xFFFF) | (highHalf ? lead16 << 16 : 0);
        return kOk;
    }
    // DeviceCodeConvert and its NoRangeCheck form ignore a lead number the device does not
    // take; the EX forms apply it to any device.
    if (!form.ex && !capable) {
        return kOk;
    }
    if (device->ExtensionCode != kExtensionPlain && device->ExtensionCode != kExtensionD3) {
        return kDeviceTextRefused;
    }
    device->ExtensionCode =
        device->ExtensionCode == kExtensionD3 ? kExtensionLeadFromD3 : kExtensionLeadFromPlain;
    device->ExtensionNumber = leadNumber;
    return kOk;
}

// What CopyText found in a text.
struct CopiedText {
    bool fits;               // the text and its NUL fit the buffer
    bool needsPreprocessing; // a lead number stands before a TAB, or a block file register
                             // (a text that begins with ER) holds a backslash
};

// Copies text (NUL-terminated) into the buffer and zeroes the rest of it, in the one pass
// over the text that also finds whether pre-processing can change it, and notes whether it
// is a serial file register. A text that does not fit leaves its first characters in the
// buffer.
inline CopiedText CopyText(const char16_t* text, char16_t (&buffer)[kDesignationBufferLength],
                           bool* serial) noexcept {
    bool tab = false;
    bool backslash = false;
    std::size_t length = 0;
    for (; text[length] != u'\0'; ++length) {
        const char16_t c = text[length];
        if (length < kDesignationBufferLength) {
            buffer[length] = c;
        }
        tab = tab || c == u'\t';
        backslash = backslash || c == u'\\';
    }
    // Only the tail is zeroed: zeroing the whole buffer first compiles to a string
    // instruction, which is slow to start here.
    std::fill(buffer + std::min(length, kDesignationBufferLength), std::end(buffer), u'\0');
    // text[1] is readable whenever text[0] is not the NUL.
    *serial = text[0] == u'Z' && text[1] == u'R';
    return {length < kDesignationBufferLength,
            HvqPreprocesses(tab, text[0] == u'E' && text[1] == u'R', backslash)};
}

// The steps of ConvertText, and the buffer helpers above, are inline so that they fold into
// it, their one caller, and the prepared text and the record need not cross calls.

// Copies the caller's text into the module's buffer, split and rewritten first when it
// carries a lead number or names a block file register. 0x1802001 when the result has
// kDesignationBufferLength characters or more; a pre-processing failure as it is.
inline std::uint32_t PrepareText(QVCommunicationCPUHVQ& cpu, const CString& text,
                                 std::int32_t* count, ModuleText* prepared) {
    const CopiedText caller = CopyText(text.GetString(), prepared->buffer, &prepared->serial);
    if (!caller.needsPreprocessing) {
        return caller.fits ? kOk : kDeviceTextRefused;
    }
    CString body;
    if (const std::uint32_t code =
            cpu.DeviceTextSplit(text.GetString(), &prepared->leadNumber, &body);
        code != kOk) {
        return code;
    }
    if (const std::uint32_t code = cpu.FileRegisterBlockConvert(&body, count); code != kOk) {
        return code;
    }
    return CopyText(body.GetString(), prepared->buffer, &prepared->serial).fits
               ? kOk
               : kDeviceTextRefused;
}

// Has the module convert the text and size the device: the record and its size code,
// also written to size where given; 0x1802001 for a text or device the form refuses,
// 0x1802002 for a bit device off a 16-point boundary where the form requires one.
inline std::uint32_t AskModule(QVCodeGeneratorW& gate, ConvertForm form, const ModuleText& text,
                               Edevcode* device, std::uint32_t* sizeCode, std::uint32_t* size) {
    if (gate.ChangeTextToEdevcode(text.buffer, kTextToEdevcodeOptions, device) != kOk) {
        return kDeviceTextRefused;
    }
    // A plain record has room for no modifier but the lead-number mark.
    if (!form.detail &&
        (HvqPlainRecordHasModifiers(*device) || RefusedByPlainForms(device->DeviceCode))) {
        return kDeviceTextRefused;
    }
    std::uint16_t kind = 0;
    std::uint16_t detail = 0;
    const std::uint32_t kindResult = form.detail
                                         ? gate.CheckEDeviceKindDetail(device, &kind, &detail)
                                         : gate.CheckEDeviceKind(device, &kind);
    if (kindResult != kOk) {
        return kDeviceTextRefused;
    }
    const auto code = SizeCodeOf(kind, device->DeviceCode, form.detail);
    if (!code) {
        return kDeviceTextRefused;
    }
    *sizeCode = *code;
    if (size != nullptr) {
        *size = *code;
    }
    if (*code == kSizeBit && AlignsBitDevices(form) && device->Number % kPointsPerWord != 0) {
        return kNumberOutOfRange;
    }
    return kOk;
}

// The device number against the serial file-register limit or the module's range.
inline std::uint32_t CheckNumberRange(QVCodeGeneratorW& gate, std::uint32_t serialLimit,
                                      const ModuleText& text, const Edevcode& device) {
    if (text.serial) {
        const std::uint32_t serialNumber = (device.ExtensionNumber << 16) + device.Number;
        return serialNumber < serialLimit ? kOk : kNumberOutOfRange;
    }
    std::uint16_t flag = 0;
    if (gate.CheckEDeviceRange(&device, &flag) != kOk || flag == 1) {
        return kNumberOutOfRange;
    }
    return kOk;
}

// The requested points from the reported number on; 0x1802005 with count reduced when
// they run past the device's limit.
inline std::uint32_t CheckPoints(QVCodeGeneratorW& gate, std::uint32_t serialLimit,
                                 ConvertForm form, const ModuleText& text, const Edevcode& device,
                                 std::uint32_t sizeCode, std::uint32_t reported,
                                 std::int32_t* count) {
    // Both range values start at 0, so a module that fails without writing them bounds the
    // points at 0.
    std::int64_t first = 0;
    std::int64_t second = 0;
    if (text.serial) {
        first = static_cast<std::int32_t>(serialLimit);
    } else if (gate.ReadEDeviceRange(&device, &first, &second) == kNoRangeKnown) {
        return kOk;
    }
    const std::uint64_t n = Widened(reported);
    const std::uint64_t c = Widened(static_cast<std::uint32_t>(*count));
    const auto limit = static_cast<std::uint64_t>(first);
    const auto extra = static_cast<std::uint64_t>(second);
    const auto left = static_cast<std::uint32_t>(first) - reported;
    if (sizeCode == kSizeBit && CountsBitsInWords(form)) {
        if (c * kPointsPerWord + n > limit + extra) {
            *count = static_cast<std::int32_t>(left) / static_cast<std::int32_t>(kPointsPerWord);
            return kCountReduced;
        }
    } else if (device.DeviceCode == kQuarterPointDevice && sizeCode != kSizeBit && !form.detail) {
        if (n * 4 + c > limit * 4) {
            *count = static_cast<std::int32_t>(left * 4);
            return kCountReduced;
        }
    } else if (n + c > limit + extra) {
        *count = static_cast<std::int32_t>(left);
        return kCountReduced;
    }
    return kOk;
}

} // namespace

std::uint32_t QVCommunicationCPUHVQ::ConvertText(ConvertForm form, CString* text, void* out,
                                                 std::int32_t* count, std::uint32_t* size,
                                                 std::uint32_t* number) {
    if (text == nullptr || count == nullptr) {
        return kDeviceTextRefused;
    }
    ModuleText prepared;
    if (const std::uint32_t code = PrepareText(*this, *text, count, &prepared); code != kOk) {
        return code;
    }
    // Without a gate the text is refused as a module refuses it.
    if (!codeGenerator) {
        return kDeviceTextRefused;
    }
    QVCodeGeneratorW& gate = *codeGenerator;
    Edevcode device{};
    std::uint32_t sizeCode = 0;
    if (const std::uint32_t code = AskModule(gate, form, prepared, &device, &sizeCode, size);
        code != kOk) {
        return code;
    }
    if (form.rangeCheck) {
        if (const std::uint32_t code =
                CheckNumberRange(gate, serialFileRegisterLimit, prepared, device);
            code != kOk) {
            return code;
        }
    }
    const std::uint32_t reported = ReportedNumber(text->GetString(), device);
    if (number != nullptr) {
        *number = reported;
    }
    if (form.rangeCheck && *count != kNoCountCheck) {
        if (const std::uint32_t code = CheckPoints(gate, serialFileRegisterLimit, form, prepared,
                                                   device, sizeCode, reported, count);
            code != kOk) {
            return code;
        }
    }
    if (prepared.leadNumber != kNoLeadNumber) {
        if (const std::uint32_t code = ApplyLeadNumber(form, prepared.leadNumber, &device);
            code != kOk) {
            return code;
        }
    }
    if (out != nullptr) {
        std::memcpy(out, &device, form.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    return kOk;
}

} // namespace qvcpu
