// tools/qvcpu/answer.cpp - text and JSON forms of an answer, written into an output buffer.
//
// Both forms are written field by field into the buffer; no document is built for an
// answer.
#include "answer.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace qvcpu::tool {
namespace {

// Appends to an output buffer through a cursor. Room for the whole answer is made once, by
// its bound (AnswerBound), and the bytes are stored directly, so that a field costs a few
// stores rather than a call into the buffer. The destructor sets the buffer's size.
class Writer {
public:
    // bound: at least the number of bytes that will be written through this writer.
    Writer(fmt::memory_buffer& out, std::size_t bound) : out_(out) {
        const std::size_t at = out_.size();
        out_.resize(at + bound);
        next_ = out_.data() + at;
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { out_.resize(At()); }

    // The buffer's size up to the cursor.
    std::size_t At() const noexcept { return static_cast<std::size_t>(next_ - out_.data()); }

    void Char(char c) { *next_++ = c; }
    template <std::size_t N>
    void Literal(const char (&text)[N]) {
        std::memcpy(next_, text, N - 1);
        next_ += N - 1;
    }
    void Text(std::string_view text) {
        std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
    }
    void Spaces(std::size_t n) {
        std::memset(next_, ' ', n);
        next_ += n;
    }
    template <class Number>
    void Decimal(Number value) {
        if constexpr (std::is_signed_v<Number>) {
            if (value < 0) {
                Char('-');
                Unsigned(0 - static_cast<std::uint64_t>(value));
                return;
            }
        }
        Unsigned(static_cast<std::uint64_t>(value));
    }
    // 0x and at least digits upper-case hexadecimal digits.
    void Hex(std::uint64_t value, int digits) {
        const int needed = value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
        const auto length = static_cast<std::size_t>(std::max(needed, digits));
        *next_++ = '0';
        *next_++ = 'x';
        for (std::size_t i = length; i-- > 0;) {
            next_[i] = kHexDigits[value & 0xF];
            value >>= 4;
        }
        next_ += length;
    }
    // Four upper-case hexadecimal digits, without 0x.
    void Hex4(std::uint16_t value) {
        *next_++ = kHexDigits[value >> 12];
        *next_++ = kHexDigits[value >> 8 & 0xF];
        *next_++ = kHexDigits[value >> 4 & 0xF];
        *next_++ = kHexDigits[value & 0xF];
    }
    void HexBytes(const RecordBytes& record) {
        // A record is a Devcode or an Edevcode: two fixed runs, which the compiler unrolls.
        Pairs<sizeof(Devcode)>(record.bytes.data());
        if (record.size == sizeof(Edevcode)) {
            Pairs<sizeof(Edevcode) - sizeof(Devcode)>(record.bytes.data() + sizeof(Devcode));
        }
    }

    static constexpr char kHexDigits[] = "0123456789ABCDEF";

private:
    // The two hexadecimal digits of every byte, so that a record's bytes take one copy each.
    static constexpr std::array<char, 512> kHexPairs = [] {
        std::array<char, 512> pairs{};
        for (std::size_t byte = 0; byte < 256; ++byte) {
            pairs[2 * byte] = kHexDigits[byte >> 4];
            pairs[2 * byte + 1] = kHexDigits[byte & 0xF];
        }
        return pairs;
    }();

    static constexpr char kPairs[] = "00010203040506070809"
                                     "10111213141516171819"
                                     "20212223242526272829"
                                     "30313233343536373839"
                                     "40414243444546474849"
                                     "50515253545556575859"
                                     "60616263646566676869"
                                     "70717273747576777879"
                                     "80818283848586878889"
                                     "90919293949596979899";

    template <std::size_t N>
    void Pairs(const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < N; ++i) {
            std::memcpy(next_ + 2 * i, &kHexPairs[2 * bytes[i]], 2);
        }
        next_ += 2 * N;
    }

