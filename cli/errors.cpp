/*
 * Builds the lines written to standard error: PrintError prefixes the program name and passes the
 * text through ShownMessage; PrintHelpHint suggests --help.
 */
#include "errors.h"

#include <cstdio>
#include <string>

#include "options.h"
#include "shown_text.h"

namespace tessarin::cli {

void PrintError(std::string_view text) {
    const std::string line =
        std::string(kProgramName) + ": " + ShownMessage(text, TerminalCharset()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintHelpHint() {
    std::fprintf(stderr, "Try '%s --help'.\n", kProgramName);
}

}  // namespace tessarin::cli
