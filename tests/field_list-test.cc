/*
 * Checks how field lists are read: single numbers through ParseFieldNumber, whole lists through
 * ValidateFieldList, and the same lists fed line by line to FieldListValidator, which must give
 * identical results. The validator writes into a FieldTable it is handed, empties it on
 * construction, takes lines through Take until that returns false, and reports through Finish.
 * Fields sit in table.Fields from index 1 as (Start, Width) pairs. A refused list, whether for a
 * problem line or for the 3000-field limit, leaves FieldCount at 0. EndsWithDefaultFieldLines is
 * checked on its own at the end.
 */
#include "field_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessarin {
namespace {

// value is nullopt when the text must be refused.
struct NumberCase {
    const char* name;
    std::string text;
    std::optional<int32_t> value;
};

class NumberSyntax : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberSyntax, ReadsTextAsNumber) {
    // The text is printed in quotes because stray blanks are invisible otherwise.
    EXPECT_EQ(ParseFieldNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Leading blanks are allowed but tabs and trailing blanks are not. Hex is written with $, x, X, 0x
// or 0X and read as 32 bits, so $FFFFFFFF is -1 and -$80000000 wraps to INT32_MIN. Decimal text
// outside the int32 range is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberSyntax,
    ::testing::Values(
        NumberCase{"Decimal", "42", 42}, NumberCase{"LeadingZeros", "007", 7},
        NumberCase{"Zero", "0", 0}, NumberCase{"LeadingBlanks", "   5", 5},
        NumberCase{"PlusSign", "+3", 3}, NumberCase{"MinusSign", "-5", -5},
        NumberCase{"BlankAfterSign", "- 5", std::nullopt},
        NumberCase{"TrailingBlank", "5 ", std::nullopt},
        NumberCase{"LeadingTab", "\t5", std::nullopt}, NumberCase{"Empty", "", std::nullopt},
        NumberCase{"BlanksAlone", "   ", std::nullopt}, NumberCase{"SignAlone", "+", std::nullopt},
        NumberCase{"TwoSigns", "--5", std::nullopt}, NumberCase{"DollarHex", "$A", 10},
        NumberCase{"LowerXHex", "x0A", 10}, NumberCase{"UpperXHex", "X1f", 31},
        NumberCase{"ZeroXHex", "0xa", 10}, NumberCase{"ZeroUpperXHex", "0X1F", 31},
        NumberCase{"PrefixAlone", "$", std::nullopt}, NumberCase{"ZeroXAlone", "0x", std::nullopt},
        NumberCase{"BadHexDigit", "$G", std::nullopt}, NumberCase{"SignedHex", "-$A", -10},
        NumberCase{"PlusHex", "+x10", 16}, NumberCase{"HexTopBitIsNegative", "$FFFFFFFF", -1},
        NumberCase{"HexLeadingZerosDontCount", "$000000000010", 16},
        NumberCase{"HexTooWide", "$100000000", std::nullopt},
        NumberCase{"MinusHexWrapsAround", "-$80000000", INT32_MIN},
        NumberCase{"Int32Max", "2147483647", INT32_MAX},
        NumberCase{"Int32MaxPlusOne", "2147483648", std::nullopt},
        NumberCase{"Int32Min", "-2147483648", INT32_MIN},
        NumberCase{"BelowInt32Min", "-2147483649", std::nullopt},
        NumberCase{"HugeDecimal", "99999999999999999999999", std::nullopt},
        NumberCase{"DecimalPoint", "1.0", std::nullopt},
        NumberCase{"NoBreakSpace", "5\xA0", std::nullopt}),
    [](const auto& info) { return info.param.name; });

using Fields = std::vector<std::pair<int, int>>;  // (Start, Width)

// red marks a refused list: a red message of Kind Problem with no fields. fields holds the
// expected (Start, Width) pairs in order.
struct ListCase {
    const char* name;
    std::vector<std::string> lines;
    std::string message;
    bool red;
    Fields fields;
};

class Validation : public ::testing::TestWithParam<ListCase> {};

// FieldCount is checked with ASSERT before the loop, so a short table is never read past its
// count. The loop compares entries from index 1 on.
void ExpectOutcome(const ListCase& c, const FieldListResult& message, const FieldTable& table) {
    EXPECT_EQ(message.Text, c.message);
    EXPECT_EQ(message.Colour(), c.red ? kMessageRed : kMessageBlack);
    EXPECT_EQ(message.Kind, c.red ? FieldListOutcome::Problem : FieldListOutcome::Fields);
    EXPECT_EQ(message.Count, static_cast<int32_t>(c.fields.size()));
    ASSERT_EQ(table.FieldCount, static_cast<int32_t>(c.fields.size()));
    for (size_t i = 0; i < c.fields.size(); ++i) {
        EXPECT_EQ(table.Fields[i + 1].Start, c.fields[i].first) << "field " << i + 1;
        EXPECT_EQ(table.Fields[i + 1].Width, c.fields[i].second) << "field " << i + 1;
    }
}

TEST_P(Validation, GivesTableAndMessage) {
    const ListCase& c = GetParam();
    FieldTable table;
    const FieldListResult message = ValidateFieldList(c.lines, table);
    ExpectOutcome(c, message, table);
}

// The same lines given one at a time: the same outcome, and no line after the message is wanted.
TEST_P(Validation, OneLineAtATimeGivesTheSame) {
    const ListCase& c = GetParam();
    FieldTable table;
    // Fills the table with junk so that the next check shows the validator's constructor resets
    // FieldCount.
    for (auto& f : table.Fields) f = TColumnField{-7, 31999};
    table.FieldCount = 12345;
    FieldListValidator validator(table);
    EXPECT_EQ(table.FieldCount, 0) << "the table starts empty";
    bool examining = true;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        // Take returns whether further lines are still wanted. Once it has returned false it must
        // keep doing so, and the final value has to be false exactly when the case is red.
        const bool wanted = validator.Take(c.lines[i]);
        if (!examining) {
            EXPECT_FALSE(wanted) << "line " << i + 1 << " came after the message";
        }
        examining = examining && wanted;
    }
    EXPECT_EQ(examining, !c.red);
    const FieldListResult message = validator.Finish();
    ExpectOutcome(c, message, table);
}

