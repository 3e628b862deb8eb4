// The field list: field-definition lines in, the field table and its status message out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"

namespace tessarin {

inline constexpr int32_t MaxFields = 3000;
inline constexpr int32_t MaxColumn = 32000;

struct TColumnField {
    int16_t Start = 0;  // first column, counted from 1
    int16_t Width = 0;  // number of columns
};

struct FieldTable {
    int32_t FieldCount = 0;
    // Indexed from 1 to MaxFields; entry 0 is unused. Entries above FieldCount are never read.
    std::array<TColumnField, MaxFields + 1> Fields{};
};

struct MessageColour {
    uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const MessageColour&, const MessageColour&) = default;
};
inline constexpr MessageColour kMessageBlack{0, 0, 0};
inline constexpr MessageColour kMessageRed{255, 0, 0};

// What a field list gave.
enum class FieldListOutcome {
    Fields,   // every line a field or blank: Count of them, maybe none
    Problem,  // a line that is no field; the table is empty
    Limit,    // more fields than the table holds; the table is empty
};

struct FieldListResult {
    FieldListOutcome Kind = FieldListOutcome::Fields;
    int32_t Count = 0;  // the fields defined; 0 unless Kind is Fields
    std::string Text;   // the message shown beside the list
    // Black for the count of fields, red for a problem or the limit.
    MessageColour Colour() const {
        return Kind == FieldListOutcome::Fields ? kMessageBlack : kMessageRed;
    }
};

// The lines the window starts with when the remembered list gives no field.
inline const std::vector<std::string> kDefaultFieldLines = {"1-5", "6-10", "11", "12-15"};

// Whether `lines` end with the default lines, as a list they were once appended to does: they are
// then not appended again, so a list that gives no field does not grow at every start.
bool EndsWithDefaultFieldLines(const std::vector<std::string>& lines);

// Reads a start or end text: leading blanks, one optional sign, decimal digits or a hexadecimal
// number after "$", "x", "X", "0x" or "0X", nothing after the last digit.
std::optional<int32_t> ParseFieldNumber(std::string_view text);

// Rebuilds a table from field-definition lines given one at a time, so that a list need not be
// held whole. Lines after the first one that gives a message are not looked at.
class FieldListValidator {
  public:
    // Empties `table`, which then receives the fields of the lines taken; `names`, when given,
    // receives each field's line as written (blanks around it left out), and is emptied after a
    // problem.
    explicit FieldListValidator(FieldTable& table, std::vector<std::string>* names = nullptr);

    // Examines the next line; false once a message has been found and later lines would change
    // nothing.
    bool Take(std::string_view line);
    // The message to show beside the lines taken. After a problem the table is empty.
    FieldListResult Finish();

  private:
    FieldTable& table_;
    std::vector<std::string>* names_;
    uint64_t line_number_ = 0;
    FieldListOutcome outcome_ = FieldListOutcome::Fields;
    std::string message_;
};

// Rebuilds `table` from the lines, in order, and gives the message to show beside them.
FieldListResult ValidateFieldList(const std::vector<std::string>& lines, FieldTable& table);

}  // namespace tessarin
