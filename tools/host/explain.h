// tools/host/explain.h - why the plug-in refused a request, in words and as a stable token.
//
// An explanation may ask the object again through the exports (the EX form, the detailed
// kind, a format probe) and, for the HVP kind, runs the built-in parser over the built-in
// tables, whose report says where and why the text was refused. It never changes the
// first answer, it only says why it was given.
#pragma once

#include "host/plugin_host.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/host/plugin.h>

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
};

// reason: one of the tokens of kReasons; explanation: the reason in words (Failure's
// explanation, the tool's JSON key error); hint: what to do instead, phrased so that
// "explanation, or hint" reads as a sentence, or empty.
struct Explanation {
    std::string reason;
    std::string explanation;
    std::string hint;
};

struct ReasonToken {
    const char* token;
    const char* meaning;
};

// Every token Explain gives, with its meaning; the tool's help and man page list these.
std::span<const ReasonToken> Reasons() noexcept;

// Explains a failed answer (result is not 0) to request about text on cpu, a live object of
// kind made by host's plug-in; asking it again changes nothing a later request sees. A
// format request's explanation ignores text. source is the UTF-8 that text was widened
// from, or empty, as Cpu's requests take it: the words quote its bytes, else text's units.
Explanation Explain(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, Kind kind,
                    const Request& request, std::u16string_view text, std::uint32_t result,
                    std::string_view source = {});

// The HVP kind's answer to request about text as the built-in parser's own report explains
// it: the code those tables and that parser give (0 when they take the text), with the
// words. Explain uses it only where code is the plug-in's first answer; a test compares the
// two codes. A count is not checked.
struct Diagnosis {
    std::uint32_t code = 0;
    Explanation explanation;
};
Diagnosis DiagnoseHvp(const Request& request, std::u16string_view text,
                      std::string_view source = {});

// The words and token for an input that never reached the plug-in because it holds a NUL
// character, which a CString cannot carry.
Explanation ExplainEmbeddedNul();

} // namespace qvcpu::host
