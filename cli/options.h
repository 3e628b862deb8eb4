// The command line of tessarin-convert, taken apart before anything else is done.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "field_schema.h"
#include "output_format.h"
#include "record_decoder.h"
#include "record_source.h"

namespace tessarin::cli {

inline constexpr const char* kProgramName = "tessarin-convert";

enum class ProgressMode {
    // Shown when standard error is a terminal that is not the output, and every input is a
    // regular file.
    Automatic,
    Shown,
    Hidden,
};

// Whether --preview colours the fields' columns.
enum class ColourMode {
    Automatic,  // on a terminal, unless NO_COLOR is set or TERM is dumb
    Always,
    Never,
};

struct Options {
    const FormatEntry* Format = &OutputFormats().front();  // --format: delimited, jsonl
    OutputRules Rules;        // the delimiter, quoting, trimming and line ends
    bool Header = false;      // --header: a first line of the fields' names
    Decoding Characters;      // --encoding, --units, --encoding-errors
    bool UnitsGiven = false;  // --units, which a settings file's choice then gives way to
    Framing Records;  // --record-length, --record-format, --skip-first, --skip-last, --ctrl-z
    // Which of them were given, each then overriding a settings file's choice.
    bool RecordsGiven = false;  // --record-length or --record-format
    bool SkipFirstGiven = false;
    bool SkipLastGiven = false;
    bool CtrlZGiven = false;
    bool Bom = false;  // --bom: a UTF-8 byte order mark first
    SchemaBase Base = SchemaBase::Detected;
    std::optional<std::string> FieldList;  // -f: items separated by commas
    std::optional<std::string> FieldFile;  // -F: a list or a schema, "-" for standard input
    std::optional<std::string> Settings;   // --settings: empty for the program's own file
    std::string Output = "-";              // "-" for standard output
    std::vector<std::string> Inputs;       // none for standard input; "-" is standard input
    ProgressMode Progress = ProgressMode::Automatic;
    int Jobs = 0;                        // --jobs=N; 0: chosen by the input's size
    bool Suggest = false;                // --suggest: print the fields the input's layout shows
    std::optional<size_t> PreviewLines;  // --preview[=N]: show N lines instead of converting
    ColourMode Colour = ColourMode::Automatic;  // --color[=WHEN]
    bool Help = false;
    bool Version = false;
};

inline constexpr size_t kDefaultPreviewLines = 10;
// The N of "--preview" (kDefaultPreviewLines) or "--preview=N", a whole number from 1 to
// kMaxPreviewLines; raises UsageError for anything else.
inline constexpr size_t kMaxPreviewLines = 1000000;
size_t ParsePreviewLines(const std::string& arg);

// Said when the field list and the input would both be read from standard input.
inline constexpr std::string_view kFieldFileIsStandardInputMessage =
    "standard input cannot hold both the field list and the input";

// A command line that cannot be followed; the text says why, without the program's name.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Options ParseOptions(const std::vector<std::string>& args);

enum class OptionValue { None, Required, Optional };

// One option of the command line. OptionTable() is the one list of them: getopt's table and
// --help are made from it, and the tests hold the manual page and the bash completion to it.
struct OptionEntry {
    const char* Name;  // the long name, without "--"
    char Letter;       // the short option, or 0
    OptionValue Value;
    int Id;               // what the parser is handed for it
    const char* Choices;  // the values it takes, separated by spaces; "" when they are free
};
std::span<const OptionEntry> OptionTable();
const OptionEntry* FindOption(std::string_view name);

// The long option getopt takes "--`arg`" for (an abbreviation, or the name itself, without any
// value); nothing for no option or an ambiguous abbreviation.
std::optional<std::string> ResolveLongOption(std::string_view arg);

std::string HelpText();
// --version's text, as GNU programs give it: name and version, copyright, licence.
std::string VersionText();

}  // namespace tessarin::cli
