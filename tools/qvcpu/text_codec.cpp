// tools/qvcpu/text_codec.cpp - the text form's escapes and JSON strings.
#include "text_codec.h"

#include <qvcpu/host/utf.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace qvcpu::tool {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Which bytes a JSON string cannot hold as they stand (1), which the text form cannot (2):
// control characters, quote and backslash, DEL, and every byte of a multi-byte sequence,
// which is decoded to learn whether it is valid and whether it is a C1 control character.
// One load a byte tells the common byte that it stands as it is.
constexpr std::uint8_t kJson = 1;
constexpr std::uint8_t kShown = 2;
constexpr std::array<std::uint8_t, 256> kSpecial = [] {
    std::array<std::uint8_t, 256> special{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) {
        special[byte] = kJson | kShown;
    }
    special['"'] = kJson;
    special['\\'] = kJson;
    special[0x7F] = kJson | kShown;
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) {
        special[byte] = kJson | kShown;
    }
    return special;
}();

bool IsC1(char32_t code) {
    return code >= 0x80 && code <= 0x9F;
}

void Put(fmt::memory_buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

void PutByteEscape(fmt::memory_buffer& out, unsigned char byte) {
    const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    Put(out, std::string_view(escape, 4));
}

void PutJsonEscape(fmt::memory_buffer& out, char32_t code) {
    const char escape[6] = {
        '\\', 'u', '0', '0', kLowerHexDigits[code >> 4 & 0xF], kLowerHexDigits[code & 0xF]};
    Put(out, std::string_view(escape, 6));
}

// Walks text, copying runs of bytes that stand as they are to out and handing every other
// character to special(bytes, step): its own bytes (a maximal ill-formed subpart where it
// is invalid) and their decoding.
template <class Special>
void Walk(fmt::memory_buffer& out, std::string_view text, std::uint8_t kind, Special special) {
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((kSpecial[byte] & kind) == 0) {
            ++at;
            continue;
        }
        const host::Utf8Step step = host::Utf8Decode(text.substr(at));
        if (step.valid && step.code >= 0x80 && !IsC1(step.code)) {
            at += step.length; // a character beyond ASCII stands as it is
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

std::string Utf16ToUtf8(std::u16string_view text) {
    return host::Utf16ToUtf8(text);
}

void AppendShown(fmt::memory_buffer& out, std::string_view text) {
    Walk(out, text, kShown, [&out](std::string_view bytes, const host::Utf8Step& step) {
        if (step.valid && step.code == '\t') {
            Put(out, "\\t");
            return;
        }
        for (const char byte : bytes) {
            PutByteEscape(out, static_cast<unsigned char>(byte));
        }
    });
}

std::string Shown(std::string_view text) {
    fmt::memory_buffer out;
    AppendShown(out, text);
    return fmt::to_string(out);
}

std::size_t ShownWidth(std::string_view text) noexcept {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const host::Utf8Step step = host::Utf8Decode(text.substr(at));
        if (step.valid && step.code == '\t') {
            width += 2;
        } else if (!step.valid || step.code < 0x20 || step.code == 0x7F || IsC1(step.code)) {
            width += 4 * step.length;
        } else {
            width += step.length;
        }
        at += step.length;
    }
    return width;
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
    Walk(out, text, kJson, [&out](std::string_view, const host::Utf8Step& step) {
        if (!step.valid) {
            Put(out, kReplacement);
            return;
        }
        switch (step.code) {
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
        default:
            PutJsonEscape(out, step.code);
            break;
        }
    });
    out.push_back('"');
}

} // namespace qvcpu::tool
