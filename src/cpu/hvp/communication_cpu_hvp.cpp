// cpu/hvp/communication_cpu_hvp.cpp - device conversion through the built-in library.
#include "cpu/hvp/communication_cpu_hvp.h"

#include "devlib/code_generator_interface.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qvcpu {
namespace {

// The CPU type the holder is opened for at construction.
constexpr std::uint32_t kInitialCpuType = 0x1011;

// The shared body of the seven-argument conversions, with a name (named: name is not null)
// or without. record receives 10 bytes for the Devcode forms and 16 for the detail form.
// The range check is on in every form of this kind.
template <bool named>
std::uint32_t ConvertNamed(ConvertForm form, QVCodeGeneratorInterface* holder, const CString* text,
                           void* record, std::int32_t* count, CString* name, std::uint32_t* size,
                           std::uint32_t* number, std::uint32_t* radix) {
    // A holder without library answers 0x4000004 itself; a missing holder is refused the
    // same way.
    if (text == nullptr || count == nullptr || holder == nullptr) {
        return kDeviceTextRefused;
    }
    // The string's own NUL-terminated storage stands in for the 100-character buffer: the
    // parser reads it and nothing else, and refuses it as a text fault when it has 100
    // characters or more, in the pass that reads it. The outputs are read only after the
    // parse has written them.
    Edevcode parsed;
    std::uint16_t kind = 0;
    std::uint32_t parsedRadix = 0;
    std::uint64_t points = 0;
    // The name's string exists only where the name is wanted: a conversion without a name
    // makes and frees no string.
    [[maybe_unused]] std::conditional_t<named, CString, std::nullptr_t> parsedName{};
    CString* parsedNameOut = nullptr;
    if constexpr (named) {
        parsedNameOut = &parsedName;
    }
    const std::uint32_t parse = holder->TextToEdevcodeShorterThan(
        kDesignationBufferLength, text->GetString(), kRangeCheckOn, &parsed, parsedNameOut, &kind,
        &parsedRadix, &points);
    if (parse != kOk) {
        // With its 100-character limit the parser allocates nothing but the name, so its
        // memory fault is the name's.
        if (named && parse == kGeneratorNoMemory) {
            return kNoMemory;
        }
        return parse == kLibraryNumberFault ? kNumberOutOfRange : kDeviceTextRefused;
    }
    if (!form.detail && parsed.ModifierFlags != 0) {
        return kDeviceTextRefused;
    }
    const bool bitDevice = kind == kKindBit;
    // Where the form aligns bit devices, one off a 16-point boundary is refused once the
    // size or the points are asked for.
    if (AlignsBitDevices(form) && bitDevice && (parsed.Number & 0xF) != 0 &&
        (size != nullptr || *count != kNoCountCheck)) {
        return kNumberOutOfRange;
    }
    // DeviceCodeConvert derives the size code only when it is wanted; the others always
    // do, so a kind without size code is refused even when the size is not wanted.
    if (!AlignsBitDevices(form) || size != nullptr) {
        const auto sizeCode = SizeCodeOf(kind, parsed.DeviceCode, form.detail);
        if (!sizeCode) {
            return kDeviceTextRefused;
        }
        if (size != nullptr) {
            *size = *sizeCode;
        }
    }
    if (form.ex && number != nullptr) {
        *number = parsed.Number;
    }
    if (*count != kNoCountCheck) {
        const std::int64_t requested = *count;
        const std::int64_t first = static_cast<std::int32_t>(parsed.Number);
        const auto pointsLow = static_cast<std::uint32_t>(points);
        if (CountsBitsInWords(form) && bitDevice) {
            // Counted in 16-point words; End is compared unsigned, so a negative End reads
            // as huge and is reduced.
            const std::int64_t end = requested * 16 + first;
            if (static_cast<std::uint64_t>(end) > points) {
                *count = static_cast<std::int32_t>(pointsLow - parsed.Number) / 16;
                return kCountReduced;
            }
        } else {
            const std::int64_t end = requested + first;
            if (static_cast<std::uint64_t>(end) > points) {
                *count = static_cast<std::int32_t>(pointsLow - parsed.Number);
                return kCountReduced;
            }
        }
    }
    if (record != nullptr) {
        std::memcpy(record, &parsed, form.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    // The name is the one output that can fail (its manager cannot allocate); the check
    // conversions, the only ones that ask for it, then keep the record as it was.
    if constexpr (named) {
        if (!name->Set(parsedName.View())) {
            return kNoMemory;
        }
    }
    if (!form.ex && number != nullptr) {
        *number = parsed.Number;
    }
    if (radix != nullptr) {
        *radix = parsedRadix;
    }
    return kOk;
}

} // namespace

QVCommunicationCPUHVP::QVCommunicationCPUHVP() noexcept {
    try {
        generatorInterface = std::make_unique<QVCodeGeneratorInterface>();
    } catch (...) {
        // Without a holder the object still works; its conversions refuse every text.
        return;
    }
    generatorInterface->Open(kInitialCpuType, nullptr, 0);
}

std::uint32_t QVCommunicationCPUHVP::Convert(ConvertForm form, const CString* text, void* record,
                                             std::int32_t* count, CString* name,
                                             std::uint32_t* size, std::uint32_t* number,
                                             std::uint32_t* radix) {
    QVCodeGeneratorInterface* holder = generatorInterface.get();
    return name != nullptr
               ? ConvertNamed<true>(form, holder, text, record, count, name, size, number, radix)
               : ConvertNamed<false>(form, holder, text, record, count, name, size, number, radix);
}

// The family core's request kinds and words, answered with neither name nor radix; the
// NoRangeCheck kinds convert as their twins.
std::uint32_t QVCommunicationCPUHVP::DeviceConvert(DeviceConvertRequest* request) {
    return DispatchRequest(request, false, [this](ConvertForm form, const RequestArguments& a) {
        return Convert(form, a.text, a.record, a.count, nullptr, a.size, a.number, nullptr);
    });
}

std::uint32_t QVCommunicationCPUHVP::DeviceConvertEX(DeviceConvertRequest* request) {
    return DispatchRequest(request, true, [this](ConvertForm form, const RequestArguments& a) {
        return Convert(form, a.text, a.record, a.count, nullptr, a.size, a.number, nullptr);
    });
}

// The record's name receives the conversion's name, which is written only on success.
std::uint32_t QVCommunicationCPUHVP::DeviceCheckConvert(DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    const ConvertForm form = record->extended == 0 ? kDeviceCodeConvert : kDeviceCodeDetailConvert;
    Edevcode converted{};
    CheckOutputs out(*record);
    return out.Store(Convert(form, &record->text, &converted, &out.count, &record->name, &out.size,
                             &out.number, &out.radix),
                     *record);
}

std::uint32_t QVCommunicationCPUHVP::DeviceCheckConvertEX(DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    if (record->extended != 0) {
        record->name.Empty();
        return kOk;
    }
    Devcode converted{};
    CheckOutputs out(*record);
    return out.Store(Convert(kDeviceCodeConvertEX, &record->text, &converted, &out.count,
                             &record->name, &out.size, &out.number, &out.radix),
                     *record);
}

std::uint32_t QVCommunicationCPUHVP::DeviceSizeCheckConvert(const CString* text, Devcode* record) {
    if (text == nullptr ||
        static_cast<std::size_t>(text->GetLength()) >= kDesignationBufferLength) {
        return kDeviceTextRefused;
    }
    if (!generatorInterface) {
        return kNumberOutOfRange;
    }
    Devcode converted{};
    // Options 0: range check on. Every failure reads as a number fault here.
    if (generatorInterface->ChangeTextToDevcode(text->GetString(), 0, &converted) != kOk) {
        return kNumberOutOfRange;
    }
    if (record != nullptr) {
        *record = converted;
    }
    return kOk;
}

} // namespace qvcpu
