#include "options.h"

#include "preview.h"

namespace tessarin::cli {
namespace {

class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    Options Parse() {
        bool options_ended = false;
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
                Operand(arg);
            } else if (arg == "--") {
                options_ended = true;
            } else if (arg.starts_with("--")) {
                LongOption(arg);
            } else {
                ShortOptions(arg);
            }
        }
        if (options_.Settings && (options_.FieldList || options_.FieldFile))
            throw UsageError("--settings cannot be used with -f or -F");
        if (options_.Suggest && options_.PreviewLines)
            throw UsageError("--suggest cannot be used with --preview");
        if (!options_.Help && !options_.Version && !options_.Suggest && !options_.FieldList &&
            !options_.FieldFile && !options_.Settings)
            throw UsageError("no field list given: use -f LIST or -F FILE");
        return options_;
    }

  private:
    void Operand(const std::string& arg) {
        if (have_input_)
            throw UsageError("extra operand '" + arg + "'");
        have_input_ = true;
        options_.Input = arg;
    }

    void LongOption(const std::string& arg) {
        if (arg == "--help") {
            options_.Help = true;
        } else if (arg == "--version") {
            options_.Version = true;
        } else if (arg == "--progress") {
            SetProgress(ProgressMode::Shown);
        } else if (arg == "--suggest") {
            options_.Suggest = true;
        } else if (arg == "--preview" || arg.starts_with("--preview=")) {
            options_.PreviewLines = ParsePreviewLines(arg);
        } else if (arg == "--settings") {
            SetSettings("");
        } else if (arg.starts_with("--settings=")) {
            const std::string file = arg.substr(11);
            if (file.empty())
                throw UsageError("option '--settings=' needs a file name");
            SetSettings(file);
        } else {
            throw UsageError("unrecognized option '" + arg + "'");
        }
    }

    void ShortOptions(const std::string& arg) {
        for (size_t i = 1; i < arg.size(); ++i) {
            const char letter = arg[i];
            switch (letter) {
                case 't':
                    SetDelimiter('\t', letter);
                    break;
                case 'c':
                    SetDelimiter(',', letter);
                    break;
                case 'q':
                    SetProgress(ProgressMode::Hidden);
                    break;
                case 'h':
                    options_.Help = true;
                    break;
                case 'f':
                case 'F':
                case 'o': {
                    // The value is the rest of this argument, or else the next one.
                    std::string value;
                    if (i + 1 < arg.size()) {
                        value = arg.substr(i + 1);
                    } else if (index_ + 1 < args_.size()) {
                        value = args_[++index_];
                    } else {
                        throw UsageError(std::string("option requires an argument -- '") + letter +
                                         "'");
                    }
                    TakeValue(letter, std::move(value));
                    return;
                }
                default:
                    throw UsageError(std::string("invalid option -- '") + letter + "'");
            }
        }
    }

    void TakeValue(char letter, std::string value) {
        if (letter == 'o') {
            if (have_output_)
                throw UsageError("only one output may be given");
            // Caught here, before any input is read, not once the conversion is done.
            if (value.empty())
                throw UsageError("the output file name is empty");
            have_output_ = true;
            options_.Output = std::move(value);
            return;
        }
        if (options_.FieldList || options_.FieldFile)
            throw UsageError("only one field list may be given (-f or -F)");
        if (letter == 'f') {
            options_.FieldList = std::move(value);
        } else {
            options_.FieldFile = std::move(value);
        }
    }

    void SetDelimiter(char delimiter, char letter) {
        if (delimiter_letter_ && delimiter_letter_ != letter)
            throw UsageError("options -t and -c exclude each other");
        delimiter_letter_ = letter;
        options_.Delimiter = delimiter;
    }

    void SetProgress(ProgressMode mode) {
        if (options_.Progress != ProgressMode::Automatic && options_.Progress != mode)
            throw UsageError("options --progress and -q exclude each other");
        options_.Progress = mode;
    }

    void SetSettings(std::string file) {
        if (options_.Settings)
            throw UsageError("only one --settings may be given");
        options_.Settings = std::move(file);
    }

    const std::vector<std::string>& args_;
    size_t index_ = 0;
    Options options_;
    bool have_input_ = false;
    bool have_output_ = false;
    char delimiter_letter_ = 0;
};

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    return Parser(args).Parse();
}

std::vector<std::string> SplitFieldList(const std::string& list) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (;;) {
        const size_t comma = list.find(',', begin);
        lines.push_back(list.substr(begin, comma - begin));
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return lines;
}

std::string HelpText() {
    return R"(Usage: tessarin-convert [-t | -c] (-f LIST | -F FILE | --settings[=FILE])
                        [-o OUTPUT] [--progress | -q | --preview[=N]] [INPUT]
       tessarin-convert --suggest [-o OUTPUT] [INPUT]
Converts a fixed-column text file into tab- or comma-delimited text.

  -f LIST            the fields to pick up, separated by commas, e.g. 1-5,6-10,11,12-15
  -F FILE            read the field definitions from FILE, one per line
  --settings[=FILE]  take the field list, and the input when INPUT is not given, from
                     the settings file of the Tessarin window (or from FILE)
  -t                 tab-delimited output (the default)
  -c                 comma-delimited output
  -o OUTPUT          write to OUTPUT instead of standard output; an existing OUTPUT is
                     replaced only once the conversion has succeeded
  --progress         show a progress bar on standard error
  -q                 show no progress bar
  --preview[=N]      convert nothing: show the first N (10) input lines under a column
                     ruler with each field's columns marked, then their output lines
  --suggest          print the fields that the blank columns of the first lines show,
                     one per line, ready for -F
  -h, --help         show this help and exit
      --version      show the version and exit

A field is a range of columns such as 1-5, or a single column such as 11; columns are
counted in bytes from 1. INPUT or OUTPUT "-", or none, means standard input or output.
Every output line ends with CR LF. A piece holding a comma is put between double quotes.

Exit status: 0 on success, 1 on a file error, 2 on a usage error, an unusable field
list or an output that is the input itself.
)";
}

}  // namespace tessarin::cli
