#include "file_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "system_error.h"

namespace tessarin {
namespace {

// A half-opened descriptor is given back before its error is raised.
[[noreturn]] void CloseAndThrow(FileDescriptor& fd, int err, std::string_view path) {
    fd.Reset();
    errno = err;
    ThrowSystemError(path);
}

// Locks without waiting. A file system that cannot lock leaves the file unlocked.
bool TryLock(int fd, LockKind kind, int& err) {
    const int how = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (RetryOnInterrupt([&] { return ::flock(fd, how); }) == 0)
        return true;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
        return true;
    err = errno;
    return false;
}

}  // namespace

FileDescriptor OpenPath(const std::string& path, int flags, mode_t mode) {
    return FileDescriptor(
        RetryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); }));
}

FileDescriptor OpenForReadingLocked(std::string_view path, ReadOpen how) {
    const std::string p = SystemPath(path);
    // Without O_NONBLOCK opening a FIFO would wait for a writer before it could be refused.
    const bool wait = how == ReadOpen::AnyFile;
    FileDescriptor fd = OpenPath(p, O_RDONLY | (wait ? 0 : O_NONBLOCK));
    if (!fd.IsOpen())
        ThrowSystemError(path);
    const std::optional<FileStatus> status = StatusOfDescriptor(fd.Get());
    if (!status)
        CloseAndThrow(fd, errno, path);
    if (status->Kind == FileKind::Folder ||
        (how == ReadOpen::RegularOnly && status->Kind != FileKind::Regular))
        CloseAndThrow(fd, EISDIR, path);
    if (!wait && ::fcntl(fd.Get(), F_SETFL, 0) != 0)
        CloseAndThrow(fd, errno, path);
    int err = 0;
    if (!TryLock(fd.Get(), LockKind::Shared, err))
        CloseAndThrow(fd, err, path);
    return fd;
}

FileDescriptor OpenForWritingLocked(std::string_view path, WriteOpen how) {
    const std::string p = SystemPath(path);
    // No O_TRUNC: the file is emptied only once the lock is held, so a refused open changes
    // nothing.
    FileDescriptor fd = OpenPath(p, O_WRONLY | O_CREAT, 0666);
    if (!fd.IsOpen())
        ThrowSystemError(path);
    int err = 0;
    if (!TryLock(fd.Get(), LockKind::Exclusive, err))
        CloseAndThrow(fd, err, path);
    if (how == WriteOpen::Empty) {
        const std::optional<FileStatus> status = StatusOfDescriptor(fd.Get());
        // Devices such as /dev/null cannot be cut and need not be.
        if (!status || (status->Kind == FileKind::Regular && ::ftruncate(fd.Get(), 0) != 0))
            CloseAndThrow(fd, errno, path);
    }
    return fd;
}

FileDescriptor OpenExistingForWriting(std::string_view path, LinkFollow follow) {
    const std::string p = SystemPath(path);
    // A file expected to be regular is opened without waiting, in case a FIFO took its place.
    const int flags = follow == LinkFollow::Refuse ? O_NOFOLLOW | O_NONBLOCK : 0;
    FileDescriptor fd = OpenPath(p, O_WRONLY | flags);
    if (!fd.IsOpen())
        ThrowSystemError(path);
    if (follow == LinkFollow::Refuse && ::fcntl(fd.Get(), F_SETFL, 0) != 0)
        CloseAndThrow(fd, errno, path);
    int err = 0;
    if (!TryLock(fd.Get(), LockKind::Exclusive, err))
        CloseAndThrow(fd, err, path);
    return fd;
}

void LockDescriptor(int fd, LockKind kind, std::string_view name) {
    int err = 0;
    if (!TryLock(fd, kind, err)) {
        errno = err;
        ThrowSystemError(name);
    }
}

void SyncDescriptor(int fd, std::string_view name) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        ThrowSystemError(name);
}

}  // namespace tessarin
