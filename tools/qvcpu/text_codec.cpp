// tools/qvcpu/text_codec.cpp - UTF-8 and UTF-16 conversion with utfcpp.
#include "text_codec.h"

#include <utf8.h>

#include <iterator>

namespace qvcpu::tool {

std::string ValidUtf8(std::string_view text) {
    // ASCII text is valid as it stands; most inputs are, and this spares them the walk.
    unsigned char bits = 0;
    for (const char c : text) {
        bits |= static_cast<unsigned char>(c);
    }
    if (bits < 0x80) {
        return std::string(text);
    }
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    return valid;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::u16string paired;
    paired.reserve(text.size());
    // utfcpp throws on an unpaired surrogate; replace those first so that whatever the
    // plug-in wrote can be shown.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
        const bool trail = unit >= 0xDC00 && unit <= 0xDFFF;
        if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            paired.push_back(unit);
            paired.push_back(text[++i]);
        } else if (lead || trail) {
            paired.push_back(u'\uFFFD');
        } else {
            paired.push_back(unit);
        }
    }
    std::string narrow;
    utf8::utf16to8(paired.begin(), paired.end(), std::back_inserter(narrow));
    return narrow;
}

} // namespace qvcpu::tool
