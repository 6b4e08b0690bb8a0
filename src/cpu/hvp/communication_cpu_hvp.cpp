// cpu/hvp/communication_cpu_hvp.cpp - device conversion through the built-in library.
#include "cpu/hvp/communication_cpu_hvp.h"

#include "devlib/code_generator_interface.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/device_check_table.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qvcpu {
namespace {

// What the parse step hands to the later steps.
struct Parsed {
    Edevcode record;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t points = 0;
};

// The parse step: the string's own NUL-terminated storage stands in for the 100-character
// buffer. The parser reads it and nothing else, and refuses it as a text fault when it has
// 100 characters or more, in the pass that reads it.
[[gnu::always_inline]] inline std::uint32_t
Parse(QVCodeGeneratorInterface& holder, const CString& text, Parsed& parsed, CString* name) {
    const std::uint32_t parse = holder.TextToEdevcodeShorterThan(
        kDesignationBufferLength, text.GetString(), kRangeCheckOn, &parsed.record, name,
        &parsed.kind, &parsed.radix, &parsed.points);
    if (parse != kOk) {
        return parse == kLibraryNumberFault ? kNumberOutOfRange : kDeviceTextRefused;
    }
    return kOk;
}

// The steps between the parse and the count: modifiers only in a detail form, the 16-point
// boundary where the form aligns bit devices (once the size or the points are asked for),
// and the size code.
[[gnu::always_inline]] inline std::uint32_t Admit(ConvertForm form, const Parsed& parsed,
                                                  std::int32_t count, std::uint32_t* size) {
    if (!form.detail && parsed.record.ModifierFlags != 0) {
        return kDeviceTextRefused;
    }
    if (AlignsBitDevices(form) && parsed.kind == kKindBit &&
        parsed.record.Number % kPointsPerWord != 0 && (size != nullptr || count != kNoCountCheck)) {
        return kNumberOutOfRange;
    }
    // DeviceCodeConvert derives the size code only when it is wanted; the others always
    // do, so a kind without size code is refused even when the size is not wanted.
    if (!AlignsBitDevices(form) || size != nullptr) {
        const auto sizeCode = SizeCodeOf(parsed.kind, parsed.record.DeviceCode, form.detail);
        if (!sizeCode) {
            return kDeviceTextRefused;
        }
        if (size != nullptr) {
            *size = *sizeCode;
        }
    }
    return kOk;
}

// The count step: count points from the number on must lie within the device's points,
// else count becomes the largest that fits. A bit device counts in 16-point words except in
// the EX forms; End is compared unsigned, so a negative End reads as huge and is reduced.
[[gnu::always_inline]] inline std::uint32_t CheckCount(ConvertForm form, const Parsed& parsed,
                                                       std::int32_t* count) {
    if (*count == kNoCountCheck) {
        return kOk;
    }
    const std::int64_t first = static_cast<std::int32_t>(parsed.record.Number);
    const auto left = static_cast<std::uint32_t>(parsed.points) - parsed.record.Number;
    if (CountsBitsInWords(form) && parsed.kind == kKindBit) {
        if (static_cast<std::uint64_t>(*count * std::int64_t{kPointsPerWord} + first) >
            parsed.points) {
            *count = static_cast<std::int32_t>(left) / static_cast<std::int32_t>(kPointsPerWord);
            return kCountReduced;
        }
    } else if (static_cast<std::uint64_t>(*count + first) > parsed.points) {
        *count = static_cast<std::int32_t>(left);
        return kCountReduced;
    }
    return kOk;
}

// The shared body of the seven-argument conversions, one instance per form (the range check
// is on in every form of this kind, so a NoRangeCheck form is its twin's instance), with a
// name (named: name is not null) or without. record receives 10 bytes for the Devcode forms
// and 16 for the detail form. The outputs are read only after the parse has written them,
// and written only on success but for the size and (in an EX form) the number, which the
// steps leave before a later failure.
template <ConvertForm form, bool named>
[[gnu::noinline]] std::uint32_t ConvertNamed(QVCodeGeneratorInterface* holder, const CString* text,
                                             void* record, std::int32_t* count, CString* name,
                                             std::uint32_t* size, std::uint32_t* number,
                                             std::uint32_t* radix) {
    // A holder without library answers 0x4000004 itself; a missing holder is refused the
    // same way.
    if (text == nullptr || count == nullptr || holder == nullptr) {
        return kDeviceTextRefused;
    }
    Parsed parsed;
    // The name's string exists only where the name is wanted: a conversion without a name
    // makes and frees no string.
    [[maybe_unused]] std::conditional_t<named, CString, std::nullptr_t> parsedName{};
    CString* parsedNameOut = nullptr;
    if constexpr (named) {
        parsedNameOut = &parsedName;
    }
    if (const std::uint32_t code = Parse(*holder, *text, parsed, parsedNameOut); code != kOk) {
        return code;
    }
    if (const std::uint32_t code = Admit(form, parsed, *count, size); code != kOk) {
        return code;
    }
    if (form.ex && number != nullptr) {
        *number = parsed.record.Number;
    }
    if (const std::uint32_t code = CheckCount(form, parsed, count); code != kOk) {
        return code;
    }
    if (record != nullptr) {
        std::memcpy(record, &parsed.record, form.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    if constexpr (named) {
        *name = std::move(parsedName);
    }
    if (!form.ex && number != nullptr) {
        *number = parsed.record.Number;
    }
    if (radix != nullptr) {
        *radix = parsed.radix;
    }
    return kOk;
}

template <ConvertForm form>
std::uint32_t ConvertAs(QVCodeGeneratorInterface* holder, const CString* text, void* record,
                        std::int32_t* count, CString* name, std::uint32_t* size,
                        std::uint32_t* number, std::uint32_t* radix) {
    return name != nullptr
               ? ConvertNamed<form, true>(holder, text, record, count, name, size, number, radix)
               : ConvertNamed<form, false>(holder, text, record, count, name, size, number, radix);
}

// The instance of form. An instance per form: the body that reads the form at run time
// costs HVP DeviceConvert 0 about 3 % more instructions and 10 % more time
// (bench/README.md). Inlined, so that a request's constant form picks its instance.
[[gnu::always_inline]] inline std::uint32_t
ConvertIn(ConvertForm form, QVCodeGeneratorInterface* holder, const CString* text, void* record,
          std::int32_t* count, CString* name, std::uint32_t* size, std::uint32_t* number,
          std::uint32_t* radix) {
    if (form.detail) {
        return ConvertAs<kDeviceCodeDetailConvert>(holder, text, record, count, name, size, number,
                                                   radix);
    }
    if (form.ex) {
        return ConvertAs<kDeviceCodeConvertEX>(holder, text, record, count, name, size, number,
                                               radix);
    }
    return ConvertAs<kDeviceCodeConvert>(holder, text, record, count, name, size, number, radix);
}

} // namespace

QVCommunicationCPUHVP::QVCommunicationCPUHVP() noexcept {
    try {
        generatorInterface = std::make_unique<QVCodeGeneratorInterface>();
    } catch (...) {
        // Without a holder the object still works; its conversions refuse every text.
        return;
    }
    generatorInterface->Open(kDefaultCpuType, nullptr, 0);
}

std::uint32_t QVCommunicationCPUHVP::Convert(ConvertForm form, const CString* text, void* record,
                                             std::int32_t* count, CString* name,
                                             std::uint32_t* size, std::uint32_t* number,
                                             std::uint32_t* radix) {
    return ConvertIn(form, generatorInterface.get(), text, record, count, name, size, number,
                     radix);
}

// The family core's request kinds and words, answered with neither name nor radix; the
// NoRangeCheck kinds convert as their twins.
std::uint32_t QVCommunicationCPUHVP::DeviceConvert(DeviceConvertRequest* request) {
    return DispatchRequest(request, false, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertIn(form, generatorInterface.get(), a.text, a.record, a.count, nullptr, a.size,
                         a.number, nullptr);
    });
}

std::uint32_t QVCommunicationCPUHVP::DeviceConvertEX(DeviceConvertRequest* request) {
    return DispatchRequest(request, true, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertIn(form, generatorInterface.get(), a.text, a.record, a.count, nullptr, a.size,
                         a.number, nullptr);
    });
}

// The record's name receives the conversion's name, which is written only on success.
std::uint32_t QVCommunicationCPUHVP::DeviceCheckConvert(DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    const ConvertForm form = record->extended == 0 ? kDeviceCodeConvert : kDeviceCodeDetailConvert;
    Edevcode converted{};
    return Convert(form, &record->text, &converted, &record->count, &record->name, &record->size,
                   &record->number, &record->radix);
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
    return Convert(kDeviceCodeConvertEX, &record->text, &converted, &record->count, &record->name,
                   &record->size, &record->number, &record->radix);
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
