/*
 * Reads a field list, a line at a time, into a FieldTable of columns counted from 1. Each line is
 * a column number, or a start and end joined by "-", in decimal or in hex, and becomes one field.
 * FieldListValidator counts the lines, stops at the first bad line or at MaxFields, and Finish
 * reports either the field count or the message. On a failure it empties the table and the names,
 * so no partial list is left. ValidateFieldList feeds it a vector of lines.
 */
#include "field_list.h"

#include <algorithm>
#include <cstddef>

namespace tessarin {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every byte up to 32 counts as a blank: the space and every control byte, tab, CR and LF among
// them.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view line) {
    while (!line.empty() && IsTrimmed(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsTrimmed(line.back())) line.remove_suffix(1);
    return line;
}

}  // namespace

// Leading spaces are skipped, but a trailing blank fails, since only digits may follow the prefix.
std::optional<int32_t> ParseFieldNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // "$", "x" or "X" is a one-byte hex prefix and "0x" a two-byte one, so "$1F", "x1F" and "0x1F"
    // all give 31.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;  // empty, blanks, a sign or a prefix alone

    uint64_t value = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + static_cast<uint64_t>(d);
            // Any 8 hex digits are accepted, so "FFFFFFFF" reads as -1 and "-1" in hex as -1 too.
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // The 32 bits are a two's-complement value; a minus sign negates it with wrap-around.
        uint32_t bits = static_cast<uint32_t>(value);
        if (negative)
            bits = 0u - bits;
        return static_cast<int32_t>(bits);
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // 2147483648 is let through so that "-2147483648" parses; without a minus sign it is
        // refused below.
        if (value > 2147483648u)
            return std::nullopt;
    }
    if (!negative && value > 2147483647u)
        return std::nullopt;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                    : static_cast<int32_t>(value);
}

FieldListValidator::FieldListValidator(FieldTable& table, std::vector<std::string>* names)
    : table_(table), names_(names) {
    table_.FieldCount = 0;
    if (names_)
        names_->clear();
}

bool FieldListValidator::Take(std::string_view text) {
    if (!message_.empty())
        return false;
    // Blank lines are counted too, so the number in a message is the line's place in the input.
    ++line_number_;
    const std::string_view line = Trim(text);
    if (line.empty())
        return true;  // a blank line is neither a field nor a problem

    // A line without "-" is both the start and the end: a field one column wide.
    const auto dash = line.find('-');
    const std::string_view start_text =
        dash == std::string_view::npos ? line : line.substr(0, dash);
    const std::string_view end_text = dash == std::string_view::npos ? line : line.substr(dash + 1);
    const auto start = ParseFieldNumber(start_text);
    const auto end = ParseFieldNumber(end_text);
    // For example, "5-7" gives Start 5 and Width 3, and "5" gives Start 5 and Width 1. "7-5"
    // fails, and so does "0".
    const bool valid = start && end && *start >= 1 && *start <= MaxColumn && *end >= 1 &&
                       *end <= MaxColumn && *end >= *start;
    if (!valid) {
        message_ =
            std::string(kProblemPrefix) + std::to_string(line_number_) + ": " + std::string(line);
        outcome_ = FieldListOutcome::Problem;
    } else if (table_.FieldCount == MaxFields) {
        message_ = std::string(kMaximumFieldsMessage);
        outcome_ = FieldListOutcome::Limit;
    } else {
        // Fields is filled from index 1; index 0 is never written here.
        TColumnField& field = table_.Fields[++table_.FieldCount];
        field.Start = static_cast<int16_t>(*start);
        field.Width = static_cast<int16_t>(*end - *start + 1);
        if (names_)
            names_->emplace_back(line);
    }
    return message_.empty();
}

FieldListResult FieldListValidator::Finish() {
    // outcome_ keeps Fields only while no line has set a message.
    if (outcome_ == FieldListOutcome::Fields)
        return {outcome_, table_.FieldCount,
                std::string(kFieldsDefinedPrefix) + std::to_string(table_.FieldCount)};
    table_.FieldCount = 0;
    if (names_)
        names_->clear();
    return {outcome_, 0, message_};
}

bool EndsWithDefaultFieldLines(const std::vector<std::string>& lines) {
    return lines.size() >= kDefaultFieldLines.size() &&
           std::equal(kDefaultFieldLines.begin(), kDefaultFieldLines.end(),
                      lines.end() - static_cast<std::ptrdiff_t>(kDefaultFieldLines.size()));
}

FieldListResult ValidateFieldList(const std::vector<std::string>& lines, FieldTable& table) {
    FieldListValidator validator(table);
    for (const std::string& line : lines) {
        if (!validator.Take(line))
            break;
    }
    return validator.Finish();
}

}  // namespace tessarin
