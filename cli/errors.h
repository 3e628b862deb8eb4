// How tessarin-convert tells of what went wrong: every message reaches standard error through
// here, escaped for the terminal. The failures' words are the core's (core/run_rules.h), shared
// with the Python module.
#pragma once

#include <string_view>

namespace tessarin::cli {

// Writes "tessarin-convert: TEXT" and a line end to standard error, every byte of TEXT that
// could act on the terminal shown as its character set allows.
void PrintError(std::string_view text);

// The line that follows a usage error: "Try 'tessarin-convert --help'."
void PrintHelpHint();

}  // namespace tessarin::cli
