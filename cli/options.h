// The command line of tessarin-convert, taken apart before anything else is done.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin::cli {

inline constexpr const char* kProgramName = "tessarin-convert";

enum class ProgressMode {
    Automatic,  // shown when standard error is a terminal and the input a regular file
    Shown,
    Hidden,
};

struct Options {
    char Delimiter = '\t';
    std::optional<std::string> FieldList;  // -f: items separated by commas
    std::optional<std::string> FieldFile;  // -F
    std::optional<std::string> Settings;   // --settings: empty for the program's own file
    std::string Output = "-";              // "-" for standard output
    std::optional<std::string> Input;      // none, or "-", for standard input
    ProgressMode Progress = ProgressMode::Automatic;
    bool Suggest = false;                // --suggest: print the fields the input's layout shows
    std::optional<size_t> PreviewLines;  // --preview[=N]: show N lines instead of converting
    bool Help = false;
    bool Version = false;
};

// A command line that cannot be followed; the text says why, without the program's name.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Options ParseOptions(const std::vector<std::string>& args);

// The -f argument as the lines of a field list: each item between commas is one line.
std::vector<std::string> SplitFieldList(const std::string& list);

std::string HelpText();

}  // namespace tessarin::cli
