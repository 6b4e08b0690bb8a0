// qvcpu/host/csv.h - one column of a tag export (CSV), read a line at a time.
//
// A tag export holds a header line, then one record a line, its fields parted by a
// delimiter: ',' ';' or TAB. Fields are quoted as RFC 4180 quotes them: a field that begins
// with '"' runs to the next lone '"', holds "" for each '"' of its text, and may hold the
// delimiter and line breaks, so that one record may span lines. As the common readers do, a
// '"' inside a field that does not begin with one stands as it is, and so does any text
// between a closing '"' and the next delimiter. A UTF-8 byte order mark before the first
// line, a CR before each line feed and lines with no text outside a record are no part of
// the list.
#pragma once

#include <qvcpu/host/reasons.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::host {

// The header lacks the column asked for, or the column asked for is no column at all; the
// message names the column and what the header holds.
class CsvError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The column that holds the designations: a header name, or a number from 1.
struct CsvColumn {
    std::string name;       // empty: chosen by number
    std::size_t number = 0; // from 1; 0 while chosen by name

    // text as a column: decimal digits are a number (which must be at least 1), anything
    // else a header name. Throws CsvError for 0 or an empty text.
    static CsvColumn Parse(std::string_view text);
};

// The delimiter that record uses: of ',', ';' and TAB, the one that stands most often
// outside quoted fields; ',' when none does. Ties go in that order.
char CsvDelimiterOf(std::string_view record);

// The fields of one whole record (a quoted field's line breaks as '\n').
std::vector<std::string> CsvFields(std::string_view record, char delimiter);

// The header fields of line when a list that begins with it looks like a tag export rather
// than one designation a line: it has two fields or more under its own delimiter, and is
// not a lead number, decimal digits before a TAB. Nothing otherwise.
std::optional<std::vector<std::string>> CsvHeaderOf(std::string_view line);

// Reads the lines of a list in order and hands out the field of the chosen column of each
// record, with the line its record starts on.
class CsvColumnReader {
public:
    // What one line completes.
    struct Field {
        enum class Kind {
            kNone,     // nothing: the header, a line with no text, or a record going on
            kField,    // text: the record's field of the column
            kMissing,  // the record has fields fewer than the column's number (fields)
            kUnclosed, // the list ended inside a quoted field
            kTooLong,  // the record ran past the reader's cap (fields: the bytes kept)
        };
        Kind kind = Kind::kNone;
        // kField; valid until the next call, and while the line read last lives.
        std::string_view text;
        std::size_t line = 0; // the line its record starts on
        std::size_t fields = 0;
    };

    // column: the designations' column; delimiter: ',', ';' or '\t', or 0 to find it from
    // the first record (CsvDelimiterOf); header: whether the first record names the columns
    // (a column chosen by name needs one); cap: the bytes a record may hold.
    CsvColumnReader(CsvColumn column, char delimiter, bool header,
                    std::size_t cap = std::size_t{1} << 20);

    // Reads the next line, numbered line, without its line feed. Throws CsvError when it
    // ends a header that lacks the column. Throws CsvError at once for a column chosen by
    // name without a header.
    Field Read(std::string_view text, std::size_t line);
    // The end of the list: kUnclosed when a record is still open, else kNone.
    Field End();
    // Drops the open record, if any: the next line starts a record of its own (after a
    // line that its reader could not keep whole).
    void Drop() noexcept;

    // Whether the last line ended inside a quoted field, so that the next one goes on with
    // its record.
    bool InRecord() const noexcept { return open_; }
    char Delimiter() const noexcept { return delimiter_; }
    std::size_t Cap() const noexcept { return cap_; }
    // The column's place in a record, from 0 (known once the header is read).
    std::size_t Index() const noexcept { return index_; }

private:
    // The record that ends here: the header taken, or the column's field handed out.
    Field Ended(std::string_view record, std::size_t line);

    CsvColumn column_;
    char delimiter_;
    bool header_;
    std::size_t cap_;
    std::size_t index_ = 0;
    bool first_ = true;     // no line read yet
    bool open_ = false;     // inside a quoted field at the end of the last line
    std::size_t start_ = 0; // the line the open record starts on
    std::string record_;    // the lines of an open record, joined by '\n'
    std::string field_;     // a quoted field's text
};

// Why a record handed out no field (kMissing, kUnclosed or kTooLong): the reason, its words
// and what to do instead, which every host gives alike. index and cap: the reader's.
struct CsvFault {
    Reason reason;
    std::string explanation;
    std::string hint;
};
CsvFault CsvFaultOf(const CsvColumnReader::Field& field, std::size_t index, std::size_t cap);

} // namespace qvcpu::host
