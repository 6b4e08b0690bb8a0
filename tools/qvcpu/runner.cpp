// tools/qvcpu/runner.cpp - inputs from the arguments and standard input, answers out.
#include "runner.h"

#include "host/explain.h"

#include "text_codec.h"

#include "platform/process.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace qvcpu::tool {
namespace {

constexpr std::size_t kMinInputWidth = 8;
constexpr std::size_t kStreamInputWidth = 16;
// Bytes of a line past the reader's cap that its answer echoes: enough to find the line,
// while the answer to a megabyte of NULs stays a small one.
constexpr std::size_t kCutLineShown = 256;

bool Blank(std::string_view line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// text without the incomplete UTF-8 sequence that a cut may leave at its end.
std::string_view WholeCharacters(std::string_view text) {
    std::size_t lead = text.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[--lead]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return text.size() - lead < length ? text.substr(0, lead) : text;
        }
    }
    return text;
}

} // namespace

void Output::Flush() {
    const int error =
        platform::StandardWrite(platform::StandardStream::kOutput, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (error != 0) {
        throw WriteError(error);
    }
}

void Runner::Run(const std::vector<std::string>& inputs, const Ask& ask) {
    std::size_t width = kMinInputWidth;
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

void Runner::Count(const Answer& answer) {
    ++total_;
    if (!answer.Ok()) {
        ++failed_;
        ++reasons_[answer.reason.empty() ? "other" : answer.reason];
    }
}

void Runner::Print(const Answer& answer, std::size_t width) {
    Count(answer);
    FormatAnswer(answer, options_.json, width, out_.Buffer());
    out_.Written();
}

bool Runner::IsComment(std::string_view line) const noexcept {
    // An indented comment is a comment too: blanks and TABs before the prefix are skipped.
    if (options_.comments.empty()) {
        return false;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    return line.starts_with(options_.comments) ||
           (first != std::string_view::npos && line.substr(first).starts_with(options_.comments));
}

void Runner::Line(std::string_view line, std::size_t number, const Sink& sink) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3); // a UTF-8 byte order mark
    }
    if (Blank(line) || IsComment(line)) {
        ++skipped_;
        return;
    }
    sink.take(line, number);
}

void Runner::Stream(const Sink& sink) {
    // Nothing more is ready: whoever feeds the input may be waiting for these answers.
    LineReader reader([this] { Flush(); });
    std::size_t number = 0;
    while (const std::optional<LineReader::Line> line = reader.Next()) {
        ++number;
        if (line->Cut()) {
            TooLong(*line, number, sink);
        } else {
            Line(line->text, number, sink);
        }
    }
}

void Runner::TooLong(const LineReader::Line& line, std::size_t number, const Sink& sink) {
    if (IsComment(line.text)) {
        ++skipped_;
        return;
    }
    Answer answer;
    answer.input = std::string(WholeCharacters(line.text.substr(0, kCutLineShown)));
    answer.line = number;
    answer.reason = "too_long";
    answer.explanation = "a line is read up to " + std::to_string(LineReader::kLineCap) +
                         " bytes; this one has " + std::to_string(line.length) +
                         ", of which the input shows the first " +
                         std::to_string(answer.input.size());
    sink.refused(std::move(answer));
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
