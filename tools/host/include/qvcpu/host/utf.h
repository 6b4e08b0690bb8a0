// qvcpu/host/utf.h - UTF-8 at the host's edge, UTF-16 towards the plug-in.
#pragma once

#include <string>
#include <string_view>

namespace qvcpu::host {

// UTF-8 to UTF-16. Each maximal ill-formed subpart becomes one U+FFFD, so that every input
// reaches the plug-in, which then judges it.
std::u16string Utf8ToUtf16(std::string_view text);
// The same conversion into out, which is cleared first; a host converting many texts keeps
// one out, so that a text costs no allocation once out has grown to the longest.
void Utf8ToUtf16(std::string_view text, std::u16string& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace qvcpu::host
