// tools/qvcpu/line_reader.cpp - lines out of blocks, a long line cut to its prefix.
#include "line_reader.h"

#include "platform/process.h"

#include <cerrno>
#include <cstring>

namespace qvcpu::tool {

// Twice the cap: room for a whole kept line and as much again to read into.
LineReader::LineReader(std::function<void()> idle) : idle_(std::move(idle)), block_(2 * kLineCap) {}

std::size_t LineReader::Fill() {
    if (ended_) {
        return 0;
    }
    if (!platform::StandardInputReady() && idle_) {
        idle_();
    }
    const std::ptrdiff_t got =
        platform::StandardInputRead(block_.data() + end_, block_.size() - end_);
    if (got < 0) {
        throw ReadError(errno);
    }
    ended_ = got == 0;
    end_ += static_cast<std::size_t>(got);
    return static_cast<std::size_t>(got);
}

void LineReader::Compact() {
    std::memmove(block_.data(), block_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
}

std::uint64_t LineReader::Skip(std::uint64_t length) {
    // The kept bytes stay at the front; the rest of the block takes what is skipped.
    while (true) {
        start_ = end_ = kLineCap;
        if (Fill() == 0) {
            return length;
        }
        const void* found = std::memchr(block_.data() + start_, '\n', end_ - start_);
        if (found != nullptr) {
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(found) - block_.data());
            start_ = at + 1;
            return length + (at - kLineCap);
        }
        length += end_ - kLineCap;
    }
}

std::optional<LineReader::Line> LineReader::Next() {
    std::size_t scan = start_;
    while (true) {
        const void* found = std::memchr(block_.data() + scan, '\n', end_ - scan);
        if (found != nullptr) {
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(found) - block_.data());
            const std::string_view text(block_.data() + start_, at - start_);
            start_ = at + 1;
            return Line{text.substr(0, kLineCap), text.size()};
        }
        if (end_ - start_ > kLineCap) {
            // No line feed in more than the cap: keep the prefix, skip the rest.
            Compact();
            const std::uint64_t length = Skip(end_);
            return Line{std::string_view(block_.data(), kLineCap), length};
        }
        Compact();
        scan = end_;
        if (Fill() == 0) {
            if (end_ == start_) {
                return std::nullopt;
            }
            const std::string_view text(block_.data() + start_, end_ - start_);
            start_ = end_;
            return Line{text, text.size()};
        }
    }
}

} // namespace qvcpu::tool
