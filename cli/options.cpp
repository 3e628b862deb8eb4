/*
 * Turns tessarin-convert's arguments into an Options value and writes the --help and --version
 * texts. OptionTable is the single list the rest reads: LongOptions turns it into getopt_long's
 * table, FindOption and HelpText look names up in it, and its choice lists are built from the same
 * name tables the parser accepts. Parser copies the arguments into writable storage and lets
 * getopt_long walk them. It hands each result to Take, which records the value and which options
 * were seen, then Check refuses combinations once every option is known. Parser::Parse and
 * ResolveLongOption both reset getopt's global optind and opterr before they start, and refusals
 * reach the caller as UsageError.
 */
#include "options.h"

#include <getopt.h>

#include <cstring>
#include <optional>
#include <span>

#include "run_rules.h"

namespace tessarin::cli {
namespace {

// Values of the options that have no letter.
enum LongOnlyOption {
    // Starting at 256 keeps every long-only id above any char, so none can clash with a short
    // letter or with the 1, '?' and ':' that getopt_long returns; the enumerators after it count
    // up from there.
    kProgressOption = 256,
    kSettingsOption,
    kVersionOption,
    kHeaderOption,
    kTrimOption,
    kQuoteOption,
    kEolOption,
    kSchemaBaseOption,
    kFormatOption,
    kDelimiterOption,
    kEncodingOption,
    kUnitsOption,
    kEncodingErrorsOption,
    kBomOption,
    // The input looked at instead of converted (cli/preview.*).
    kSuggestOption,
    kPreviewOption,
    kColorOption,
    // How the input is cut into records.
    kRecordLengthOption,
    kRecordFormatOption,
    kSkipFirstOption,
    kSkipLastOption,
    kCtrlZOption,
    kJobsOption,
};

// The command line's own choices; those the Python module shares are in core/run_rules.h.
constexpr ChoiceNames<SchemaBase> kSchemaBaseNames = {{"0", SchemaBase::Zero},
                                                      {"1", SchemaBase::One}};
// The order here is the order of --color's Choices text in the option table: "auto always never".
constexpr ChoiceNames<ColourMode> kColourNames = {
    {"auto", ColourMode::Automatic}, {"always", ColourMode::Always}, {"never", ColourMode::Never}};

// A choice's names as the option table lists them, separated by spaces.
template <typename Value>
std::string Spaced(ChoiceNames<Value> names) {
    std::string text;
    for (const auto& [name, value] : names) {
        // The space goes only before the second and later names, so kSchemaBaseNames gives "0 1"
        // and an empty list gives "".
        if (!text.empty())
            text += ' ';
        text += name;
    }
    return text;
}

// OutputFormats yields FormatEntry records rather than ChoiceNames, so their Name fields are
// joined here the way Spaced joins names.
std::string FormatNames() {
    std::string text;
    for (const FormatEntry& entry : OutputFormats()) {
        if (!text.empty())
            text += ' ';
        text += entry.Name;
    }
    return text;
}

}  // namespace

// Every local here is static and built on the first call; the Choices pointers point into the
// static strings declared above the table, which live as long as it does, so the returned span
// stays valid. A short option's Id is its own letter, so getopt_long returns the same value for
// "-f" and "--fields" and Take needs one case for both.
std::span<const OptionEntry> OptionTable() {
    // Made from the names the parser takes, so that the two cannot part.
    static const std::string kFormats = FormatNames();
    static const std::string kQuotes = Spaced(kQuoteNames);
    static const std::string kEols = Spaced(kEolNames);
    static const std::string kBases = Spaced(kSchemaBaseNames);
    static const std::string kUnits = Spaced(kUnitsNames);
    static const std::string kErrors = Spaced(kEncodingErrorsNames);
    static const std::string kColours = Spaced(kColourNames);
    static const std::string kRecordFormats = Spaced(kRecordFormatNames);
    static const std::string kCtrlZ = Spaced(kCtrlZNames);
    // getopt's order: an ambiguous abbreviation's possibilities are named in it.
    static const OptionEntry kTable[] = {
        {"fields", 'f', OptionValue::Required, 'f', ""},
        {"field-file", 'F', OptionValue::Required, 'F', ""},
        {"settings", 0, OptionValue::Optional, kSettingsOption, ""},
        {"tab", 't', OptionValue::None, 't', ""},
        {"comma", 'c', OptionValue::None, 'c', ""},
        {"format", 0, OptionValue::Required, kFormatOption, kFormats.c_str()},
        {"delimiter", 0, OptionValue::Required, kDelimiterOption, ""},
        {"quote", 0, OptionValue::Required, kQuoteOption, kQuotes.c_str()},
        {"trim", 0, OptionValue::None, kTrimOption, ""},
        {"header", 0, OptionValue::None, kHeaderOption, ""},
        {"eol", 0, OptionValue::Required, kEolOption, kEols.c_str()},
        {"schema-base", 0, OptionValue::Required, kSchemaBaseOption, kBases.c_str()},
        {"encoding", 0, OptionValue::Required, kEncodingOption, ""},
        {"units", 0, OptionValue::Required, kUnitsOption, kUnits.c_str()},
        {"encoding-errors", 0, OptionValue::Required, kEncodingErrorsOption, kErrors.c_str()},
        {"bom", 0, OptionValue::None, kBomOption, ""},
        {"output", 'o', OptionValue::Required, 'o', ""},
        {"progress", 0, OptionValue::None, kProgressOption, ""},
        {"quiet", 'q', OptionValue::None, 'q', ""},
        {"help", 'h', OptionValue::None, 'h', ""},
        {"version", 0, OptionValue::None, kVersionOption, ""},
        {"suggest", 0, OptionValue::None, kSuggestOption, ""},
        {"preview", 0, OptionValue::Optional, kPreviewOption, ""},
        {"color", 0, OptionValue::Optional, kColorOption, kColours.c_str()},
        {"record-length", 0, OptionValue::Required, kRecordLengthOption, ""},
        {"record-format", 0, OptionValue::Required, kRecordFormatOption, kRecordFormats.c_str()},
        {"skip-first", 0, OptionValue::Required, kSkipFirstOption, ""},
        {"skip-last", 0, OptionValue::Required, kSkipLastOption, ""},
        {"ctrl-z", 0, OptionValue::Required, kCtrlZOption, kCtrlZ.c_str()},
        {"jobs", 0, OptionValue::Required, kJobsOption, ""},
    };
    return kTable;
}

// A linear search for the exact long name, without "--" and without abbreviation; nullptr when
// none matches. HelpText dereferences the result unchecked, so each Option named in kHelpItems has
// to be a Name in the table.
const OptionEntry* FindOption(std::string_view name) {
    for (const OptionEntry& entry : OptionTable()) {
        if (entry.Name == name)
            return &entry;
    }
    return nullptr;
}

namespace {

// getopt's table, made from the option table.
const std::vector<struct option>& LongOptions() {
    // Built once from the table and in its order, so an index getopt_long reports, as
    // ResolveLongOption uses, picks the table entry at the same position.
    static const std::vector<struct option> options = [] {
        std::vector<struct option> made;
        for (const OptionEntry& entry : OptionTable()) {
            const int has_arg = entry.Value == OptionValue::None       ? no_argument
                                : entry.Value == OptionValue::Required ? required_argument
                                                                       : optional_argument;
            // With a null flag pointer getopt_long returns the val member, here the entry's Id,
            // which is what Take switches on.
            made.push_back({entry.Name, has_arg, nullptr, entry.Id});
        }
        // The all-null entry marks the end for getopt_long and for the o->name loop in
        // LongOptionProblem.
        made.push_back({nullptr, 0, nullptr, 0});
        return made;
    }();
    return options;
}

// What --help shows, in its order: a section's title (no option), or an option's usage after
// "--" and its text, the lines of which --help lines up in the column of every description.
struct HelpItem {
    const char* Option;  // the long name; nullptr for a title or an empty line
    // What follows "--" on the left, such as "fields=LIST"; for a title it is the whole line, and
    // empty for a blank line.
    const char* Usage;
    // May span several lines joined by '\n'; HelpText indents each line after the first to
    // kHelpColumn.
    const char* Text;
};

// Listed in the order --help prints them, which need not be the table's; one option may appear
// several times, as --quote does once per value, each with its own usage and text.
const HelpItem kHelpItems[] = {
    {nullptr, "The fields:", ""},
    {"fields", "fields=LIST",
     "the fields to pick up, separated by commas,\n"
     "e.g. 1-5,6-10,11"},
    {"field-file", "field-file=FILE",
     "read the fields from FILE (\"-\": standard input):\n"
     "one definition per line, or a CSV schema file\n"
     "whose header line names the columns column, start\n"
     "and length (any order, other columns ignored)"},
    {"schema-base", "schema-base=0|1",
     "a schema's starts count from 0 or from 1; without\n"
     "it, from 1 when the smallest start is 1, else\n"
     "from 0 (needs -F; a plain list ignores it)"},
    {"settings", "settings[=FILE]",
     "take the field list, and the input when no INPUT\n"
     "is given, from the settings file of the Tessarin\n"
     "window (or from FILE)"},
    {nullptr, "", ""},
    {nullptr, "The output:", ""},
    {"tab", "tab", "tab-delimited output (the default)"},
    {"comma", "comma", "comma-delimited output"},
    {"quote", "quote=comma",
     "put a piece holding a comma between double quotes,\n"
     "whatever the delimiter; inner double quotes are\n"
     "NOT doubled, and a CR or LF of a record is\n"
     "written as it is (the default, the window's\n"
     "output)"},
    {"quote", "quote=rfc4180",
     "standard CSV: put a piece holding the delimiter, a\n"
     "double quote, a CR or an LF between double quotes\n"
     "and double its inner quotes; a line whose only\n"
     "piece is empty is written as \"\""},
    {"quote", "quote=none",
     "never quote; a piece holding the delimiter, a CR\n"
     "or an LF is an error"},
    {"delimiter", "delimiter=CHAR",
     "delimit with CHAR, one byte (\"\\t\" for a tab) other\n"
     "than CR, LF and a double quote (needs\n"
     "--quote=rfc4180 or --quote=none)"},
    {"trim", "trim",
     "remove blanks from both ends of each piece, before\n"
     "quoting"},
    {"header", "header",
     "write a first line of the fields' names: a\n"
     "schema's names, or the definitions as written\n"
     "(1-5, 6-10, ...)"},
    {"eol", "eol=crlf|lf",
     "end each output line with CR LF (the default) or\n"
     "LF"},
    {"format", "format=jsonl",
     "JSON Lines: one object per line, the fields' names\n"
     "as keys and the pieces as strings (takes --trim;\n"
     "no other output option)"},
    {"bom", "bom",
     "write a UTF-8 byte order mark first, once for all\n"
     "inputs (needs --encoding or --units=chars; not\n"
     "with --format=jsonl)"},
    {"output", "output=OUTPUT",
     "write to OUTPUT instead of standard output; an\n"
     "existing OUTPUT is replaced only once the\n"
     "conversion has succeeded"},
    {nullptr, "", ""},
    {nullptr, "The characters:", ""},
    {"encoding", "encoding=NAME",
     "the input's character set, by any name iconv knows\n"
     "(latin1, cp1252, utf-8, cp932, shift_jis, ibm037,\n"
     "ibm500, ibm1047, ...; 'iconv -l' lists them): sets\n"
     "in which LF, CR and Ctrl-Z are single bytes inside\n"
     "no other character, and single-byte EBCDIC pages,\n"
     "whose lines end at 0x15 or 0x25; the output is\n"
     "UTF-8"},
    {"units", "units=bytes|chars",
     "count columns in bytes (the default: pieces are\n"
     "cut from the bytes, then decoded) or in characters\n"
     "(code points: a record is decoded first; UTF-8\n"
     "when no --encoding is given)"},
    {"encoding-errors", "encoding-errors=strict|replace",
     "a piece that does not decode is an error (the\n"
     "default), or each invalid sequence is written as\n"
     "U+FFFD and counted"},
    {nullptr, "", ""},
    {nullptr, "The records:", ""},
    {"record-length", "record-length=N",
     "records of N bytes each (1 to 2147483647), with no\n"
     "line ends: every byte is data, CR, LF and Ctrl-Z\n"
     "too; a short last record is converted and told"},
    {"record-format", "record-format=v|vb",
     "variable records, each behind an IBM record\n"
     "descriptor word (RECFM=V), or also in blocks\n"
     "behind block descriptor words (RECFM=VB)"},
    {"skip-first", "skip-first=N",
     "leave out the first N records of each input (its\n"
     "header records)"},
    {"skip-last", "skip-last=N",
     "leave out the last N records of each input (its\n"
     "trailer records)"},
    {"ctrl-z", "ctrl-z=end|data",
     "a Ctrl-Z ends the input's lines (the default; told\n"
     "when other bytes follow it), or is a byte like\n"
     "any other"},
    {nullptr, "", ""},
    {nullptr, "Finding the fields:", ""},
    {"preview", "preview[=N]",
     "convert nothing: show the first N (10) input lines\n"
     "under a column ruler with each field's columns\n"
     "marked, then their output lines"},
    {"suggest", "suggest",
     "print the fields that the blank columns of the\n"
     "first records show, one per line, ready for -F"},
    {"color", "color[=WHEN]",
     "colour the preview's fields: WHEN is auto (the\n"
     "default: on a terminal, unless NO_COLOR is set or\n"
     "TERM is dumb), always (as without WHEN) or never"},
    {nullptr, "", ""},
    {nullptr, "Progress and information:", ""},
    {"jobs", "jobs=N",
     "convert with N threads (1 to 1024, no more than\n"
     "the processors usable); by default all of them\n"
     "for a file over 16 MiB when one is free, else one"},
    {"progress", "progress", "show a progress bar on standard error"},
    {"quiet", "quiet", "show no progress bar and no warnings"},
    {"help", "help", "show this help and exit"},
    {"version", "version", "show the version and exit"},
};

constexpr const char* kHelpHead = R"(Usage: tessarin-convert [OPTION]... -f LIST [INPUT]...
  or:  tessarin-convert [OPTION]... -F FILE [INPUT]...
  or:  tessarin-convert [OPTION]... --settings[=FILE] [INPUT]...
  or:  tessarin-convert --suggest [-o OUTPUT] [INPUT]
Converts fixed-column text files into tab- or comma-delimited text.

)";

// Where every option's description starts.
constexpr size_t kHelpColumn = 27;

// "-" first: operands come back in their place, as value 1, so that options may follow them
// whatever POSIXLY_CORRECT says; ":" first after it: a missing value is told from an unknown
// option.
constexpr const char* kShortOptions = "-:f:F:o:tcqh";

// The long option a "--NAME[=VALUE]" argument names, as getopt_long finds it: the exact name,
// or else the one name it begins; the message when there is no such one.
std::string LongOptionProblem(const std::string& arg, bool value_missing) {
    // The name runs from after "--" to the first '='; without '=', find returns npos, npos - 2
    // exceeds any length and substr keeps the rest, so "--quo=x" gives "quo" and "--trim" gives
    // "trim".
    const std::string name = arg.substr(2, arg.find('=') - 2);
    std::vector<const struct option*> found;
    for (const struct option* o = LongOptions().data(); o->name; ++o) {
        // An exact name ends the search and drops any candidate collected before it: "--encoding"
        // matches its own entry, which comes before "encoding-errors", so it is never reported as
        // ambiguous.
        if (name == o->name) {
            found.assign(1, o);
            break;
        }
        // strncmp over name.size() bytes tests whether the option's name begins with what was
        // typed; "he" matches both "header" and "help".
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0)
            found.push_back(o);
    }
    if (found.empty())
        return "unrecognized option '" + arg + "'";
    // Candidates are listed in table order, so "--he" gives "option '--he' is ambiguous;
    // possibilities: '--header' '--help'".
    if (found.size() > 1) {
        std::string text = "option '--" + name + "' is ambiguous; possibilities:";
        for (const struct option* o : found) text += std::string(" '--") + o->name + "'";
        return text;
    }
    const std::string full = std::string("--") + found[0]->name;
    // A ':' from getopt means the value was missing; otherwise the one option found was handed a
    // value it does not take, as in "--help=x".
    if (value_missing)
        return "option '" + full + "' requires an argument";
    return "option '" + full + "' doesn't allow an argument";
}

