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

// Walks text, copying runs of characters that stand as they are to out and handing every
// other one to special(bytes, step): its own bytes (a maximal ill-formed subpart where it
// is invalid) and their decoding. Printable ASCII stands unless json escapes it ('"' and
// '\'); a character beyond ASCII stands unless it is invalid or a C1 control character.
template <bool json, class Special>
void Walk(fmt::memory_buffer& out, std::string_view text, Special special) {
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        if (byte >= 0x20 && byte < 0x7F && !(json && (byte == '"' || byte == '\\'))) {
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

} // namespace

void AppendShown(fmt::memory_buffer& out, std::string_view text) {
    Walk<false>(out, text, [&out](std::string_view bytes, const Utf8Step& step) {
        if (step.valid && step.code == '\t') {
            Put(out, "\\t");
            return;
        }
        for (const char byte : bytes) {
            PutHexEscape(out, "\\x", static_cast<unsigned char>(byte), kHexDigits);
        }
    });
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
        AppendShown(out, message.substr(start, end - start));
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
    Walk<true>(out, text, [&out](std::string_view, const Utf8Step& step) {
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