    // Decimal digits written in place: the numbers of an answer are most of its fields.
    void Unsigned(std::uint64_t value) {
        if (value < 10) {
            Char(static_cast<char>('0' + value));
            return;
        }
        // The number of digits from the bit width (log10 2 is about 1233 / 4096), one less
        // than it is where value lies below the power of ten the width suggests.
        static constexpr std::uint64_t kPowers[] = {1,
                                                    10,
                                                    100,
                                                    1000,
                                                    10000,
                                                    100000,
                                                    1000000,
                                                    10000000,
                                                    100000000,
                                                    1000000000,
                                                    10000000000,
                                                    100000000000,
                                                    1000000000000,
                                                    10000000000000,
                                                    100000000000000,
                                                    1000000000000000,
                                                    10000000000000000,
                                                    100000000000000000,
                                                    1000000000000000000,
                                                    10000000000000000000u};
        const auto guess = static_cast<std::size_t>(std::bit_width(value)) * 1233 >> 12;
        const std::size_t length = guess + (value >= kPowers[guess] ? 1 : 0);
        if (value <= 0xFFFFFFFFu) {
            Digits(static_cast<std::uint32_t>(value), length);
            return;
        }
        Digits(value, length);
    }
    // The length digits of value, two at a time from the last.
    template <class Number>
    void Digits(Number value, std::size_t length) {
        char* last = next_ + length;
        next_ = last;
        while (value >= 100) {
            const auto pair = static_cast<std::size_t>(value % 100) * 2;
            value /= 100;
            *--last = kPairs[pair + 1];
            *--last = kPairs[pair];
        }
        if (value >= 10) {
            const auto pair = static_cast<std::size_t>(value) * 2;
            *--last = kPairs[pair + 1];
            *--last = kPairs[pair];
        } else {
            *--last = static_cast<char>('0' + value);
        }
    }

    fmt::memory_buffer& out_;
    char* next_ = nullptr;
};

// Which bytes a JSON string escapes (1) and which the text form shows as an escape (2):
// one load a byte tells the common byte that it stands as it is.
constexpr std::array<std::uint8_t, 256> kEscapes = [] {
    std::array<std::uint8_t, 256> escapes{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) {
        escapes[byte] = 1 | 2;
    }
    escapes['"'] = 1;
    escapes['\\'] = 1;
    escapes[0x7F] = 2;
    return escapes;
}();
constexpr std::uint8_t kJsonEscape = 1;
constexpr std::uint8_t kShownEscape = 2;

// Whether any of the eight bytes in word is a control character, a quote or a backslash:
// the bytes that a JSON string escapes.
constexpr bool AnyJsonEscape(std::uint64_t word) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // A byte below n gives a high bit in (byte - n) & ~byte; a zero byte below 1.
    const std::uint64_t found = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash);
    return (found & kHigh) != 0;
}

// A JSON string: quotes, backslashes and control characters escaped, every other byte as
// it stands (the text is valid UTF-8).
void PutJsonString(Writer& out, std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.Char('"');
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    // Long texts (the words of a refusal) are mostly plain: eight bytes are passed at once
    // up to the first word that holds a byte to escape.
    const char* p = run;
    for (std::uint64_t word = 0; end - p >= 8; p += 8) {
        std::memcpy(&word, p, sizeof word);
        if (AnyJsonEscape(word)) {
            break;
        }
    }
    for (; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((kEscapes[byte] & kJsonEscape) == 0) {
            continue;
        }
        out.Text(std::string_view(run, static_cast<std::size_t>(p - run)));
        run = p + 1;
        switch (byte) {
        case '"':
            out.Literal("\\\"");
            break;
        case '\\':
            out.Literal("\\\\");
            break;
        case '\b':
            out.Literal("\\b");
            break;
        case '\f':
            out.Literal("\\f");
            break;
        case '\n':
            out.Literal("\\n");
            break;
        case '\r':
            out.Literal("\\r");
            break;
        case '\t':
            out.Literal("\\t");
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0xF]};
            out.Text(std::string_view(escape, 6));
            break;
        }
        }
    }
    out.Text(std::string_view(run, static_cast<std::size_t>(end - run)));
    out.Char('"');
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
    // The bytes past a Devcode are zero, so the whole array is copied at a fixed size.
    static_assert(sizeof record == sizeof bytes.bytes);
    std::memcpy(&record, bytes.bytes.data(), sizeof record);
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
                                     : std::string_view("");
}

// ,"key": before each member but the first, which the caller writes itself.
template <std::size_t N>
void PutKey(Writer& out, const char (&key)[N]) {
    out.Literal(",\"");
    out.Literal(key);
    out.Literal("\":");
}

void PutKey(Writer& out, std::string_view key) {
    out.Literal(",\"");
    out.Text(key);
    out.Literal("\":");
}

template <std::size_t N>
void PutJsonEntries(Writer& out, const char (&key)[N],
                    const std::vector<PointTableEntry>& entries) {
    PutKey(out, key);
    out.Char('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        if (i != 0) {
            out.Char(',');
        }
        out.Literal("{\"word\":");
        out.Decimal(entry.word);
        out.Literal(",\"device_code\":");
        out.Decimal(entry.deviceCode);
        out.Literal(",\"length\":");
        out.Decimal(entry.length);
        out.Literal(",\"body\":[");
        for (std::size_t k = 0; k < entry.body.size(); ++k) {
            if (k != 0) {
                out.Char(',');
            }
            out.Decimal(entry.body[k]);
        }
        out.Literal("]}");
    }
    out.Char(']');
}

template <std::size_t N, class Number>
void PutJsonNumber(Writer& out, const char (&key)[N], const std::optional<Number>& value) {
    if (value) {
        PutKey(out, key);
        out.Decimal(*value);
    }
}

