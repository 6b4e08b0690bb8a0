// tools/qvcpu/answer.cpp - text and JSON forms of an answer, appended to an output buffer.
//
// Both forms are appended field by field to the caller's fmt::memory_buffer, which grows as
// it must; no document is built for an answer. Every text field, whatever its source, is
// written by text_codec's escapes.
#include "answer.h"

#include "text_codec.h"

#include <qvcpu/result_codes.h>

#include <fmt/compile.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

namespace qvcpu::tool {
namespace {

using Buffer = fmt::memory_buffer;

// Room for n more bytes at the end of out, grown first where it lacks them; the caller
// stores exactly n bytes there.
char* Room(Buffer& out, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

void Put(Buffer& out, std::string_view text) {
    std::memcpy(Room(out, text.size()), text.data(), text.size());
}
// A literal's length is known here, so that its copy is a few stores: keys are most of a
// JSON answer's bytes.
template <std::size_t N>
void Put(Buffer& out, const char (&text)[N]) {
    std::memcpy(Room(out, N - 1), text, N - 1);
}

template <class Number>
void PutDecimal(Buffer& out, Number value) {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), value);
}

// 0x and at least digits upper-case hexadecimal digits. Written here digit by digit: {fmt}'s
// hex with a width costs as much as the rest of a text answer's numbers together.
void PutHex(Buffer& out, std::uint64_t value, int digits) {
    const int needed = value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
    const auto length = static_cast<std::size_t>(std::max(needed, digits));
    char* const next = Room(out, 2 + length);
    next[0] = '0';
    next[1] = 'x';
    for (std::size_t i = length; i > 0; --i, value >>= 4) {
        next[1 + i] = kHexDigits[value & 0xF];
    }
}

// The record's bytes in memory order, two upper-case hexadecimal digits each.
void PutHexBytes(Buffer& out, const Record& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record.fields);
    const std::size_t size = record.detail ? sizeof(Edevcode) : sizeof(Devcode);
    char* next = Room(out, 2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        *next++ = kHexDigits[bytes[i] >> 4];
        *next++ = kHexDigits[bytes[i] & 0xF];
    }
}

std::string_view ErrorText(const Answer& answer) {
    if (!answer.explanation.empty()) {
        return answer.explanation;
    }
    return answer.result.has_value() ? std::string_view(ResultCodeMeaning(*answer.result))
                                     : std::string_view("");
}

// Writes the outputs of an answer in the order both forms give them: in JSON as
// ,"key":value each; in text as key=value, parted from the status by two spaces and from
// each other by one. Numbers that the text form writes in hexadecimal are decimal in JSON.
class Outputs {
public:
    Outputs(Buffer& out, bool json) : out_(out), json_(json) {}

    void Write(const Answer& answer) {
        if (answer.record) {
            PutRecord(*answer.record);
        }
        Number("number", answer.number);
        Number("size", answer.size);
        Number("count", answer.count);
        Text("name", answer.name);
        Number("radix", answer.radix);
        Text("text", answer.text);
        Number("value", answer.value);
        if (answer.nopCode) {
            Hex("nop_code", *answer.nopCode, 8);
        }
        Number("table_size", answer.tableSize);
        Entries("entries", answer.entries);
        Entries("dropped", answer.dropped);
        Text("plugin", answer.plugin);
        Text("registry", answer.registry);
        Text("module", answer.module);
        for (const auto& [key, text] : answer.cpuData) {
            Escaped(Start(key), text);
        }
    }

    template <std::size_t N, class Value>
    void Number(const char (&key)[N], const std::optional<Value>& value) {
        if (value) {
            PutDecimal(Start(key), *value);
        }
    }

private:
    template <std::size_t N>
    void Text(const char (&key)[N], const std::optional<std::string>& value) {
        if (value) {
            Escaped(Start(key), *value);
        }
    }
    void Escaped(Buffer& out, std::string_view text) {
        if (json_) {
            AppendJsonString(out, text);
        } else {
            AppendShown(out, text);
        }
    }
    template <std::size_t N>
    void Hex(const char (&key)[N], std::uint32_t value, int digits) {
        if (json_) {
            PutDecimal(Start(key), value);
        } else {
            PutHex(Start(key), value, digits);
        }
    }
    // In text a list shows its length; its entries follow on lines of their own.
    template <std::size_t N>
    void Entries(const char (&key)[N], const std::optional<std::vector<PointTableEntry>>& list) {
        if (!list) {
            return;
        }
        Buffer& out = Start(key);
        if (!json_) {
            PutDecimal(out, list->size());
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < list->size(); ++i) {
            const PointTableEntry& entry = (*list)[i];
            fmt::format_to(std::back_inserter(out),
                           "{}{{\"word\":{},\"device_code\":{},\"length\":{},\"body\":[{}]}}",
                           i == 0 ? "" : ",", entry.word, entry.deviceCode, 3 + entry.body.size(),
                           fmt::join(entry.body, ","));
        }
        out.push_back(']');
    }
    // The record's bytes, then its fields: in text within brackets after the bytes.
    void PutRecord(const Record& record) {
        Buffer& out = Start("record");
        if (json_) {
            out.push_back('"');
            PutHexBytes(out, record);
            out.push_back('"');
        } else {
            PutHexBytes(out, record);
            Put(out, " [");
            spaces_ = 0;
        }
        const Edevcode& fields = record.fields;
        Hex("device_code", fields.DeviceCode, 2);
        Hex("extension_code", fields.ExtensionCode, 2);
        PutDecimal(Start("device_number"), std::uint32_t{fields.Number});
        Hex("extension_number", fields.ExtensionNumber, 1);
        if (record.detail) {
            Hex("modifier_flags", fields.ModifierFlags, 4);
            Hex("modifier_values", fields.ModifierValues, 4);
        }
        if (!json_) {
            out.push_back(']');
        }
    }

