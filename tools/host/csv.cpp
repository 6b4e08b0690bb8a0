// tools/host/csv.cpp - the fields of a tag export's records.
#include <qvcpu/host/csv.h>

#include <charconv>
#include <cstring>

namespace qvcpu::host {
namespace {

// The order matters: CsvDelimiterOf starts from the first entry and lets an earlier one win a tie.
constexpr std::string_view kDelimiters = ",;\t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Serves both as find's "not found" and as FieldAt's "no next field", so a loop over fields can
// compare its position with it directly.
constexpr std::size_t kEnd = std::string_view::npos;

// Reads text on from the quoting state open (inside a quoted field) and leaves there the
// state at its end; counts the delimiters outside quoted fields. A '"' opens a quoted field
// only where a field begins, "" inside one stands for a '"', and any other '"' closes it.
std::size_t Scan(std::string_view text, char delimiter, bool& open) noexcept {
    std::size_t delimiters = 0;
    // Text that continues an open quoted field is not at a field's start; any other text is.
    bool fieldStart = !open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    // Steps over the second quote of the pair, which would otherwise be taken for
                    // the closing one.
                    ++i;
                } else {
                    open = false;
                }
            }
        } else if (c == delimiter) {
            ++delimiters;
            // The continue keeps this flag set for the next character; every other character
            // outside quotes clears it below, so the quote in 5"x is plain text.
            fieldStart = true;
            continue;
        } else if (c == '"' && fieldStart) {
            open = true;
        }
        fieldStart = false;
    }
    return delimiters;
}

// Reads the field of record that begins at at: text is its text, a view of record for a
// field that is not quoted, else of scratch. Returns where the next field begins, or kEnd
// when this one is the record's last.
std::size_t FieldAt(std::string_view record, std::size_t at, char delimiter, std::string_view& text,
                    std::string& scratch) {
    // at equals the size for an empty record and after a trailing delimiter, so "a," has a second,
    // empty field.
    if (at >= record.size() || record[at] != '"') {
        const std::size_t end = record.find(delimiter, at);
        // For the last field end is npos, and substr cuts the oversized count back to the record's
        // end.
        text = at >= record.size() ? std::string_view() : record.substr(at, end - at);
        return end == kEnd ? kEnd : end + 1;
    }
    scratch.clear();
    std::size_t from = at + 1;
    for (;;) {
        const std::size_t quote = record.find('"', from);
        // Appends run by run: for "a""b" it takes a, then the push below adds one quote, then it
        // takes b.
        scratch.append(record.substr(from, quote == kEnd ? kEnd : quote - from));
        if (quote == kEnd) {
            from = record.size(); // unclosed: the field runs to the record's end
            break;
        }
        if (quote + 1 < record.size() && record[quote + 1] == '"') {
            scratch.push_back('"');
            from = quote + 2;
            continue;
        }
        from = quote + 1;
        break;
    }
    // Text between the closing quote and the delimiter stands as it is.
    const std::size_t end = record.find(delimiter, from);
    scratch.append(record.substr(from, end == kEnd ? kEnd : end - from));
    // Set after the last append, which may move the buffer. The view holds only until scratch is
    // next changed.
    text = scratch;
    return end == kEnd ? kEnd : end + 1;
}

std::string_view Trimmed(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == kEnd) {
        return {};
    }
    // A character that is no blank was found above, so the search from the back cannot fail.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Listed(const std::vector<std::string>& fields) {
    std::string list;
    for (const std::string& field : fields) {
        list += (list.empty() ? "" : ", ") + field;
    }
    return list;
}

} // namespace

