// tools/qvcpu/line_reader.cpp - lines out of blocks, a long line cut to its prefix.
#include "line_reader.h"

#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvcpu::tool {

// Splits standard input into lines out of one reused block. Next hands out the bytes from start_
// up to end_ and calls Fill only when none are left, since Fill overwrites the block from its
// front. An end of input is remembered in ended_, so later calls read nothing more.
bool LineReader::Fill() {
    if (ended_) {
        return false;
    }
    if (!platform::StandardInputReady() && idle_) {
        idle_();
    }
    const std::ptrdiff_t got = platform::StandardInputRead(block_.data(), block_.size());
    if (got < 0) {
        throw ReadError(errno);
    }
    ended_ = got == 0;
    start_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
}

std::optional<LineReader::Line> LineReader::Next() {
    held_.clear();
    std::uint64_t length = 0;
    while (start_ < end_ || Fill()) {
        const char* const begin = block_.data() + start_;
        const auto* found = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        const std::size_t taken =
            found != nullptr ? static_cast<std::size_t>(found - begin) : end_ - start_;
        start_ += taken + (found != nullptr ? 1 : 0);
        if (found != nullptr && length == 0) {
            // The whole line lies in the block: it is handed out where it stands.
            return Line{std::string_view(begin, std::min(taken, kLineCap)), taken};
        }
        // Once held_ has kLineCap bytes, the room left is 0: nothing more is appended while length
        // still grows, which is how Cut can tell.
        held_.append(begin, std::min(taken, kLineCap - held_.size()));
        length += taken;
        if (found != nullptr) {
            return Line{held_, length};
        }
    }
    return length == 0 ? std::nullopt : std::optional(Line{held_, length});
}

} // namespace qvcpu::tool
