/*
 * Finds the places the settings code needs: the account's home folder from the password database,
 * the running executable from /proc/self/exe, and the chain of private folders a per-user settings
 * file goes in. Failures come back as an empty string, or from CreateFolders as a raised system
 * error.
 */
#include "settings_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "file_status.h"
#include "path_parts.h"
#include "system_error.h"

namespace tessarin {

std::string AccountHome() {
    struct passwd pw;
    struct passwd* found = nullptr;
    // The buffer is fixed; an entry too large for it fails the call and gives an empty home.
    std::string buf(16384, '\0');
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
        return {};
    return pw.pw_dir;
}

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        // readlink writes no terminating zero, and a result filling the whole buffer may be cut
        // short, so the buffer is doubled and the read repeated.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

void CreateFolders(const std::string& folder) {
    // Each prefix ending at a separator, and then the whole path, is made in turn. Starting at 1
    // skips a leading root separator.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != kPathSeparator)
            continue;
        const std::string part = SystemPath(folder.substr(0, pos));
        if (::mkdir(part.c_str(), 0700) == 0)
            continue;
        // A name that already exists is accepted only when it is a folder.
        if (errno != EEXIST)
            ThrowSystemError(folder);
        const std::optional<FileStatus> status = StatusOfPath(part);
        if (!status)
            ThrowSystemError(folder);
        if (status->Kind != FileKind::Folder) {
            errno = ENOTDIR;
            ThrowSystemError(folder);
        }
    }
}

}  // namespace tessarin
