/*
 * Maps message-table codes to their texts; a code without its own text is shown as the I/O error
 * prefix followed by its number. It also builds the FileError that carries the code, errno, path
 * and that text.
 */
#include "file_error.h"

#include <utility>

#include "messages.h"

namespace tessarin {

std::string FileErrorMessage(int32_t code) {
    switch (code) {
        case error_code::kFileNotFound:
            return std::string(kFileNotFoundText);
        case error_code::kPathNotFound:
            return std::string(kPathNotFoundText);
        case error_code::kTooManyOpenFiles:
            return std::string(kTooManyOpenFilesText);
        case error_code::kAccessDenied:
            return std::string(kAccessDeniedText);
        case error_code::kReadBeyondEnd:
            return std::string(kReadBeyondEndText);
        case error_code::kDiskFull:
            return std::string(kDiskFullText);
        case error_code::kInvalidNumericInput:
            return std::string(kInvalidNumericInputText);
        default: {
            std::string text(kIoErrorPrefix);
            text += std::to_string(code);
            return text;
        }
    }
}

std::string ErrorBoxText(std::string_view text) {
    std::string result(text);
    // "Access denied" ends in 'd' and gains a full stop; a text ending in '.', ')' or a space is
    // left as it is, while a trailing UTF-8 byte, being above 0x7F, still gets one.
    if (!result.empty() && static_cast<unsigned char>(result.back()) > 0x2E)
        result += '.';
    return result;
}

// The message is built once here, so what() can return a pointer into it for as long as the error
// lives.
FileError::FileError(int32_t code, std::string path, int system_error)
    : code_(code),
      system_error_(system_error),
      path_(std::move(path)),
      message_(FileErrorMessage(code)) {}

}  // namespace tessarin
