#include "os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "file_error.h"
#include "path_parts.h"

namespace tessarin {
namespace {

ReadFunction g_read = nullptr;
WriteFunction g_write = nullptr;

// Paths reach the system as C strings: an embedded NUL would silently name another file.
bool HasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

std::string CPath(std::string_view path) {
    if (HasNul(path))
        throw FileError(error_code::kInvalidName, std::string(path));
    return std::string(path);
}

// Looks the path up; an empty path or one holding a NUL names nothing.
bool StatPath(std::string_view path, struct stat& st, bool follow_links = true) {
    if (path.empty() || HasNul(path))
        return false;
    const std::string p(path);
    return (follow_links ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) == 0;
}

// A half-opened descriptor is given back before its error is raised.
[[noreturn]] void CloseAndThrow(int fd, int err, std::string_view path) {
    ::close(fd);
    errno = err;
    ThrowSystemError(path);
}

bool FolderOfPathExists(std::string_view path) {
    const std::string_view folder = FolderPart(path);
    if (folder.empty())
        return true;  // the working directory
    struct stat st;
    return StatPath(folder, st) && S_ISDIR(st.st_mode);
}

// Locks without waiting. A file system that cannot lock leaves the file unlocked.
bool TryLock(int fd, bool exclusive, int& err) {
    for (;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return true;
        err = errno;
        return false;
    }
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

}  // namespace

int32_t SystemErrorCode(int err, std::string_view path) {
    switch (err) {
        case ENOENT:
            return FolderOfPathExists(path) ? error_code::kFileNotFound : error_code::kPathNotFound;
        case ENOTDIR:
            return error_code::kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return error_code::kAccessDenied;
        case ETXTBSY:
            return error_code::kSharingViolation;
        case EMFILE:
        case ENFILE:
            return error_code::kTooManyOpenFiles;
        case EWOULDBLOCK:
            return error_code::kSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return error_code::kDiskFull;
        case ENAMETOOLONG:
            return error_code::kNameTooLong;
        case EINVAL:
        case EILSEQ:
            return error_code::kInvalidName;
        case EBADF:
            return error_code::kInvalidHandle;
        case ENOMEM:
            return error_code::kNotEnoughMemory;
        case EXDEV:
            return error_code::kNotSameDevice;
        case ENXIO:
        case ENODEV:
            return error_code::kNotReady;
        case EEXIST:
            return error_code::kFileExists;
        case EPIPE:
            return error_code::kBrokenPipe;
        case EBUSY:
            return error_code::kBusy;
        case EFBIG:
        case EOVERFLOW:
            return error_code::kFileTooLarge;
        case EIO:
            return error_code::kIoDevice;
        case ELOOP:
            return error_code::kCannotResolveName;
        default:
            return error_code::kGeneralFailure;
    }
}

void ThrowSystemError(std::string_view path) {
    const int err = errno;
    throw FileError(SystemErrorCode(err, path), std::string(path));
}

bool FileExists(std::string_view path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

std::optional<FileIdentity> IdentityOfPath(std::string_view path) {
    struct stat st;
    if (!StatPath(path, st))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<RegularFileInfo> RegularFileAt(std::string_view path) {
    struct stat st;
    if (!StatPath(path, st, false) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return RegularFileInfo{st.st_mode & 07777, st.st_nlink};
}

int OpenForReadingLocked(std::string_view path, ReadOpen how) {
    const std::string p = CPath(path);
    // Without O_NONBLOCK opening a FIFO would wait for a writer before it could be refused.
    const int fd = OpenRetrying(p, O_RDONLY | (how == ReadOpen::RegularOnly ? O_NONBLOCK : 0), 0);
    if (fd < 0)
        ThrowSystemError(path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        CloseAndThrow(fd, errno, path);
    if (S_ISDIR(st.st_mode) || (how == ReadOpen::RegularOnly && !S_ISREG(st.st_mode)))
        CloseAndThrow(fd, EISDIR, path);
    if (how == ReadOpen::RegularOnly && ::fcntl(fd, F_SETFL, 0) != 0)
        CloseAndThrow(fd, errno, path);
    int err = 0;
    if (!TryLock(fd, false, err))
        CloseAndThrow(fd, err, path);
    return fd;
}

int OpenForWritingLocked(std::string_view path, WriteOpen how) {
    const std::string p = CPath(path);
    // No O_TRUNC: the file is emptied only once the lock is held, so a refused open changes
    // nothing.
    const int fd = OpenRetrying(p, O_WRONLY | O_CREAT, 0666);
    if (fd < 0)
        ThrowSystemError(path);
    int err = 0;
    if (!TryLock(fd, true, err))
        CloseAndThrow(fd, err, path);
    if (how == WriteOpen::Empty) {
        struct stat st;
        // Devices such as /dev/null cannot be cut and need not be.
        if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0))
            CloseAndThrow(fd, errno, path);
    }
    return fd;
}

void LockDescriptor(int fd, bool exclusive, std::string_view name) {
    int err = 0;
    if (!TryLock(fd, exclusive, err)) {
        errno = err;
        ThrowSystemError(name);
    }
}

int CreateTemporaryBeside(std::string_view target, mode_t mode, std::string& temp_path) {
    std::string tmpl = CPath(std::string(FolderPart(target)) + "." + std::string(NamePart(target)) +
                             ".tmp-XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd;
    do {
        fd = ::mkostemp(buf.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // The error belongs to the output the user named, not to our temporary name.
    if (fd < 0)
        ThrowSystemError(target);
    temp_path.assign(buf.data());
    int err = 0;
    if (::fchmod(fd, mode) != 0 || !TryLock(fd, true, err)) {
        if (err == 0)
            err = errno;
        ::unlink(temp_path.c_str());
        CloseAndThrow(fd, err, target);
    }
    return fd;
}

mode_t DefaultCreationMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

void RenameFile(std::string_view from, std::string_view to) {
    if (::rename(CPath(from).c_str(), CPath(to).c_str()) != 0)
        ThrowSystemError(to);
}

void RemoveFileQuietly(std::string_view path) {
    if (!path.empty() && !HasNul(path))
        ::unlink(std::string(path).c_str());
}

int64_t DescriptorSize(int fd, std::string_view name) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        ThrowSystemError(name);
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

void SyncDescriptor(int fd, std::string_view name) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        ThrowSystemError(name);
}

void CloseDescriptor(int fd, std::string_view name) {
    // After close fails the descriptor is released all the same (Linux); retrying would be wrong.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowSystemError(name);
}

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

bool FolderWritable(std::string_view folder) {
    const std::string f = folder.empty() ? std::string(".") : std::string(folder);
    return !HasNul(f) && ::access(f.c_str(), W_OK | X_OK) == 0;
}

ssize_t SystemRead(int fd, void* buf, size_t count) {
    return g_read ? g_read(fd, buf, count) : ::read(fd, buf, count);
}

ssize_t SystemWrite(int fd, const void* buf, size_t count) {
    return g_write ? g_write(fd, buf, count) : ::write(fd, buf, count);
}

namespace testing {
void SetReadFunction(ReadFunction fn) {
    g_read = fn;
}
void SetWriteFunction(WriteFunction fn) {
    g_write = fn;
}
}  // namespace testing

bool RegularFileExists(std::string_view path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

}  // namespace tessarin
