/*
 * Wraps the POSIX calls the program makes on files: opening with an flock lock, making and naming
 * temporary files, copying contents, owner, ACLs and attributes from one descriptor to another,
 * renaming, and mapping errno to the program's error codes. Failures are raised through
 * ThrowSystemError, which reads errno at the moment it is called, so every caller that builds its
 * own error sets errno just before calling it. A temporary file comes from CreateTemporaryFile
 * either anonymous (O_TMPFILE, name left empty), to be given a name later by LinkAnonymousFile, or
 * already named. The read and write hooks set under testing are process-wide and reach every
 * SystemRead and SystemWrite.
 */
#include "os_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "file_error.h"
#include "path_parts.h"

namespace tessarin {
namespace {

// Null means SystemRead calls ::read; only testing::SetReadFunction changes it, and every later
// SystemRead in the process goes through it.
ReadFunction g_read = nullptr;
WriteFunction g_write = nullptr;

// Paths reach the system as C strings: an embedded NUL would silently name another file.
bool HasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

// Raises FileError with the invalid-name code and EINVAL for a path holding a NUL; otherwise gives
// an owned copy so c_str() is NUL-terminated.
std::string CPath(std::string_view path) {
    if (HasNul(path))
        throw FileError(error_code::kIoErrorInvalidName, std::string(path), EINVAL);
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
[[noreturn]] void CloseAndThrow(FileDescriptor& fd, int err, std::string_view path) {
    fd.Reset();
    errno = err;
    ThrowSystemError(path);
}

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
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    std::string name = ".tessarin-";
    for (size_t i = 0; i < sizeof bytes; ++i) name += kLetters[bytes[i] % (sizeof kLetters - 1)];
    return name;
}

// Checks the effective group first, then the supplementary list. The first getgroups call only
// asks for the count; the second may return fewer entries if the list changed meanwhile, so only
// the `got` entries it filled are searched.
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

// The mask 07777 keeps the permission bits together with set-user-ID, set-group-ID and sticky, and
// drops the file-type bits, which `kind` carries instead.
FileStatus StatusOf(const struct stat& st) {
    FileStatus status;
    status.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::Regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Kind::Folder
                  : S_ISLNK(st.st_mode) ? FileStatus::Kind::SymbolicLink
                                        : FileStatus::Kind::Other;
    status.mode = st.st_mode & 07777;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.links = st.st_nlink;
    return status;
}

// ACLs and attributes that a file system cannot hold are not there to be kept.
bool NothingToKeep(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Lets an ENOENT be told apart: a missing file in a folder that exists, or a folder that is itself
// missing.
bool FolderOfPathExists(std::string_view path) {
    const std::string_view folder = FolderPart(path);
    if (folder.empty())
        return true;  // the working directory
    struct stat st;
    return StatPath(folder, st) && S_ISDIR(st.st_mode);
}

// Locks without waiting. A file system that cannot lock leaves the file unlocked.
bool TryLock(int fd, LockKind kind, int& err) {
    for (;;) {
        if (::flock(fd, (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return true;
        err = errno;
        return false;
    }
}

// O_CLOEXEC keeps the descriptor from child programs and O_NOCTTY keeps an opened terminal from
// becoming the controlling one. On failure the returned descriptor is not open and the caller
// reads errno from open.
FileDescriptor OpenRetrying(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EINTR)
            return FileDescriptor(fd);
    }
}

}  // namespace

void FileDescriptor::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Release runs first, so this object holds nothing even when the close error is raised. EINTR is
// taken as success.
void FileDescriptor::Close(std::string_view name) {
    const int fd = Release();
    // After close fails the descriptor is released all the same (Linux); retrying would be wrong.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        ThrowSystemError(name);
}

// A standard number that is closed (EBADF) gets /dev/null, so a file opened later cannot take
// number 1 and receive what is written to standard output. Numbers are filled in ascending order,
// so open lands on the closed one; any other number it gives is closed again.
StandardDescriptors OpenClosedStandardDescriptors() {
    StandardDescriptors closed;
    bool* flags[] = {&closed.InputClosed, &closed.OutputClosed, &closed.ErrorClosed};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // open gives the lowest free number, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
    return closed;
}

// By default exceeding the file size limit kills the process; ignored, the write fails with EFBIG
// instead, which SystemErrorCode maps to the file-too-large code.
void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// ENOENT is split by whether the folder exists: "out/a.txt" with no folder "out" gives
// path-not-found, with "out" present file-not-found. A lock refused by TryLock (EWOULDBLOCK)
// reports as a sharing violation, like ETXTBSY.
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
            return error_code::kIoErrorSharingViolation;
        case EMFILE:
        case ENFILE:
            return error_code::kTooManyOpenFiles;
        case EWOULDBLOCK:
            return error_code::kIoErrorSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return error_code::kIoErrorDiskFull;
        case ENAMETOOLONG:
            return error_code::kIoErrorNameTooLong;
        case EINVAL:
        case EILSEQ:
            return error_code::kIoErrorInvalidName;
        case EBADF:
            return error_code::kIoErrorInvalidHandle;
        case ENOMEM:
            return error_code::kIoErrorNotEnoughMemory;
        case EXDEV:
            return error_code::kIoErrorNotSameDevice;
        case ENXIO:
        case ENODEV:
            return error_code::kIoErrorNotReady;
        case EEXIST:
            return error_code::kIoErrorFileExists;
        case EPIPE:
            return error_code::kIoErrorBrokenPipe;
        case EBUSY:
            return error_code::kIoErrorBusy;
        case EFBIG:
        case EOVERFLOW:
            return error_code::kIoErrorFileTooLarge;
        case EIO:
            return error_code::kIoErrorDevice;
        case ELOOP:
            return error_code::kIoErrorCannotResolveName;
        default:
            return error_code::kIoErrorGeneralFailure;
    }
}

// errno is read before SystemErrorCode runs, because its ENOENT case calls stat, which may
// overwrite errno.
void ThrowSystemError(std::string_view path) {
    const int err = errno;
    throw FileError(SystemErrorCode(err, path), std::string(path), err);
}

// Follows links and counts anything but a folder, including a device or a FIFO, as existing.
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

bool IsRegularDescriptor(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Only AnyFile opens blocking; the other modes open with O_NONBLOCK so a FIFO is refused at once,
// then F_SETFL 0 clears every status flag so reads block again. A folder, or any non-regular file
// under RegularOnly, is refused with EISDIR, which maps to access denied.
FileDescriptor OpenForReadingLocked(std::string_view path, ReadOpen how) {
    const std::string p = CPath(path);
    // Without O_NONBLOCK opening a FIFO would wait for a writer before it could be refused.
    const bool wait = how == ReadOpen::AnyFile;
    FileDescriptor fd = OpenRetrying(p, O_RDONLY | (wait ? 0 : O_NONBLOCK), 0);
    if (!fd.IsOpen())
        ThrowSystemError(path);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        CloseAndThrow(fd, errno, path);
    if (S_ISDIR(st.st_mode) || (how == ReadOpen::RegularOnly && !S_ISREG(st.st_mode)))
        CloseAndThrow(fd, EISDIR, path);
    if (!wait && ::fcntl(fd.Get(), F_SETFL, 0) != 0)
        CloseAndThrow(fd, errno, path);
    int err = 0;
    if (!TryLock(fd.Get(), LockKind::Shared, err))
        CloseAndThrow(fd, err, path);
    return fd;
}

// New files get mode 0666 less the umask. Only a regular file is truncated, and only after the
// exclusive lock is held.
FileDescriptor OpenForWritingLocked(std::string_view path, WriteOpen how) {
    const std::string p = CPath(path);
    // No O_TRUNC: the file is emptied only once the lock is held, so a refused open changes
    // nothing.
    FileDescriptor fd = OpenRetrying(p, O_WRONLY | O_CREAT, 0666);
    if (!fd.IsOpen())
        ThrowSystemError(path);
    int err = 0;
    if (!TryLock(fd.Get(), LockKind::Exclusive, err))
        CloseAndThrow(fd, err, path);
    if (how == WriteOpen::Empty) {
        struct stat st;
        // Devices such as /dev/null cannot be cut and need not be.
        if (::fstat(fd.Get(), &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd.Get(), 0) != 0))
            CloseAndThrow(fd, errno, path);
    }
    return fd;
}

// Under Refuse, O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link,
// which maps to the cannot-resolve-name code.
FileDescriptor OpenExistingForWriting(std::string_view path, LinkFollow follow) {
    const std::string p = CPath(path);
    // A file expected to be regular is opened without waiting, in case a FIFO took its place.
    const int flags = follow == LinkFollow::Refuse ? O_NOFOLLOW | O_NONBLOCK : 0;
    FileDescriptor fd = OpenRetrying(p, O_WRONLY | flags, 0);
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

// Uses lstat, so a symbolic link is reported as SymbolicLink, not as what it points to.
std::optional<FileStatus> StatusOfEntry(std::string_view path) {
    struct stat st;
    if (!StatPath(path, st, false))
        return std::nullopt;
    return StatusOf(st);
}

FileStatus StatusOfDescriptor(int fd, std::string_view name) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        ThrowSystemError(name);
    return StatusOf(st);
}

// Predicts whether the fchown in CopyOwnerAndAttributes can succeed: root may give any owner,
// anyone else only their own user ID together with a group they belong to.
bool CanGiveOwnerAndGroup(const FileStatus& status) {
    const uid_t me = ::geteuid();
    return me == 0 || (status.owner == me && InGroup(status.group));
}

// O_TMPFILE makes an unnamed file in the folder and leaves `name` empty; it is kept only when
// /proc/self/fd is reachable, because LinkAnonymousFile names it through /proc. EOPNOTSUPP, EISDIR
// and EINVAL mean no O_TMPFILE support and lead to the named fallback. The fallback name is the
// folder's text followed directly by the random name, so `folder` must be empty or end in its
// separator. O_EXCL with O_NOFOLLOW never opens an existing file or a planted link; EEXIST retries
// up to 100 times.
FileDescriptor CreateTemporaryFile(std::string_view folder, std::string& name,
                                   std::string_view error_path) {
    const std::string dir = CPath(FolderOrCurrent(folder));
    name.clear();
    FileDescriptor fd = OpenRetrying(dir, O_TMPFILE | O_RDWR, 0600);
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
        fd = OpenRetrying(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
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

// linkat with AT_SYMLINK_FOLLOW on /proc/self/fd/N gives the anonymous file its first name. It
// fails with EEXIST rather than replacing a file, and then retries with another random name, up to
// 100 times.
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

// errno is zeroed before each copy so NothingToKeep judges that call's own error. The mode is set
// last, after the ACL copy may have altered the permission bits, so the file ends with exactly
// status.mode.
void CopyOwnerAndAttributes(int from, const FileStatus& status, int to,
                            std::string_view error_path) {
    // The owner first: a change of owner clears the set-ID bits that the mode below restores.
    if (::fchown(to, status.owner, status.group) != 0)
        ThrowSystemError(error_path);
    const std::string name(error_path);
    errno = 0;
    if (perm_copy_fd(name.c_str(), from, name.c_str(), to, nullptr) != 0 && !NothingToKeep(errno))
        ThrowSystemError(error_path);
    errno = 0;
    if (attr_copy_fd(name.c_str(), from, name.c_str(), to, nullptr, nullptr) != 0 &&
        !NothingToKeep(errno))
        ThrowSystemError(error_path);
    SetPermissions(to, status.mode, error_path);
}

void SetPermissions(int fd, mode_t mode, std::string_view error_path) {
    if (::fchmod(fd, mode) != 0)
        ThrowSystemError(error_path);
}

// Copies from offset 0 of `from` to offset 0 of `to`, then truncates `to` to the source length,
// which cuts any older bytes past the new end. FALLOC_FL_KEEP_SIZE reserves the blocks without
// changing the file's size. Writes go through SystemWrite so the test hook applies; a write of 0
// bytes counts as a full disk.
void CopyContents(int from, int to, std::string_view error_path) {
    struct stat st;
    if (::fstat(from, &st) != 0 || ::lseek(from, 0, SEEK_SET) != 0)
        ThrowSystemError(error_path);
    const off_t length = st.st_size;
    // Reserved before any old byte is touched: cutting the file first would release the room
    // reserved, and a disk that then fills would leave neither old nor new.
    if (length > 0 && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        ThrowSystemError(error_path);
    if (::lseek(to, 0, SEEK_SET) != 0)
        ThrowSystemError(error_path);
    std::vector<char> block(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError(error_path);
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = SystemWrite(to, block.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = ENOSPC;
                ThrowSystemError(error_path);
            }
            done += w;
        }
    }
    if (::ftruncate(to, length) != 0)
        ThrowSystemError(error_path);
}

// umask can only be read by setting it, so 022 is set briefly and the old mask put back. With a
// mask of 027 the result is 0640.
mode_t DefaultCreationMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// Unless `error_path` is given, the error names the destination.
void RenameFile(std::string_view from, std::string_view to, std::string_view error_path) {
    if (::rename(CPath(from).c_str(), CPath(to).c_str()) != 0)
        ThrowSystemError(error_path.empty() ? to : error_path);
}

// If the removal of `from` fails, both names are left in place and no error is raised.
void MoveToNewName(std::string_view from, std::string_view to, std::string_view error_path) {
    // A link, unlike a rename, never replaces a file that appeared there meanwhile.
    if (::link(CPath(from).c_str(), CPath(to).c_str()) != 0)
        ThrowSystemError(error_path);
    RemoveFileQuietly(from);
}

void RemoveFileQuietly(std::string_view path) {
    if (!path.empty() && !HasNul(path))
        ::unlink(std::string(path).c_str());
}

// Does only an unlink with no allocation, which is allowed inside a signal handler; the caller
// prepares the C string beforehand.
void RemoveFileFromSignalHandler(const char* path) noexcept {
    ::unlink(path);
}

// fsync on the folder makes a created, linked or renamed entry reach the disk. Any failure is
// ignored.
void SyncFolderQuietly(std::string_view folder) {
    const std::string dir = FolderOrCurrent(folder);
    if (HasNul(dir))
        return;
    FileDescriptor fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY, 0);
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

// If either path exists, both must, with the same device and inode. If neither exists, they name
// the same file to be created when the last names match exactly and the folders resolve to the
// same folder, so two spellings of one folder count as the same.
bool NamesSameFile(std::string_view a, std::string_view b) {
    const std::optional<FileIdentity> first = IdentityOfPath(a);
    const std::optional<FileIdentity> second = IdentityOfPath(b);
    if (first || second)
        return first && second && *first == *second;
    if (NamePart(a) != NamePart(b))
        return false;
    const std::optional<FileIdentity> folder_a = IdentityOfPath(FolderOrCurrent(FolderPart(a)));
    const std::optional<FileIdentity> folder_b = IdentityOfPath(FolderOrCurrent(FolderPart(b)));
    return folder_a && folder_b && *folder_a == *folder_b;
}

// Makes each prefix that ends before a separator, then the whole path; starting at position 1
// skips the empty prefix of an absolute path. For "a/b", "a" is made at position 1 and "a/b" at
// position 3. An existing entry that is not a folder raises ENOTDIR, which maps to path not found.
void CreateFolders(const std::string& folder) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != kPathSeparator)
            continue;
        const std::string part = CPath(folder.substr(0, pos));
        if (::mkdir(part.c_str(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            ThrowSystemError(folder);
        struct stat st;
        if (::stat(part.c_str(), &st) != 0)
            ThrowSystemError(folder);
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            ThrowSystemError(folder);
        }
    }
}

// The home folder comes from the password database by the real user ID, not from HOME. Any
// failure, including an entry too large for the 16 KiB buffer, gives the empty text.
std::string AccountHome() {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::string buf(16384, '\0');
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
        return {};
    return pw.pw_dir;
}

// Gives 0 for anything not regular, such as a pipe or a device.
int64_t DescriptorSize(int fd, std::string_view name) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        ThrowSystemError(name);
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

// EINVAL (a file that cannot be synced), EROFS and ENOTSUP are not errors here.
void SyncDescriptor(int fd, std::string_view name) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        ThrowSystemError(name);
}

// readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be cut
// short; the buffer is doubled and the read repeated. Empty on failure.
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

// access checks with the real user and group IDs; the folder needs both write and search
// permission.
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

// Returns quietly for anything that exists and is not a folder. A folder raises EISDIR, an empty
// path or one with a NUL raises ENOENT, and any other failure keeps the errno from stat.
void RequireFile(std::string_view path) {
    struct stat st;
    if (StatPath(path, st)) {
        if (!S_ISDIR(st.st_mode))
            return;
        errno = EISDIR;
    } else if (path.empty() || HasNul(path)) {
        errno = ENOENT;
    }
    ThrowSystemError(path);
}

// Follows the chain one link at a time and gives the first path that is not a link or cannot be
// examined. The buffer is one byte longer than the size lstat reported, so a result that fills it
// shows the link grew after lstat. A relative target has the link's folder put in front of it.
// More than 40 links raise ELOOP.
std::string ResolvedLinkTarget(std::string_view path) {
    std::string current = CPath(path);
    // As many links as the system itself follows in one path.
    for (int followed = 0; followed < 40; ++followed) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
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

// Lifts the soft limit to the hard one; a refusal is ignored.
void RaiseOpenFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Counts open descriptors from the /proc/self/fd listing, skipping "." and "..", then subtracts
// the one opendir itself holds. An unlimited limit counts as 2^30. Gives 0 when getrlimit fails or
// no numbers are left.
size_t OpenFileRoom() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) open += entry->d_name[0] != '.';
        ::closedir(dir);
        open -= open > 0;  // the listing's own
    } else {
        // Without /proc each number is asked; past a few thousand few programs have any open.
        const rlim_t last = std::min<rlim_t>(limit.rlim_cur, 65536);
        for (rlim_t fd = 0; fd < last; ++fd) open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
    }
    const rlim_t cap = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 30 : limit.rlim_cur;
    return cap > open ? static_cast<size_t>(cap - open) : 0;
}

}  // namespace tessarin
