// Field files over arbitrary lines, lists and schemas: the table always fits the limits, each
// field has its name, a list reads as the field list does, and a problem names a line of the file
// with that line's text.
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

    if (!reader.IsSchema()) {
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
        // Never the header: a problem is a row's.
        FUZZ_CHECK(number >= 2);
        FUZZ_CHECK(rest.substr(colon + 2) == Trimmed(lines[number - 1]));
    } else if (result.Kind == FieldListOutcome::Fields) {
        size_t rows = 0;
        for (size_t i = 1; i < lines.size(); ++i) rows += Trimmed(lines[i]).empty() ? 0 : 1;
        FUZZ_CHECK(rows == static_cast<size_t>(table.FieldCount));
    }
    return 0;
}
