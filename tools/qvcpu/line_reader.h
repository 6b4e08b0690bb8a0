// tools/qvcpu/line_reader.h - list input read one line at a time in bounded memory.
//
// Standard input is read in blocks; a line longer than kLineCap keeps its first kLineCap
// bytes and the rest is skipped up to the next line feed, so that memory stays flat however
// long a line is (a device such as /dev/zero has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::tool {

// The input could not be read; error is the errno of the failed read.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(int error) : std::runtime_error("read error"), error_(error) {}
    int Error() const noexcept { return error_; }

private:
    int error_;
};

class LineReader {
public:
    // Bytes kept of one line. Far more than any designation, lead number or number text
    // that a conversion could accept, so that a line cut to it is refused as too long
    // whatever its rest would have been.
    static constexpr std::size_t kLineCap = std::size_t{1} << 20;

    struct Line {
        std::string_view text; // the line without its line feed, at most kLineCap bytes
        std::uint64_t length;  // every byte of it, the skipped ones too
        bool Cut() const noexcept { return length > text.size(); }
    };

    // Reads standard input. idle is called before a read whenever nothing is ready to read
    // at once, so that the caller can hand out what it holds to whoever feeds the input and
    // may be waiting for it.
    explicit LineReader(std::function<void()> idle)
        : idle_(std::move(idle)), block_(std::size_t{64} << 10) {}

    // The next line, or none at the end of the input; a last line without a line feed is a
    // line. text stays valid until the next call. Throws ReadError when a read fails.
    std::optional<Line> Next();

private:
    // Reads the next block once every byte of the last one is handed out; false at the end.
    bool Fill();

    std::function<void()> idle_;
    std::vector<char> block_;
    std::size_t start_ = 0; // the first byte not yet handed out
    std::size_t end_ = 0;   // one past the last byte read
    bool ended_ = false;
    std::string held_; // the kept part of a line that runs over blocks
};

} // namespace qvcpu::tool
