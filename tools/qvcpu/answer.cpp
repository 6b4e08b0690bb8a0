// tools/qvcpu/answer.cpp - text and JSON forms of an answer, appended to an output buffer.
//
// Both forms are appended field by field to the caller's fmt::memory_buffer, which grows as
// it must; no document is built for an answer. Every text field, whatever its source, is
// written by text_codec's escapes.
#include "answer.h"

#include "text_codec.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <fmt/compile.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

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
// A literal's length is known here, so that its copy is a few stores.
template <std::size_t N>
void Put(Buffer& out, const char (&text)[N]) {
    std::memcpy(Room(out, N - 1), text, N - 1);
}

template <class Number>
void PutDecimal(Buffer& out, Number value) {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), value);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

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
void PutHexBytes(Buffer& out, const RecordBytes& record) {
    char* next = Room(out, 2 * record.size);
    for (std::size_t i = 0; i < record.size; ++i) {
        *next++ = kHexDigits[record.bytes[i] >> 4];
        *next++ = kHexDigits[record.bytes[i] & 0xF];
    }
}

// The fields of a record held as its bytes in memory order.
struct RecordFields {
    std::uint8_t deviceCode = 0;
    std::uint8_t extensionCode = 0;
    std::uint32_t number = 0;
    std::uint32_t extensionNumber = 0;
    bool extended = false;
    std::uint16_t modifierFlags = 0;
    std::uint16_t modifierValues = 0;
};

RecordFields Fields(const RecordBytes& bytes) {
    Edevcode record{};
    // The bytes past a Devcode are zero, so the whole array is copied at a fixed size.
    static_assert(sizeof record == sizeof bytes.bytes);
    std::memcpy(&record, bytes.bytes.data(), sizeof record);
    return {record.DeviceCode,      record.ExtensionCode,           record.Number,
            record.ExtensionNumber, bytes.size == sizeof(Edevcode), record.ModifierFlags,
            record.ModifierValues};
}

std::string_view ErrorText(const Answer& answer) {
    if (!answer.explanation.empty()) {
        return answer.explanation;
    }
    return answer.result.has_value() ? std::string_view(ResultCodeMeaning(*answer.result))
                                     : std::string_view("");
}

// ,"key": before each member but the first, which the caller writes itself. A key is a
// literal, copied at its known length: keys are most of a JSON answer's bytes.
template <std::size_t N>
void PutKey(Buffer& out, const char (&key)[N]) {
    char* next = Room(out, N + 3);
    std::memcpy(next, ",\"", 2);
    std::memcpy(next + 2, key, N - 1);
    std::memcpy(next + N + 1, "\":", 2);
}
void PutKey(Buffer& out, std::string_view key) {
    Put(out, ",\"");
    Put(out, key);
    Put(out, "\":");
}

template <std::size_t N>
void PutJsonEntries(Buffer& out, const char (&key)[N],
                    const std::vector<PointTableEntry>& entries) {
    PutKey(out, key);
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        if (i != 0) {
            out.push_back(',');
        }
        fmt::format_to(std::back_inserter(out),
                       "{{\"word\":{},\"device_code\":{},\"length\":{},\"body\":[{}]}}", entry.word,
                       entry.deviceCode, entry.length, fmt::join(entry.body, ","));
    }
    out.push_back(']');
}

template <std::size_t N, class Number>
void PutJsonNumber(Buffer& out, const char (&key)[N], const std::optional<Number>& value) {
    if (value) {
        PutKey(out, key);
        PutDecimal(out, *value);
    }
}

template <std::size_t N>
void PutJsonText(Buffer& out, const char (&key)[N], const std::optional<std::string>& value) {
    if (value) {
        PutKey(out, key);
        AppendJsonString(out, *value);
    }
}

void FormatJson(const Answer& answer, Buffer& out) {
    Put(out, "{\"input\":");
    AppendJsonString(out, answer.input);
    PutJsonNumber(out, "line", answer.line);
    PutKey(out, "result");
    if (answer.result) {
        PutDecimal(out, *answer.result);
    } else {
        Put(out, "null");
    }
    if (answer.Ok()) {
        Put(out, ",\"ok\":true");
    } else {
        Put(out, ",\"ok\":false");
        PutKey(out, "error");
        AppendJsonString(out, ErrorText(answer));
        PutKey(out, "reason");
        AppendJsonString(out, answer.reason);
        PutKey(out, "hint");
        AppendJsonString(out, answer.hint);
    }
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        Put(out, ",\"record\":\"");
        PutHexBytes(out, *answer.record);
        out.push_back('"');
        PutJsonNumber(out, "device_code", std::optional(fields.deviceCode));
        PutJsonNumber(out, "extension_code", std::optional(fields.extensionCode));
        PutJsonNumber(out, "device_number", std::optional(fields.number));
        PutJsonNumber(out, "extension_number", std::optional(fields.extensionNumber));
        if (fields.extended) {
            PutJsonNumber(out, "modifier_flags", std::optional(fields.modifierFlags));
            PutJsonNumber(out, "modifier_values", std::optional(fields.modifierValues));
        }
    }
    PutJsonNumber(out, "number", answer.number);
    PutJsonNumber(out, "size", answer.size);
    PutJsonNumber(out, "count", answer.count);
    PutJsonText(out, "name", answer.name);
    PutJsonNumber(out, "radix", answer.radix);
    PutJsonText(out, "text", answer.text);
    PutJsonNumber(out, "value", answer.value);
    PutJsonNumber(out, "nop_code", answer.nopCode);
    PutJsonNumber(out, "table_size", answer.tableSize);
    if (answer.entries) {
        PutJsonEntries(out, "entries", *answer.entries);
    }
    if (answer.dropped) {
        PutJsonEntries(out, "dropped", *answer.dropped);
    }
    PutJsonText(out, "plugin", answer.plugin);
    PutJsonText(out, "registry", answer.registry);
    PutJsonText(out, "module", answer.module);
    for (const auto& [key, text] : answer.cpuData) {
        PutKey(out, key);
        AppendJsonString(out, text);
    }
    Put(out, "}\n");
}

void PutTextEntries(Buffer& out, std::string_view label,
                    const std::vector<PointTableEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        fmt::format_to(std::back_inserter(out),
                       "\n  {} {}: word={} device_code=0x{:04X} length={} body={:04X}", label, i,
                       entry.word, entry.deviceCode, entry.length, fmt::join(entry.body, " "));
    }
}

// Writes the outputs of the request after the status: the first parted by two spaces, the
// others by one, each as key=value.
class TextOutputs {
public:
    explicit TextOutputs(Buffer& out) : out_(out) {}

    template <std::size_t N>
    Buffer& Key(const char (&key)[N]) {
        Separate();
        Put(out_, key);
        out_.push_back('=');
        return out_;
    }
    Buffer& Key(std::string_view key) {
        Separate();
        Put(out_, key);
        out_.push_back('=');
        return out_;
    }
    template <std::size_t N, class Value>
    void Number(const char (&key)[N], const std::optional<Value>& value) {
        if (value) {
            PutDecimal(Key(key), *value);
        }
    }
    template <std::size_t N>
    void Shown(const char (&key)[N], const std::optional<std::string>& value) {
        if (value) {
            AppendShown(Key(key), *value);
        }
    }

private:
    void Separate() {
        if (first_) {
            Put(out_, "  ");
            first_ = false;
        } else {
            out_.push_back(' ');
        }
    }

    Buffer& out_;
    bool first_ = true;
};

void FormatText(const Answer& answer, std::size_t inputWidth, Buffer& out) {
    if (answer.line) {
        Put(out, "line ");
        PutDecimal(out, *answer.line);
        Put(out, ": ");
    }
    const std::size_t before = out.size();
    AppendShown(out, answer.input);
    const std::size_t shown = out.size() - before;
    if (shown < inputWidth) {
        std::memset(Room(out, inputWidth - shown), ' ', inputWidth - shown);
    }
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
    TextOutputs outputs(out);
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        PutHexBytes(outputs.Key("record"), *answer.record);
        Put(out, " [device_code=");
        PutHex(out, fields.deviceCode, 2);
        Put(out, " extension_code=");
        PutHex(out, fields.extensionCode, 2);
        Put(out, " device_number=");
        PutDecimal(out, fields.number);
        Put(out, " extension_number=");
        PutHex(out, fields.extensionNumber, 1);
        if (fields.extended) {
            Put(out, " modifier_flags=");
            PutHex(out, fields.modifierFlags, 4);
            Put(out, " modifier_values=");
            PutHex(out, fields.modifierValues, 4);
        }
        out.push_back(']');
    }
    outputs.Number("number", answer.number);
    outputs.Number("size", answer.size);
    outputs.Number("count", answer.count);
    outputs.Shown("name", answer.name);
    outputs.Number("radix", answer.radix);
    outputs.Shown("text", answer.text);
    outputs.Number("value", answer.value);
    if (answer.nopCode) {
        PutHex(outputs.Key("nop_code"), *answer.nopCode, 8);
    }
    outputs.Number("table_size", answer.tableSize);
    if (answer.entries) {
        PutDecimal(outputs.Key("entries"), answer.entries->size());
    }
    if (answer.dropped) {
        PutDecimal(outputs.Key("dropped"), answer.dropped->size());
    }
    outputs.Shown("plugin", answer.plugin);
    outputs.Shown("registry", answer.registry);
    outputs.Shown("module", answer.module);
    for (const auto& [key, text] : answer.cpuData) {
        AppendShown(outputs.Key(key), text);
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

void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth, Buffer& out) {
    if (json) {
        FormatJson(answer, out);
    } else {
        FormatText(answer, inputWidth, out);
    }
}

} // namespace qvcpu::tool