// The core's refusal of a value, as a usage error.
template <typename Call>
auto Refusable(Call call) {
    // The call's result is passed on unchanged; only ChoiceRefused is turned into UsageError,
    // carrying its message, and any other exception passes through.
    try {
        return call();
    } catch (const ChoiceRefused& e) {
        throw UsageError(e.what());
    }
}

// Holds the argument copies getopt_long reads and the state Take builds up; Parse walks the
// arguments and ends with Check, which sees everything given, so conflicts are caught whatever
// order the options came in.
class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) {
        // getopt_long wants writable C strings, the program's name first.
        storage_.push_back(kProgramName);
        storage_.insert(storage_.end(), args.begin(), args.end());
        // The pointers are taken only once storage_ is complete, since a later insertion could
        // reallocate the vector and move the strings they point into.
        for (std::string& arg : storage_) argv_.push_back(arg.data());
        // The trailing null is not counted: for the arguments "-q in.txt", argv_ holds the program
        // name, "-q", "in.txt" and null, and Parse passes argc 3.
        argv_.push_back(nullptr);
    }

    Options Parse() {
        const int argc = static_cast<int>(argv_.size()) - 1;
        opterr = 0;  // messages are ours: escaped, and followed by the hint
        optind = 0;  // 0 starts glibc's parser afresh
        bool inside_cluster = false;
        for (;;) {
            // The argument getopt is about to read; optind is 0 on the first call after the reset,
            // when argument 1 is the one read, hence the floor of 1.
            const int start = std::max(optind, 1);
            // False when this call takes a further letter of a cluster: for "-qt" the 'q' call
            // leaves optind at 1, so the 't' call starts inside the cluster and then moves optind
            // to 2.
            const bool at_new_argument = !inside_cluster;
            const int c =
                getopt_long(argc, argv_.data(), kShortOptions, LongOptions().data(), nullptr);
            if (c == -1)
                break;
            // Within "-qt" the index stays put until the last letter is taken.
            inside_cluster = optind == start;
            // getopt reports unknown options and ambiguous abbreviations as '?' and, since
            // kShortOptions begins "-:", a missing value as ':'. The message is rebuilt here:
            // long-option wording when a new argument beginning with "--" was read, otherwise the
            // short letter in optopt is named.
            if (c == '?' || c == ':') {
                const std::string arg = argv_[start];
                if (at_new_argument && arg.starts_with("--"))
                    throw UsageError(LongOptionProblem(arg, c == ':'));
                if (c == ':')
                    throw UsageError(std::string("option requires an argument -- '") +
                                     static_cast<char>(optopt) + "'");
                throw UsageError(std::string("invalid option -- '") + static_cast<char>(optopt) +
                                 "'");
            }
            // optarg is null for an optional value given without "=", which Take reads as the bare
            // form, such as "--preview".
            Take(c, optarg);
        }
        // Operands before a "--" already came back as value 1; what remains from optind on follows
        // a "--", so in "-- -x" the "-x" becomes an input.
        for (int i = optind; i < argc; ++i) options_.Inputs.push_back(argv_[i]);
        return Check();
    }

  private:
    // c is what getopt_long returned: 1 for an operand, a short letter (also for its long form) or
    // a LongOnlyOption value; value is optarg. Most cases only store the value and note that the
    // option was given, so that Check can weigh combinations afterwards.
    void Take(int c, const char* value) {
        switch (c) {
            // Operands keep their command-line order among themselves, wherever options sit
            // between them.
            case 1:
                options_.Inputs.push_back(value);
                break;
            // -f and -F share one setter, so a second field list of either kind is refused.
            case 'f':
            case 'F':
                SetFieldList(c, value);
                break;
            case 'o':
                SetOutput(value);
                break;
            // The letter passed along tells SetDelimiter which option chose the byte.
            case 't':
                SetDelimiter('\t', 't');
                break;
            case 'c':
                SetDelimiter(',', 'c');
                break;
            case 'q':
                SetProgress(ProgressMode::Hidden);
                break;
            case 'h':
                options_.Help = true;
                break;
            case kVersionOption:
                options_.Version = true;
                break;
            case kProgressOption:
                SetProgress(ProgressMode::Shown);
                break;
            // Only an empty value after "=" is refused here, since "" is what a bare --settings
            // stores, and "--settings=" would otherwise mean the same.
            case kSettingsOption:
                if (value && !*value)
                    throw UsageError("option '--settings=' needs a file name");
                SetSettings(value ? value : "");
                break;
            // The options pushed to delimited_options_ are those Check hands to
            // FormatOptionsRefusal with the chosen format; --trim is never pushed, so it stays out
            // of that check.
            case kHeaderOption:
                options_.Header = true;
                delimited_options_.push_back("--header");
                break;
            case kTrimOption:
                options_.Rules.Trim = true;
                break;
            // quote_given_ lets Check tell an explicit --quote from the default when --delimiter
            // is used.
            case kQuoteOption:
                options_.Rules.Quote = Choice("--quote", value, kQuoteNames);
                quote_given_ = true;
                delimited_options_.push_back("--quote");
                break;
            case kEolOption:
                options_.Rules.Eol = Choice("--eol", value, kEolNames);
                delimited_options_.push_back("--eol");
                break;
            // There is no repeat check: a later --format replaces an earlier one, as later --eol,
            // --quote, --encoding and --units do too.
            case kFormatOption:
                SetFormat(value);
                break;
            // DelimiterByte turns the text into one byte ("\t" standing for a tab) or throws
            // ChoiceRefused, which Refusable makes a usage error.
            case kDelimiterOption:
                SetDelimiter(Refusable([value] { return DelimiterByte(value); }), 'd');
                break;
            case kSchemaBaseOption:
                options_.Base = Choice("--schema-base", value, kSchemaBaseNames);
                have_schema_base_ = true;
                break;
            // CharacterSet::Open reports through CharacterSetRefused rather than ChoiceRefused,
            // which Refusable would not catch, so the conversion is written out here.
            case kEncodingOption:
                try {
                    options_.Characters.Set = CharacterSet::Open(value);
                } catch (const CharacterSetRefused& e) {
                    throw UsageError(e.what());
                }
                break;
            // UnitsGiven stays set so that the command line's --units wins over a settings file's
            // choice.
            case kUnitsOption:
                options_.Characters.Unit = Choice("--units", value, kUnitsNames);
                options_.UnitsGiven = true;
                break;
            case kEncodingErrorsOption:
                options_.Characters.Errors =
                    Choice("--encoding-errors", value, kEncodingErrorsNames);
                break;
            case kBomOption:
                options_.Bom = true;
                delimited_options_.push_back("--bom");
                break;
            case kSuggestOption:
                options_.Suggest = true;
                break;
            // The argument is rebuilt under the full name, so an abbreviation such as "--prev=5"
            // reaches ParsePreviewLines as "--preview=5", and "--preview=" arrives with no digits,
            // which it refuses.
            case kPreviewOption:
                options_.PreviewLines =
                    ParsePreviewLines(value ? std::string("--preview=") + value : "--preview");
                break;
            case kColorOption:
                // A bare --color is --color=always, as GNU ls takes it.
                options_.Colour =
                    value ? Choice("--color", value, kColourNames) : ColourMode::Always;
                break;
            // --record-length also selects fixed records, so with --record-format both write
            // Records.Format and the last one wins; Check passes both given-flags to
            // RecordOptionsRefusal to judge that pair.
            case kRecordLengthOption:
                options_.Records.Format = RecordFormat::Fixed;
                options_.Records.RecordLength = Refusable(
                    [value] { return RecordCount("--record-length", value, 1, kMaxRecordLength); });
                record_length_given_ = true;
                options_.RecordsGiven = true;
                break;
            case kRecordFormatOption:
                options_.Records.Format = Choice("--record-format", value, kRecordFormatNames);
                record_format_given_ = true;
                options_.RecordsGiven = true;
                break;
            // Skips may be 0, while record lengths and job counts start at 1, as the lower bounds
            // passed to RecordCount show.
            case kSkipFirstOption:
                options_.Records.SkipFirst =
                    Refusable([value] { return RecordCount("--skip-first", value, 0, kMaxSkip); });
                options_.SkipFirstGiven = true;
                break;
            case kSkipLastOption:
                options_.Records.SkipLast =
                    Refusable([value] { return RecordCount("--skip-last", value, 0, kMaxSkip); });
                options_.SkipLastGiven = true;
                break;
            // RecordCount's result is bounded by kMaxJobs before it is narrowed to int.
            case kJobsOption:
                options_.Jobs = static_cast<int>(
                    Refusable([value] { return RecordCount("--jobs", value, 1, kMaxJobs); }));
                break;
            // Two flags: ctrl_z_given_ feeds RecordOptionsRefusal, while CtrlZGiven lets the
            // option override a settings file.
            case kCtrlZOption:
                options_.Records.CtrlZIsData = Choice("--ctrl-z", value, kCtrlZNames);
                ctrl_z_given_ = true;
                options_.CtrlZGiven = true;
                break;
        }
    }

    // The checks run in a fixed order, so a command line with several faults is refused with the
    // first one met here.
    Options Check() {
        // The three refusals are all computed first, in list order, then the first non-empty one
        // is thrown: format, then byte order mark, then delimiter. Only --delimiter, not -t or -c,
        // counts as a chosen delimiter for DelimiterRefusal.
        for (const std::optional<std::string>& refusal :
             {FormatOptionsRefusal(*options_.Format, delimited_options_),
              // A settings file may name the character set: checked once it is read.
              BomRefusal(options_.Bom && !options_.Settings, options_.Characters),
              DelimiterRefusal(delimiter_letter_ == 'd', quote_given_, options_.Rules.Quote)}) {
            if (refusal)
                throw UsageError(*refusal);
        }
        if (options_.Settings && (options_.FieldList || options_.FieldFile))
            throw UsageError("--settings cannot be used with -f or -F");
        if (options_.Suggest && options_.PreviewLines)
            throw UsageError("--suggest cannot be used with --preview");
        if (const std::optional<std::string> refusal = RecordOptionsRefusal(
                record_length_given_, record_format_given_, ctrl_z_given_, options_.Records))
            throw UsageError(*refusal);
        // Help and version return before a field list is required, so "--help" alone passes, yet
        // the checks above still refuse "--suggest --preview --help".
        if (options_.Help || options_.Version)
            return options_;
        // --suggest runs without a field list; any other run needs -f, -F or --settings.
        if (!options_.Suggest && !options_.FieldList && !options_.FieldFile && !options_.Settings)
            throw UsageError(std::string(kNoFieldListMessage));
        if (have_schema_base_ && !options_.FieldFile)
            throw UsageError(std::string(kSchemaBaseMessage));
        // "-F -" reads the field list from standard input, which clashes when no INPUT is given or
        // any INPUT is "-": "-F - a.txt" passes, while "-F - a.txt -" and a plain "-F -" are
        // refused.
        if (options_.FieldFile == "-") {
            bool reads_standard_input = options_.Inputs.empty();
            for (const std::string& input : options_.Inputs)
                reads_standard_input = reads_standard_input || input == "-";
            if (reads_standard_input)
                throw UsageError(std::string(kFieldFileIsStandardInputMessage));
        }
        return options_;
    }

    // option names the option in Choose's refusal; the result is the value the given name maps to.
    template <typename Value>
    static Value Choice(const char* option, const char* value, ChoiceNames<Value> choices) {
        return Refusable([&] { return Choose(option, value, choices); });
    }

    // Even a repeated identical -o is refused; have_output_ is needed because Options::Output
    // starts as "-", which cannot tell "-o -" from no -o.
    void SetOutput(std::string value) {
        if (have_output_)
            throw UsageError("only one output may be given");
        // Caught here, before any input is read, not once the conversion is done.
        if (value.empty())
            throw UsageError("the output file name is empty");
        have_output_ = true;
        options_.Output = std::move(value);
    }

    // The check covers both kinds, so "-f 1-5 -f 6-10" and "-f 1-5 -F x" are refused alike.
    void SetFieldList(int letter, std::string value) {
        if (options_.FieldList || options_.FieldFile)
            throw UsageError(std::string(kOneFieldListMessage));
        if (letter == 'f') {
            options_.FieldList = std::move(value);
        } else {
            options_.FieldFile = std::move(value);
        }
    }

    // `letter` is 't', 'c' or 'd' for --delimiter.
    void SetDelimiter(char delimiter, char letter) {
        // Repeating the same option passes, while mixing two refuses, and the message depends on
        // whether --delimiter took part: "-t -c" gives "options -t and -c exclude each other",
        // while "-c --delimiter=;" names all three.
        if (delimiter_letter_ && delimiter_letter_ != letter) {
            if (delimiter_letter_ == 'd' || letter == 'd')
                throw UsageError("-t, -c and --delimiter exclude each other");
            throw UsageError("options -t and -c exclude each other");
        }
        // Two --delimiter options pass only when they give the same byte.
        if (letter == 'd' && delimiter_letter_ == 'd' && options_.Rules.Delimiter != delimiter)
            throw UsageError("only one --delimiter may be given");
        delimiter_letter_ = letter;
        options_.Rules.Delimiter = delimiter;
        // Each call, repeats included, records the option for FormatOptionsRefusal.
        delimited_options_.push_back(letter == 't' ? "-t" : letter == 'c' ? "-c" : "--delimiter");
    }

    void SetFormat(const char* value) {
        options_.Format = Refusable([value] { return &FormatNamed(value); });
    }

    // Automatic means neither option has been given yet; repeating one is accepted, so "-q -q"
    // passes while "-q --progress" is refused.
    void SetProgress(ProgressMode mode) {
        if (options_.Progress != ProgressMode::Automatic && options_.Progress != mode)
            throw UsageError("options --progress and -q exclude each other");
        options_.Progress = mode;
    }

    // Settings is tested for holding a value, not for being non-empty, so two bare --settings are
    // refused too.
    void SetSettings(std::string file) {
        if (options_.Settings)
            throw UsageError("only one --settings may be given");
        options_.Settings = std::move(file);
    }

    // Owns the strings argv_ points into, so it must not change after the constructor.
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
    Options options_;
    bool have_output_ = false;
    bool have_schema_base_ = false;
    // 0 until a delimiter option is given, then 't', 'c' or 'd' for the first kind seen.
    char delimiter_letter_ = 0;
    bool quote_given_ = false;
    // Read only by Check's cross-option refusals; the two record flags are kept apart here, while
    // Options::RecordsGiven merges them.
    bool record_length_given_ = false;
    bool record_format_given_ = false;
    bool ctrl_z_given_ = false;
    // The options given that only a delimited output takes, in order.
    std::vector<std::string> delimited_options_;
};

}  // namespace

