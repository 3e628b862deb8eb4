// tessarin-convert as a function: its arguments in, its exit status out, with what it writes
// going to the standard descriptors. main() only prepares the process and calls it.
#pragma once

#include <string>
#include <vector>

#include "process_start.h"

namespace tessarin::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitRefused = 2;

// Runs the program on `args` (without the program's name); `closed` says which standard
// descriptors it was started without.
int Run(const std::vector<std::string>& args, const StandardDescriptors& closed);

}  // namespace tessarin::cli
