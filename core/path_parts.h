// Folder part and name part of a path.
#pragma once

#include <string_view>

namespace tessarin {

// The one separator of this platform; a Linux file name may hold "\" and ":" as ordinary
// characters, so nothing else splits a path.
inline constexpr char kPathSeparator = '/';

// Everything up to and including the last separator; empty when there is none.
std::string_view FolderPart(std::string_view path);

// Everything after the last separator; the whole path when there is none.
std::string_view NamePart(std::string_view path);

}  // namespace tessarin