// Runs getopt_long on a made-up argument vector of the program name, "--" plus arg, and a spare
// value, with no short options, and returns the full name of the option matched: "hea" gives
// "header".
std::optional<std::string> ResolveLongOption(std::string_view arg) {
    std::string name = "--" + std::string(arg);
    std::string program = kProgramName;
    // A value after it, for an option that needs one; any other leaves it as an operand.
    std::string value = "x";
    char* argv[] = {program.data(), name.data(), value.data(), nullptr};
    // The same global-state reset as in Parse, so a call after parsing starts afresh and prints
    // nothing itself.
    opterr = 0;
    optind = 0;
    int index = -1;
    const int c = getopt_long(3, argv, "", LongOptions().data(), &index);
    // '?' covers unknown and ambiguous names; an empty arg makes the argument "--", which getopt
    // takes as the end of options and answers with -1.
    if (c == '?' || c == -1 || index < 0)
        return std::nullopt;
    // index counts into LongOptions, whose order is the table's, so it names the matched entry.
    return std::string(LongOptions()[static_cast<size_t>(index)].name);
}

// A fresh Parser per call, so nothing carries over from an earlier parse except getopt's globals,
// which Parse resets.
Options ParseOptions(const std::vector<std::string>& args) {
    return Parser(args).Parse();
}