template <std::size_t N>
void PutJsonText(Writer& out, const char (&key)[N], const std::optional<std::string>& value) {
    if (value) {
        PutKey(out, key);
        PutJsonString(out, *value);
    }
}

void FormatJson(const Answer& answer, Writer& out) {
    out.Literal("{\"input\":");
    PutJsonString(out, answer.input);
    PutJsonNumber(out, "line", answer.line);
    PutKey(out, "result");
    if (answer.result) {
        out.Decimal(*answer.result);
    } else {
        out.Literal("null");
    }
    if (answer.Ok()) {
        out.Literal(",\"ok\":true");
    } else {
        out.Literal(",\"ok\":false");
        PutKey(out, "error");
        PutJsonString(out, ErrorText(answer));
        PutKey(out, "reason");
        PutJsonString(out, answer.reason);
        PutKey(out, "hint");
        PutJsonString(out, answer.hint);
    }
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        out.Literal(",\"record\":\"");
        out.HexBytes(*answer.record);
        out.Literal("\",\"device_code\":");
        out.Decimal(fields.deviceCode);
        out.Literal(",\"extension_code\":");
        out.Decimal(fields.extensionCode);
        out.Literal(",\"device_number\":");
        out.Decimal(fields.number);
        out.Literal(",\"extension_number\":");
        out.Decimal(fields.extensionNumber);
        if (fields.extended) {
            out.Literal(",\"modifier_flags\":");
            out.Decimal(fields.modifierFlags);
            out.Literal(",\"modifier_values\":");
            out.Decimal(fields.modifierValues);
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
    out.Literal("}\n");
}

// The input as the text mode shows it: printable bytes as they stand, a TAB as \t, other
// control characters as \xNN.
void PutShown(Writer& out, std::string_view input) {
    const char* run = input.data();
    const char* const end = input.data() + input.size();
    for (const char* p = run; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((kEscapes[byte] & kShownEscape) == 0) {
            continue;
        }
        out.Text(std::string_view(run, static_cast<std::size_t>(p - run)));
        run = p + 1;
        if (byte == '\t') {
            out.Literal("\\t");
        } else {
            const char escape[4] = {'\\', 'x', Writer::kHexDigits[byte >> 4],
                                    Writer::kHexDigits[byte & 0xF]};
            out.Text(std::string_view(escape, 4));
        }
    }
    out.Text(std::string_view(run, static_cast<std::size_t>(end - run)));
}

void PutTextEntries(Writer& out, std::string_view label,
                    const std::vector<PointTableEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        out.Literal("\n  ");
        out.Text(label);
        out.Char(' ');
        out.Decimal(i);
        out.Literal(": word=");
        out.Decimal(entry.word);
        out.Literal(" device_code=");
        out.Hex(entry.deviceCode, 4);
        out.Literal(" length=");
        out.Decimal(entry.length);
        out.Literal(" body=");
        for (std::size_t k = 0; k < entry.body.size(); ++k) {
            if (k != 0) {
                out.Char(' ');
            }
            out.Hex4(entry.body[k]);
        }
    }
}

// Writes the outputs of the request after the status: the first parted by two spaces, the
// others by one, each as key=value.
class TextOutputs {
public:
    explicit TextOutputs(Writer& out) : out_(out) {}

    template <std::size_t N>
    Writer& Key(const char (&key)[N]) {
        Separate();
        out_.Literal(key);
        out_.Char('=');
        return out_;
    }
    Writer& Key(std::string_view key) {
        Separate();
        out_.Text(key);
        out_.Char('=');
        return out_;
    }
    template <std::size_t N, class Value>
    void Number(const char (&key)[N], const std::optional<Value>& value) {
        if (value) {
            Key(key).Decimal(*value);
        }
    }
    template <std::size_t N>
    void Shown(const char (&key)[N], const std::optional<std::string>& value) {
        if (value) {
            PutShown(Key(key), *value);
        }
    }
    template <std::size_t N>
    void Plain(const char (&key)[N], const std::optional<std::string>& value) {
        if (value) {
            Key(key).Text(*value);
        }
    }

private:
    void Separate() {
        if (first_) {
            out_.Literal("  ");
            first_ = false;
        } else {
            out_.Char(' ');
        }
    }

    Writer& out_;
    bool first_ = true;
};

