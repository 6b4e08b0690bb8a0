// tools/qvcpu/runner.h - answering every input and writing the answers to standard output.
#pragma once

#include "answer.h"

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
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

struct RunOptions {
    bool json = false;
    std::string comments; // lines that begin with this are skipped; empty: none are
};

// Answers the arguments in order, and standard input, one input a line, in place of a "-"
// argument or when there are no arguments. Lines from standard input carry their line
// number; a UTF-8 byte order mark, a CR before the LF, blank lines and comment lines are
// not inputs. Output is buffered and flushed whenever standard input has nothing more
// ready, so a caller feeding a pipe gets each answer before it sends the next line.
class Runner {
public:
    Runner(RunOptions options, std::function<Answer(const std::string&)> ask)
        : options_(std::move(options)), ask_(std::move(ask)) {}

    void Run(const std::vector<std::string>& inputs);

    // Prints one answer and counts it; throws WriteError when standard output fails.
    void Print(const Answer& answer, std::size_t width);

    // Flushes standard output; throws WriteError when it fails.
    static void Flush();

    bool Failed() const noexcept { return failed_ != 0; }

    // Writes the counts: total, ok, failed by reason, and the lines skipped.
    void Summarize(std::ostream& out) const;

private:
    void Stream(std::size_t width);

    RunOptions options_;
    std::function<Answer(const std::string&)> ask_;
    std::size_t total_ = 0;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    std::map<std::string, std::size_t> reasons_;
};

} // namespace qvcpu::tool
