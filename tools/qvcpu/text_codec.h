// tools/qvcpu/text_codec.h - UTF-8 at the tool's edge, UTF-16 towards the plug-in.
#pragma once

#include <string>
#include <string_view>

namespace qvcpu::tool {

// Converts UTF-8 text to UTF-16; ill-formed sequences become U+FFFD, so any input line
// reaches the plug-in (which then judges it) instead of stopping the run.
std::u16string Utf8ToUtf16(std::string_view text);

// Converts UTF-16 text to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 text made valid: ill-formed sequences become U+FFFD. Used to echo input.
std::string ValidUtf8(std::string_view text);

} // namespace qvcpu::tool