// arg is either exactly "--preview" or "--preview=" followed by the text to read, as Take builds
// it.
size_t ParsePreviewLines(const std::string& arg) {
    constexpr std::string_view kBare = "--preview";
    if (arg == kBare)
        return kDefaultPreviewLines;
    // Skips "--preview" and the '=' after it.
    const std::string_view digits = std::string_view(arg).substr(kBare.size() + 1);
    size_t lines = 0;
    bool valid = !digits.empty();
    for (const char c : digits) {
        // Once a character is not a digit, or the value has already passed kMaxPreviewLines, valid
        // stays false and no more digits are added, so lines never grows past ten times the
        // maximum plus nine.
        valid = valid && c >= '0' && c <= '9' && lines <= kMaxPreviewLines;
        if (valid)
            lines = lines * 10 + static_cast<size_t>(c - '0');
    }
    // "1000001" takes all seven digits and is refused by the size test; "99999999" is stopped at
    // its eighth digit; "007" passes as 7; "0" and an empty value are refused.
    if (!valid || lines == 0 || lines > kMaxPreviewLines)
        throw UsageError("option '--preview=' needs a number of lines from 1 to " +
                         std::to_string(kMaxPreviewLines));
    return lines;
}

// Joins kHelpHead, one block per kHelpItems entry and the closing notes, every description
// starting in column kHelpColumn.
std::string HelpText() {
    std::string text = kHelpHead;
    for (const HelpItem& item : kHelpItems) {
        if (!item.Option) {
            text += item.Usage;
            text += '\n';
            continue;
        }
        const OptionEntry& entry = *FindOption(item.Option);
        // Both prefixes are eight characters, "  -f, --" and "      --", so long names line up
        // whether or not the option has a letter.
        std::string left = entry.Letter ? std::string("  -") + entry.Letter + ", --" : "      --";
        left += item.Usage;
        const std::string_view body = item.Text;
        // A left part shorter than the column is padded to it: "  -f, --fields=LIST" is 19
        // characters and gets 8 spaces. One of 27 or more, such as the 38 of "
        // --encoding-errors=strict|replace", ends its line and the text starts on the next one at
        // the column, so usage and text never touch.
        if (left.size() < kHelpColumn) {
            left.resize(kHelpColumn, ' ');
            text += left;
        } else {
            text += left + "\n" + std::string(kHelpColumn, ' ');
        }
        // Splits the text at each '\n'; at the last piece find returns npos and substr takes the
        // rest. Each line after the first is indented to the column.
        for (size_t from = 0;;) {
            const size_t end = body.find('\n', from);
            text += body.substr(from, end - from);
            text += '\n';
            if (end == std::string_view::npos)
                break;
            text += std::string(kHelpColumn, ' ');
            from = end + 1;
        }
    }
    // A blank line separates the option list from the closing notes.
    text += "\n";
    text += R"(A field is a range of columns such as 1-5, or a single column such as 11;
columns are counted from 1, in bytes unless --units=chars. INPUT or OUTPUT
"-", or none, means standard input or output. Several INPUTs are converted one
after another into the one output. Long options may be abbreviated where that
is unambiguous. Without --progress or -q, the bar is shown when standard error
is a terminal that is not the output and every input is a regular file.

Examples:
  tessarin-convert -c -f 1-5,6-25,26-35 -o out.csv in.txt
  tessarin-convert -c --quote=rfc4180 --trim --header -F layout.csv in.txt
  tessarin-convert --eol=lf -f 1-5,6-10 in.txt | awk -F'\t' '{ print $2 }'
  tessarin-convert -F - -o out.txt part1.txt part2.txt < fields.txt

Exit status:
  0  success
  1  a file could not be read or written (the system's reason is shown), or
     there was nothing to suggest
  2  a usage error, an unusable field list or settings file, or an output
     that is the input, the field file or the settings file itself

Home page, and where to report problems: <https://www.quillon.example>
)";
    return text;
}

// The first line joins the program name, "(Tessarin)" and TESSARIN_VERSION; the notice lines
// follow it unchanged.
std::string VersionText() {
    return std::string(kProgramName) + " (Tessarin) " + TESSARIN_VERSION + R"(
Copyright (C) 2026 Quillon Software
License MIT: the MIT License <https://opensource.org/license/mit>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
)";
}

}  // namespace tessarin::cli
