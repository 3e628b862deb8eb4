// The window program's command line, as a desktop program takes one: an input file to open, and
// --help and --version, which print and end the program before any window is made.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StartArguments {
    bool Help = false;
    bool Version = false;
    std::optional<std::string> InputFile;  // as given; made absolute by the caller
    std::string Problem;                   // a command line that cannot be followed, else empty
};

StartArguments ParseStartArguments(const std::vector<std::string>& args);

// The input file's full path: a relative name is taken from `folder`, where the program was
// started, as a dropped file comes whole.
std::string InputPathFrom(const std::string& file, const std::string& folder);

std::string StartHelpText();
std::string StartVersionText(const char* version);