void FormatText(const Answer& answer, std::size_t inputWidth, Writer& out) {
    if (answer.line) {
        out.Literal("line ");
        out.Decimal(*answer.line);
        out.Literal(": ");
    }
    const std::size_t before = out.At();
    PutShown(out, answer.input);
    const std::size_t shown = out.At() - before;
    if (shown < inputWidth) {
        out.Spaces(inputWidth - shown);
    }
    if (answer.Ok()) {
        out.Literal("  ok");
    } else {
        out.Literal("  ");
        if (answer.result) {
            out.Hex(*answer.result, 7);
        } else {
            out.Literal("error");
        }
        out.Char(' ');
        out.Text(ErrorText(answer));
        if (!answer.hint.empty()) {
            out.Literal(", or ");
            out.Text(answer.hint);
        }
    }
    TextOutputs outputs(out);
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        outputs.Key("record").HexBytes(*answer.record);
        out.Literal(" [device_code=");
        out.Hex(fields.deviceCode, 2);
        out.Literal(" extension_code=");
        out.Hex(fields.extensionCode, 2);
        out.Literal(" device_number=");
        out.Decimal(fields.number);
        out.Literal(" extension_number=");
        out.Hex(fields.extensionNumber, 1);
        if (fields.extended) {
            out.Literal(" modifier_flags=");
            out.Hex(fields.modifierFlags, 4);
            out.Literal(" modifier_values=");
            out.Hex(fields.modifierValues, 4);
        }
        out.Char(']');
    }
    outputs.Number("number", answer.number);
    outputs.Number("size", answer.size);
    outputs.Number("count", answer.count);
    outputs.Shown("name", answer.name);
    outputs.Number("radix", answer.radix);
    outputs.Shown("text", answer.text);
    outputs.Number("value", answer.value);
    if (answer.nopCode) {
        outputs.Key("nop_code").Hex(*answer.nopCode, 8);
    }
    outputs.Number("table_size", answer.tableSize);
    if (answer.entries) {
        outputs.Key("entries").Decimal(answer.entries->size());
    }
    if (answer.dropped) {
        outputs.Key("dropped").Decimal(answer.dropped->size());
    }
    outputs.Plain("plugin", answer.plugin);
    outputs.Plain("registry", answer.registry);
    for (const auto& [key, text] : answer.cpuData) {
        PutShown(outputs.Key(key), text);
    }
    if (answer.entries) {
        PutTextEntries(out, "entry", *answer.entries);
    }
    if (answer.dropped) {
        PutTextEntries(out, "dropped", *answer.dropped);
    }
    out.Char('\n');
}

// At least the bytes that either form of answer takes, with inputWidth the text form's
// input column: each text byte may become an escape of up to 6 bytes (\u00NN in JSON, \xNN
// in text), each number up to 21 characters, and the keys, labels and separators of every
// field fit in kFixed. The writers store without checking, so a field that an answer gains
// must be counted here too.
std::size_t AnswerBound(const Answer& answer, std::size_t inputWidth) {
    constexpr std::size_t kFixed = 1024;
    constexpr std::size_t kEscaped = 6;
    constexpr std::size_t kNumber = 21;
    constexpr std::size_t kNumbers = 24; // number fields of one answer, with room to spare
    auto text = [](const std::optional<std::string>& value) { return value ? value->size() : 0; };
    std::size_t bound = kFixed + kNumbers * kNumber + inputWidth +
                        kEscaped * (answer.input.size() + answer.reason.size() + answer.why.size() +
                                    answer.hint.size() + text(answer.name) + text(answer.text) +
                                    text(answer.plugin) + text(answer.registry)) +
                        (answer.Ok() ? 0 : std::string_view(ErrorText(answer)).size());
    for (const auto& [key, value] : answer.cpuData) {
        bound += 8 + key.size() + kEscaped * value.size();
    }
    // An entry: its keys or label and four numbers, then each body word as ",65535" or
    // " FFFF".
    auto entries = [](const std::optional<std::vector<PointTableEntry>>& list) {
        std::size_t size = 0;
        if (!list) {
            return size;
        }
        for (const PointTableEntry& entry : *list) {
            size += 64 + 4 * kNumber + 8 * entry.body.size();
        }
        return size;
    };
    if (answer.entries || answer.dropped) {
        bound += entries(answer.entries) + entries(answer.dropped);
    }
    return bound;
}

} // namespace

std::string ShownInput(std::string_view input) {
    fmt::memory_buffer buffer;
    {
        Writer out(buffer, 4 * input.size());
        PutShown(out, input);
    }
    return fmt::to_string(buffer);
}

std::size_t ShownWidth(std::string_view input) noexcept {
    std::size_t width = 0;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        width += c == '\t' ? 2 : (byte < 0x20 || byte == 0x7F) ? 4 : 1;
    }
    return width;
}

void FormatAnswer(const Answer& answer, bool json, std::size_t inputWidth,
                  fmt::memory_buffer& buffer) {
    Writer out(buffer, AnswerBound(answer, inputWidth));
    if (json) {
        FormatJson(answer, out);
    } else {
        FormatText(answer, inputWidth, out);
    }
}

} // namespace qvcpu::tool
