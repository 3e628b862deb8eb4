/*
 * Turns the window program's command-line words into a StartArguments, joins a relative input name
 * to the starting folder, and builds the help and version texts. Every word is read, but only the
 * first problem met is kept in Problem.
 */
#include "arguments.h"

StartArguments ParseStartArguments(const std::vector<std::string>& args) {
    StartArguments parsed;
    // Once "--" is seen, every later word is a file name, even one that starts with '-'.
    bool options_end = false;
    for (const std::string& arg : args) {
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            parsed.Help = true;
        } else if (!options_end && arg == "--version") {
            parsed.Version = true;
        } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
            if (parsed.Problem.empty())
                parsed.Problem = (arg[1] == '-' ? "unrecognized option '" + arg + "'"
                                                : "invalid option -- '" + arg.substr(1, 1) + "'");
        } else if (parsed.InputFile) {
            if (parsed.Problem.empty())
                parsed.Problem = "only one input file may be given";
        } else if (arg.empty()) {
            if (parsed.Problem.empty())
                parsed.Problem = "the input file name is empty";
        } else {
            parsed.InputFile = arg;
        }
    }
    return parsed;
}

std::string InputPathFrom(const std::string& file, const std::string& folder) {
    // For example, "a.txt" in "/home/u" gives "/home/u/a.txt", and "/home/u/" gives the same
    // because no second slash is added.
    if (file.empty() || file.front() == '/' || folder.empty())
        return file;
    return folder + (folder.back() == '/' ? "" : "/") + file;
}

std::string StartHelpText() {
    return R"(Usage: tessarin [FILE]
Converts fixed-column text files into delimited text, in a window.

FILE, when given, is the input file, in place of the one remembered from the
last run; the field list and the input's choices are the remembered ones.

  -h, --help     show this help and exit
      --version  show the version and exit

The same conversion from the command line: tessarin-convert --help.

Home page, and where to report problems: <https://www.quillon.example>
)";
}

std::string StartVersionText(const char* version) {
    return std::string("tessarin (Tessarin) ") + version + R"(
Copyright (C) 2026 Quillon Software
License MIT: the MIT License <https://opensource.org/license/mit>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
)";
}
