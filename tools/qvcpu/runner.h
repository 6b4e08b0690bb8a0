// tools/qvcpu/runner.h - answering every input and writing the answers to standard output.
#pragma once

#include "answer.h"
#include "line_reader.h"

#include <qvcpu/host/csv.h>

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

// Answers the arguments in order, and standard input, one input a line, in place of a "-"
// argument or when there are no arguments. Lines from standard input carry their line
// number; a UTF-8 byte order mark, a CR before the LF, blank lines and comment lines are
// not inputs. A line longer than LineReader::kLineCap is refused as too_long without
// asking the plug-in. When the first line looks like the header of a tag export, the first
// refusal's hint says how to read it as one (--column). Everything goes to standard output through
// one buffer, written in blocks of kBlock bytes, when standard input has nothing more ready (so
// that a caller feeding a pipe gets each answer before it sends the next line) and on Flush. Every
// member that writes throws WriteError when standard output fails, and every member that
// reads ReadError when standard input does.
class Runner {
public:
    static constexpr std::size_t kBlock = 64 * 1024;
    // The least width of the input column: of an argument, and of a line of standard input.
    static constexpr std::size_t kInputWidth = 8;
    static constexpr std::size_t kStreamInputWidth = 16;
    // What answers one input.
    using Ask = std::function<Answer(std::string_view)>;

    // comments: lines that begin with this (after blanks) are skipped; empty: none.
    Runner(bool json, std::string comments) : json_(json), comments_(std::move(comments)) {}

    // How standard input is read: the field of one column of a tag export (CSV) in place
    // of one input a line.
    struct Csv {
        host::CsvColumn column;
        char delimiter = 0; // ',' ';' or '\t'; 0: found from the first record
        bool header = true; // the first record names the columns
    };
    // From now on standard input is a tag export read as csv says: its header, comment lines
    // and lines with no text outside a record are not inputs, each record's field is an
    // input with the line its record starts on (a field with no text is skipped as a blank
    // line is), and a record without the field is refused as column. Read and Run throw
    // host::CsvError when the header lacks the column.
    void ReadCsv(Csv csv) { csv_ = std::move(csv); }

    void Run(const std::vector<std::string>& inputs, const Ask& ask);

    // Where Read hands the inputs: each one to take, with its line number when it comes
    // from standard input, and to refused the answer the runner gives itself to a line too
    // long to keep.
    struct Sink {
        std::function<void(std::string_view input, std::optional<std::size_t> line)> take;
        std::function<void(Answer&& answer)> refused;
    };
    // The inputs that Run answers, in the same order, handed to sink instead; skipped lines
    // are counted as Run counts them.
    void Read(const std::vector<std::string>& inputs, const Sink& sink);

    // Adds one answer to the output and counts it.
    void Print(const Answer& answer, std::size_t width);
    // Counts inputs that succeeded, for a command that prints its own form of them.
    void CountOk(std::size_t inputs) noexcept { total_ += inputs; }

    // The output buffer, for text that is no answer; Written after each addition.
    fmt::memory_buffer& Buffer() noexcept { return out_; }
    void Written() {
        if (out_.size() >= kBlock) {
            Flush();
        }
    }
    void Write(std::string_view text) {
        out_.append(text.data(), text.data() + text.size());
        Written();
    }
    void Flush();

    bool Failed() const noexcept { return failed_ != 0; }
    // Blank and comment lines of standard input skipped so far.
    std::size_t Skipped() const noexcept { return skipped_; }

    // Writes the counts: total, ok, failed by reason, and the lines skipped.
    void Summarize(std::ostream& out) const;

private:
    void Stream(const Sink& sink);
    // Hands what the tag export's reader completed to sink.
    void TakeCsv(const host::CsvColumnReader::Field& field, const host::CsvColumnReader& reader,
                 const Sink& sink);
    // Whether line begins with the comment prefix, after any blanks and TABs.
    bool IsComment(std::string_view line) const noexcept;

    bool json_;
    std::string comments_;
    std::optional<Csv> csv_;
    // When a list read one input a line begins as a tag export does: what the first
    // refusal's hint becomes, which says how to choose the column. Empty once given.
    std::string csvHint_;
    fmt::memory_buffer out_;
    std::size_t total_ = 0;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    std::map<std::string, std::size_t> reasons_;
};

} // namespace qvcpu::tool
