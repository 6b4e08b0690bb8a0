// tools/host/explain.h - why the plug-in refused a request, in words and as a stable token.
//
// An explanation may ask the object again through the exports (the EX form, the detailed
// kind, a format probe) and, for the HVP kind, runs the kind's own conversion over the
// built-in library with a report of the step that refused and where. It never changes the
// first answer, it only says why it was given, and in words that belong to its code.
#pragma once

#include "host/plugin_host.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/host/plugin.h>
#include <qvcpu/host/reasons.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qvcpu::host {

// Which export answered.
enum class Operation {
    kConvert,   // DeviceConvert kinds 0, 1, 10, 11 or DeviceConvertEX kinds 0, 10
    kCheck,     // the four DeviceCheckConvert forms
    kSizeCheck, // DeviceSizeCheckConvert
    kRadix,     // RadixConvert
    kFormat,    // DeviceConvert kind 3
};

// The request as the host made it.
struct Request {
    Operation operation = Operation::kConvert;
    // The conversion's form; for a check, the form its record is converted in, detail when
    // the record's extended word is set.
    ConvertForm form = kDeviceCodeConvert;
    std::int32_t radix = 10; // RadixConvert's radix
    // The count asked, for a conversion or a check: an explanation converts again with it.
    std::int32_t count = kNoCountCheck;
};

// reason: the vocabulary's; explanation: the reason in words (Failure's explanation, the
// tool's JSON key error); hint: what to do instead, phrased so that "explanation, or hint"
// reads as a sentence, or empty. Both are worded in the terms of the host that asked.
struct Explanation {
    Reason reason = Reason::kOther;
    std::string explanation;
    std::string hint;
};

// Explains a failed answer (result is not 0) to request about text on cpu, a live object of
// kind made by host's plug-in, in terms; asking it again changes nothing a later request
// sees. An HVP refusal is worded from the report of the kind's own conversion, run again over
// the built-in library; another answer than result from it gets only result's meaning. A
// format request's explanation ignores text. source is the UTF-8 that text was widened
// from, or empty, as Cpu's requests take it: the words quote its bytes, else text's units.
Explanation Explain(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, Kind kind,
                    const Request& request, std::u16string_view text, std::uint32_t result,
                    std::string_view source = {}, const Terms& terms = kCppTerms);

// The answer of the HVP kind's own conversion (or size check) of text in request's form,
// run over the built-in library as Explain runs it: Explain words its report only where this
// is the plug-in's answer, which a test keeps so.
std::uint32_t HvpAnswer(const Request& request, std::u16string_view text);

// The words and token for an input that never reached the plug-in because it holds a NUL
// character, which a CString cannot carry.
Explanation ExplainEmbeddedNul();

} // namespace qvcpu::host
