#include "field_schema.h"

#include <algorithm>
#include <limits>

#include "character_set.h"
#include "messages.h"

namespace tessarin {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Field lines leave out blanks and control characters around them; a schema's lines too.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
    return line;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A file written on Windows may begin with the UTF-8 byte order mark.
std::string_view WithoutByteOrderMark(std::string_view line) {
    if (line.starts_with("\xEF\xBB\xBF"))
        line.remove_prefix(3);
    return line;
}

// Whether a CSV line ends inside a quoted cell, as SplitCsvLine reads it: the row goes on on the
// next line, the line end being part of the cell.
bool QuoteLeftOpen(std::string_view line) {
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size())
                    return true;
                if (line[i] != '"')
                    continue;
                if (i + 1 == line.size() || line[i + 1] != '"')
                    break;
                ++i;  // a doubled quote
            }
        }
        const size_t comma = line.find(',', i);
        if (comma == std::string_view::npos)
            return false;
        i = comma + 1;
    }
}

constexpr size_t kNoCell = std::numeric_limits<size_t>::max();

// The cells of a schema's header: the names' column (column, name or field, in that order of
// preference), start, and length or end, or both.
struct HeaderCells {
    size_t column = kNoCell, start = kNoCell, length = kNoCell, end = kNoCell;
};

std::optional<HeaderCells> FindHeaderCells(std::string_view line) {
    const auto cells = SplitCsvLine(WithoutByteOrderMark(line));
    if (!cells)
        return std::nullopt;
    HeaderCells found;
    size_t name = kNoCell, field = kNoCell;
    for (size_t i = 0; i < cells->size(); ++i) {
        const std::string cell_name = Lower((*cells)[i]);
        size_t* cell = cell_name == "column"   ? &found.column
                       : cell_name == "name"   ? &name
                       : cell_name == "field"  ? &field
                       : cell_name == "start"  ? &found.start
                       : cell_name == "length" ? &found.length
                       : cell_name == "end"    ? &found.end
                                               : nullptr;
        // The first of a repeated name counts.
        if (cell && *cell == kNoCell)
            *cell = i;
    }
    if (found.column == kNoCell)
        found.column = name != kNoCell ? name : field;
    if (found.column == kNoCell || found.start == kNoCell ||
        (found.length == kNoCell && found.end == kNoCell))
        return std::nullopt;
    return found;
}

// Whether a first line that is no schema's header still reads as a header: two cells or more,
// each a word or words of letters (a definition such as x0C holds a digit).
bool LooksLikeHeader(std::string_view line) {
    const auto cells = SplitCsvLine(WithoutByteOrderMark(line));
    if (!cells || cells->size() < 2)
        return false;
    for (const std::string& cell : *cells) {
        if (cell.empty())
            return false;
        for (const char c : cell) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && c != '_' && c != ' ' && c != '-')
                return false;
        }
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t left = text.size(); left > 0;) {
        const Utf8Step step = StepUtf8(p, left);
        if (!step.Valid)
            return false;
        p += step.Length;
        left -= step.Length;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line) {
    std::vector<std::string> cells;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        std::string cell;
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i == line.size())
                    return std::nullopt;  // the quote is never closed
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += line[i++];
            }
            while (i < line.size() && IsBlank(line[i])) ++i;
            if (i < line.size() && line[i] != ',')
                return std::nullopt;
        } else {
            const size_t comma = std::min(line.find(',', i), line.size());
            cell = std::string(TrimBlanks(line.substr(i, comma - i)));
            i = comma;
        }
        cells.push_back(std::move(cell));
        if (i == line.size())
            return cells;
        ++i;  // past the comma
    }
}

bool IsSchemaHeader(std::string_view line) {
    return FindHeaderCells(line).has_value();
}

FieldFileReader::FieldFileReader(FieldTable& table, std::vector<std::string>& names,
                                 SchemaBase base)
    : table_(table), names_(names), base_(base), list_(table, &names) {}

bool FieldFileReader::Take(std::string_view line) {
    ++line_number_;
    if (line_number_ == 1) {
        if (const auto header = FindHeaderCells(line)) {
            schema_ = true;
            column_cell_ = header->column;
            start_cell_ = header->start;
            length_cell_ = header->length;
            end_cell_ = header->end;
            return true;
        }
        if (LooksLikeHeader(line)) {
            refused_header_ = true;
            return false;
        }
        line = WithoutByteOrderMark(line);
    }
    return schema_ ? TakeSchemaRow(line) : list_.Take(line);
}

