// tools/qvcpu/runner.cpp - inputs from the arguments and standard input, answers out.
#include "runner.h"

#include "host/explain.h"

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace qvcpu::tool {
namespace {

constexpr std::size_t kMinInputWidth = 8;
constexpr std::size_t kStreamInputWidth = 16;

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

void Check() {
    if (!std::cout) {
        throw WriteError(errno);
    }
}

} // namespace

void Runner::Run(const std::vector<std::string>& inputs) {
    std::size_t width = kMinInputWidth;
    for (const std::string& input : inputs) {
        width = std::max(width, ShownInput(input).size());
    }
    if (inputs.empty()) {
        Stream(width);
    }
    for (const std::string& input : inputs) {
        if (input == "-") {
            Stream(width);
        } else {
            Print(ask_(input), width);
        }
    }
}

void Runner::Print(const Answer& answer, std::size_t width) {
    ++total_;
    if (!answer.Ok()) {
        ++failed_;
        ++reasons_[answer.reason.empty() ? "other" : answer.reason];
    }
    PrintAnswer(answer, options_.json, width);
    Check();
}

void Runner::Flush() {
    std::cout.flush();
    Check();
}

void Runner::Stream(std::size_t width) {
    width = std::max(width, kStreamInputWidth);
    std::string line;
    std::size_t number = 0;
    while (true) {
        // Nothing more is ready: whoever feeds the input may be waiting for these answers.
        if (std::cin.rdbuf()->in_avail() <= 0) {
            Flush();
        }
        if (!std::getline(std::cin, line)) {
            break;
        }
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3); // a UTF-8 byte order mark
        }
        if (Blank(line) || (!options_.comments.empty() &&
                            line.compare(0, options_.comments.size(), options_.comments) == 0)) {
            ++skipped_;
            continue;
        }
        Answer answer = ask_(line);
        answer.line = number;
        Print(answer, width);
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
