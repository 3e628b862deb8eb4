#include "file_error.h"

#include <utility>

namespace tessarin {

std::string FileErrorMessage(int32_t code) {
    switch (code) {
        case error_code::kFileNotFound:
            return "File not found";
        case error_code::kPathNotFound:
            return "Invalid filename";
        case error_code::kTooManyOpenFiles:
            return "Too many open files";
        case error_code::kAccessDenied:
            return "File access denied";
        case error_code::kReadBeyondEnd:
            return "Read beyond end of file";
        case error_code::kDiskFullMessage:
            return "Disk full";
        case error_code::kInvalidNumericInput:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

std::string ErrorBoxText(std::string_view text) {
    std::string result(text);
    if (!result.empty() && static_cast<unsigned char>(result.back()) > 0x2E)
        result += '.';
    return result;
}

FileError::FileError(int32_t code, std::string path)
    : code_(code), path_(std::move(path)), message_(FileErrorMessage(code)) {}

}  // namespace tessarin
