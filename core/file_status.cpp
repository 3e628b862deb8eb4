/*
 * Turns stat results into FileStatus values and answers questions about paths: whether a file
 * exists, is regular, or names the same file as another path, and whether a folder can be written.
 * StatusOfPath and StatusOfDescriptor return nothing on failure and leave errno to tell why. The
 * overload taking a name, and RequireFile, raise the system error naming the path instead.
 */
#include "file_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "path_parts.h"
#include "system_error.h"

namespace tessarin {
namespace {

FileStatus StatusOf(const struct stat& st) {
    FileStatus status;
    status.Kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                  : S_ISDIR(st.st_mode) ? FileKind::Folder
                  : S_ISLNK(st.st_mode) ? FileKind::SymbolicLink
                                        : FileKind::Other;
    // Keeps the permission, set-ID and sticky bits but not the file type, which Kind already
    // carries.
    status.Mode = st.st_mode & 07777;
    status.Owner = st.st_uid;
    status.Group = st.st_gid;
    status.Links = st.st_nlink;
    status.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    status.Identity = {st.st_dev, st.st_ino};
    return status;
}

std::string FolderOrCurrent(std::string_view folder) {
    return folder.empty() ? std::string(".") : std::string(folder);
}

}  // namespace

std::optional<FileStatus> StatusOfPath(std::string_view path, LinkFollow follow) {
    // A path with an embedded NUL would be cut short by c_str, so it is refused before any system
    // call, and errno is left untouched.
    if (path.empty() || HasNul(path))
        return std::nullopt;
    const std::string p(path);
    struct stat st;
    // With LinkFollow::Refuse, lstat reports a link as SymbolicLink rather than what it leads to.
    if ((follow == LinkFollow::Follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0)
        return std::nullopt;
    return StatusOf(st);
}

std::optional<FileStatus> StatusOfDescriptor(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return StatusOf(st);
}

FileStatus StatusOfDescriptor(int fd, std::string_view name) {
    const std::optional<FileStatus> status = StatusOfDescriptor(fd);
    if (!status)
        ThrowSystemError(name);
    return *status;
}

bool FileExists(std::string_view path) {
    const std::optional<FileStatus> status = StatusOfPath(path);
    return status && status->Kind != FileKind::Folder;
}

bool RegularFileExists(std::string_view path) {
    return IsRegular(StatusOfPath(path));
}

void RequireFile(std::string_view path) {
    if (const std::optional<FileStatus> status = StatusOfPath(path)) {
        if (status->Kind != FileKind::Folder)
            return;
        errno = EISDIR;
    } else if (path.empty() || HasNul(path)) {
        errno = ENOENT;
    }
    ThrowSystemError(path);
}

bool NamesSameFile(std::string_view a, std::string_view b) {
    const std::optional<FileIdentity> first = IdentityOf(StatusOfPath(a));
    const std::optional<FileIdentity> second = IdentityOf(StatusOfPath(b));
    // If either path exists, both must exist and share device and inode. If neither exists, they
    // count as one file when their last parts match and their folders are the same folder.
    if (first || second)
        return first && second && *first == *second;
    if (NamePart(a) != NamePart(b))
        return false;
    const std::optional<FileIdentity> folder_a =
        IdentityOf(StatusOfPath(FolderOrCurrent(FolderPart(a))));
    const std::optional<FileIdentity> folder_b =
        IdentityOf(StatusOfPath(FolderOrCurrent(FolderPart(b))));
    return folder_a && folder_b && *folder_a == *folder_b;
}

bool FolderWritable(std::string_view folder) {
    const std::string f = FolderOrCurrent(folder);
    // Creating an entry in a folder needs search permission as well as write permission.
    return !HasNul(f) && ::access(f.c_str(), W_OK | X_OK) == 0;
}

}  // namespace tessarin
