// tools/host/utf.cpp - the host library's UTF-8 and UTF-16 conversions, on the core's codec.
#include <qvcpu/host/utf.h>

#include "support/utf_codec.h"

namespace qvcpu::host {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8AppendAsUtf16(text, out);
    return out;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    Utf8AppendAsUtf16(text, out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    Utf16AppendAsUtf8(text, out);
    return out;
}

} // namespace qvcpu::host
