// tools/qvcpu/text_codec.h - every text the tool repeats, made safe for a terminal and JSON.
//
// Whatever repeats input, registry or file-system text (the echoed input, the explanation
// that quotes it, a path, a module name, a subcommand the user mistyped) goes through one
// of these, on standard output and on standard error alike, so that no control byte reaches
// a terminal and one input never makes two lines. Invalid UTF-8 is read by the core's one
// rule (Utf8Decode): the text form shows each byte of a maximal ill-formed subpart as
// \xNN, so that it differs from a real U+FFFD; JSON, which holds only Unicode, has one
// U+FFFD per subpart.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace qvcpu::tool {

// The digits of upper-case hexadecimal, as records and escapes are written.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends text as the text form shows it: a TAB as \t, other C0 and C1 control characters
// and DEL as \xNN (the bytes of their UTF-8), each byte of invalid UTF-8 as \xNN, a
// backslash as \\ where it could be read as the start of an escape (before a backslash,
// t, x or a character written as an escape) and as it stands elsewhere (U3E0\G10),
// everything else as it stands. So the form reads back one way: \\ is a backslash, \t a
// TAB, \xNN a byte, and any other backslash itself.
void AppendShown(fmt::memory_buffer& out, std::string_view text);
// The same, as a string.
std::string Shown(std::string_view text);
// The number of bytes AppendShown writes for text.
std::size_t ShownWidth(std::string_view text);
// A message for standard error: each line of it as AppendShown shows it, its line feeds
// kept, except that no backslash is doubled. A field of the message that holds input must
// be passed through Shown first, so that a line feed in it cannot start a line of its own,
// and so that its backslashes are doubled where they must be, once.
std::string ShownLines(std::string_view message);

// Appends text as a JSON string with its quotes: '"', '\' and C0 control characters
// escaped, DEL and C1 control characters as \u00NN (JSON allows them raw, a terminal reads
// them), invalid UTF-8 as U+FFFD, everything else as it stands.
void AppendJsonString(fmt::memory_buffer& out, std::string_view text);

} // namespace qvcpu::tool
