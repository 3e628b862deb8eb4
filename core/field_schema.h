// Field files: our own list of definitions, one a line, or a CSV schema file as the public
// collections of fixed-width layouts keep them, told apart by the first line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"

namespace tessarin {

// Where a schema's starts count from.
enum class SchemaBase {
    Detected,  // from 1 when the first field (the smallest start) starts at 1, else from 0
    Zero,
    One,
};

// The cells of one CSV line: separated by commas, a cell between double quotes may hold commas,
// doubled quotes and line ends; blanks around a cell are left out. None when a quote is left open
// or text follows a closing quote.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);

// Whether a line is a schema's header: cells named column (or name, or field), start, and length
// or end (the field's last column, counted as start is) or both, among others, in any order,
// without regard to case or surrounding blanks.
bool IsSchemaHeader(std::string_view line);

// Said of a first line that reads as a header (words of letters between commas) but names too few
// of a schema's columns.
inline constexpr std::string_view kSchemaHeaderNeeds =
    "a schema's header needs the columns column (or name, or field), start, and length or end";

// Reads a field file line by line, a list or a schema, into a table and the fields' names.
class FieldFileReader {
  public:
    // Empties `table` and `names`; `names` receives the schema's column names or the list's
    // definitions as written.
    FieldFileReader(FieldTable& table, std::vector<std::string>& names, SchemaBase base);

    // Examines the next line; false once later lines would change nothing. A UTF-8 byte order
    // mark at the start of the file is left out; a schema row whose quoted cell holds line ends
    // goes on over the lines that follow.
    bool Take(std::string_view line);
    // The message for the lines taken; after a problem or the limit the table is empty. A
    // schema's problem names the schema's line: "Problem on line 7: ...".
    FieldListResult Finish();

    bool IsSchema() const { return schema_; }
    // After Finish: a schema with ends, each field's end the next field's start, as where the
    // ends were written exclusive (pandas' colspecs).
    bool EndsLookExclusive() const { return ends_exclusive_; }

  private:
    struct Row {
        uint64_t LineNumber = 0;
        std::string Text;  // the line, blanks around it left out
        std::string Name;
        std::optional<int32_t> Start, Length;  // none: the row is unusable as it stands
        std::optional<int32_t> End;            // when the schema gives ends
    };

    bool TakeSchemaRow(std::string_view line);
    bool TakeRecord(std::string_view text, uint64_t line_number);

    FieldTable& table_;
    std::vector<std::string>& names_;
    SchemaBase base_;
    FieldListValidator list_;
    uint64_t line_number_ = 0;
    bool schema_ = false;
    size_t column_cell_ = 0, start_cell_ = 0, length_cell_ = 0, end_cell_ = 0;
    bool refused_header_ = false;  // the first line reads as a header of too few columns
    bool ends_exclusive_ = false;
    std::vector<Row> rows_;
    bool ended_ = false;     // a row that is no field, or one more than the table holds, was kept
    bool open_row_ = false;  // a row's quoted cell goes on past the lines taken
    std::string pending_;    // that row's lines so far, LF between them
    uint64_t pending_line_ = 0;  // the number of its first line
};

}  // namespace tessarin
