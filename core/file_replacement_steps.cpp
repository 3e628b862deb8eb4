#include "file_replacement_steps.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "file_open.h"
#include "path_parts.h"
#include "system_error.h"

namespace tessarin {
namespace {

std::string FolderOrCurrent(std::string_view folder) {
    return folder.empty() ? std::string(".") : std::string(folder);
}

// Short and random, so it neither lengthens a long output name past the file system's limit
// nor can be guessed and planted in advance.
std::string RandomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n =
            RetryOnInterrupt([&] { return ::getrandom(bytes + got, sizeof bytes - got, 0); });
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    std::string name = ".tessarin-";
    for (size_t i = 0; i < sizeof bytes; ++i) name += kLetters[bytes[i] % (sizeof kLetters - 1)];
    return name;
}

bool InGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// ACLs and attributes that a file system cannot hold are not there to be kept.
bool NothingToKeep(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

bool CanGiveOwnerAndGroup(const FileStatus& status) {
    const uid_t me = ::geteuid();
    return me == 0 || (status.Owner == me && InGroup(status.Group));
}

mode_t DefaultCreationMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string ResolvedLinkTarget(std::string_view path) {
    std::string current = SystemPath(path);
    // As many links as the system itself follows in one path.
    for (int followed = 0; followed < 40; ++followed) {
        const std::optional<FileStatus> status = StatusOfPath(current, LinkFollow::Refuse);
        if (!status || status->Kind != FileKind::SymbolicLink)
            return current;
        // No target is longer than PATH_MAX; one byte more tells a target cut short.
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size())
            return current;  // changed meanwhile: the open that follows meets what is there
        std::string target(buf.data(), static_cast<size_t>(n));
        // A relative target counts from the folder of the link.
        if (target.empty() || target.front() != kPathSeparator)
            target.insert(0, FolderPart(current));
        current = std::move(target);
    }
    errno = ELOOP;
    ThrowSystemError(path);
}

FileDescriptor CreateTemporaryFile(std::string_view folder, std::string& name,
                                   std::string_view error_path) {
    const std::string dir = SystemPath(FolderOrCurrent(folder));
    name.clear();
    FileDescriptor fd = OpenPath(dir, O_TMPFILE | O_RDWR, 0600);
    if (fd.IsOpen()) {
        // Linking it in later goes through /proc; without /proc the file gets a name now.
        if (::access("/proc/self/fd", X_OK) == 0)
            return fd;
        fd.Reset();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Any error but a file system without O_TMPFILE is the folder's own.
        ThrowSystemError(error_path);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(folder) + RandomName();
        fd = OpenPath(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd.IsOpen()) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    // The error belongs to the file the user named, not to our temporary name.
    ThrowSystemError(error_path);
}

std::string LinkAnonymousFile(int fd, std::string_view folder, std::string_view error_path) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(folder) + RandomName();
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    ThrowSystemError(error_path);
}

void CopyOwnerAndAttributes(int from, const FileStatus& status, int to,
                            std::string_view error_path) {
    // The owner first: a change of owner clears the set-ID bits that the mode below restores.
    if (::fchown(to, status.Owner, status.Group) != 0)
        ThrowSystemError(error_path);
    const std::string name(error_path);
    errno = 0;
    if (perm_copy_fd(name.c_str(), from, name.c_str(), to, nullptr) != 0 && !NothingToKeep(errno))
        ThrowSystemError(error_path);
    errno = 0;
    if (attr_copy_fd(name.c_str(), from, name.c_str(), to, nullptr, nullptr) != 0 &&
        !NothingToKeep(errno))
        ThrowSystemError(error_path);
    SetPermissions(to, status.Mode, error_path);
}

void SetPermissions(int fd, mode_t mode, std::string_view error_path) {
    if (::fchmod(fd, mode) != 0)
        ThrowSystemError(error_path);
}

void CopyContents(int from, int to, std::string_view error_path) {
    const off_t length = StatusOfDescriptor(from, error_path).Size;
    if (::lseek(from, 0, SEEK_SET) != 0)
        ThrowSystemError(error_path);
    // Reserved before any old byte is touched: cutting the file first would release the room
    // reserved, and a disk that then fills would leave neither old nor new.
    if (length > 0 && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        ThrowSystemError(error_path);
    if (::lseek(to, 0, SEEK_SET) != 0)
        ThrowSystemError(error_path);
    std::vector<char> block(256 * 1024);
    DescriptorBytes sink(to);
    for (;;) {
        const ssize_t n =
            RetryOnInterrupt([&] { return ::read(from, block.data(), block.size()); });
        if (n < 0)
            ThrowSystemError(error_path);
        if (n == 0)
            break;
        WriteAll(sink, block.data(), static_cast<size_t>(n), error_path);
    }
    if (::ftruncate(to, length) != 0)
        ThrowSystemError(error_path);
}

void RenameFile(std::string_view from, std::string_view to, std::string_view error_path) {
    if (::rename(SystemPath(from).c_str(), SystemPath(to).c_str()) != 0)
        ThrowSystemError(error_path.empty() ? to : error_path);
}

void MoveToNewName(std::string_view from, std::string_view to, std::string_view error_path) {
    // A link, unlike a rename, never replaces a file that appeared there meanwhile.
    if (::link(SystemPath(from).c_str(), SystemPath(to).c_str()) != 0)
        ThrowSystemError(error_path);
    RemoveFileQuietly(from);
}

void RemoveFileQuietly(std::string_view path) {
    if (!path.empty() && !HasNul(path))
        ::unlink(std::string(path).c_str());
}

void RemoveFileFromSignalHandler(const char* path) noexcept {
    ::unlink(path);
}

void SyncFolderQuietly(std::string_view folder) {
    const std::string dir = FolderOrCurrent(folder);
    if (HasNul(dir))
        return;
    FileDescriptor fd = OpenPath(dir, O_RDONLY | O_DIRECTORY);
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

}  // namespace tessarin
