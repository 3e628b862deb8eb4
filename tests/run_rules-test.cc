// The rules between choices, as both front ends take them from one place.
#include "run_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin {
namespace {

// The entry at index 1 of OutputFormats; the messages expected with it name --format=jsonl.
const FormatEntry* Jsonl() {
    return &OutputFormats()[1];
}

struct RuleCase {
    const char* name;
    ChoiceSet choices;
    // An empty refused means the choices must be accepted.
    std::string refused;  // empty: accepted
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, RefuseWithTheMessage) {
    // value_or("") turns an accepted set, which gives nullopt, into the empty text the table uses
    // for it.
    EXPECT_EQ(RefusedChoices(GetParam().choices).value_or(""), GetParam().refused);
}

// Only the first delimited choice is named, so with --header and --eol the message names --header
// alone. Another delimiter is refused unless the quote rule is rfc4180 or none.
INSTANTIATE_TEST_SUITE_P(
    All, Rules,
    ::testing::Values(
        RuleCase{"Defaults", {}, ""}, RuleCase{"JsonLinesAlone", {.Format = Jsonl()}, ""},
        RuleCase{"JsonLinesNamesTheFirstDelimitedChoice",
                 {.Format = Jsonl(), .DelimitedChoices = {"--header", "--eol"}},
                 "--format=jsonl cannot be used with --header"},
        RuleCase{"DelimitedTakesEveryChoice",
                 {.DelimitedChoices = {"--header", "--eol"}, .Bom = true, .CharactersActive = true},
                 ""},
        RuleCase{"BomWithoutCharacters", {.Bom = true}, "--bom needs --encoding or --units=chars"},
        RuleCase{"OtherDelimiterUnderTheWindowsRule",
                 {.OtherDelimiter = true},
                 "--delimiter needs --quote=rfc4180 or --quote=none"},
        RuleCase{"OtherDelimiterQuotedByRfc4180",
                 {.OtherDelimiter = true, .Quote = QuoteRule::Rfc4180},
                 ""},
        RuleCase{"OtherDelimiterUnquoted", {.OtherDelimiter = true, .Quote = QuoteRule::None}, ""},
        // The format's rule comes first, as the command line checks it first.
        RuleCase{"FormatBeforeBom",
                 {.Format = Jsonl(), .DelimitedChoices = {"--bom"}, .Bom = true},
                 "--format=jsonl cannot be used with --bom"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same layout for the record choices: an empty refused means accepted.
struct RecordRuleCase {
    const char* name;
    RecordChoiceSet choices;
    std::string refused;
};

class RecordRules : public ::testing::TestWithParam<RecordRuleCase> {};

TEST_P(RecordRules, RefuseWithTheMessage) {
    EXPECT_EQ(RefusedRecordChoices(GetParam().choices).value_or(""), GetParam().refused);
}

// --ctrl-z with either a record length or a record format gives one and the same message.
INSTANTIATE_TEST_SUITE_P(
    All, RecordRules,
    ::testing::Values(
        RecordRuleCase{"Lines", {}, ""}, RecordRuleCase{"CtrlZForLines", {.CtrlZ = true}, ""},
        RecordRuleCase{"Fixed", {.RecordLength = true}, ""},
        RecordRuleCase{"LengthAndFormat",
                       {.RecordLength = true, .RecordFormat = true},
                       "--record-length cannot be used with --record-format"},
        RecordRuleCase{"CtrlZForFixed",
                       {.RecordLength = true, .CtrlZ = true},
                       "--ctrl-z applies to lines, not to --record-length or --record-format"},
        RecordRuleCase{"CtrlZForVariable",
                       {.RecordFormat = true, .CtrlZ = true},
                       "--ctrl-z applies to lines, not to --record-length or --record-format"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DelimiterCase {
    const char* name;
    std::string text;
    // nullopt where the text must be refused.
    std::optional<char> byte;
};

class Delimiters : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(Delimiters, OneByteOrBackslashT) {
    EXPECT_EQ(DelimiterNamed(GetParam().text), GetParam().byte);
}

// A single byte is taken, a high one too, but CR, LF, a double quote and NUL are refused; the two
// characters backslash and t give a tab, while any other two bytes are refused.
INSTANTIATE_TEST_SUITE_P(
    All, Delimiters,
    ::testing::Values(DelimiterCase{"Semicolon", ";", ';'}, DelimiterCase{"Space", " ", ' '},
                      DelimiterCase{"HighByte", "\xA7", '\xA7'},
                      DelimiterCase{"BackslashT", "\\t", '\t'},
                      DelimiterCase{"TabItself", "\t", '\t'}, DelimiterCase{"Empty", "", {}},
                      DelimiterCase{"TwoBytes", "ab", {}}, DelimiterCase{"Cr", "\r", {}},
                      DelimiterCase{"Lf", "\n", {}}, DelimiterCase{"DoubleQuote", "\"", {}},
                      DelimiterCase{"Nul", std::string(1, '\0'), {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarin
