// tools/qvcpu/answer.cpp - text and JSON forms of an answer, written into an output buffer.
//
// Both forms are written field by field with {fmt}; no document is built for an answer.
#include "answer.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qvcpu::tool {
namespace {

using Out = fmt::memory_buffer;

void Put(Out& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

void PutHex(Out& out, std::uint64_t value, int digits) {
    fmt::format_to(std::back_inserter(out), "0x{:0{}X}", value, digits);
}

void PutHexBytes(Out& out, const RecordBytes& record) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < record.size; ++i) {
        const char pair[2] = {kDigits[record.bytes[i] >> 4], kDigits[record.bytes[i] & 0xF]};
        out.append(pair, pair + 2);
    }
}

template <class Number>
void PutNumber(Out& out, Number value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}

// A JSON string: quotes, backslashes and control characters escaped, every other byte as
// it stands (the text is valid UTF-8).
void PutJsonString(Out& out, std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.push_back('"');
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(run, p);
        run = p + 1;
        switch (byte) {
        case '"':
            Put(out, "\\\"");
            break;
        case '\\':
            Put(out, "\\\\");
            break;
        case '\b':
            Put(out, "\\b");
            break;
        case '\f':
            Put(out, "\\f");
            break;
        case '\n':
            Put(out, "\\n");
            break;
        case '\r':
            Put(out, "\\r");
            break;
        case '\t':
            Put(out, "\\t");
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0xF]};
            out.append(escape, escape + 6);
            break;
        }
        }
    }
    out.append(run, end);
    out.push_back('"');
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
    RecordFields fields;
    Edevcode record{};
    std::memcpy(&record, bytes.bytes.data(), std::min(bytes.size, sizeof record));
    fields.deviceCode = record.DeviceCode;
    fields.extensionCode = record.ExtensionCode;
    fields.number = record.Number;
    fields.extensionNumber = record.ExtensionNumber;
    fields.extended = bytes.size == sizeof(Edevcode);
    fields.modifierFlags = record.ModifierFlags;
    fields.modifierValues = record.ModifierValues;
    return fields;
}

std::string_view ErrorText(const Answer& answer) {
    if (!answer.why.empty()) {
        return answer.why;
    }
    return answer.result.has_value() ? std::string_view(ResultCodeMeaning(*answer.result))
                                     : std::string_view();
}

// ,"key": before each member but the first, which the caller writes itself.
void PutKey(Out& out, std::string_view key) {
    out.push_back(',');
    out.push_back('"');
    Put(out, key);
    Put(out, "\":");
}

void PutJsonEntries(Out& out, std::string_view key, const std::vector<PointTableEntry>& entries) {
    PutKey(out, key);
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        fmt::format_to(std::back_inserter(out), "{}{{\"word\":{},\"device_code\":{},\"length\":{},"
                                                "\"body\":[",
                       i == 0 ? "" : ",", entry.word, entry.deviceCode, entry.length);
        for (std::size_t k = 0; k < entry.body.size(); ++k) {
            if (k != 0) {
                out.push_back(',');
            }
            PutNumber(out, entry.body[k]);
        }
        Put(out, "]}");
    }
    out.push_back(']');
}

template <class Number>
void PutJsonNumber(Out& out, std::string_view key, const std::optional<Number>& value) {
    if (value) {
        PutKey(out, key);
        PutNumber(out, *value);
    }
}

void PutJsonText(Out& out, std::string_view key, const std::optional<std::string>& value) {
    if (value) {
        PutKey(out, key);
        PutJsonString(out, *value);
    }
}

void FormatJson(const Answer& answer, Out& out) {
    Put(out, "{\"input\":");
    PutJsonString(out, answer.input);
    PutJsonNumber(out, "line", answer.line);
    PutKey(out, "result");
    if (answer.result) {
        PutNumber(out, *answer.result);
    } else {
        Put(out, "null");
    }
    PutKey(out, "ok");
    Put(out, answer.Ok() ? "true" : "false");
    if (!answer.Ok()) {
        PutKey(out, "error");
        PutJsonString(out, ErrorText(answer));
        PutKey(out, "reason");
        PutJsonString(out, answer.reason);
        PutKey(out, "hint");
        PutJsonString(out, answer.hint);
    }
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        PutKey(out, "record");
        out.push_back('"');
        PutHexBytes(out, *answer.record);
        out.push_back('"');
        fmt::format_to(std::back_inserter(out),
                       ",\"device_code\":{},\"extension_code\":{},\"device_number\":{},"
                       "\"extension_number\":{}",
                       fields.deviceCode, fields.extensionCode, fields.number,
                       fields.extensionNumber);
        if (fields.extended) {
            fmt::format_to(std::back_inserter(out), ",\"modifier_flags\":{},\"modifier_values\":{}",
                           fields.modifierFlags, fields.modifierValues);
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
    for (const auto& [key, text] : answer.cpuData) {
        PutKey(out, key);
        PutJsonString(out, text);
    }
    Put(out, "}\n");
}

// The input as the text mode shows it, appended to out.
void PutShown(Out& out, std::string_view input) {
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            Put(out, "\\t");
        } else if (byte < 0x20 || byte == 0x7F) {
            fmt::format_to(std::back_inserter(out), "\\x{:02X}", byte);
        } else {
            out.push_back(c);
        }
    }
}

