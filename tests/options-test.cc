// The command line's options, taken apart directly: what each argument sets, every usage error's
// exact text, the abbreviations of today's options, and the agreement of the option table with
// --help, the manual page and the bash completion.
#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_rules.h"
#include "test_support.h"

namespace tessarin::cli {
namespace {

using test::ReadBytes;

// What the parser made of a command line, as one text a row can spell out.
std::string Described(const Options& o) {
    // Writes every field as "key=value" in one fixed order with single spaces between, so a row of
    // DefaultsWith can find a field by its text, such as "jobs=0", and swap it.
    std::ostringstream out;
    out << "format=" << o.Format->Name;
    // A tab byte is spelled "tab" so the default delimiter reads as text; any other delimiter is
    // written as its one byte, as in "delimiter=;".
    out << " delimiter="
        << (o.Rules.Delimiter == '\t' ? std::string("tab") : std::string(1, o.Rules.Delimiter));
    // Enums are printed as their numbers; the rows read 0 as the default and, for example,
    // "quote=1" after --quote=rfc4180. The line end prints only "lf" or "crlf".
    out << " quote=" << static_cast<int>(o.Rules.Quote) << " trim=" << o.Rules.Trim
        << " eol=" << (o.Rules.Eol == LineEnd::Lf ? "lf" : "crlf") << " header=" << o.Header;
    // The optional fields appear only when set, so the default text has none of them, and a row
    // adds one by putting it in front of " -o", the field that always follows them.
    if (o.FieldList)
        out << " -f " << *o.FieldList;
    if (o.FieldFile)
        out << " -F " << *o.FieldFile;
    if (o.Settings)
        out << " settings=" << *o.Settings;
    // Each input is wrapped in brackets, so a name like "-" stays visible and two inputs "a" and
    // "b" read "[a][b]".
    out << " -o " << o.Output << " inputs=";
    for (const std::string& input : o.Inputs) out << "[" << input << "]";
    out << " progress=" << static_cast<int>(o.Progress);
    if (o.PreviewLines)
        out << " preview=" << *o.PreviewLines;
    out << " colour=" << static_cast<int>(o.Colour) << " suggest=" << o.Suggest;
    // The record options are joined by slashes in the order format, length, skip-first, skip-last,
    // ctrl-z; --record-length=80 --skip-first=2 --skip-last=1 turns "records=0/0/0/0" into
    // "records=1/80/2/1" and leaves the ctrl-z part as it was.
    out << " records=" << static_cast<int>(o.Records.Format) << "/" << o.Records.RecordLength << "/"
        << o.Records.SkipFirst << "/" << o.Records.SkipLast << "/" << o.Records.CtrlZIsData;
    out << " units=" << static_cast<int>(o.Characters.Unit)
        << " errors=" << static_cast<int>(o.Characters.Errors) << " bom=" << o.Bom;
    out << " jobs=" << o.Jobs;
    out << " help=" << o.Help << " version=" << o.Version;
    return out.str();
}

// The defaults, with `changes` (a text of Described's) put in their place.
std::string DefaultsWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    // A plain command line needs a field list (the NoFieldList row is refused), so the defaults
    // are read from "-f 1", and that field list is taken out again on the next line.
    std::string text = Described(ParseOptions({"-f", "1"}));
    text = test::ReplaceAll(text, " -f 1", "");
    // Pairs are applied in row order, each to the text the one before made; a `from` no longer in
    // the text leaves it unchanged, and the comparison then fails.
    for (const auto& [from, to] : changes) text = test::ReplaceAll(text, from, to);
    return text;
}

// One row of the Parsing table: the arguments handed to ParseOptions and the text changes that
// turn the default description into the expected one.
struct ParseCase {
    // Becomes the test's name through the naming lambda of the instantiation, so it must be unique
    // within the table.
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> changes;  // from the defaults
};

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, SetsWhatTheArgumentsSay) {
    // The whole description is compared, so an argument that also sets a field no row names fails
    // as surely as one that misses its own field.
    EXPECT_EQ(Described(ParseOptions(GetParam().args)), DefaultsWith(GetParam().changes));
}

// The rows show the defaults by what they change: output "-", delimiter tab, eol crlf, progress,
// colour and jobs 0. A bare --preview gives 10 lines, and a bare --color gives colour 1, the same
// as --color=always would.
INSTANTIATE_TEST_SUITE_P(
    Options, Parsing,
    ::testing::Values(
        ParseCase{"AFieldListAndAnInput",
                  {"-f", "1-5,6", "in.txt"},
                  {{" -o", " -f 1-5,6 -o"}, {"inputs=", "inputs=[in.txt]"}}},
        ParseCase{"LongFormsWithEquals",
                  {"--comma", "--quote=rfc4180", "--trim", "--header", "--field-file=l.csv",
                   "--output=o.csv", "a", "b"},
                  {{"delimiter=tab", "delimiter=,"},
                   {"quote=0", "quote=1"},
                   {"trim=0", "trim=1"},
                   {"header=0", "header=1"},
                   {" -o -", " -F l.csv -o o.csv"},
                   {"inputs=", "inputs=[a][b]"}}},
        ParseCase{"ValuesAsTheNextArgument",
                  {"--fields", "2", "--output", "x"},
                  {{" -o -", " -f 2 -o x"}}},
        ParseCase{
            "OptionsAfterOperands",
            {"in.txt", "-f", "1", "-q"},
            {{" -o", " -f 1 -o"}, {"inputs=", "inputs=[in.txt]"}, {"progress=0", "progress=2"}}},
        ParseCase{"ClusteredLetters",
                  {"-qt", "-f1"},
                  {{" -o", " -f 1 -o"}, {"progress=0", "progress=2"}}},
        ParseCase{"OperandsAfterTheEnd",
                  {"-f", "1", "--", "-q", "-"},
                  {{" -o", " -f 1 -o"}, {"inputs=", "inputs=[-q][-]"}}},
        ParseCase{"TheWindowsSettings", {"--settings"}, {{" -o", " settings= -o"}}},
        ParseCase{"ASettingsFile", {"--settings=s.txt"}, {{" -o", " settings=s.txt -o"}}},
        ParseCase{"PreviewOfTheDefaultLines",
                  {"-f", "1", "--preview"},
                  {{" -o", " -f 1 -o"}, {" colour", " preview=10 colour"}}},
        ParseCase{"PreviewOfSomeLines",
                  {"-f", "1", "--preview=3"},
                  {{" -o", " -f 1 -o"}, {" colour", " preview=3 colour"}}},
        ParseCase{"BareColorIsAlways",
                  {"-f", "1", "--color"},
                  {{" -o", " -f 1 -o"}, {"colour=0", "colour=1"}}},
        ParseCase{"ColorNever",
                  {"-f", "1", "--color=never"},
                  {{" -o", " -f 1 -o"}, {"colour=0", "colour=2"}}},
        ParseCase{"SuggestNeedsNoFields",
                  {"--suggest", "in.txt"},
                  {{"inputs=", "inputs=[in.txt]"}, {"suggest=0", "suggest=1"}}},
        ParseCase{"FixedLengthRecords",
                  {"-f", "1", "--record-length=80", "--skip-first=2", "--skip-last=1"},
                  {{" -o", " -f 1 -o"}, {"records=0/0/0/0", "records=1/80/2/1"}}},
        ParseCase{"VariableBlockedRecords",
                  {"-f", "1", "--record-format=vb"},
                  {{" -o", " -f 1 -o"}, {"records=0/", "records=3/"}}},
        ParseCase{"CtrlZAsData",
                  {"-f", "1", "--ctrl-z=data"},
                  {{" -o", " -f 1 -o"}, {"/0 units", "/1 units"}}},
        ParseCase{"CharactersAndTheMark",
                  {"-f", "1", "--units=chars", "--encoding-errors=replace", "--bom"},
                  {{" -o", " -f 1 -o"}, {"units=0 errors=0 bom=0", "units=1 errors=1 bom=1"}}},
        ParseCase{
            "JsonLines",
            {"-f", "1", "--format=jsonl", "--trim"},
            {{"format=delimited", "format=jsonl"}, {" -o", " -f 1 -o"}, {"trim=0", "trim=1"}}},
        ParseCase{"ADelimiterWithRfc4180",
                  {"-f", "1", "--quote=rfc4180", "--delimiter=;", "--eol=lf"},
                  {{"delimiter=tab", "delimiter=;"},
                   {"quote=0", "quote=1"},
                   {"eol=crlf", "eol=lf"},
                   {" -o", " -f 1 -o"}}},
        ParseCase{
            "JobsAsked", {"-f", "1", "--jobs=3"}, {{" -o", " -f 1 -o"}, {"jobs=0", "jobs=3"}}},
        ParseCase{"TheMostJobs",
                  {"-f", "1", "--jobs=1024"},
                  {{" -o", " -f 1 -o"}, {"jobs=0", "jobs=1024"}}},
        ParseCase{"HelpNeedsNothingElse", {"-h"}, {{"help=0", "help=1"}}},
        ParseCase{"VersionNeedsNothingElse", {"--version"}, {{"version=0", "version=1"}}},
        ParseCase{"Abbreviations", {"--out=x", "--field-f", "l"}, {{" -o -", " -F l -o x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the UsageErrors table: arguments ParseOptions must refuse, and the exact text of the
// UsageError it throws.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, SayWhatIsWrong) {
    // Starts as "accepted", so a command line that parses without throwing fails the comparison
    // with its expected message; an exception of another type is not caught and makes the test
    // fail.
    std::string message = "accepted";
    try {
        ParseOptions(GetParam().args);
    } catch (const UsageError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, GetParam().message);
}

// The rows cover conflicts, bad values and ranges. --jobs takes 1 to 1024, so 0, 1025 and "two"
// all give one message, and "--fi" matches both --fields and --field-file and is called ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    ::testing::Values(
        UsageCase{"NoFieldList", {"in.txt"}, "no field list given: use -f LIST or -F FILE"},
        UsageCase{
            "TwoFieldLists", {"-f", "1", "-F", "x"}, "only one field list may be given (-f or -F)"},
        UsageCase{"TabAndComma", {"-f", "1", "-t", "-c"}, "options -t and -c exclude each other"},
        UsageCase{"CommaAndDelimiter",
                  {"-f", "1", "-c", "--quote=none", "--delimiter=;"},
                  "-t, -c and --delimiter exclude each other"},
        UsageCase{"DelimiterWithoutQuoting",
                  {"-f", "1", "--delimiter=;"},
                  "--delimiter needs --quote=rfc4180 or --quote=none"},
        UsageCase{"DelimiterOfTwoBytes",
                  {"-f", "1", "--delimiter=ab"},
                  "invalid argument 'ab' for '--delimiter': use one byte other than CR, LF and \", "
                  "or \\t"},
        UsageCase{"ProgressAndQuiet",
                  {"-f", "1", "--progress", "-q"},
                  "options --progress and -q exclude each other"},
        UsageCase{"TwoOutputs", {"-f", "1", "-o", "a", "-o", "b"}, "only one output may be given"},
        UsageCase{"AnEmptyOutputName", {"-f", "1", "-o", ""}, "the output file name is empty"},
        UsageCase{"AnEmptySettingsName", {"--settings="}, "option '--settings=' needs a file name"},
        UsageCase{"SettingsWithAFieldList",
                  {"--settings", "-f", "1"},
                  "--settings cannot be used with -f or -F"},
        UsageCase{"AnUnknownQuote",
                  {"-f", "1", "--quote=all"},
                  "invalid argument 'all' for '--quote': use comma or rfc4180 or none"},
        UsageCase{"AnUnknownFormat",
                  {"-f", "1", "--format=xml"},
                  "invalid argument 'xml' for '--format': use delimited or jsonl"},
        UsageCase{"JsonLinesWithADelimitedOption",
                  {"-f", "1", "--format=jsonl", "-c"},
                  "--format=jsonl cannot be used with -c"},
        UsageCase{"BomWithoutCharacters",
                  {"-f", "1", "--bom"},
                  "--bom needs --encoding or --units=chars"},
        UsageCase{"SchemaBaseWithoutAFile",
                  {"-f", "1", "--schema-base=0"},
                  "--schema-base applies to a schema file, given with -F"},
        UsageCase{"FieldsAndInputBothFromStandardInput",
                  {"-F", "-"},
                  std::string(kFieldFileIsStandardInputMessage)},
        UsageCase{"SuggestAndPreview",
                  {"--suggest", "--preview"},
                  "--suggest cannot be used with --preview"},
        UsageCase{"PreviewOfNoLines",
                  {"-f", "1", "--preview=0"},
                  "option '--preview=' needs a number of lines from 1 to 1000000"},
        UsageCase{"RecordLengthOfNone",
                  {"-f", "1", "--record-length=0"},
                  "option '--record-length=' needs a number of bytes from 1 to 2147483647"},
        UsageCase{"NoJobs",
                  {"-f", "1", "--jobs=0"},
                  "option '--jobs=' needs a number of jobs from 1 to 1024"},
        UsageCase{"MoreJobsThanTaken",
                  {"-f", "1", "--jobs=1025"},
                  "option '--jobs=' needs a number of jobs from 1 to 1024"},
        UsageCase{"JobsNotANumber",
                  {"-f", "1", "--jobs=two"},
                  "option '--jobs=' needs a number of jobs from 1 to 1024"},
        UsageCase{"RecordLengthAndFormat",
                  {"-f", "1", "--record-length=8", "--record-format=v"},
                  "--record-length cannot be used with --record-format"},
        UsageCase{"CtrlZForRecords",
                  {"-f", "1", "--record-length=8", "--ctrl-z=data"},
                  "--ctrl-z applies to lines, not to --record-length or --record-format"},
        UsageCase{"AnUnknownLongOption", {"--nope"}, "unrecognized option '--nope'"},
        UsageCase{"AnAmbiguousAbbreviation",
                  {"--fi=1"},
                  "option '--fi' is ambiguous; possibilities: '--fields' '--field-file'"},
        UsageCase{"AMissingValue", {"--output"}, "option '--output' requires an argument"},
        UsageCase{"AValueNotTaken", {"--trim=yes"}, "option '--trim' doesn't allow an argument"},
        UsageCase{"AnUnknownLetter", {"-x"}, "invalid option -- 'x'"},
        UsageCase{"ALetterWithoutItsValue", {"-f"}, "option requires an argument -- 'f'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field list is split at each comma with empty pieces kept: "1-5,6,,7" gives four pieces, one of
// them empty, and an empty list gives one empty piece rather than none.
TEST(FieldLists, SplitAtEveryComma) {
    EXPECT_EQ(SplitFieldList("1-5,6,,7"), (std::vector<std::string>{"1-5", "6", "", "7"}));
    EXPECT_EQ(SplitFieldList(""), std::vector<std::string>{""});
}

// Every abbreviation today's options take: the shortest for each option (every longer one, up to
// the whole name, is taken too). An option added later that makes one of them ambiguous fails
// here; the row then changes, and the change is a user's command line that no longer works.
struct Abbreviation {
    // The fewest leading letters that still select the option alone.
    const char* shortest;
    const char* option;
};
// Every option of OptionTable must have a row here; the test below fails for a table entry with
// none, so a new option needs a new row.
const Abbreviation kAbbreviations[] = {
    {"fields", "fields"},  // "field" is the start of --field-file too
    {"field-", "field-file"},
    {"se", "settings"},
    {"ta", "tab"},
    {"com", "comma"},
    {"fo", "format"},
    {"d", "delimiter"},
    {"quo", "quote"},
    {"tr", "trim"},
    {"hea", "header"},
    {"eo", "eol"},
    {"sc", "schema-base"},
    {"encoding", "encoding"},  // "encoding-errors" begins with it: only the whole name
    {"u", "units"},
    {"encoding-", "encoding-errors"},
    {"b", "bom"},
    {"o", "output"},
    {"pro", "progress"},
    {"qui", "quiet"},
    {"hel", "help"},
    {"v", "version"},
    {"su", "suggest"},
    {"pre", "preview"},
    {"col", "color"},
    {"record-l", "record-length"},
    {"record-f", "record-format"},
    {"skip-f", "skip-first"},
    {"skip-l", "skip-last"},
    {"ct", "ctrl-z"},
    {"j", "jobs"},
};

TEST(Abbreviations, EveryOneOfTodayIsStillTaken) {
    std::set<std::string> listed;
    for (const Abbreviation& a : kAbbreviations) {
        listed.insert(a.option);
        const std::string option = a.option;
        // Tries each prefix from the shortest up to the whole name; for {"com", "comma"} that is
        // "com", "comm" and "comma", and each must resolve to "comma".
        for (size_t length = std::string_view(a.shortest).size(); length <= option.size();
             ++length) {
            EXPECT_EQ(ResolveLongOption(option.substr(0, length)), option)
                << "--" << option.substr(0, length);
        }
        // One letter shorter it names no option alone, unless it is an option's whole name.
        const std::string shorter = std::string(a.shortest).substr(0, std::strlen(a.shortest) - 1);
        // Skipped when the shortest form has one letter and nothing is left, or when the shorter
        // text is itself an option's whole name, as "encoding" is for the row "encoding-": an
        // exact name resolves to itself.
        if (!shorter.empty() && !FindOption(shorter)) {
            // An unknown prefix and an ambiguous one are both expected as nullopt.
            EXPECT_EQ(ResolveLongOption(shorter), std::nullopt) << "--" << shorter;
        }
    }
    // The converse check: the loop above tests only listed rows, so this catches an option added
    // to the table without an abbreviation row.
    for (const OptionEntry& entry : OptionTable())
        EXPECT_TRUE(listed.count(entry.Name)) << "--" << entry.Name << " has no row here";
}

// ---- One source for the options ----

std::set<std::string> OptionNames() {
    // The long names of OptionTable: the one list that the help, the manual page and the
    // completion are all compared with.
    std::set<std::string> names;
    for (const OptionEntry& entry : OptionTable()) names.insert(entry.Name);
    return names;
}

// The option names after each "--" in `text` that `starts` lets through (at the position of
// the "--"); a name is lower-case letters and dashes.
template <typename Starts>
std::set<std::string> Found(const std::string& text, Starts starts) {
    std::set<std::string> found;
    // Each search resumes two bytes past the last "--", so a run like "----" is met at offsets 0
    // and 2, and both are dropped below by their third character.
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        // The name runs over lower-case letters and dashes and stops at anything else, so
        // "--fields=LIST" ends at the "=" and gives "fields".
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-'))
            ++end;
        // Needs at least one name character, and rules out a name that starts with a dash, such as
        // a separator line of dashes.
        if (end > at + 2 && text[at + 2] != '-' && starts(at))
            found.insert(text.substr(at + 2, end - at - 2));
    }
    return found;
}

// Whether the "--" at `at` begins a line of --help's entries: "  -x, --name" or "      --name".
bool StartsHelpEntry(const std::string& help, size_t at) {
    const size_t line = help.rfind('\n', at) + 1;  // npos + 1 is 0
    // The text from the start of that line up to the "--" decides whether this is an entry.
    const std::string_view before = std::string_view(help).substr(line, at - line);
    // The "--" must stand at column six, either after six spaces or after "  -x, " with one
    // letter; an option mentioned inside a description stands elsewhere and is not counted.
    return before == "      " ||
           (before.size() == 6 && before.starts_with("  -") && before.ends_with(", "));
}

TEST(OptionSources, TheHelpShowsEveryOptionAndNoOther) {
    // The comparison of sets checks both ways: every option has an entry line, and no entry line
    // names an option the table lacks.
    const std::string help = HelpText();
    // The lines that start an option's entry: "  -x, --name" or "      --name".
    EXPECT_EQ(Found(help, [&](size_t at) { return StartsHelpEntry(help, at); }), OptionNames());
    for (const OptionEntry& entry : OptionTable()) {
        if (entry.Letter) {
            // An option with a one-letter form must show both on one entry line, e.g. "  -f,
            // --fields", with the letter the table holds.
            EXPECT_NE(help.find(std::string("  -") + entry.Letter + ", --" + entry.Name),
                      std::string::npos)
                << entry.Name;
        }
    }
}

TEST(OptionSources, TheManualPageHasAnEntryForEveryOptionAndNoOther) {
    // The page is read from the source tree at the path the build passes in TESSARIN_SOURCE_DIR;
    // an empty read stops the test.
    const std::string page = ReadBytes(TESSARIN_SOURCE_DIR "/docs/man/tessarin-convert.1.in");
    ASSERT_FALSE(page.empty());
    const size_t from = page.find("\n.SH OPTIONS");
    // When no section follows OPTIONS, `to` is npos, and the substring below runs to the end of
    // the page.
    const size_t to = page.find("\n.SH ", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string options = page.substr(from, to - from);
    // The tag of each entry: the line after .TP, and the one after it when it goes on.
    std::string tags;
    std::istringstream lines(options);
    std::string line, previous;
    // Counts the tag lines still to take after a .TP: 2 right after it, 1 after a tag line ending
    // in the roff continuation "\c", and 0 otherwise, so an entry gives at most two tag lines.
    int after_tp = 0;
    while (std::getline(lines, line)) {
        if (line == ".TP") {
            after_tp = 2;
            continue;
        }
        // Only macro lines, starting with ".", are taken as tags.
        if (after_tp > 0 && line.starts_with('.'))
            tags += line + "\n";
        after_tp = after_tp > 0 && line.ends_with("\\c") ? after_tp - 1 : 0;
        if (after_tp == 1 && !line.ends_with("\\c"))
            after_tp = 0;
    }
    // Roff writes a dash as "\-"; unescaping turns "\-\-fields" into "--fields" so Found can read
    // it.
    std::string unescaped = test::ReplaceAll(tags, "\\-", "-");
    // The tags hold nothing but the heads of entries, so every "--" in them counts.
    EXPECT_EQ(Found(unescaped, [](size_t) { return true; }), OptionNames()) << tags;
    for (const OptionEntry& entry : OptionTable()) {
        if (entry.Letter) {
            // After unescaping, a letter form must stand next to its long name as `-x ", "
            // --name`, the roff spelling of "-x, --name".
            EXPECT_NE(unescaped.find(std::string("-") + entry.Letter + " \", \" --" + entry.Name),
                      std::string::npos)
                << entry.Name;
        }
    }
}

TEST(OptionSources, TheCompletionOffersEveryOptionAndItsValues) {
    const std::string script =
        ReadBytes(TESSARIN_SOURCE_DIR "/packaging/tessarin-convert.bash-completion");
    ASSERT_FALSE(script.empty());
    // The words offered for "-...": one list between quotes after compgen -W.
    const size_t at = script.find("if [[ $cur == -* ]]; then");
    ASSERT_NE(at, std::string::npos);
    // The word list is the first single-quoted text after the test of $cur; the words offered as
    // an option's values are checked further down.
    const size_t open = script.find('\'', at), close = script.find('\'', open + 1);
    std::istringstream list(script.substr(open + 1, close - open - 1));
    std::set<std::string> words;
    for (std::string word; list >> word;) words.insert(word);
    // The bare "--" that ends the options is offered too.
    std::set<std::string> expected = {"--"};
    for (const OptionEntry& entry : OptionTable()) {
        const std::string name = std::string("--") + entry.Name;
        // An option whose value is not required is offered bare, and one that takes a value is
        // offered with "="; an option with an optional value, such as --preview (parsed both bare
        // and as "--preview=3"), gets both words.
        if (entry.Value != OptionValue::Required)
            expected.insert(name);
        if (entry.Value != OptionValue::None)
            expected.insert(name + "=");
        if (entry.Letter)
            expected.insert(std::string("-") + entry.Letter);
    }
    EXPECT_EQ(words, expected);
    // An option of fixed values has them offered, and only them.
    for (const OptionEntry& entry : OptionTable()) {
        // Choices holds space-separated values; an entry whose text is empty has no fixed values
        // and is skipped.
        if (!*entry.Choices)
            continue;
        // Its own case, "        --name)", offers them within the next lines.
        const size_t label = script.find("\n        --" + std::string(entry.Name) + ")\n");
        ASSERT_NE(label, std::string::npos) << entry.Name;
        const std::string_view kOffer = "COMPREPLY=($(compgen -W '";
        const size_t offer = script.find(kOffer, label);
        ASSERT_NE(offer, std::string::npos) << entry.Name;
        // More than two newlines between the label and the offer means the offer that was found
        // belongs to a later case.
        EXPECT_LE(std::count(script.begin() + label + 1, script.begin() + offer, '\n'), 2)
            << entry.Name << ": offered by the case after its own";
        const size_t from = offer + kOffer.size();
        // The quoted words must equal Choices byte for byte, so order and spacing matter, not just
        // the set of values.
        EXPECT_EQ(script.substr(from, script.find('\'', from) - from), entry.Choices) << entry.Name;
    }
}

// The values of the table are the ones the parser takes: each one parses, and a wrong one is told
// with exactly them.
TEST(OptionSources, TheParserTakesTheValuesOfTheTable) {
    for (const OptionEntry& entry : OptionTable()) {
        if (!*entry.Choices)
            continue;
        std::istringstream choices(entry.Choices);
        std::string names;
        for (std::string choice; choices >> choice;) {
            // Builds the list the error message gives, with the values joined by " or ": "comma
            // rfc4180 none" would become "comma or rfc4180 or none", the text of the
            // AnUnknownQuote row.
            names += (names.empty() ? "" : " or ") + choice;
            // Each with what it needs beside it.
            std::vector<std::string> args = {"-F", "fields.txt",
                                             "--" + std::string(entry.Name) + "=" + choice};
            // -F supplies the field list that every command line needs, so a throw here means the
            // value itself was refused.
            EXPECT_NO_THROW(ParseOptions(args)) << args[2];
        }
        std::string message;
        try {
            // "wrong" must be refused; if it parses, `message` stays empty and the comparison
            // fails.
            ParseOptions({"-F", "x", "--" + std::string(entry.Name) + "=wrong"});
        } catch (const UsageError& e) {
            message = e.what();
        }
        EXPECT_EQ(message,
                  "invalid argument 'wrong' for '--" + std::string(entry.Name) + "': use " + names);
    }
    std::string formats;
    // Joins the names of OutputFormats with single spaces in their order, so --format's Choices
    // must list exactly these formats in that order, "delimited jsonl" by the AnUnknownFormat row.
    for (const FormatEntry& entry : OutputFormats())
        formats += (formats.empty() ? "" : " ") + std::string(entry.Name);
    EXPECT_EQ(FindOption("format")->Choices, formats);
}

}  // namespace
}  // namespace tessarin::cli
