/*
 * Turns sampled lines into suggested field lines. It marks each column where every line has a
 * space or has already ended, and starts a field wherever data follows such a column. Each field
 * is written as a definition line running up to the column before the next start. The longest
 * line, capped at MaxColumn, bounds the columns, and at most MaxFields fields are kept.
 */
#include "field_suggestion.h"

#include <algorithm>
#include <cstddef>

#include "field_list.h"

namespace tessarin {
namespace {

std::string FieldLine(size_t first, size_t last) {
    if (first == last)
        return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

FieldSuggestion SuggestFields(const std::vector<std::string>& lines, bool wider) {
    FieldSuggestion suggestion;
    if (lines.empty())
        return suggestion;
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const size_t columns = std::min(longest, static_cast<size_t>(MaxColumn));
    // CutAtLimit is set when the caller reports wider lines or a line here is longer than
    // MaxColumn.
    suggestion.CutAtLimit = wider || longest > columns;

    // blank[c] for the column c + 1.
    std::vector<char> blank(columns, 1);
    for (const std::string& line : lines) {
        const size_t n = std::min(line.size(), columns);
        for (size_t c = 0; c < n; ++c) {
            if (line[c] != ' ')
                blank[c] = 0;
        }
    }
    std::vector<size_t> starts;  // from 0
    for (size_t c = 0; c < columns; ++c) {
        if (!blank[c] && (c == 0 || blank[c - 1]))
            starts.push_back(c);
    }
    // No start means every column is blank, and one start means the data never divides; either way
    // one field covers the columns, and an input of empty lines (columns 0) gives no line.
    if (starts.size() <= 1) {
        suggestion.Undivided = true;
        if (columns > 0)
            suggestion.Lines.push_back(FieldLine(1, columns));
        return suggestion;
    }
    size_t end = columns;  // just past the last field
    // When starts are dropped, the last kept field ends just before the first dropped start.
    if (starts.size() > static_cast<size_t>(MaxFields)) {
        end = starts[static_cast<size_t>(MaxFields)];
        starts.resize(static_cast<size_t>(MaxFields));
        suggestion.CutAtLimit = true;
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        // For the lines "ab  cd" and "x", starts are 0 and 4 and columns is 6, giving "1-4" and
        // "5-6".
        const size_t next = i + 1 < starts.size() ? starts[i + 1] : end;
        suggestion.Lines.push_back(FieldLine(starts[i] + 1, next));
    }
    return suggestion;
}

}  // namespace tessarin
