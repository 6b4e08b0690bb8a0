// qvcpu/host/utf.h - UTF-8 at the host's edge, UTF-16 towards the plug-in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvcpu::host {

// One step of UTF-8 decoding at the front of a text. A well-formed sequence gives its code
// point and length; an ill-formed one gives valid false and the length of its maximal
// ill-formed subpart, which the Unicode rule replaces by one U+FFFD. Every reading of UTF-8
// in the host (widening, echoing, escaping) takes its steps from here, so that the same
// bytes are replaced the same way everywhere.
struct Utf8Step {
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    bool valid = false;
};
// text must not be empty.
Utf8Step Utf8Decode(std::string_view text) noexcept;

// UTF-8 to UTF-16. Each maximal ill-formed subpart becomes one U+FFFD, so that every input
// reaches the plug-in, which then judges it.
std::u16string Utf8ToUtf16(std::string_view text);
// The same conversion into out, which is cleared first; a host converting many texts keeps
// one out, so that a text costs no allocation once out has grown to the longest.
void Utf8ToUtf16(std::string_view text, std::u16string& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace qvcpu::host
