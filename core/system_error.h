// The system's error numbers, mapped once onto the program's codes, and paths as the system
// takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessarin {

// Maps a system error number met while handling `path` to the program's error code.
int32_t SystemErrorCode(int err, std::string_view path);

// Raises the file error for the current errno, met while handling `path`.
[[noreturn]] void ThrowSystemError(std::string_view path);

// Paths reach the system as C strings: an embedded NUL would silently name another file.
inline bool HasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

// The path as the system takes it; one holding a NUL raises the file error of an invalid name.
std::string SystemPath(std::string_view path);

}  // namespace tessarin