CsvColumn CsvColumn::Parse(std::string_view text) {
    if (text.empty()) {
        throw CsvError("a column is a header name or a number from 1, not an empty text");
    }
    // Only digits make a number; anything else, such as -1 or 2a, is a header name. A header named
    // 2024 can therefore be chosen only by its position.
    if (text.find_first_not_of("0123456789") != kEnd) {
        return {std::string(text), 0};
    }
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // With digits only, the conversion can fail just by overflow. Zero is refused because the
    // reader subtracts 1 to get an index from 0.
    if (error != std::errc() || number == 0) {
        throw CsvError("column " + std::string(text) +
                       ": columns are numbered from 1, as the header names them");
    }
    return {{}, number};
}

char CsvDelimiterOf(std::string_view record) {
    char best = kDelimiters[0];
    std::size_t most = 0;
    for (const char delimiter : kDelimiters) {
        // Each candidate starts afresh, since where a quoted field may open depends on the
        // delimiter.
        bool open = false;
        const std::size_t count = Scan(record, delimiter, open);
        // Strictly greater, so a tie keeps the earlier candidate: a;b,c;d gives ';' with 2 against
        // 1, while a;b,c gives ','.
        if (count > most) {
            best = delimiter;
            most = count;
        }
    }
    return best;
}

std::vector<std::string> CsvFields(std::string_view record, char delimiter) {
    std::vector<std::string> fields;
    std::string scratch;
    std::string_view text;
    // Runs at least once, so the result is never empty: an empty record yields one empty field.
    for (std::size_t at = 0; at != kEnd;) {
        at = FieldAt(record, at, delimiter, text, scratch);
        // Copies the text, because the next quoted field overwrites scratch.
        fields.emplace_back(text);
    }
    return fields;
}

std::optional<std::vector<std::string>> CsvHeaderOf(std::string_view line) {
    const char delimiter = CsvDelimiterOf(line);
    std::vector<std::string> fields = CsvFields(line, delimiter);
    // Digits before a TAB are a lead number, not a column name: 12 TAB D100 is no header, though
    // 12,D100 is one.
    const bool leadNumber = delimiter == '\t' && !fields[0].empty() &&
                            fields[0].find_first_not_of("0123456789") == kEnd;
    if (fields.size() < 2 || leadNumber) {
        return std::nullopt;
    }
    return fields;
}

CsvColumnReader::CsvColumnReader(CsvColumn column, char delimiter, bool header, std::size_t cap)
    : column_(std::move(column)), delimiter_(delimiter), header_(header), cap_(cap) {
    if (!column_.name.empty() && !header_) {
        throw CsvError("column " + column_.name +
                       ": a column is chosen by name only from a header line; without one, "
                       "give its number");
    }
    // Without a header the index is fixed here, and the number must be at least 1. With one, Ended
    // sets the index from the header record.
    if (!header_) {
        index_ = column_.number - 1;
    }
}

// Takes the lines in order, one per call. The text of a kField result may point into the caller's
// line, record_ or field_, so use or copy it before the next call and while the line still exists.
CsvColumnReader::Field CsvColumnReader::Read(std::string_view text, std::size_t line) {
    using Kind = Field::Kind;
    if (first_) {
        first_ = false;
        // Removed before anything else looks at the line; otherwise the mark would become part of
        // the first name or hide a quote that opens the first field.
        if (text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
        }
    }
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (!open_) {
        // Blank lines are skipped only between records; inside an open quoted field they belong to
        // its text.
        if (text.find_first_not_of(" \t") == kEnd) {
            return {Kind::kNone, {}, line};
        }
        if (text.size() > cap_) {
            return {Kind::kTooLong, {}, line, text.size()};
        }
        if (delimiter_ == 0) {
            // Chosen once, from the first line that is neither blank nor too long, and kept for
            // all later records.
            delimiter_ = CsvDelimiterOf(text);
        }
        start_ = line;
        // A line without a quote is a record of its own, read where it stands.
        if (text.find('"') == kEnd) {
            return Ended(text, line);
        }
        Scan(text, delimiter_, open_);
        if (!open_) {
            return Ended(text, line);
        }
        record_.assign(text);
        return {Kind::kNone, {}, line};
    }
    // The 1 is the line feed that joins the lines: with a cap of 10, 6 bytes kept and 4 new ones
    // make 11 and are refused.
    if (record_.size() + 1 + text.size() > cap_) {
        // Saved first, because Drop empties record_.
        const std::size_t kept = record_.size();
        Drop();
        return {Kind::kTooLong, {}, start_, kept + 1 + text.size()};
    }
    record_.push_back('\n');
    record_.append(text);
    // Scans only the new line; open_ carries the state over from the lines before.
    Scan(text, delimiter_, open_);
    // record_ is not cleared here, since the returned text may point into it.
    return open_ ? Field{Kind::kNone, {}, start_} : Ended(record_, start_);
}

