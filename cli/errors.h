// How tessarin-convert tells of what went wrong: every message reaches standard error through
// here, escaped for the terminal, and failures are worded for a person.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "file_error.h"

namespace tessarin::cli {

inline constexpr std::string_view kUnknownFailure = "unexpected failure";
inline constexpr std::string_view kNotEnoughMemory = "not enough memory";

// Writes "tessarin-convert: TEXT" and a line end to standard error, every byte of TEXT that
// could act on the terminal shown as its character set allows.
void PrintError(std::string_view text);

// The line that follows a usage error: "Try 'tessarin-convert --help'."
void PrintHelpHint();

// What the system says of the failure, as GNU tools show it ("No such file or directory"); the
// window's message table only where no system call failed.
std::string FileErrorText(const FileError& e);

// What a person is told of a failure that is no file error: never the name of a C++ type.
std::string_view FailureText(const std::exception& e);

}  // namespace tessarin::cli
