// tools/qvcpu/runner.cpp - inputs from the arguments and standard input, answers out.
#include "runner.h"

#include "host/explain.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qvcpu::tool {
namespace {

constexpr std::size_t kMinInputWidth = 8;
constexpr std::size_t kStreamInputWidth = 16;
// Standard input is read in blocks of this size; a longer line grows the block.
constexpr std::size_t kReadBlock = 64 * 1024;

bool Blank(std::string_view line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// Whether standard input has something to read now (or its end), without waiting.
bool InputReady() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&input, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

void Output::Flush() {
    const char* next = buffer_.data();
    const char* const end = next + buffer_.size();
    while (next != end) {
        const ssize_t written = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            buffer_.clear();
            throw WriteError(error);
        }
        next += written;
    }
    buffer_.clear();
}

void Runner::Run(const std::vector<std::string>& inputs) {
    std::size_t width = kMinInputWidth;
    for (const std::string& input : inputs) {
        width = std::max(width, ShownWidth(input));
    }
    const std::size_t streamWidth = std::max(width, kStreamInputWidth);
    Read(inputs, [&](std::string_view input, std::optional<std::size_t> line) {
        Answer answer = ask_(input);
        answer.line = line;
        Print(answer, line ? streamWidth : width);
    });
}

void Runner::Read(const std::vector<std::string>& inputs, const Take& take) {
    if (inputs.empty()) {
        Stream(take);
    }
    for (const std::string& input : inputs) {
        if (input == "-") {
            Stream(take);
        } else {
            take(input, std::nullopt);
        }
    }
}

void Runner::Print(const Answer& answer, std::size_t width) {
    ++total_;
    if (!answer.Ok()) {
        ++failed_;
        ++reasons_[answer.reason.empty() ? "other" : answer.reason];
    }
    FormatAnswer(answer, options_.json, width, out_.Buffer());
    out_.Written();
}

void Runner::Line(std::string_view line, std::size_t number, const Take& take) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3); // a UTF-8 byte order mark
    }
    if (Blank(line) || (!options_.comments.empty() && line.starts_with(options_.comments))) {
        ++skipped_;
        return;
    }
    take(line, number);
}

void Runner::Stream(const Take& take) {
    std::vector<char> block(kReadBlock);
    std::size_t held = 0; // bytes of block not yet answered: the start of the next line
    std::size_t number = 0;
    while (true) {
        // Nothing more is ready: whoever feeds the input may be waiting for these answers.
        if (!InputReady()) {
            Flush();
        }
        if (held == block.size()) {
            block.resize(2 * block.size()); // one line longer than the block
        }
        const ssize_t got = ::read(STDIN_FILENO, block.data() + held, block.size() - held);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the end of the input; a read error ends it too
        }
        const char* start = block.data();
        const char* const end = block.data() + held + static_cast<std::size_t>(got);
        const char* scan = block.data() + held;
        while (const void* found = std::memchr(scan, '\n', static_cast<std::size_t>(end - scan))) {
            const char* const lineEnd = static_cast<const char*>(found);
            Line(std::string_view(start, static_cast<std::size_t>(lineEnd - start)), ++number,
                 take);
            start = lineEnd + 1;
            scan = start;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(block.data(), start, held);
    }
    if (held > 0) {
        Line(std::string_view(block.data(), held), ++number, take);
    }
}

void Runner::Summarize(std::ostream& out) const {
    out << "total   " << total_ << '\n' << "ok      " << total_ - failed_ << '\n';
    out << "failed  " << failed_ << '\n';
    // Reasons in the order the help lists them.
    for (const host::ReasonToken& reason : host::Reasons()) {
        const auto found = reasons_.find(reason.token);
        if (found != reasons_.end()) {
            out << "  " << reason.token << ' ' << found->second << '\n';
        }
    }
    out << "skipped " << skipped_ << " (blank or comment lines)\n";
}

} // namespace qvcpu::tool