void PutTextEntries(Out& out, std::string_view label, const std::vector<PointTableEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        fmt::format_to(std::back_inserter(out), "\n  {} {}: word={} device_code=0x{:04X} length={} "
                                                "body=",
                       label, i, entry.word, entry.deviceCode, entry.length);
        for (std::size_t k = 0; k < entry.body.size(); ++k) {
            fmt::format_to(std::back_inserter(out), "{}{:04X}", k == 0 ? "" : " ", entry.body[k]);
        }
    }
}

// Writes the outputs of the request after the status: the first parted by two spaces, the
// others by one.
class TextOutputs {
public:
    explicit TextOutputs(Out& out) : out_(out) {}

    Out& Next() {
        Put(out_, first_ ? "  " : " ");
        first_ = false;
        return out_;
    }
    template <class Value>
    void Number(std::string_view key, const std::optional<Value>& value) {
        if (value) {
            fmt::format_to(std::back_inserter(Next()), "{}={}", key, *value);
        }
    }
    void Shown(std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            Put(Next(), key);
            out_.push_back('=');
            PutShown(out_, *value);
        }
    }
    void Plain(std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            Put(Next(), key);
            out_.push_back('=');
            Put(out_, *value);
        }
    }

private:
    Out& out_;
    bool first_ = true;
};

void FormatText(const Answer& answer, std::size_t inputWidth, Out& out) {
    if (answer.line) {
        fmt::format_to(std::back_inserter(out), "line {}: ", *answer.line);
    }
    const std::size_t before = out.size();
    PutShown(out, answer.input);
    const std::size_t shown = out.size() - before;
    if (shown < inputWidth) {
        out.resize(out.size() + inputWidth - shown);
        std::fill(out.data() + before + shown, out.data() + out.size(), ' ');
    }
    Put(out, "  ");
    if (answer.Ok()) {
        Put(out, "ok");
    } else {
        if (answer.result) {
            PutHex(out, *answer.result, 7);
        } else {
            Put(out, "error");
        }
        out.push_back(' ');
        Put(out, ErrorText(answer));
        if (!answer.hint.empty()) {
            Put(out, ", or ");
            Put(out, answer.hint);
        }
    }
    TextOutputs outputs(out);
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        Put(outputs.Next(), "record=");
        PutHexBytes(out, *answer.record);
        fmt::format_to(std::back_inserter(out),
                       " [device_code=0x{:02X} extension_code=0x{:02X} device_number={} "
                       "extension_number=0x{:01X}",
                       fields.deviceCode, fields.extensionCode, fields.number,
                       fields.extensionNumber);
        if (fields.extended) {
            fmt::format_to(std::back_inserter(out), " modifier_flags=0x{:04X} modifier_values=0x{:04X}",
                           fields.modifierFlags, fields.modifierValues);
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
        fmt::format_to(std::back_inserter(outputs.Next()), "nop_code=0x{:08X}", *answer.nopCode);
    }
    outputs.Number("table_size", answer.tableSize);
    if (answer.entries) {
        fmt::format_to(std::back_inserter(outputs.Next()), "entries={}", answer.entries->size());
    }
    if (answer.dropped) {
        fmt::format_to(std::back_inserter(outputs.Next()), "dropped={}", answer.dropped->size());
    }
    outputs.Plain("plugin", answer.plugin);
    outputs.Plain("registry", answer.registry);
    for (const auto& [key, text] : answer.cpuData) {
        Put(outputs.Next(), key);
        out.push_back('=');
        PutShown(out, text);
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

std::string ShownInput(std::string_view input) {
    Out out;
    PutShown(out, input);
    return fmt::to_string(out);
}

std::size_t ShownWidth(std::string_view input) noexcept {
    std::size_t width = 0;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        width += c == '\t' ? 2 : (byte < 0x20 || byte == 0x7F) ? 4 : 1;
    }
    return width;
}

void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth, Out& out) {
    if (json) {
        FormatJson(answer, out);
    } else {
        FormatText(answer, inputWidth, out);
    }
}

} // namespace qvcpu::tool
