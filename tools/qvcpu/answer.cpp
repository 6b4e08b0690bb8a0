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
#include <concepts>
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

// Hands writer each output of answer after its status, in the order both forms write them;
// nopCode is the one the text form writes in hexadecimal.
template <class Writer>
void PutOutputs(const Answer& answer, Writer& put) {
    const auto field = [&put](const auto& key, const auto& value) {
        if (value) {
            put(key, *value);
        }
    };
    field("record", answer.record);
    field("number", answer.number);
    field("size", answer.size);
    field("count", answer.count);
    field("name", answer.name);
    field("radix", answer.radix);
    field("text", answer.text);
    field("value", answer.value);
    if (answer.nopCode) {
        put.Hex("nop_code", *answer.nopCode, 8);
    }
    field("table_size", answer.tableSize);
    field("entries", answer.entries);
    field("dropped", answer.dropped);
    field("plugin", answer.plugin);
    field("registry", answer.registry);
    field("module", answer.module);
    for (const auto& [key, text] : answer.cpuData) {
        put(std::string_view(key), text);
    }
}

// The JSON form's members: ,"key":value each.
class JsonWriter {
public:
    explicit JsonWriter(Buffer& out) : out_(out) {}

    template <class Key, std::integral Number>
    void operator()(const Key& key, Number value) {
        PutDecimal(Start(key), value);
    }
    template <class Key>
    void operator()(const Key& key, const std::string& text) {
        AppendJsonString(Start(key), text);
    }
    template <class Key>
    void Hex(const Key& key, std::uint32_t value, int) {
        (*this)(key, value);
    }
    template <class Key>
    void operator()(const Key& key, const std::vector<PointTableEntry>& entries) {
        Start(key).push_back('[');
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const PointTableEntry& entry = entries[i];
            fmt::format_to(std::back_inserter(out_),
                           "{}{{\"word\":{},\"device_code\":{},\"length\":{},\"body\":[{}]}}",
                           i == 0 ? "" : ",", entry.word, entry.deviceCode, 3 + entry.body.size(),
                           fmt::join(entry.body, ","));
        }
        out_.push_back(']');
    }
    template <class Key>
    void operator()(const Key& key, const Record& record) {
        Start(key).push_back('"');
        PutHexBytes(out_, record);
        out_.push_back('"');
        const Edevcode& fields = record.fields;
        (*this)("device_code", fields.DeviceCode);
        (*this)("extension_code", fields.ExtensionCode);
        (*this)("device_number", std::uint32_t{fields.Number});
        (*this)("extension_number", std::uint32_t{fields.ExtensionNumber});
        if (record.detail) {
            (*this)("modifier_flags", std::uint16_t{fields.ModifierFlags});
            (*this)("modifier_values", std::uint16_t{fields.ModifierValues});
        }
    }

private:
    template <std::size_t N>
    Buffer& Start(const char (&key)[N]) {
        char* next = Room(out_, N + 3);
        std::memcpy(next, ",\"", 2);
        std::memcpy(next + 2, key, N - 1);
        std::memcpy(next + N + 1, "\":", 2);
        return out_;
    }
    Buffer& Start(std::string_view key) {
        Put(out_, ",\"");
        Put(out_, key);
        Put(out_, "\":");
        return out_;
    }

    Buffer& out_;
};

// The text form's outputs after the status: the first parted by two spaces, the others by
// one, each as key=value.
class TextWriter {
public:
    explicit TextWriter(Buffer& out) : out_(out) {}

    template <class Key, std::integral Number>
    void operator()(const Key& key, Number value) {
        PutDecimal(Start(key), value);
    }
    template <class Key>
    void operator()(const Key& key, const std::string& text) {
        AppendShown(Start(key), text);
    }
    template <class Key>
    void Hex(const Key& key, std::uint32_t value, int digits) {
        PutHex(Start(key), value, digits);
    }
    // A list shows its length here; its entries follow on lines of their own.
    template <class Key>
    void operator()(const Key& key, const std::vector<PointTableEntry>& entries) {
        PutDecimal(Start(key), entries.size());
    }
    template <class Key>
    void operator()(const Key& key, const Record& record) {
        PutHexBytes(Start(key), record);
        const Edevcode& fields = record.fields;
        Put(out_, " [device_code=");
        PutHex(out_, fields.DeviceCode, 2);
        Put(out_, " extension_code=");
        PutHex(out_, fields.ExtensionCode, 2);
        Put(out_, " device_number=");
        PutDecimal(out_, std::uint32_t{fields.Number});
        Put(out_, " extension_number=");
        PutHex(out_, fields.ExtensionNumber, 1);
        if (record.detail) {
            Put(out_, " modifier_flags=");
            PutHex(out_, fields.ModifierFlags, 4);
            Put(out_, " modifier_values=");
            PutHex(out_, fields.ModifierValues, 4);
        }
        out_.push_back(']');
    }

private:
    template <class Key>
    Buffer& Start(const Key& key) {
        if (first_) {
            Put(out_, "  ");
            first_ = false;
        } else {
            out_.push_back(' ');
        }
        Put(out_, key);
        out_.push_back('=');
        return out_;
    }

    Buffer& out_;
    bool first_ = true;
};

void FormatJson(const Answer& answer, Buffer& out) {
    Put(out, "{\"input\":");
    AppendJsonString(out, answer.input);
    JsonWriter put(out);
    if (answer.line) {
        put("line", *answer.line);
    }
    Put(out, ",\"result\":");
    if (answer.result) {
        PutDecimal(out, *answer.result);
    } else {
        Put(out, "null");
    }
    if (answer.Ok()) {
        Put(out, ",\"ok\":true");
    } else {
        Put(out, ",\"ok\":false,\"error\":");
        AppendJsonString(out, ErrorText(answer));
        Put(out, ",\"reason\":");
        AppendJsonString(out, answer.reason);
        Put(out, ",\"hint\":");
        AppendJsonString(out, answer.hint);
    }
    PutOutputs(answer, put);
    Put(out, "}\n");
}

void PutTextEntries(Buffer& out, std::string_view label,
                    const std::optional<std::vector<PointTableEntry>>& entries) {
    for (std::size_t i = 0; entries && i < entries->size(); ++i) {
        const PointTableEntry& entry = (*entries)[i];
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
    TextWriter put(out);
    PutOutputs(answer, put);
    PutTextEntries(out, "entry", answer.entries);
    PutTextEntries(out, "dropped", answer.dropped);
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
