// cpu/hvp/hvp_conversion.h - the rules of the HVP kind's conversions, with an optional report
// of the step that refused.
//
// The HVP object converts through these functions, and a host that explains a refusal runs
// the same functions over a holder of its own with a report: the words then come from the
// step that gave the answer. Without a report (null) no step writes anything beyond what
// the conversion itself writes.
#pragma once

#include "cpu/communication_cpu_h.h"
#include "devlib/code_generator_interface.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qvcpu {

// The CPU type the HVP object's holder is opened for at construction.
inline constexpr std::uint32_t kHvpInitialCpuType = 0x1011;

// The step of an HVP conversion or size check that gave its answer.
enum class HvpStep : std::uint8_t {
    kNone,        // taken
    kArguments,   // a null text or count, or no holder
    kTooLong,     // a size check's text of kDesignationBufferLength characters or more
    kParse,       // the parser refused the text (ParseReport says where)
    kModifiers,   // modifiers in a form that keeps none
    kBitBoundary, // a bit device off a 16-point boundary in word access
    kSizeCode,    // a device kind without a size code in the form
    kCount,       // the count ran past the range and was reduced
};

// What the steps found, for a caller that explains the answer. The parse's findings (record,
// kind, radix, point count, name) are those of a parse that succeeded.
struct HvpReport {
    HvpStep step = HvpStep::kNone;
    std::uint32_t parseCode = kOk; // the parser's answer
    ParseReport parse;
    Edevcode record{};
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t pointCount = 0;
    CString name; // filled only by a conversion that asked for the name
};

namespace hvp_detail {

inline std::uint32_t Refuse(HvpReport* report, HvpStep step, std::uint32_t code) noexcept {
    if (report != nullptr) {
        report->step = step;
    }
    return code;
}

} // namespace hvp_detail

// The seven-argument conversions' one body, with a name (named: name is not null) or
// without. record receives 10 bytes for the Devcode forms and 16 for the detail form; the
// range check is on in every form of this kind. report, when not null, receives the step
// that gave the answer and what the parse found.
template <bool named>
std::uint32_t HvpConvert(ConvertForm form, QVCodeGeneratorInterface* holder, const CString* text,
                         void* record, std::int32_t* count, CString* name, std::uint32_t* size,
                         std::uint32_t* number, std::uint32_t* radix, HvpReport* report = nullptr) {
    using hvp_detail::Refuse;
    // A holder without library answers 0x4000004 itself; a missing holder is refused the
    // same way.
    if (text == nullptr || count == nullptr || holder == nullptr) {
        return Refuse(report, HvpStep::kArguments, kDeviceTextRefused);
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
        &parsedRadix, &points, report != nullptr ? &report->parse : nullptr);
    if (report != nullptr) {
        report->parseCode = parse;
        if (parse == kOk) {
            report->record = parsed;
            report->kind = kind;
            report->radix = parsedRadix;
            report->pointCount = points;
            if constexpr (named) {
                report->name = parsedName;
            }
        }
    }
    if (parse != kOk) {
        return Refuse(report, HvpStep::kParse,
                      parse == kLibraryNumberFault ? kNumberOutOfRange : kDeviceTextRefused);
    }
    if (!form.detail && parsed.ModifierFlags != 0) {
        return Refuse(report, HvpStep::kModifiers, kDeviceTextRefused);
    }
    const bool bitDevice = kind == kKindBit;
    // Where the form aligns bit devices, one off a 16-point boundary is refused once the
    // size or the points are asked for.
    if (AlignsBitDevices(form) && bitDevice && (parsed.Number & 0xF) != 0 &&
        (size != nullptr || *count != kNoCountCheck)) {
        return Refuse(report, HvpStep::kBitBoundary, kNumberOutOfRange);
    }
    // DeviceCodeConvert derives the size code only when it is wanted; the others always
    // do, so a kind without size code is refused even when the size is not wanted.
    if (!AlignsBitDevices(form) || size != nullptr) {
        const auto sizeCode = SizeCodeOf(kind, parsed.DeviceCode, form.detail);
        if (!sizeCode) {
            return Refuse(report, HvpStep::kSizeCode, kDeviceTextRefused);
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
                return Refuse(report, HvpStep::kCount, kCountReduced);
            }
        } else {
            const std::int64_t end = requested + first;
            if (static_cast<std::uint64_t>(end) > points) {
                *count = static_cast<std::int32_t>(pointsLow - parsed.Number);
                return Refuse(report, HvpStep::kCount, kCountReduced);
            }
        }
    }
    if (record != nullptr) {
        std::memcpy(record, &parsed, form.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    if constexpr (named) {
        *name = std::move(parsedName);
    }
    if (!form.ex && number != nullptr) {
        *number = parsed.Number;
    }
    if (radix != nullptr) {
        *radix = parsedRadix;
    }
    return Refuse(report, HvpStep::kNone, kOk);
}

// DeviceSizeCheckConvert's body over holder: a Devcode with no count check and no size code;
// every refusal of the generator reads as a number fault. report as for HvpConvert.
inline std::uint32_t HvpSizeCheck(QVCodeGeneratorInterface* holder, const CString* text,
                                  Devcode* record, HvpReport* report = nullptr) {
    using hvp_detail::Refuse;
    if (text == nullptr) {
        return Refuse(report, HvpStep::kArguments, kDeviceTextRefused);
    }
    if (static_cast<std::size_t>(text->GetLength()) >= kDesignationBufferLength) {
        return Refuse(report, HvpStep::kTooLong, kDeviceTextRefused);
    }
    if (holder == nullptr) {
        return Refuse(report, HvpStep::kArguments, kNumberOutOfRange);
    }
    Devcode converted{};
    // Options 0: range check on.
    const std::uint32_t code = report != nullptr
                                   ? holder->ChangeTextToDevcode(text->GetString(), 0, &converted,
                                                                 &report->parse, &report->record)
                                   : holder->ChangeTextToDevcode(text->GetString(), 0, &converted);
    if (code != kOk) {
        if (report == nullptr) {
            return kNumberOutOfRange;
        }
        // The holder refuses modifiers after a parse that took the text.
        const bool parsed = report->parse.step == ParseStep::kNone && code == kLibraryTextFault &&
                            report->record.ModifierFlags != 0;
        report->parseCode = parsed ? kOk : code;
        return Refuse(report, parsed ? HvpStep::kModifiers : HvpStep::kParse, kNumberOutOfRange);
    }
    if (record != nullptr) {
        *record = converted;
    }
    return Refuse(report, HvpStep::kNone, kOk);
}

} // namespace qvcpu