    // A key is a literal, copied with what parts it from its neighbours into one room made
    // at its known length: keys are most of an answer's bytes.
    template <std::size_t N>
    Buffer& Start(const char (&key)[N]) {
        if (json_) {
            char* next = Room(out_, N + 3);
            std::memcpy(next, ",\"", 2);
            std::memcpy(next + 2, key, N - 1);
            std::memcpy(next + N + 1, "\":", 2);
        } else {
            const int spaces = std::exchange(spaces_, 1);
            char* next = Room(out_, static_cast<std::size_t>(spaces) + N);
            next[0] = ' ';
            if (spaces == 2) {
                next[1] = ' ';
            }
            std::memcpy(next + spaces, key, N - 1);
            next[spaces + N - 1] = '=';
        }
        return out_;
    }
    Buffer& Start(std::string_view key) {
        Put(out_, json_ ? ",\"" : std::exchange(spaces_, 1) == 2 ? "  " : " ");
        Put(out_, key);
        Put(out_, json_ ? "\":" : "=");
        return out_;
    }

    Buffer& out_;
    const bool json_;
    int spaces_ = 2; // before the next text output: two after the status, none after [
};

void FormatJson(const Answer& answer, Buffer& out) {
    Put(out, "{\"input\":");
    AppendJsonString(out, answer.input);
    Outputs outputs(out, true);
    outputs.Number("line", answer.line);
    Put(out, ",\"result\":");
    if (answer.result) {
        PutDecimal(out, *answer.result);
    } else {
        Put(out, "null");
    }
    if (answer.Ok()) {
        Put(out, ",\"ok\":true");
        if (!answer.hint.empty()) {
            Put(out, ",\"hint\":");
            AppendJsonString(out, answer.hint);
        }
    } else {
        Put(out, ",\"ok\":false,\"error\":");
        AppendJsonString(out, ErrorText(answer));
        Put(out, ",\"reason\":");
        AppendJsonString(out, answer.reason);
        Put(out, ",\"hint\":");
        AppendJsonString(out, answer.hint);
    }
    outputs.Write(answer);
    Put(out, "}\n");
}

void PutTextEntries(Buffer& out, std::string_view label,
                    const std::vector<PointTableEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        fmt::format_to(std::back_inserter(out),
                       "\n  {} {}: word={} device_code=0x{:04X} length={} body={:04X}", label, i,
                       entry.word, entry.deviceCode, 3 + entry.body.size(),
                       fmt::join(entry.body, " "));
    }
}

void FormatText(const Answer& answer, std::size_t inputWidth, Buffer& out) {
    if (answer.line) {
        Put(out, "line ");
        PutDecimal(out, *answer.line);
        Put(out, ": ");
    }
    AppendShownPadded(out, answer.input, inputWidth);
    if (answer.Ok()) {
        Put(out, "  ok");
    } else {
        Put(out, "  ");
        if (answer.result) {
            PutHex(out, *answer.result, 7);
        } else {
            Put(out, "error");
        }
        out.push_back(' ');
        AppendShown(out, ErrorText(answer));
        if (!answer.hint.empty()) {
            Put(out, ", or ");
            AppendShown(out, answer.hint);
        }
    }
    Outputs(out, false).Write(answer);
    if (answer.Ok() && !answer.hint.empty()) {
        Put(out, "; ");
        AppendShown(out, answer.hint);
    }
    if (answer.entries) {
        PutTextEntries(out, "entry", *answer.entries);
    }
    if (answer.dropped) {
        PutTextEntries(out, "dropped", *answer.dropped);
    }
    out.push_back('\n');
}

} // namespace

void SetFailure(host::Failure&& failure, Answer& answer) {
    // A failure that never reached the plug-in (a text holding a NUL) has no result code.
    if (failure.reachedPlugin) {
        answer.result = failure.code;
    }
    answer.reason = std::move(failure.reason);
    answer.explanation = std::move(failure.explanation);
    answer.hint = std::move(failure.hint);
    if (failure.code == kCountReduced) {
        answer.size = failure.size;
        answer.count = failure.count;
    }
}

void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth, Buffer& out) {
    if (json) {
        FormatJson(answer, out);
    } else {
        FormatText(answer, inputWidth, out);
    }
}

void AppendShownPadded(Buffer& out, std::string_view text, std::size_t width) {
    const std::size_t before = out.size();
    AppendShown(out, text);
    const std::size_t shown = out.size() - before;
    if (shown < width) {
        std::memset(Room(out, width - shown), ' ', width - shown);
    }
}

void AppendDecimal(Buffer& out, std::uint64_t value) {
    PutDecimal(out, value);
}

} // namespace qvcpu::tool