bool FieldFileReader::TakeSchemaRow(std::string_view line) {
    if (ended_)
        return false;
    // A quoted cell may hold line ends (a description of several lines): the row is read on
    // until the quote closes, and is known by the number of its first line.
    if (open_row_) {
        pending_ += '\n';
        pending_.append(line);
        if (QuoteLeftOpen(pending_))
            return true;
        open_row_ = false;
        return TakeRecord(TrimLine(pending_), pending_line_);
    }
    const std::string_view text = TrimLine(line);
    if (text.empty())
        return true;  // a blank line, as in a list
    if (QuoteLeftOpen(line)) {
        pending_.assign(line);
        pending_line_ = line_number_;
        open_row_ = true;
        return true;
    }
    return TakeRecord(text, line_number_);
}

bool FieldFileReader::TakeRecord(std::string_view text, uint64_t line_number) {
    Row row;
    row.LineNumber = line_number;
    row.Text = std::string(text);
    const auto cells = SplitCsvLine(text);
    size_t needed = std::max(column_cell_, start_cell_);
    if (length_cell_ != kNoCell)
        needed = std::max(needed, length_cell_);
    if (end_cell_ != kNoCell)
        needed = std::max(needed, end_cell_);
    if (cells && cells->size() > needed && IsUtf8((*cells)[column_cell_])) {
        row.Name = (*cells)[column_cell_];
        row.Start = ParseFieldNumber((*cells)[start_cell_]);
        if (end_cell_ != kNoCell)
            row.End = ParseFieldNumber((*cells)[end_cell_]);
        if (length_cell_ != kNoCell) {
            row.Length = ParseFieldNumber((*cells)[length_cell_]);
        } else if (row.Start && row.End) {
            // The end is the field's last column, counted as the start is.
            const int64_t length = int64_t{*row.End} - *row.Start + 1;
            if (length >= 1)
                row.Length = static_cast<int32_t>(length);
            else
                row.Length = 0;  // no field at all: reported once the base is known
        }
        // With both, every row must say the same.
        if (row.Length && row.End && length_cell_ != kNoCell && row.Start &&
            int64_t{*row.End} - *row.Start + 1 != *row.Length)
            row.Length.reset();
    }
    // The base is known only once every row is read; a row whose numbers do not read as numbers
    // is a problem whatever it is, and nothing after it can come first.
    ended_ = !row.Start || !row.Length || (end_cell_ != kNoCell && !row.End) ||
             static_cast<int32_t>(rows_.size()) == MaxFields;  // the next usable row is too many
    rows_.push_back(std::move(row));
    return !ended_;
}

FieldListResult FieldFileReader::Finish() {
    if (refused_header_) {
        table_.FieldCount = 0;
        names_.clear();
        return {FieldListOutcome::Problem, 0,
                std::string(kProblemPrefix) + "1: " + std::string(kSchemaHeaderNeeds)};
    }
    if (!schema_)
        return list_.Finish();
    // A quote still open at the end: the rest of the file is one row, which no cell reads.
    if (open_row_) {
        open_row_ = false;
        TakeRecord(TrimLine(pending_), pending_line_);
    }
    int32_t base = base_ == SchemaBase::One ? 1 : 0;
    if (base_ == SchemaBase::Detected) {
        std::optional<int32_t> first;
        for (const Row& row : rows_)
            if (row.Start && row.Length && (!first || *row.Start < *first))
                first = row.Start;
        base = first == 1 ? 1 : 0;
    }
    table_.FieldCount = 0;
    names_.clear();
    for (const Row& row : rows_) {
        // Compared in 64 bits: start and length may each be near the 32-bit limits.
        const int64_t column = row.Start ? int64_t{*row.Start} - base + 1 : 0;
        const int64_t end = row.Length ? column + *row.Length - 1 : 0;
        // An end given must read too: reading stopped at a row whose end does not.
        const bool usable = row.Start && row.Length && (end_cell_ == kNoCell || row.End) &&
                            column >= 1 && *row.Length >= 1 && end <= MaxColumn;
        if (!usable) {
            table_.FieldCount = 0;
            names_.clear();
            return {FieldListOutcome::Problem, 0,
                    std::string(kProblemPrefix) + std::to_string(row.LineNumber) + ": " + row.Text};
        }
        if (table_.FieldCount == MaxFields) {
            table_.FieldCount = 0;
            names_.clear();
            return {FieldListOutcome::Limit, 0, std::string(kMaximumFieldsMessage)};
        }
        TColumnField& field = table_.Fields[++table_.FieldCount];
        field.Start = static_cast<int16_t>(column);
        field.Width = static_cast<int16_t>(*row.Length);
        names_.push_back(row.Name);
    }
    // pandas' colspecs are half-open: a layout copied from them gives each end as the next start.
    ends_exclusive_ = end_cell_ != kNoCell && rows_.size() >= 2;
    for (size_t i = 0; ends_exclusive_ && i + 1 < rows_.size(); ++i)
        ends_exclusive_ = rows_[i].End == rows_[i + 1].Start;
    return {FieldListOutcome::Fields, table_.FieldCount,
            std::string(kFieldsDefinedPrefix) + std::to_string(table_.FieldCount)};
}

}  // namespace tessarin
