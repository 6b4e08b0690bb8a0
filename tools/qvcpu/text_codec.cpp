// tools/qvcpu/text_codec.cpp - the text form's escapes and JSON strings.
#include "text_codec.h"

#include "support/utf_codec.h"

#include <algorithm>

namespace qvcpu::tool {
namespace {

// The characters JSON escapes by a letter, and their letters.
constexpr std::string_view kLettered = "\"\\\b\f\n\r\t";
constexpr std::string_view kLetters = "\"\\bfnrt";

void Put(fmt::memory_buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

// Appends prefix and the two hexadecimal digits of a byte, taken from digits.
void PutHexEscape(fmt::memory_buffer& out, std::string_view prefix, char32_t byte,
                  const char* digits) {
    Put(out, prefix);
    out.push_back(digits[byte >> 4 & 0xF]);
    out.push_back(digits[byte & 0xF]);
}

// Whether the text form writes the character at text[at] as an escape, a backslash aside:
// a control character, DEL, a C1 control character or invalid UTF-8.
bool ShownEscaped(std::string_view text, std::size_t at) {
    const char byte = text[at];
    if (byte >= 0x20 && byte < 0x7F) {
        return false;
    }
    const Utf8Step step = Utf8Decode(text.substr(at));
    return !(step.valid && step.code >= 0xA0);
}

// Whether the text form doubles the backslash at text[at]: one that a reader could take for
// the start of an escape, being followed by another backslash, by t or x, or by a character
// written as an escape. Any other backslash (U3E0\G10) stands.
bool ShownDoubled(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) {
        return false;
    }
    const char next = text[at + 1];
    return next == '\\' || next == 't' || next == 'x' || ShownEscaped(text, at + 1);
}

// What a walk writes: JSON; the text form; or a message whose fields are in the text form
// already, where only the characters that no field holds any more are escaped (a second
// pass doubles no backslash of an escape).
enum class Form { kJson, kText, kMessage };

// Walks text, copying runs of characters that stand as they are to out and handing every
// other one to special(bytes, step): its own bytes (a maximal ill-formed subpart where it
// is invalid) and their decoding. Printable ASCII stands unless JSON escapes it ('"' and
// '\') or it is a backslash that the text form doubles; a character beyond ASCII stands
// unless it is invalid or a C1 control character.
template <Form form, class Special>
void Walk(fmt::memory_buffer& out, std::string_view text, Special special) {
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        const bool escaped = form == Form::kJson   ? byte == '"' || byte == '\\'
                             : form == Form::kText ? byte == '\\' && ShownDoubled(text, at)
                                                   : false;
        if (byte >= 0x20 && byte < 0x7F && !escaped) {
            ++at;
            continue;
        }
        const Utf8Step step = Utf8Decode(text.substr(at));
        if (step.valid && step.code >= 0xA0) {
            at += step.length;
            continue;
        }
        Put(out, text.substr(run, at - run));
        special(text.substr(at, step.length), step);
        at += step.length;
        run = at;
    }
    Put(out, text.substr(run));
}

template <Form form>
void AppendShownAs(fmt::memory_buffer& out, std::string_view text) {
    Walk<form>(out, text, [&out](std::string_view bytes, const Utf8Step& step) {
        if (step.valid && step.code == '\t') {
            Put(out, "\\t");
            return;
        }
        if (step.valid && step.code == '\\') {
            Put(out, "\\\\");
            return;
        }
        for (const char byte : bytes) {
            PutHexEscape(out, "\\x", static_cast<unsigned char>(byte), kHexDigits);
        }
    });
}

} // namespace

void AppendShown(fmt::memory_buffer& out, std::string_view text) {
    AppendShownAs<Form::kText>(out, text);
}

std::string Shown(std::string_view text) {
    fmt::memory_buffer out;
    AppendShown(out, text);
    return fmt::to_string(out);
}

std::size_t ShownWidth(std::string_view text) {
    return Shown(text).size();
}

std::string ShownLines(std::string_view message) {
    fmt::memory_buffer out;
    for (std::size_t start = 0; start <= message.size();) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        AppendShownAs<Form::kMessage>(out, message.substr(start, end - start));
        if (end == message.size()) {
            break;
        }
        out.push_back('\n');
        start = end + 1;
    }
    return fmt::to_string(out);
}

void AppendJsonString(fmt::memory_buffer& out, std::string_view text) {
    out.push_back('"');
    Walk<Form::kJson>(out, text, [&out](std::string_view, const Utf8Step& step) {
        const std::size_t lettered = kLettered.find(static_cast<char>(step.code));
        if (!step.valid) {
            Put(out, "\xEF\xBF\xBD"); // U+FFFD
        } else if (lettered != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(kLetters[lettered]);
        } else {
            PutHexEscape(out, "\\u00", step.code, "0123456789abcdef");
        }
    });
    out.push_back('"');
}

} // namespace qvcpu::tool
