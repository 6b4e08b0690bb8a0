// tools/host/utf.cpp - UTF-8 and UTF-16 conversion for the host library.
#include <qvcpu/host/utf.h>

#include <cstdint>

namespace qvcpu::host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence that lead opens (0 for a byte that opens none).
int SequenceLength(unsigned char lead) noexcept {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the second byte of a sequence lies in the range that its lead allows: this
// refuses overlong forms, surrogates and code points past U+10FFFF.
bool SecondByteFits(unsigned char lead, unsigned char second) noexcept {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

void Append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

Utf8Step Utf8Decode(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    const int length = SequenceLength(lead);
    if (length == 0 || text.size() < 2 ||
        !SecondByteFits(lead, static_cast<unsigned char>(text[1]))) {
        return {};
    }
    char32_t value = lead & (0x7F >> length);
    std::size_t taken = 1;
    for (; taken < static_cast<std::size_t>(length) && taken < text.size(); ++taken) {
        const auto next = static_cast<unsigned char>(text[taken]);
        if ((next & 0xC0) != 0x80) {
            break;
        }
        value = value << 6 | (next & 0x3F);
    }
    if (taken != static_cast<std::size_t>(length)) {
        return {kReplacement, taken, false};
    }
    return {value, taken, true};
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    // ASCII text widens unit for unit without the checks below.
    std::size_t i = 0;
    out.resize(text.size());
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        out[i] = static_cast<char16_t>(text[i]);
        ++i;
    }
    if (i == text.size()) {
        return;
    }
    out.resize(i);
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const Utf8Step step = Utf8Decode(text.substr(i));
        const char32_t c = step.code;
        const std::size_t taken = step.length;
        Append(out, c);
        i += taken;
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        Append(out, c);
    }
    return out;
}

} // namespace qvcpu::host
