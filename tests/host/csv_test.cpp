// tests/host/csv_test.cpp - the tag export reader: quoting, empty fields, line ends,
// embedded delimiters, records over several lines, and the header's column.
#include <qvcpu/host/csv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvcpu::host {
namespace {

// Every delimiter outside quotes ends a field, so a record has one field more than it has such
// delimiters: ",," gives three empty fields and the empty record gives one. A quote opens a quoted
// field only as the field's first character; anywhere later in a bare field it is plain text.
TEST(Csv, FieldsOfOneRecord) {
    struct Row {
        std::string record;
        char delimiter;
        std::vector<std::string> fields;
    };
    const Row rows[] = {
        {"D100,Motor speed,Word", ',', {"D100", "Motor speed", "Word"}},
        {"D100;M0", ';', {"D100", "M0"}},
        {"D100\tM0", '\t', {"D100", "M0"}},
        {"", ',', {""}},
        {",,", ',', {"", "", ""}},
        {"D100,", ',', {"D100", ""}},
        {"\"\",D100", ',', {"", "D100"}},
        {"\"D100\",\"a, b\"", ',', {"D100", "a, b"}},         // a delimiter inside quotes
        {"\"D100;x\";y", ';', {"D100;x", "y"}},               // the same for ';'
        {"\"say \"\"hi\"\"\",D1", ',', {"say \"hi\"", "D1"}}, // "" is one quote
        {"\"a\nb\",D1", ',', {"a\nb", "D1"}},                 // a line break inside quotes
        {"a\"b,c", ',', {"a\"b", "c"}},                       // a quote inside a bare field
        {"\"a\"b,c", ',', {"ab", "c"}},                       // text after the closing quote
        {" \"a\",b", ',', {" \"a\"", "b"}},                   // a blank first: not quoted
        {"\"unclosed,D1", ',', {"unclosed,D1"}},
        {"U3E0\\G10,J1\\W100", ',', {"U3E0\\G10", "J1\\W100"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CsvFields(row.record, row.delimiter), row.fields) << row.record;
    }
}

// The delimiter found most often outside quotes wins. "Tag;Comment,with,commas" has two commas
// against one semicolon, so the comma is taken; "Tag,Comment;x" has one of each.
TEST(Csv, DelimiterOfAHeader) {
    struct Row {
        const char* header;
        char delimiter;
    };
    const Row rows[] = {
        {"Tag,Address,Comment", ','},     {"Tag;Address;Comment", ';'},
        {"Tag\tAddress", '\t'},           {"Tag", ','}, // none: a comma
        {"\"a;b;c\",Tag", ','},                         // delimiters inside quotes do not count
        {"Tag;Comment,with,commas", ','}, {"Tag,Comment;x", ','}, // a tie goes to the comma
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CsvDelimiterOf(row.header), row.delimiter) << row.header;
    }
}

TEST(Csv, AListLooksLikeAnExportWhenItsFirstLineHasFields) {
    EXPECT_EQ(CsvHeaderOf("Tag,Address,Comment"),
              (std::vector<std::string>{"Tag", "Address", "Comment"}));
    EXPECT_EQ(CsvHeaderOf("Tag\tAddress"), (std::vector<std::string>{"Tag", "Address"}));
    // A first line that yields a single field is taken as a plain list of devices, and the answer
    // tests false instead of holding a one-column header.
    EXPECT_FALSE(CsvHeaderOf("D100"));
    EXPECT_FALSE(CsvHeaderOf("U3E0\\G10"));
    // The TAB would split this line into two fields, but a number before a TAB belongs to the
    // device text, so it must not pass for a header.
    EXPECT_FALSE(CsvHeaderOf("5\tD100")); // a lead number
}

// Text made of digits alone is a column number, and one other character makes it a name, as in
// "2x". Digits that give no usable number, zero or a value too large to hold, throw and do not
// fall back to a name.
TEST(Csv, ColumnIsANameOrANumberFromOne) {
    EXPECT_EQ(CsvColumn::Parse("Tag").name, "Tag");
    EXPECT_EQ(CsvColumn::Parse("2").number, 2u);
    EXPECT_EQ(CsvColumn::Parse("2x").name, "2x");
    EXPECT_THROW(CsvColumn::Parse("0"), CsvError);
    EXPECT_THROW(CsvColumn::Parse(""), CsvError);
    EXPECT_THROW(CsvColumn::Parse("99999999999999999999999"), CsvError);
}

// What a reader hands out for a list, one entry per field or fault, as "line: text".
std::vector<std::string> ReadAll(CsvColumnReader reader, const std::vector<std::string>& lines) {
    using Kind = CsvColumnReader::Field::Kind;
    std::vector<std::string> out;
    const auto put = [&out](const CsvColumnReader::Field& field) {
        const std::string at = std::to_string(field.line) + ": ";
        switch (field.kind) {
        case Kind::kNone:
            // Lines that complete no record, such as the header, a blank line or the middle of a
            // quoted field, leave no entry.
            break;
        case Kind::kField:
            out.push_back(at + std::string(field.text));
            break;
        case Kind::kMissing:
            out.push_back(at + "missing, " + std::to_string(field.fields) + " fields");
            break;
        case Kind::kUnclosed:
            out.push_back(at + "unclosed");
            break;
        case Kind::kTooLong:
            // For this kind the fields member carries the record's length in bytes, not a count of
            // fields.
            out.push_back(at + "too long, " + std::to_string(field.fields) + " bytes");
            break;
        }
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        put(reader.Read(lines[i], i + 1));
    }
    // A quote still open after the last line can only be reported here, since until then a later
    // line might close it.
    put(reader.End());
    return out;
}

TEST(Csv, ReaderHandsOutTheColumnWithTheLineItsRecordStartsOn) {
    struct Row {
        const char* label;
        const char* column;
        // 0 leaves the choice to the header line: "Name;Tag" makes the reader split at semicolons.
        // The row without a header names its delimiter.
        char delimiter;
        bool header;
        std::vector<std::string> lines;
        std::vector<std::string> out;
    };
    const Row rows[] = {
        {"a header, a BOM and CRLF",
         "Tag",
         0,
         true,
         {"\xEF\xBB\xBFName,Tag,Comment\r", "Speed,D100,\"rpm, set\"\r", "Run,M0,\r"},
         {"2: D100", "3: M0"}},
        {"by number", "2", 0, true, {"Name;Tag", "Speed;D100"}, {"2: D100"}},
        {"no header", "1", ',', false, {"D100,x", "M0,y"}, {"1: D100", "2: M0"}},
        {"a header name matched without its blanks",
         "Tag",
         0,
         true,
         {"Name, Tag ", "x, D100"},
         {"2:  D100"}},
        {"a quoted field over lines keeps the next record's line",
         "Tag",
         0,
         true,
         {"Comment,Tag", "\"first", "second\",D100", "plain,M0"},
         {"2: D100", "4: M0"}},
        {"a quoted tag", "Tag", 0, true, {"Tag", "\"U3E0\\G10\""}, {"2: U3E0\\G10"}},
        {"lines with no text are skipped, inside a record kept",
         "Tag",
         0,
         true,
         {"Tag,Comment", "", "D100,\"a", "", "b\"", "   ", "M0"},
         {"3: D100", "7: M0"}},
        {"a record short of the column",
         "Tag",
         0,
         true,
         {"Name,Tag", "only", "x,D1"},
         {"2: missing, 1 fields", "3: D1"}},
        {"an empty field is handed out",
         "Tag",
         0,
         true,
         {"Name,Tag", "x,", "y,D1"},
         {"2: ", "3: D1"}},
        {"the list ends inside quotes",
         "Tag",
         0,
         true,
         {"Tag,Comment", "D1,ok", "D2,\"open", "D3,x"},
         {"2: D1", "3: unclosed"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadAll(CsvColumnReader(CsvColumn::Parse(row.column), row.delimiter, row.header),
                          row.lines),
                  row.out)
            << row.label;
    }
}

TEST(Csv, RecordPastTheCapIsRefusedAndTheNextLineStartsAfresh) {
    const std::vector<std::string> lines = {"Tag,Comment", "D1,\"open", std::string(25, 'x'),
                                            "D2,x", std::string(40, 'y')};
    EXPECT_EQ(
        ReadAll(CsvColumnReader(CsvColumn::Parse("Tag"), 0, true, 30), lines),
        (std::vector<std::string>{"2: too long, 34 bytes", "4: D2", "5: too long, 40 bytes"}));
}

// A number past the header's last column fails for the whole list, while a single data record that
// is too short only yields a missing entry.
TEST(Csv, HeaderWithoutTheColumnIsAnError) {
    struct Row {
        const char* column;
        bool header;
        const char* words;
    };
    const Row rows[] = {
        {"Tag", true,
         "column Tag: the header (line 1) has no such column; its columns are "
         "Name, Address"},
        {"3", true, "column 3: the header (line 1) has 2 columns: Name, Address"},
        {"Tag", false, "column Tag: a column is chosen by name only from a header line"},
    };
    for (const Row& row : rows) {
        try {
            // Making the reader and reading the lines both happen inside the try, so the error may
            // come from either step.
            ReadAll(CsvColumnReader(CsvColumn::Parse(row.column), 0, row.header),
                    {"Name,Address", "x,y"});
            ADD_FAILURE() << row.column << " was taken";
        } catch (const CsvError& error) {
            // Only a part of the message is compared, so words around it may change.
            EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace qvcpu::host
