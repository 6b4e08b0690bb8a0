// tools/qvcpu/runner.cpp - inputs from the arguments and standard input, answers out.
#include "runner.h"

#include <qvcpu/host/reasons.h>

#include "text_codec.h"

#include "platform/process.h"
#include "support/utf_codec.h"

#include <algorithm>
#include <string>

namespace qvcpu::tool {
namespace {

// Bytes of a line past the reader's cap that its answer echoes: enough to find the line,
// while the answer to a megabyte of NULs stays a small one.
constexpr std::size_t kCutLineShown = 256;

} // namespace

void Runner::Flush() {
    const int error =
        platform::StandardWrite(platform::StandardStream::kOutput, out_.data(), out_.size());
    out_.clear();
    if (error != 0) {
        throw WriteError(error);
    }
}

void Runner::Run(const std::vector<std::string>& inputs, const Ask& ask) {
    std::size_t width = kInputWidth;
    for (const std::string& input : inputs) {
        width = std::max(width, ShownWidth(input));
    }
    const std::size_t streamWidth = std::max(width, kStreamInputWidth);
    Read(inputs, {[&](std::string_view input, std::optional<std::size_t> line) {
                      Answer answer = ask(input);
                      answer.line = line;
                      Print(answer, line ? streamWidth : width);
                  },
                  [&](Answer&& answer) { Print(answer, streamWidth); }});
}

void Runner::Read(const std::vector<std::string>& inputs, const Sink& sink) {
    if (inputs.empty()) {
        Stream(sink);
    }
    for (const std::string& input : inputs) {
        if (input == "-") {
            Stream(sink);
        } else {
            sink.take(input, std::nullopt);
        }
    }
}

void Runner::Print(const Answer& answer, std::size_t width) {
    ++total_;
    if (!answer.Ok()) {
        ++failed_;
        ++reasons_[answer.reason.empty() ? std::string(host::TokenOf(host::Reason::kOther))
                                         : answer.reason];
    }
    FormatAnswer(answer, json_, width, out_);
    Written();
}

bool Runner::IsComment(std::string_view line) const noexcept {
    if (comments_.empty()) {
        return false;
    }
    // An indented comment is a comment too: blanks and TABs before the prefix are skipped.
    const std::size_t first = line.find_first_not_of(" \t");
    return line.starts_with(comments_) ||
           (first != std::string_view::npos && line.substr(first).starts_with(comments_));
}

void Runner::Stream(const Sink& sink) {
    // Nothing more is ready: whoever feeds the input may be waiting for these answers.
    LineReader reader([this] { Flush(); });
    std::size_t number = 0;
    while (const std::optional<LineReader::Line> line = reader.Next()) {
        std::string_view text = line->text;
        ++number;
        if (!line->Cut()) {
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
            }
            if (number == 1 && text.starts_with("\xEF\xBB\xBF")) {
                text.remove_prefix(3); // a UTF-8 byte order mark
            }
        }
        const bool blank = text.find_first_not_of(" \t") == std::string_view::npos;
        if (IsComment(text) || (blank && !line->Cut())) {
            ++skipped_;
        } else if (!line->Cut()) {
            sink.take(text, number);
        } else {
            Answer answer;
            text = text.substr(0, kCutLineShown);
            answer.input = std::string(text.substr(0, Utf8WholePrefix(text)));
            answer.line = number;
            answer.reason = host::TokenOf(host::Reason::kTooLong);
            answer.explanation = "a line is read up to " + std::to_string(LineReader::kLineCap) +
                                 " bytes; this one has " + std::to_string(line->length) +
                                 ", of which the input shows the first " +
                                 std::to_string(answer.input.size());
            sink.refused(std::move(answer));
        }
    }
}

void Runner::Summarize(std::ostream& out) const {
    out << "total   " << total_ << '\n' << "ok      " << total_ - failed_ << '\n';
    out << "failed  " << failed_ << '\n';
    // Reasons in the order the help lists them.
    for (const host::ReasonRow& reason : host::kReasons) {
        const auto found = reasons_.find(std::string(reason.token));
        if (found != reasons_.end()) {
            out << "  " << reason.token << ' ' << found->second << '\n';
        }
    }
    out << "skipped " << skipped_ << " (blank or comment lines)\n";
}

} // namespace qvcpu::tool
