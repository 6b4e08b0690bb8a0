// tools/qvcpu/runner.h - answering every input and writing the answers to standard output.
#pragma once

#include "answer.h"
#include "line_reader.h"

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::tool {

// Standard output could not be written; error is the errno of the failed write.
class WriteError : public std::runtime_error {
public:
    explicit WriteError(int error) : std::runtime_error("write error"), error_(error) {}
    int Error() const noexcept { return error_; }

private:
    int error_;
};

// Standard output through one buffer, written in large blocks: when the
// buffer holds kBlock bytes or more and whenever Flush is called. Throws WriteError when a
// write fails.
class Output {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    fmt::memory_buffer& Buffer() noexcept { return buffer_; }
    // Writes the buffer out once it holds a block.
    void Written() {
        if (buffer_.size() >= kBlock) {
            Flush();
        }
    }
    void Flush();

private:
    fmt::memory_buffer buffer_;
};

struct RunOptions {
    bool json = false;
    std::string comments; // lines that begin with this (after blanks) are skipped; empty: none
};

// Answers the arguments in order, and standard input, one input a line, in place of a "-"
// argument or when there are no arguments. Lines from standard input carry their line
// number; a UTF-8 byte order mark, a CR before the LF, blank lines and comment lines are
// not inputs. A line longer than LineReader::kLineCap is refused as too_long without
// asking the plug-in. Input is read in large blocks; the answers are written when the output
// buffer is full, when standard input has nothing more ready (so that a caller feeding a
// pipe gets each answer before it sends the next line) and at the end.
class Runner {
public:
    // What answers one input.
    using Ask = std::function<Answer(std::string_view)>;

    explicit Runner(RunOptions options) : options_(std::move(options)) {}

    // Throws ReadError when standard input cannot be read, WriteError when standard output
    // cannot be written.
    void Run(const std::vector<std::string>& inputs, const Ask& ask);

    // Where Read hands the inputs: each one to take, with its line number when it comes
    // from standard input, and the answer the runner gives itself to a line too long to
    // keep to refused.
    struct Sink {
        std::function<void(std::string_view input, std::optional<std::size_t> line)> take;
        std::function<void(Answer&& answer)> refused;
    };
    // The inputs that Run answers, in the same order, handed to sink instead; skipped lines
    // are counted as Run counts them. Throws ReadError as Run does.
    void Read(const std::vector<std::string>& inputs, const Sink& sink);

    // Adds one answer to the output and counts it; throws WriteError when standard output
    // fails.
    void Print(const Answer& answer, std::size_t width);
    // Counts one answer as Print does without printing it, and inputs that succeeded, for a
    // command that prints its own form of them.
    void Count(const Answer& answer);
    void CountOk(std::size_t inputs) noexcept { total_ += inputs; }

    // Adds text that is no answer (help, version, the device list) to the output, through
    // the same buffer; throws WriteError when standard output fails.
    void Write(std::string_view text) {
        out_.Buffer().append(text.data(), text.data() + text.size());
        out_.Written();
    }

    // Writes what is buffered; throws WriteError when standard output fails.
    void Flush() { out_.Flush(); }

    bool Failed() const noexcept { return failed_ != 0; }
    // Blank and comment lines of standard input skipped so far.
    std::size_t Skipped() const noexcept { return skipped_; }

    // Writes the counts: total, ok, failed by reason, and the lines skipped.
    void Summarize(std::ostream& out) const;

private:
    void Stream(const Sink& sink);
    // Hands on one line of standard input (its line end removed) unless it is skipped.
    void Line(std::string_view line, std::size_t number, const Sink& sink);
    // Whether line begins with the comment prefix, after any blanks and TABs.
    bool IsComment(std::string_view line) const noexcept;
    // Refuses a line longer than the reader keeps, unless it is a comment line.
    void TooLong(const LineReader::Line& line, std::size_t number, const Sink& sink);

    RunOptions options_;
    Output out_;
    std::size_t total_ = 0;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    std::map<std::string, std::size_t> reasons_;
};

} // namespace qvcpu::tool
