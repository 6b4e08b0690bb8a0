// support/utf_codec.h - the one UTF-8 and UTF-16 codec of the plug-in, host library and tool.
//
// Header-only, so that every layer compiles the same steps. Ill-formed input follows the
// Unicode rule of maximal ill-formed subparts: each is one step, which a lenient caller
// replaces by one U+FFFD and a strict one refuses at the offset these functions report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvcpu {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of UTF-8 decoding at the front of a text: a well-formed sequence gives its code
// point and length; an ill-formed one gives valid false and the length of its maximal
// ill-formed subpart.
struct Utf8Step {
    char32_t code = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

// text must not be empty.
inline Utf8Step Utf8Decode(std::string_view text) noexcept {
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // The range of the second byte refuses overlong forms, surrogates and code points past
    // U+10FFFF; C0, C1 and F5 to FF open nothing.
    const std::size_t length = lead < 0xC2   ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (length == 0 || text.size() < 2 || byte(1) < low || byte(1) > high) {
        return {};
    }
    char32_t code = lead & (0x7Fu >> length);
    std::size_t taken = 1;
    for (; taken < length && taken < text.size() && (byte(taken) & 0xC0) == 0x80; ++taken) {
        code = code << 6 | (byte(taken) & 0x3F);
    }
    return taken == length ? Utf8Step{code, length, true}
                           : Utf8Step{kReplacementCharacter, taken, false};
}

// The length of the longest prefix of text that does not end inside a UTF-8 sequence:
// text.size() unless its last one to three bytes open a sequence that has not ended. A
// writer that must not split a character keeps the rest for its next write; bytes that
// belong to no sequence are written (and shown as U+FFFD).
inline std::size_t Utf8WholePrefix(std::string_view text) noexcept {
    // The last sequence began at most three continuation bytes back.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto lead = static_cast<unsigned char>(text[text.size() - back]);
        if ((lead & 0xC0) != 0x80) {
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            return lead <= 0xF4 && length > back ? text.size() - back : text.size();
        }
    }
    return text.size();
}

// Appends the UTF-16 of text to out, each maximal ill-formed subpart as one U+FFFD. Returns
// the offset of the first ill-formed subpart, or npos when text is well-formed. Unit is
// char16_t, or wchar_t where that is a UTF-16 unit (Windows); so in the function below.
template <class Unit>
std::size_t Utf8AppendAsUtf16(std::string_view text, std::basic_string<Unit>& out) {
    static_assert(sizeof(Unit) == 2);
    const std::size_t begin = out.size();
    out.resize(begin + text.size()); // never more UTF-16 units than UTF-8 bytes
    Unit* next = out.data() + begin;
    std::size_t at = 0;
    // Text that is ASCII throughout, the common case, widens without a step or a resize.
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
        *next++ = static_cast<Unit>(text[at++]);
    }
    if (at == text.size()) {
        return std::string_view::npos;
    }
    std::size_t illFormed = std::string_view::npos;
    while (at < text.size()) {
        const Utf8Step step = Utf8Decode(text.substr(at));
        if (!step.valid && illFormed == std::string_view::npos) {
            illFormed = at;
        }
        if (step.code >= 0x10000) {
            *next++ = static_cast<Unit>(0xD800 + ((step.code - 0x10000) >> 10));
            *next++ = static_cast<Unit>(0xDC00 + (step.code & 0x3FF));
        } else {
            *next++ = static_cast<Unit>(step.code);
        }
        at += step.length;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return illFormed;
}

// Appends the UTF-8 of text to out, each unpaired surrogate as U+FFFD. Returns the offset
// of the first unpaired surrogate, or npos.
template <class Unit>
std::size_t Utf16AppendAsUtf8(std::basic_string_view<Unit> text, std::string& out) {
    static_assert(sizeof(Unit) == 2);
    constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0}; // by the number of bytes after it
    std::size_t unpaired = std::string_view::npos;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t code = text[at];
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++at] - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            unpaired = unpaired == std::string_view::npos ? at : unpaired;
            code = kReplacementCharacter;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        const int after = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        out.push_back(static_cast<char>(kLead[after] | code >> (6 * after)));
        for (int shift = 6 * (after - 1); shift >= 0; shift -= 6) {
            out.push_back(static_cast<char>(0x80 | (code >> shift & 0x3F)));
        }
    }
    return unpaired;
}

} // namespace qvcpu
