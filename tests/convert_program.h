// The command-line program as its whole-program tests see it: where it is and what it says.
#pragma once

#include <string>

namespace tessarin::test {

inline const std::string kProgram = TESSARIN_BUILD_DIR "/tessarin-convert";
inline const std::string kSameFile =
    "tessarin-convert: Please choose an output file other than the input file\n";

// A message about the job as a whole, as standard error shows it.
inline std::string Problem(const std::string& text) {
    return "tessarin-convert: " + text + "\n";
}

// A file error, as standard error shows it.
inline std::string Failure(const std::string& path, const std::string& message) {
    return "tessarin-convert: " + path + ": " + message + "\n";
}

}  // namespace tessarin::test
