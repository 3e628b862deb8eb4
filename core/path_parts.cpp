/*
 * Splits a path at its last separator, so FolderPart followed by NamePart gives back the whole
 * path: "a/b/c" gives "a/b/" and "c".
 */
#include "path_parts.h"

namespace tessarin {

std::string_view FolderPart(std::string_view path) {
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string_view::npos ? std::string_view{} : path.substr(0, pos + 1);
}

std::string_view NamePart(std::string_view path) {
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

}  // namespace tessarin
