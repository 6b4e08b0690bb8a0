// tools/qvcpu/runner.cpp - inputs from the arguments and standard input, answers out.
#include "runner.h"

#include <qvcpu/host/reasons.h>

#include "text_codec.h"

#include "platform/process.h"
#include "support/utf_codec.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qvcpu::tool {
namespace {

// Bytes of a line past the reader's cap that its answer echoes: enough to find the line,
// while the answer to a megabyte of NULs stays a small one.
constexpr std::size_t kCutLineShown = 256;

// The hint for a list read one input a line whose first line is the header of a tag export
// with these fields.
std::string CsvHint(const std::vector<std::string>& header) {
    std::string names;
    constexpr std::size_t kNamesShown = 6;
    for (std::size_t i = 0; i < header.size() && i < kNamesShown; ++i) {
        names += (i == 0 ? "" : ", ") + header[i];
    }
    if (header.size() > kNamesShown) {
        names += ", ...";
    }
    return "the list looks like a tag export (CSV) with the columns " + names +
           ": read the designations' column with --column NAME or --column NUMBER (from 1)";
}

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
    if (!answer.Ok() && !csvHint_.empty()) {
        // The first refusal of a list that looks like a tag export says how to read one.
        Answer hinted = answer;
        hinted.hint = std::exchange(csvHint_, {});
        Print(hinted, width);
        return;
    }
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
    std::optional<host::CsvColumnReader> csv;
    if (csv_) {
        csv.emplace(csv_->column, csv_->delimiter, csv_->header, LineReader::kLineCap);
    }
    std::size_t number = 0;
    bool first = true; // no line taken yet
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
        const bool inRecord = csv && csv->InRecord();
        if (!inRecord && (IsComment(text) || (blank && !line->Cut()))) {
            ++skipped_;
        } else if (line->Cut()) {
            if (csv) {
                csv->Drop();
            }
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
        } else if (csv) {
            TakeCsv(csv->Read(text, number), *csv, sink);
        } else {
            if (first) {
                if (const auto header = host::CsvHeaderOf(text)) {
                    csvHint_ = CsvHint(*header);
                }
                first = false;
            }
            sink.take(text, number);
        }
    }
    if (csv) {
        TakeCsv(csv->End(), *csv, sink);
    }
}

void Runner::TakeCsv(const host::CsvColumnReader::Field& field, const host::CsvColumnReader& reader,
                     const Sink& sink) {
    using Kind = host::CsvColumnReader::Field::Kind;
    if (field.kind == Kind::kNone) {
        return;
    }
    if (field.kind == Kind::kField) {
        if (field.text.find_first_not_of(" \t") == std::string_view::npos) {
            ++skipped_; // a record without a designation, as a blank line
        } else {
            sink.take(field.text, field.line);
        }
        return;
    }
    host::CsvFault fault = host::CsvFaultOf(field, reader.Index(), reader.Cap());
    Answer answer;
    answer.line = field.line;
    answer.reason = host::TokenOf(fault.reason);
    answer.explanation = std::move(fault.explanation);
    answer.hint = std::move(fault.hint);
    sink.refused(std::move(answer));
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
