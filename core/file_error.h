// The one error that file operations raise, and the texts a person sees for it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tessarin {

// Codes of the program's message table. The system's error numbers are mapped onto these once,
// by SystemErrorCode.
namespace error_code {
// Codes the table names in words.
inline constexpr int32_t kFileNotFound = 2;
inline constexpr int32_t kPathNotFound = 3;
inline constexpr int32_t kTooManyOpenFiles = 4;
inline constexpr int32_t kAccessDenied = 5;
inline constexpr int32_t kReadBeyondEnd = 100;  // given by no operation of ours
inline constexpr int32_t kDiskFull = 101;       // given by no operation of ours: a full disk is 112
inline constexpr int32_t kInvalidNumericInput = 106;  // given by no operation of ours
// Codes shown as "I/O error N".
inline constexpr int32_t kIoErrorInvalidHandle = 6;
inline constexpr int32_t kIoErrorNotEnoughMemory = 8;
inline constexpr int32_t kIoErrorNotSameDevice = 17;
inline constexpr int32_t kIoErrorNotReady = 21;
inline constexpr int32_t kIoErrorGeneralFailure = 31;
inline constexpr int32_t kIoErrorSharingViolation = 32;
inline constexpr int32_t kIoErrorFileExists = 80;
inline constexpr int32_t kIoErrorBrokenPipe = 109;
inline constexpr int32_t kIoErrorDiskFull = 112;
inline constexpr int32_t kIoErrorInvalidName = 123;
inline constexpr int32_t kIoErrorBusy = 170;
inline constexpr int32_t kIoErrorNameTooLong = 206;
inline constexpr int32_t kIoErrorFileTooLarge = 223;
inline constexpr int32_t kIoErrorDevice = 1117;
inline constexpr int32_t kIoErrorCannotResolveName = 1921;
}  // namespace error_code

// The message of the table for a code, without the full stop the error box adds.
std::string FileErrorMessage(int32_t code);

// The error box's text: a full stop is appended unless the text is empty or its last byte,
// read as unsigned, is 0x2E or below.
std::string ErrorBoxText(std::string_view text);

class FileError : public std::exception {
  public:
    // `system_error` is the errno the code was mapped from, 0 when none was.
    FileError(int32_t code, std::string path, int system_error = 0);

    int32_t Code() const { return code_; }
    int SystemError() const { return system_error_; }
    const std::string& Path() const { return path_; }
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    int32_t code_;
    int system_error_;
    std::string path_;
    std::string message_;
};

}  // namespace tessarin