std::vector<ListCase> ListCases() {
    const std::string problem = "Problem on line 1: ";
    // Width is End - Start + 1, so 12-15 gives (12, 4). A blank after the dash passes because
    // numbers allow leading blanks, while "1 -5" is refused. Blanks, tabs and bytes below 32 are
    // trimmed and lines made only of them are skipped, but 0x7F and 0xA0 are kept and shown in the
    // message. Empty lines still count toward line numbers.
    std::vector<ListCase> cases = {
        {"NoLines", {}, "Fields defined: 0", false, {}},
        {"DefaultLines",
         {"1-5", "6-10", "11", "12-15"},
         "Fields defined: 4",
         false,
         {{1, 5}, {6, 5}, {11, 1}, {12, 4}}},
        {"OnlyBlankLines", {"", "   ", "\t\t", "\x01\x1F"}, "Fields defined: 0", false, {}},
        {"BlanksAndTabsAround", {" \t 7-9 \t "}, "Fields defined: 1", false, {{7, 3}}},
        {"BlankAfterDash", {"1- 5"}, "Fields defined: 1", false, {{1, 5}}},
        {"BlankBeforeDash", {"1 -5"}, "Problem on line 1: 1 -5", true, {}},
        {"PlusStart", {"+3"}, "Fields defined: 1", false, {{3, 1}}},
        {"HexForms",
         {"$A", "0x10-0X1F", "x0A"},
         "Fields defined: 3",
         false,
         {{10, 1}, {16, 16}, {10, 1}}},
        {"LeadingZeros", {"007"}, "Fields defined: 1", false, {{7, 1}}},
        {"WholeRange", {"1-32000", "32000"}, "Fields defined: 2", false, {{1, 32000}, {32000, 1}}},
        {"EndWithPlus", {"1-+5"}, "Fields defined: 1", false, {{1, 5}}},
        {"OverlapAndRepeat",
         {"1-5", "1-5", "3-8"},
         "Fields defined: 3",
         false,
         {{1, 5}, {1, 5}, {3, 6}}},
        {"Descending", {"10-12", "1-2"}, "Fields defined: 2", false, {{10, 3}, {1, 2}}},
        {"TrimmedTextInProblem", {"1-5", "  abc  "}, "Problem on line 2: abc", true, {}},
        {"EmptyLineCounts", {"1-5", "", "x"}, "Problem on line 3: x", true, {}},
        {"OnlyFirstProblem", {"x", "y"}, "Problem on line 1: x", true, {}},
        {"ByteAbove127NotTrimmed", {"1-5\xA0"}, "Problem on line 1: 1-5\xA0", true, {}},
        {"DelByteNotTrimmed",
         {"\x7F"
          "1-5"},
         "Problem on line 1: \x7F"
         "1-5",
         true,
         {}},
    };
    // Columns run from 1 to 32000. $FFFFFFFF reads as -1 and is refused as a column.
    const struct {
        const char* name;
        const char* line;
    } rejected[] = {
        {"RejectsColumnPastTheLast", "32001"},
        {"RejectsColumnZero", "0"},
        {"RejectsStartZero", "0-5"},
        {"RejectsReversedRange", "5-3"},
        {"RejectsEndPastTheLast", "1-32001"},
        {"RejectsMissingStart", "-5"},
        {"RejectsMissingEnd", "5-"},
        {"RejectsDashAlone", "-"},
        {"RejectsTwoDashes", "1-2-3"},
        {"RejectsNegativeEnd", "1--3"},
        {"RejectsComma", "1,5"},
        {"RejectsInnerBlank", "5 5"},
        {"RejectsTrailingText", "1-5 x"},
        {"RejectsHexMinusOne", "$FFFFFFFF"},
        {"RejectsNegativeEndFive", "1--5"},
        {"RejectsHexTooWide", "$100000000"},
        {"RejectsPrefixAlone", "0x"},
        {"RejectsSignAlone", "+"},
        {"RejectsBeyondInt32", "2147483648"},
    };
    // Each message quotes its line unchanged after the shared prefix.
    for (const auto& r : rejected) cases.push_back({r.name, {r.line}, problem + r.line, true, {}});
    return cases;
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Table, Validation, ::testing::ValuesIn(ListCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines "1" to "count", each a field of one column, (n, 1).
std::vector<std::string> ManyFields(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(std::to_string(i));
    return lines;
}

// The blank lines after the 3000th field are no fields, so they do not pass the limit.
TEST(ValidationLimit, ThreeThousandFieldsFitThenBlankLines) {
    auto lines = ManyFields(MaxFields);
    lines.insert(lines.end(), {"", "  "});
    FieldTable table;
    EXPECT_EQ(ValidateFieldList(lines, table).Text, "Fields defined: 3000");
    EXPECT_EQ(table.FieldCount, 3000);
    EXPECT_EQ(table.Fields[3000].Start, 3000);
}

// Field 3000 was written before field 3001 reached the limit; FieldCount is still reset to 0.
TEST(ValidationLimit, FieldBeyondTheTableIsRefusedAndNothingWrittenPastIt) {
    FieldTable table;
    const auto message = ValidateFieldList(ManyFields(MaxFields + 5), table);
    EXPECT_EQ(message.Text, "Sorry: maximum of 3000 fields");
    EXPECT_EQ(message.Kind, FieldListOutcome::Limit);
    EXPECT_EQ(message.Colour(), kMessageRed);
    EXPECT_EQ(message.Count, 0);
    EXPECT_EQ(table.FieldCount, 0);
    EXPECT_EQ(table.Fields[3000].Start, 3000);
}

// A bad line after a full table is reported as a problem on its own line number rather than as the
// limit.
TEST(ValidationLimit, ProblemAfterFullTableIsReportedAsProblem) {
    auto lines = ManyFields(MaxFields);
    lines.push_back("x");
    FieldTable table;
    EXPECT_EQ(ValidateFieldList(lines, table).Text, "Problem on line 3001: x");
    EXPECT_EQ(table.FieldCount, 0);
}

TEST(ValidationLimit, ProblemBeforeTheLimitWins) {
    auto lines = ManyFields(MaxFields + 1);
    lines.insert(lines.begin() + 10, "bad");
    FieldTable table;
    EXPECT_EQ(ValidateFieldList(lines, table).Text, "Problem on line 11: bad");
}

// After 3000 fields a blank line is still wanted, but field 3001 ends the examination and later
// lines are not looked at.
TEST(ValidationLimit, TheLimitMessageEndsTheExamination) {
    FieldTable table;
    FieldListValidator validator(table);
    for (int i = 1; i <= MaxFields; ++i) ASSERT_TRUE(validator.Take(std::to_string(i)));
    EXPECT_TRUE(validator.Take("  ")) << "a blank line is no field";
    EXPECT_FALSE(validator.Take("1"));
    EXPECT_FALSE(validator.Take("x")) << "a problem after the limit is not looked at";
    EXPECT_EQ(validator.Finish().Text, "Sorry: maximum of 3000 fields");
    EXPECT_EQ(table.FieldCount, 0);
}

// The second call replaces the first list completely: a count of 1 with field (3, 1).
TEST(Validation, RebuildsTheTableFromScratch) {
    FieldTable table;
    ValidateFieldList({"1-5", "6-7"}, table);
    ValidateFieldList({"3"}, table);
    EXPECT_EQ(table.FieldCount, 1);
    EXPECT_EQ(table.Fields[1].Start, 3);
    EXPECT_EQ(table.Fields[1].Width, 1);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

struct DefaultsCase {
    const char* name;
    std::vector<std::string> lines;
    bool ends_with_defaults;
};

class EndsWithDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(EndsWithDefaults, TellsWhetherTheDefaultsWereAppendedBefore) {
    // True only when the last four lines are exactly 1-5, 6-10, 11 and 12-15 in that order.
    // Earlier lines do not matter, and a trailing blank or any extra line spoils the match.
    EXPECT_EQ(EndsWithDefaultFieldLines(GetParam().lines), GetParam().ends_with_defaults);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EndsWithDefaults,
    ::testing::ValuesIn(std::vector<DefaultsCase>{
        {"Empty", {}, false},
        {"TheDefaultsAlone", {"1-5", "6-10", "11", "12-15"}, true},
        {"AfterAProblemLine", {"abc", "1-5", "6-10", "11", "12-15"}, true},
        {"OnlyThreeOfThem", {"6-10", "11", "12-15"}, false},
        {"InAnotherOrder", {"abc", "6-10", "1-5", "11", "12-15"}, false},
        {"FollowedByAnotherLine", {"1-5", "6-10", "11", "12-15", ""}, false},
        {"WrittenOtherwiseIsNotTheSame", {"1-5", "6-10", "11", "12-15 "}, false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarin
