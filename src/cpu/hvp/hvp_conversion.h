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
#include <qvcpu/device_check_table.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qvcpu {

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

// What the parse step hands to the later steps.
struct HvpParsed {
    Edevcode record;
    std::uint16_t kind = 0;
    std::uint32_t radix = 0;
    std::uint64_t points = 0;
};

namespace hvp_detail {

// code, noting step in report when there is one.
inline std::uint32_t Refuse(HvpReport* report, HvpStep step, std::uint32_t code) noexcept {
    if (report != nullptr) {
        report->step = step;
    }
    return code;
}

// The parse step: the string's own NUL-terminated storage stands in for the 100-character
// buffer. The parser reads it and nothing else, and refuses it as a text fault when it has
// 100 characters or more, in the pass that reads it.
template <bool reported>
[[gnu::always_inline]] inline std::uint32_t Parse(QVCodeGeneratorInterface& holder,
                                                  const CString& text, HvpParsed& parsed,
                                                  CString* name, HvpReport* report) {
    const std::uint32_t parse = holder.TextToEdevcodeShorterThan(
        kDesignationBufferLength, text.GetString(), kRangeCheckOn, &parsed.record, name,
        &parsed.kind, &parsed.radix, &parsed.points, reported ? &report->parse : nullptr);
    if constexpr (reported) {
        report->parseCode = parse;
    }
    if (parse != kOk) {
        // With its 100-character limit the parser allocates nothing but the name, so its
        // memory fault is the name's.
        if (name != nullptr && parse == kGeneratorNoMemory) {
            return kNoMemory;
        }
        return parse == kLibraryNumberFault ? kNumberOutOfRange : kDeviceTextRefused;
    }
    return kOk;
}

// The steps between the parse and the count: modifiers only in a detail form, the 16-point
// boundary where the form aligns bit devices (once the size or the points are asked for),
// and the size code. The step that refused, kNone when none did.
[[gnu::always_inline]] inline HvpStep Admit(ConvertForm form, const HvpParsed& parsed,
                                            std::int32_t count, std::uint32_t* size) {
    if (!form.detail && parsed.record.ModifierFlags != 0) {
        return HvpStep::kModifiers;
    }
    if (AlignsBitDevices(form) && parsed.kind == kKindBit &&
        parsed.record.Number % kPointsPerWord != 0 && (size != nullptr || count != kNoCountCheck)) {
        return HvpStep::kBitBoundary;
    }
    // DeviceCodeConvert derives the size code only when it is wanted; the others always
    // do, so a kind without size code is refused even when the size is not wanted.
    if (!AlignsBitDevices(form) || size != nullptr) {
        const auto sizeCode = SizeCodeOf(parsed.kind, parsed.record.DeviceCode, form.detail);
        if (!sizeCode) {
            return HvpStep::kSizeCode;
        }
        if (size != nullptr) {
            *size = *sizeCode;
        }
    }
    return HvpStep::kNone;
}

// The answer of a step that Admit names.
constexpr std::uint32_t AdmitCode(HvpStep step) noexcept {
    return step == HvpStep::kBitBoundary ? kNumberOutOfRange : kDeviceTextRefused;
}

// The count step: count points from the number on must lie within the device's points,
// else count becomes the largest that fits. A bit device counts in 16-point words except in
// the EX forms; End is compared unsigned, so a negative End reads as huge and is reduced.
[[gnu::always_inline]] inline std::uint32_t CheckCount(ConvertForm form, const HvpParsed& parsed,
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

} // namespace hvp_detail

// The shared body of the seven-argument conversions in form (the range check is on in every
// form of this kind, so a NoRangeCheck form converts as its twin), with a name (named: name
// is not null) or without. record receives 10 bytes for the Devcode forms and 16 for the
// detail form. The outputs are read only after the parse has written them, and written only
// on success but for the size and (in an EX form) the number, which the steps leave before a
// later failure. reported: report is not null and receives the step that gave the answer and
// what the parse found; the plug-in's instances take none and carry no trace of it.
template <ConvertForm form, bool named, bool reported = false>
[[gnu::noinline]] std::uint32_t HvpConvert(QVCodeGeneratorInterface* holder, const CString* text,
                                           void* record, std::int32_t* count, CString* name,
                                           std::uint32_t* size, std::uint32_t* number,
                                           std::uint32_t* radix, HvpReport* report = nullptr) {
    using hvp_detail::Refuse;
    if constexpr (!reported) {
        report = nullptr; // every Refuse below folds away
    }
    // A holder without library answers 0x4000004 itself; a missing holder is refused the
    // same way.
    if (text == nullptr || count == nullptr || holder == nullptr) {
        return Refuse(report, HvpStep::kArguments, kDeviceTextRefused);
    }
    HvpParsed parsed;
    // The name's string exists only where the name is wanted: a conversion without a name
    // makes and frees no string.
    [[maybe_unused]] std::conditional_t<named, CString, std::nullptr_t> parsedName{};
    CString* parsedNameOut = nullptr;
    if constexpr (named) {
        parsedNameOut = &parsedName;
    }
    if (const std::uint32_t code =
            hvp_detail::Parse<reported>(*holder, *text, parsed, parsedNameOut, report);
        code != kOk) {
        return Refuse(report, HvpStep::kParse, code);
    }
    if constexpr (reported) {
        report->record = parsed.record;
        report->kind = parsed.kind;
        report->radix = parsed.radix;
        report->pointCount = parsed.points;
        if constexpr (named) {
            report->name = parsedName;
        }
    }
    if (const HvpStep step = hvp_detail::Admit(form, parsed, *count, size);
        step != HvpStep::kNone) {
        return Refuse(report, step, hvp_detail::AdmitCode(step));
    }
    if (form.ex && number != nullptr) {
        *number = parsed.record.Number;
    }
    if (const std::uint32_t code = hvp_detail::CheckCount(form, parsed, count); code != kOk) {
        return Refuse(report, HvpStep::kCount, code);
    }
    if (record != nullptr) {
        std::memcpy(record, &parsed.record, form.detail ? sizeof(Edevcode) : sizeof(Devcode));
    }
    // The name is the one output that can fail (its manager cannot allocate); the check
    // conversions, the only ones that ask for it, then keep their record as it was.
    if constexpr (named) {
        if (!name->Set(parsedName.View())) {
            return kNoMemory;
        }
    }
    if (!form.ex && number != nullptr) {
        *number = parsed.record.Number;
    }
    if (radix != nullptr) {
        *radix = parsed.radix;
    }
    return Refuse(report, HvpStep::kNone, kOk);
}

// convert.template operator()<instance>() for the instance of form among the three forms
// the kind tells apart (plain, EX, detail). An instance per form, since one body that reads
// the form at run time costs more (bench/README.md); inline, so that a request's constant
// form picks its instance, and convert must be inlined too (always_inline), or the choice
// stays at run time.
template <class Convert>
[[gnu::always_inline]] inline std::uint32_t WithHvpForm(ConvertForm form, Convert&& convert) {
    if (form.detail) {
        return convert.template operator()<kDeviceCodeDetailConvert>();
    }
    if (form.ex) {
        return convert.template operator()<kDeviceCodeConvertEX>();
    }
    return convert.template operator()<kDeviceCodeConvert>();
}

// The conversion of text in form, with its report, as a host that explains an answer runs
// it.
inline std::uint32_t HvpConvertReported(ConvertForm form, QVCodeGeneratorInterface* holder,
                                        const CString* text, std::int32_t* count,
                                        HvpReport& report) {
    Edevcode record{};
    CString name;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    std::uint32_t radix = 0;
    return WithHvpForm(form, [&]<ConvertForm instance>() {
        return HvpConvert<instance, true, true>(holder, text, &record, count, &name, &size, &number,
                                                &radix, &report);
    });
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
