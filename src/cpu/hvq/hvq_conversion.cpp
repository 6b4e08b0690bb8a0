// cpu/hvq/hvq_conversion.cpp - the HVQ conversion family: device text to a record through
// the selected external module, with range, point and lead-number handling.
#include "cpu/hvq/communication_cpu_hvq.h"

#include "cpu/size_code.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace qvcpu {
namespace {

// The module's text buffer; designations of this many characters or more are refused.
constexpr std::size_t kTextBufferLength = 100;
// Option flags of the module's text-to-record conversion.
constexpr std::uint32_t kTextToRecordOptions = 0x47;
// The lead number of a text without TAB.
constexpr std::uint32_t kNoLeadNumber = 0xFFFFFFFF;

// ModifierFlags bit 6: the device takes a lead number. The plain members accept no other
// modifier bit.
constexpr std::uint16_t kLeadNumberCapable = 0x0040;
// ModifierFlags bit 15: the lead number also goes into the high half of ExtensionNumber.
constexpr std::uint16_t kLeadNumberHighHalf = 0x8000;
// Bit 7 of byte 14 has the same meaning as ModifierFlags bit 15.
constexpr std::uint8_t kReservedLeadNumberHighHalf = 0x80;

// ExtensionCode values that take a lead number, and what they become with one.
constexpr std::uint8_t kExtensionPlain = 0x00;
constexpr std::uint8_t kExtensionD3 = 0xD3;
constexpr std::uint8_t kExtensionLeadFromPlain = 0xD8;
constexpr std::uint8_t kExtensionLeadFromD3 = 0xDA;

// The device whose points count four to one device number in the plain point check.
constexpr std::uint8_t kQuarterPointDevice = 0x22;

bool RefusedByPlainMembers(std::uint8_t deviceCode) noexcept {
    return deviceCode == 0x50 || deviceCode == 0x51 || deviceCode == 0x58 || deviceCode == 0x59;
}

// Whether text begins with ZR, the serial file register.
bool BeginsWithSerial(std::u16string_view text) noexcept {
    return text.size() >= 2 && text[0] == u'Z' && text[1] == u'R';
}

// The number reported to the host, decided on the first two characters of the caller's
// text (NUL where it is shorter) before any splitting. One test of the first character
// first: most texts begin with none of E, Z, J and U.
std::uint32_t ReportedNumber(char16_t first, char16_t second, const Edevcode& device) noexcept {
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

// Zeroes the module's text buffer with a fixed run of 16-byte stores. This runs on every
// conversion, and both the compiler's block zeroing (a string instruction) and a memset
// call of the part after the text cost several times as much here.
[[gnu::always_inline]] inline void ZeroTextBuffer(char16_t (&buffer)[kTextBufferLength]) noexcept {
    constexpr std::size_t kBytes = sizeof buffer;
    static constexpr unsigned char kZeros[16] = {};
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    [bytes]<std::size_t... blocks>(std::index_sequence<blocks...>) {
        (std::memcpy(bytes + blocks * 16, kZeros, 16), ...);
    }
    (std::make_index_sequence<kBytes / 16>{});
    std::memcpy(bytes + kBytes / 16 * 16, kZeros, kBytes % 16);
}

// The caller's text, measured in the same pass that copies it into the module's buffer
// and looks for the two characters the pre-processing acts on: a TAB (lead number) and a
// backslash (block file register).
struct CallerText {
    std::size_t length;
    char16_t first; // the first two characters, NUL where the text is shorter
    char16_t second;
    bool unchanged; // the pre-processing would give the text back as it is
};

// Copies the first kTextBufferLength characters of text into buffer while measuring it and
// looking for a TAB; a text of kTextBufferLength characters or more leaves no terminator in
// buffer and is refused or copied again by the caller. One pass instead of a scan and a
// copy: this runs on every conversion.
//
// Without TAB the split gives the whole text back, and the block file register
// conversion changes only a text that begins with ER and has a backslash (what stands
// before the first backslash must begin with ER, and a backslash cannot be one of those
// two characters), so only such a text is searched for one. Every other text, module
// prefixes with their backslash included, goes to the module as it is, without a working
// copy.
[[gnu::always_inline]] inline CallerText
ScanCallerText(const char16_t* text, char16_t (&buffer)[kTextBufferLength]) noexcept {
    std::size_t length = 0;
    bool tab = false;
    // Copies the next character; false at the NUL.
    const auto take = [&]() {
        const char16_t c = text[length];
        // The NUL and the TAB are both below the space: one test for most characters.
        if (c < u' ') {
            if (c == u'\0') {
                return false;
            }
            tab = tab || c == u'\t';
        }
        buffer[length++] = c;
        return true;
    };
    // Four characters a round, so that the buffer's end is tested once per round; the
    // rounds end exactly at it.
    static_assert(kTextBufferLength % 4 == 0);
    while (length < kTextBufferLength && take() && take() && take() && take()) {
    }
    for (; text[length] != u'\0'; ++length) {
        tab |= text[length] == u'\t';
    }
    // The buffer was zero-filled, so its first two characters are the text's or NUL.
    const char16_t first = buffer[0];
    const char16_t second = buffer[1];
    const bool block = first == u'E' && second == u'R' &&
                       std::u16string_view(text, length).find(u'\\') != std::u16string_view::npos;
    return {length, first, second, !tab && !block};
}

// Widens a 32-bit value with its sign and reads the result as unsigned, as the point
// check compares.
std::uint64_t Widened(std::uint32_t value) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

} // namespace

std::uint32_t QVCommunicationCPUHVQ::PrepareText(const char16_t* text, std::uint32_t* leadNumber,
                                                 std::int32_t* count, char16_t* buffer,
                                                 bool* serial) {
    CString prepared;
    if (const std::uint32_t code = DeviceTextSplit(text, leadNumber, &prepared); code != kOk) {
        return code;
    }
    if (const std::uint32_t code = FileRegisterBlockConvert(&prepared, count); code != kOk) {
        return code;
    }
    const std::u16string_view preparedText = prepared.View();
    if (preparedText.size() >= kTextBufferLength) {
        return kDeviceTextRefused;
    }
    std::fill(buffer, buffer + kTextBufferLength, u'\0');
    std::copy(preparedText.begin(), preparedText.end(), buffer);
    *serial = BeginsWithSerial(preparedText);
    return kOk;
}

template <QVCommunicationCPUHVQ::FamilyMember member>
std::uint32_t QVCommunicationCPUHVQ::ConvertFamily(CString* text, void* out, std::int32_t* count,
                                                   std::uint32_t* size, std::uint32_t* number) {
    if (text == nullptr) {
        return kDeviceTextRefused;
    }
    // The module is given the text NUL-terminated in a zero-filled buffer.
    alignas(16) char16_t buffer[kTextBufferLength];
    ZeroTextBuffer(buffer);
    const CallerText caller = ScanCallerText(text->GetString(), buffer);
    std::uint32_t leadNumber = kNoLeadNumber;
    // A text the pre-processing gives back unchanged goes to the module as it is, and is
    // in the buffer already.
    bool serial = false;
    if (!caller.unchanged) {
        if (const std::uint32_t code =
                PrepareText(text->GetString(), &leadNumber, count, buffer, &serial);
            code != kOk) {
            return code;
        }
    } else if (caller.length >= kTextBufferLength) {
        return kDeviceTextRefused;
    } else {
        serial = caller.first == u'Z' && caller.second == u'R';
    }
    // Without a gate every operation would answer 0x4000004, refusing the text at once.
    QVCodeGeneratorW* const gate = codeGenerator.get();
    Edevcode device{};
    if (gate == nullptr ||
        gate->ChangeTextToEdevcode(buffer, kTextToRecordOptions, &device) != kOk) {
        return kDeviceTextRefused;
    }

    if (!member.detail &&
        (device.Reserved[0] != 0 || (device.ModifierFlags & ~kLeadNumberCapable) != 0 ||
         RefusedByPlainMembers(device.DeviceCode))) {
        return kDeviceTextRefused;
    }

    std::uint16_t kind = 0;
    std::uint16_t detail = 0;
    const std::uint32_t kindResult = member.detail
                                         ? gate->CheckEDeviceKindDetail(&device, &kind, &detail)
                                         : gate->CheckEDeviceKind(&device, &kind);
    if (kindResult != kOk) {
        return kDeviceTextRefused;
    }
    const auto sizeCode = SizeCodeOf(kind, device.DeviceCode, member.detail);
    if (!sizeCode) {
        return kDeviceTextRefused;
    }
    *size = *sizeCode;
    const bool wordAligned = !member.detail && !member.ex;
    if (*sizeCode == kSizeBit && wordAligned && (device.Number & 0xF) != 0) {
        return kNumberOutOfRange;
    }

    if (member.rangeCheck) {
        if (serial) {
            if ((device.ExtensionNumber << 16) + device.Number >= serialFileRegisterLimit) {
                return kNumberOutOfRange;
            }
        } else {
            std::uint16_t flag = 0;
            if (gate->CheckEDeviceRange(&device, &flag) != kOk || flag == 1) {
                return kNumberOutOfRange;
            }
        }
    }

    const std::uint32_t reported = ReportedNumber(caller.first, caller.second, device);
    *number = reported;

    if (member.rangeCheck && *count != kNoCountCheck) {
        // Both range values start at 0, so a module that fails without writing them
        // bounds the points at 0.
        std::int64_t first = 0;
        std::int64_t second = 0;
        std::uint32_t status = kOk;
        if (serial) {
            first = static_cast<std::int32_t>(serialFileRegisterLimit);
        } else {
            status = gate->ReadEDeviceRange(&device, &first, &second);
        }
        if (status != kNoRangeKnown) {
            const std::uint64_t n = Widened(reported);
            const std::uint64_t c = Widened(static_cast<std::uint32_t>(*count));
            const auto limit = static_cast<std::uint64_t>(first);
            const auto extra = static_cast<std::uint64_t>(second);
            const auto left = static_cast<std::uint32_t>(first) - reported;
            if (*sizeCode == kSizeBit && !member.ex) {
                // Bit devices counted in 16-point words.
                if (c * 16 + n > limit + extra) {
                    *count = static_cast<std::int32_t>(left) / 16;
                    return kCountReduced;
                }
            } else if (device.DeviceCode == kQuarterPointDevice && *sizeCode != kSizeBit &&
                       !member.detail) {
                if (n * 4 + c > limit * 4) {
                    *count = static_cast<std::int32_t>(left * 4);
                    return kCountReduced;
                }
            } else if (n + c > limit + extra) {
                *count = static_cast<std::int32_t>(left);
                return kCountReduced;
            }
        }
    }

    if (leadNumber != kNoLeadNumber) {
        const bool capable = (device.ModifierFlags & kLeadNumberCapable) != 0;
        if (member.detail) {
            const std::uint32_t lead16 = leadNumber & 0xFFFF;
            if (capable) {
                device.ExtensionNumber = (device.ExtensionNumber & 0xFFFF0000) | lead16;
                device.ExtensionCode = device.ExtensionCode == kExtensionD3
                                           ? kExtensionLeadFromD3
                                           : kExtensionLeadFromPlain;
            }
            const bool highHalf = (device.ModifierFlags & kLeadNumberHighHalf) != 0 ||
                                  (device.Reserved[0] & kReservedLeadNumberHighHalf) != 0;
            device.ExtensionNumber =
                (device.ExtensionNumber & 0xFFFF) | (highHalf ? lead16 << 16 : 0);
        } else if (member.ex || capable) {
            if (device.ExtensionCode == kExtensionPlain) {
                device.ExtensionCode = kExtensionLeadFromPlain;
            } else if (device.ExtensionCode == kExtensionD3) {
                device.ExtensionCode = kExtensionLeadFromD3;
            } else {
                return kDeviceTextRefused;
            }
            device.ExtensionNumber = leadNumber;
        }
    }

    if (out != nullptr) {
        std::memcpy(out, &device, member.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    return kOk;
}

std::uint32_t QVCommunicationCPUHVQ::DeviceConvert(DeviceConvertRequest* request) {
    return DispatchDeviceConvert(*this, request);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceConvertEX(DeviceConvertRequest* request) {
    return DispatchDeviceConvertEX(*this, request);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeConvert(CString* text, Devcode* out,
                                                       std::int32_t* count, std::uint32_t* size,
                                                       std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = false, .rangeCheck = true, .ex = false}>(
        text, out, count, size, number);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeConvertEX(CString* text, Devcode* out,
                                                         std::int32_t* count, std::uint32_t* size,
                                                         std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = false, .rangeCheck = true, .ex = true}>(
        text, out, count, size, number);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeDetailConvert(CString* text, Edevcode* out,
                                                             std::int32_t* count,
                                                             std::uint32_t* size,
                                                             std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = true, .rangeCheck = true, .ex = false}>(
        text, out, count, size, number);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeConvertNoRangeCheck(CString* text, Devcode* out,
                                                                   std::int32_t* count,
                                                                   std::uint32_t* size,
                                                                   std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = false, .rangeCheck = false, .ex = false}>(
        text, out, count, size, number);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeConvertNoRangeCheckEX(CString* text, Devcode* out,
                                                                     std::int32_t* count,
                                                                     std::uint32_t* size,
                                                                     std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = false, .rangeCheck = false, .ex = true}>(
        text, out, count, size, number);
}

std::uint32_t QVCommunicationCPUHVQ::DeviceCodeDetailConvertNoRangeCheck(
    CString* text, Edevcode* out, std::int32_t* count, std::uint32_t* size, std::uint32_t* number) {
    return ConvertFamily<FamilyMember{.detail = true, .rangeCheck = false, .ex = false}>(
        text, out, count, size, number);
}

} // namespace qvcpu
