// Field files over arbitrary lines, lists and schemas: the table always fits the limits, each
// field has its name, a list reads as the field list does (a byte order mark at its start left
// out), and a problem names the first line of a schema row with that row's text, a row going on
// over the lines its quoted cells hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"
#include "field_schema.h"
#include "fuzz_check.h"

using namespace tessarin;

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

// A schema's rows as a CSV reader streams them: a line end inside a quoted cell belongs to the
// cell; any other ends the row. Each row with the number of its first line.
struct Record {
    size_t line_number;
    std::string text;
};

std::vector<Record> Records(const std::vector<std::string>& lines) {
    enum class State { CellStart, Unquoted, Quoted, QuoteInQuoted };
    std::vector<Record> records;
    State state = State::CellStart;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (state == State::Quoted) {
            records.back().text += '\n';
        } else {
            records.push_back({i + 1, ""});
            state = State::CellStart;
        }
        for (const char c : lines[i]) {
            records.back().text += c;
            switch (state) {
                case State::CellStart:
                    state = c == '"'                ? State::Quoted
                            : c == ' ' || c == '\t' ? State::CellStart
                            : c == ','              ? State::CellStart
                                                    : State::Unquoted;
                    break;
                case State::Unquoted:
                    state = c == ',' ? State::CellStart : State::Unquoted;
                    break;
                case State::Quoted:
                    state = c == '"' ? State::QuoteInQuoted : State::Quoted;
                    break;
                case State::QuoteInQuoted:
                    state = c == '"'   ? State::Quoted
                            : c == ',' ? State::CellStart
                                       : State::Unquoted;
                    break;
            }
        }
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the base; the rest are lines cut at LF.
    const SchemaBase base = data[0] % 3 == 0   ? SchemaBase::Detected
                            : data[0] % 3 == 1 ? SchemaBase::Zero
                                               : SchemaBase::One;
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));

    FieldTable table;
    std::vector<std::string> names = {"left over"};
    FieldFileReader reader(table, names, base);
    for (const std::string& line : lines) {
        if (!reader.Take(line))
            break;
    }
    const FieldListResult result = reader.Finish();
    FUZZ_CHECK(reader.IsSchema() == (!lines.empty() && IsSchemaHeader(lines[0])));

    FUZZ_CHECK(table.FieldCount >= 0 && table.FieldCount <= MaxFields);
    FUZZ_CHECK(names.size() == static_cast<size_t>(table.FieldCount));
    FUZZ_CHECK(result.Count == table.FieldCount);
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        FUZZ_CHECK(f.Start >= 1 && f.Width >= 1);
        FUZZ_CHECK(int32_t{f.Start} + f.Width - 1 <= MaxColumn);
    }

    // Lines offered after the reader wanted no more change nothing.
    FieldTable again;
    std::vector<std::string> again_names;
    FieldFileReader every(again, again_names, base);
    for (const std::string& line : lines) every.Take(line);
    const FieldListResult again_result = every.Finish();
    FUZZ_CHECK(again_result.Text == result.Text && again_names == names);

    // A first line of words alone that names none of a schema's columns is a header refused,
    // not a field list.
    if (result.Text == std::string(kProblemPrefix) + "1: " + std::string(kSchemaHeaderNeeds)) {
        FUZZ_CHECK(!reader.IsSchema() && table.FieldCount == 0 && names.empty());
        return 0;
    }
    if (!reader.IsSchema()) {
        // A byte order mark at the start is no part of the first line.
        if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF"))
            lines[0].erase(0, 3);
        FieldTable list;
        const FieldListResult plain = ValidateFieldList(lines, list);
        FUZZ_CHECK(plain.Text == result.Text && list.FieldCount == table.FieldCount);
        size_t at = 0;
        for (const std::string& line : lines) {
            if (at < names.size() && !Trimmed(line).empty() && names[at] == Trimmed(line))
                ++at;
        }
        FUZZ_CHECK(at == names.size());
        return 0;
    }
    if (result.Kind == FieldListOutcome::Problem) {
        const std::string_view text = result.Text;
        FUZZ_CHECK(text.substr(0, kProblemPrefix.size()) == kProblemPrefix);
        const std::string_view rest = text.substr(kProblemPrefix.size());
        const size_t colon = rest.find(": ");
        FUZZ_CHECK(colon != std::string_view::npos);
        size_t number = 0;
        for (size_t i = 0; i < colon; ++i) {
            FUZZ_CHECK(rest[i] >= '0' && rest[i] <= '9');
            number = number * 10 + static_cast<size_t>(rest[i] - '0');
            FUZZ_CHECK(number <= lines.size());
        }
        // Never the header: a problem is a row's, told by its first line and its whole text.
        FUZZ_CHECK(number >= 2);
        bool found = false;
        for (const Record& record : Records(lines))
            found = found || (record.line_number == number &&
                              rest.substr(colon + 2) == Trimmed(record.text));
        FUZZ_CHECK(found);
    } else if (result.Kind == FieldListOutcome::Fields) {
        size_t rows = 0;
        for (const Record& record : Records(lines)) rows += Trimmed(record.text).empty() ? 0 : 1;
        FUZZ_CHECK(rows == static_cast<size_t>(table.FieldCount));
    }
    return 0;
}
