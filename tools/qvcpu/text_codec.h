// tools/qvcpu/text_codec.h - UTF-8 at the tool's edge: echoed input and registry names.
#pragma once

#include <string>
#include <string_view>

namespace qvcpu::tool {

// Converts UTF-16 text to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 text made valid: ill-formed sequences become U+FFFD. Used to echo input.
std::string ValidUtf8(std::string_view text);

} // namespace qvcpu::tool
