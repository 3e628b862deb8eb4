#include "field_suggestion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_list.h"

namespace tessarin {
namespace {

using Lines = std::vector<std::string>;

struct SuggestCase {
    const char* name;
    Lines input;
    Lines fields;
    bool undivided = false;
    bool cut = false;
    bool wider = false;  // the sample says a line went on past MaxColumn
};

class Suggestion : public ::testing::TestWithParam<SuggestCase> {};

TEST_P(Suggestion, FollowsTheBlankColumns) {
    const SuggestCase& c = GetParam();
    const FieldSuggestion got = SuggestFields(c.input, c.wider);
    EXPECT_EQ(got.Lines, c.fields);
    EXPECT_EQ(got.Undivided, c.undivided);
    EXPECT_EQ(got.CutAtLimit, c.cut);
    // Every suggestion is a list the validator takes whole.
    FieldTable table;
    const FieldListResult checked = ValidateFieldList(got.Lines, table);
    EXPECT_EQ(checked.Kind, FieldListOutcome::Fields);
    EXPECT_EQ(checked.Count, static_cast<int32_t>(c.fields.size()));
}

const std::string kBlanks32000(32000, ' ');

std::vector<SuggestCase> Cases() {
    std::string many;  // 3001 one-letter fields, each followed by a blank
    for (int i = 0; i < 3001; ++i) many += "x ";
    Lines many_fields;
    for (int i = 0; i < 2999; ++i)
        many_fields.push_back(std::to_string(2 * i + 1) + "-" + std::to_string(2 * i + 2));
    // The last field kept ends before the first one left out.
    many_fields.push_back("5999-6000");
    return {
        {"EmptyInputSuggestsNothing", {}, {}},
        {"OnlyEmptyLinesSuggestNothing", {"", ""}, {}, true},
        {"TwoColumnsApart", {"ab cd", "ef gh"}, {"1-3", "4-5"}},
        {"PiecesKeepTheirTrailingBlanks", {"ab   cd"}, {"1-5", "6-7"}},
        {"LeadingBlankColumnsBelongToNoField", {"  ab cd"}, {"3-5", "6-7"}},
        {"LastFieldRunsToTheLongestLine", {"a b", "a bcdef"}, {"1-2", "3-7"}},
        {"ABlankInOneLineOnlyIsNoBoundary", {"ab cd", "abXcd"}, {"1-5"}, true},
        {"AShortLineEndingBeforeAColumnCountsAsBlankThere", {"ab", "ab cd"}, {"1-3", "4-5"}},
        {"ATabIsData", {"ab\tcd"}, {"1-5"}, true},
        {"OneColumnFieldsAreSingleNumbers", {"a b c"}, {"1-2", "3-4", "5"}},
        {"OnlyBlanksGiveOneField", {"    ", "  "}, {"1-4"}, true},
        {"DataAfterLeadingBlanksOnlyIsOneFieldFromColumn1", {"   abc"}, {"1-6"}, true},
        // The bundled example, as a bank's extract lays it out: the account touches the name,
        // and the amount, code and date touch each other, so each group is one field; the name
        // splits where no name has a letter in column 19.
        {"RealLookingExtractWithTouchingFields",
         {"10001Smith, John            1250.00C2026-01-15",
          "10002Okafor Adaeze           980.50D2026-01-16",
          "10003van der Berg, Anna    15000.00C2026-01-16",
          "10004Nakamura Ken              7.25D2026-01-17"},
         {"1-19", "20-27", "28-46"}},
        {"AFieldStartsWhereAnyLineHasDataAfterABlankColumn",
         {"NAME      AMOUNT", "Smith     12", "Lee       7"},
         {"1-10", "11-16"}},
        {"DataPastColumn32000IsLeftOut",
         {std::string("a").append(kBlanks32000, 1)},
         {"1-32000"},
         true,
         true,
         true},
        {"AFieldAtColumn32000",
         {std::string("a").append(kBlanks32000, 2) + "b"},
         {"1-31999", "32000"},
         false,
         false},
        {"FieldsPast3000AreLeftOut", {many}, many_fields, false, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Layouts, Suggestion, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarin
