// Field-list validation over arbitrary lines: the table it builds always fits the limits, the
// outcome depends on the lines alone, and the message agrees with the table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"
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
    // Lines are cut at LF only, so every other byte (CR, NUL, 0x80 and up) reaches the validation.
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));

    FieldTable first;
    const FieldListResult m1 = ValidateFieldList(lines, first);

    FUZZ_CHECK(first.FieldCount >= 0 && first.FieldCount <= MaxFields);
    for (int32_t i = 1; i <= first.FieldCount; ++i) {
        const TColumnField f = first.Fields[i];
        FUZZ_CHECK(f.Start >= 1 && f.Start <= MaxColumn);
        FUZZ_CHECK(f.Width >= 1 && f.Width <= MaxColumn);
        FUZZ_CHECK(int32_t{f.Start} + f.Width - 1 <= MaxColumn);
    }

    // Same lines, a table full of leftovers from another run: the same outcome.
    FieldTable second;
    for (auto& f : second.Fields) f = TColumnField{-7, 31999};
    second.FieldCount = 12345;
    const FieldListResult m2 = ValidateFieldList(lines, second);
    FUZZ_CHECK(m1.Text == m2.Text);
    FUZZ_CHECK(m1.Colour() == m2.Colour());
    FUZZ_CHECK(first.FieldCount == second.FieldCount);
    for (int32_t i = 1; i <= first.FieldCount; ++i) {
        FUZZ_CHECK(first.Fields[i].Start == second.Fields[i].Start);
        FUZZ_CHECK(first.Fields[i].Width == second.Fields[i].Width);
    }

    // Given one line at a time, as the command line streams a file: the same outcome, and from
    // the line that gave the message on, no line is wanted.
    FieldTable third;
    FieldListValidator validator(third);
    size_t wanted = 0;
    bool examining = true;
    for (const auto& line : lines) {
        const bool more = validator.Take(line);
        FUZZ_CHECK(examining || !more);
        examining = examining && more;
        wanted += examining ? 1 : 0;
    }
    const FieldListResult m3 = validator.Finish();
    FUZZ_CHECK(m3.Text == m1.Text);
    FUZZ_CHECK(m3.Colour() == m1.Colour());
    FUZZ_CHECK(third.FieldCount == first.FieldCount);
    for (int32_t i = 1; i <= first.FieldCount; ++i) {
        FUZZ_CHECK(first.Fields[i].Start == third.Fields[i].Start);
        FUZZ_CHECK(first.Fields[i].Width == third.Fields[i].Width);
    }
    FUZZ_CHECK(examining == (m1.Colour() == kMessageBlack));

    size_t non_blank = 0;
    for (const auto& line : lines) non_blank += Trimmed(line).empty() ? 0 : 1;

    if (m1.Colour() == kMessageBlack) {
        // No problem: every line that is not blank became one field, in order.
        FUZZ_CHECK(m1.Text == std::string(kFieldsDefinedPrefix) + std::to_string(first.FieldCount));
        FUZZ_CHECK(static_cast<size_t>(first.FieldCount) == non_blank);
    } else {
        FUZZ_CHECK(m1.Colour() == kMessageRed);
        FUZZ_CHECK(first.FieldCount == 0);
        const std::string_view text = m1.Text;
        if (text == kMaximumFieldsMessage) {
            FUZZ_CHECK(non_blank > static_cast<size_t>(MaxFields));
        } else {
            // "Problem on line N: " and the trimmed text of line N, which is not blank.
            FUZZ_CHECK(text.substr(0, kProblemPrefix.size()) == kProblemPrefix);
            const std::string_view rest = text.substr(kProblemPrefix.size());
            const size_t colon = rest.find(": ");
            FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
            FUZZ_CHECK(rest[0] != '0');
            size_t number = 0;
            for (size_t i = 0; i < colon; ++i) {
                FUZZ_CHECK(rest[i] >= '0' && rest[i] <= '9');
                number = number * 10 + static_cast<size_t>(rest[i] - '0');
                FUZZ_CHECK(number <= lines.size());
            }
            FUZZ_CHECK(number >= 1);
            FUZZ_CHECK(wanted == number - 1);
            const std::string_view problem = Trimmed(lines[number - 1]);
            FUZZ_CHECK(!problem.empty());
            FUZZ_CHECK(rest.substr(colon + 2) == problem);
        }
    }
    return 0;
}
