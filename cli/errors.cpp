#include "errors.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "input_file.h"
#include "options.h"
#include "record_source.h"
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

std::string FileErrorText(const FileError& e) {
    if (e.SystemError() != 0)
        return std::strerror(e.SystemError());
    return ErrorBoxText(e.Message());
}

std::string_view FailureText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return kNotEnoughMemory;
    // Ours, worded for a person: a folder the system refused, an input changed under the run.
    if (dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const InputReplaced*>(&e) ||
        dynamic_cast<const MalformedRecord*>(&e))
        return e.what();
    return kUnknownFailure;
}

}  // namespace tessarin::cli