// To be called after the last line, to report a quoted field still open; a second call then
// returns an empty Field.
CsvColumnReader::Field CsvColumnReader::End() {
    if (!open_) {
        return {};
    }
    Drop();
    return {Field::Kind::kUnclosed, {}, start_};
}

void CsvColumnReader::Drop() noexcept {
    open_ = false;
    record_.clear();
}

CsvColumnReader::Field CsvColumnReader::Ended(std::string_view record, std::size_t line) {
    using Kind = Field::Kind;
    if (header_) {
        // Cleared before the checks that may throw, so the header is looked at only once.
        header_ = false;
        const std::vector<std::string> names = CsvFields(record, delimiter_);
        if (!column_.name.empty()) {
            // Leaves index_ at the first match, so of two columns with the same name the left one
            // is read. Blanks around names are ignored, but case counts.
            for (index_ = 0; index_ < names.size(); ++index_) {
                if (Trimmed(names[index_]) == Trimmed(column_.name)) {
                    return {Kind::kNone, {}, line};
                }
            }
            throw CsvError("column " + column_.name + ": the header (line " + std::to_string(line) +
                           ") has no such column; its columns are " + Listed(names));
        }
        if (column_.number > names.size()) {
            throw CsvError("column " + std::to_string(column_.number) + ": the header (line " +
                           std::to_string(line) + ") has " + std::to_string(names.size()) +
                           (names.size() == 1 ? " column: " : " columns: ") + Listed(names));
        }
        index_ = column_.number - 1;
        return {Kind::kNone, {}, line};
    }
    std::string_view text;
    std::size_t at = 0;
    for (std::size_t i = 0;; ++i) {
        at = FieldAt(record, at, delimiter_, text, field_);
        // Tested before the end of the record, so that the last field can be the chosen one.
        if (i == index_) {
            return {Kind::kField, text, line};
        }
        if (at == kEnd) {
            // i + 1 is the number of fields found: for a,b with index_ 4 it is 2.
            return {Kind::kMissing, {}, line, i + 1};
        }
    }
}

// The fields member means a field count for kMissing but a byte count for kTooLong. index counts
// from 0 and is shown from 1.
CsvFault CsvFaultOf(const CsvColumnReader::Field& field, std::size_t index, std::size_t cap) {
    using Kind = CsvColumnReader::Field::Kind;
    const auto fault = [](Reason reason, std::string explanation) {
        return CsvFault{reason, std::move(explanation), std::string(RowOf(reason).hint)};
    };
    switch (field.kind) {
    case Kind::kMissing:
        return fault(Reason::kColumn, "the record has " + std::to_string(field.fields) +
                                          (field.fields == 1 ? " field" : " fields") +
                                          ", and the column is field " + std::to_string(index + 1));
    case Kind::kUnclosed:
        return fault(Reason::kColumn,
                     "the quoted field opened in this record is not closed by the end of the list");
    case Kind::kTooLong:
        return fault(Reason::kTooLong, "a record is read up to " + std::to_string(cap) +
                                           " bytes; this one has " + std::to_string(field.fields) +
                                           " or more");
    // These two kinds are no faults; they fall through to kOther with no explanation.
    case Kind::kNone:
    case Kind::kField:
        break;
    }
    return fault(Reason::kOther, "");
}

} // namespace qvcpu::host
