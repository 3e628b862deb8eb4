// The platform layer for files: opening with sharing, existence, identity, temporary files and
// what a replaced file keeps, the system's error numbers. The core and the settings reach the
// file system through here alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

// Owns one open file descriptor and closes it when it goes; moved, never copied, so no path
// (an exception included) can leak or close it twice.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes quietly: for paths that are already failing.
    void Reset();
    // Closes and raises the file error of a failed close, named `name`.
    void Close(std::string_view name);

  private:
    int fd_ = -1;
};

// Which of the standard descriptors 0, 1 and 2 were closed when the program started.
struct StandardDescriptors {
    bool InputClosed = false;
    bool OutputClosed = false;
    bool ErrorClosed = false;
};

// Opens /dev/null on each closed standard descriptor, so that no file the program opens later
// becomes standard input, output or error. Called first thing by each program.
StandardDescriptors OpenClosedStandardDescriptors();

// Writes to a file beyond the process's size limit fail with EFBIG instead of killing it.
void IgnoreFileSizeSignal();

// Maps a system error number met while handling `path` to the program's error code.
int32_t SystemErrorCode(int err, std::string_view path);

// Raises the file error for the current errno, met while handling `path`.
[[noreturn]] void ThrowSystemError(std::string_view path);

// A file exists when the path names an entry that is not a folder (links followed).
bool FileExists(std::string_view path);

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> IdentityOfPath(std::string_view path);
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// Whether the descriptor is open on a regular file (not a pipe, terminal or device).
bool IsRegularDescriptor(int fd);

enum class WriteOpen {
    Empty,  // created, or cut to length 0 once the lock is held
    Keep,   // created if missing, contents left as they are
};

enum class ReadOpen {
    AnyFile,      // pipes and devices too (a FIFO waits for its writer)
    RegularOnly,  // anything but a regular file is refused as "access denied", without waiting
    NoWait,       // pipes and devices too, opened without waiting for a FIFO's writer
};

// Opens for reading with a shared lock; a folder is refused as "access denied".
FileDescriptor OpenForReadingLocked(std::string_view path, ReadOpen how = ReadOpen::AnyFile);

// Opens for writing with an exclusive lock, taken before anything is changed.
FileDescriptor OpenForWritingLocked(std::string_view path, WriteOpen how);

enum class LinkFollow { Follow, Refuse };

// Opens an existing file for writing, neither creating nor emptying it, with an exclusive lock:
// so that permissions and other programs' locks refuse a replacement before anything changes.
// With LinkFollow::Refuse a symbolic link is not opened (ELOOP).
FileDescriptor OpenExistingForWriting(std::string_view path, LinkFollow follow);

enum class LockKind {
    Shared,     // while a file is read
    Exclusive,  // while a file is written
};

// Takes the lock on an already open descriptor (standard input or output).
void LockDescriptor(int fd, LockKind kind, std::string_view name);

// What a replacement needs to know of the file it replaces.
struct FileStatus {
    enum class Kind { Regular, Folder, SymbolicLink, Other };
    Kind kind = Kind::Other;
    mode_t mode = 0;  // permission, set-ID and sticky bits
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
};
// The entry itself, a symbolic link not followed; nothing when there is none.
std::optional<FileStatus> StatusOfEntry(std::string_view path);
FileStatus StatusOfDescriptor(int fd, std::string_view name);

// Whether a new file of this process can be given `status`'s owner and group: as root, or as
// their owner who belongs to their group.
bool CanGiveOwnerAndGroup(const FileStatus& status);

// A new, empty file for writing (and reading back) in `folder` ("" for the working directory),
// readable by the user alone. Anonymous (O_TMPFILE) where the file system allows, so that a death
// before LinkInto leaves nothing; else named with a short random name, which `name` receives.
FileDescriptor CreateTemporaryFile(std::string_view folder, std::string& name,
                                   std::string_view error_path);
// Gives an anonymous file a short random name in `folder`, returned.
std::string LinkAnonymousFile(int fd, std::string_view folder, std::string_view error_path);

// Copies owner, group, permission bits, ACL and extended attributes of `from` onto `to`. A file
// system that keeps no ACL or attribute has none to copy.
void CopyOwnerAndAttributes(int from, const FileStatus& status, int to,
                            std::string_view error_path);
void SetPermissions(int fd, mode_t mode, std::string_view error_path);

// Replaces the contents of the regular file `to` by those of `from`, read from its start. Room
// for them is reserved in `to` first, so that a disk too full for them fails before anything in
// `to` changes (its bytes are then as they were); then they are written over the old bytes and
// `to` is cut to their length. Where the file system cannot reserve room, or shares blocks
// between files (copy-on-write), a disk that fills part-way leaves `to` part new, part old.
void CopyContents(int from, int to, std::string_view error_path);

// The permission bits a newly created file would get under the current umask.
mode_t DefaultCreationMode();

// Raises the error naming `error_path` (by default `to`).
void RenameFile(std::string_view from, std::string_view to, std::string_view error_path = {});
// Gives the file `from` the further name `to`, which must not exist yet; `from` then goes.
void MoveToNewName(std::string_view from, std::string_view to, std::string_view error_path);
void RemoveFileQuietly(std::string_view path);
// The same from a signal handler: no allocation, nothing but the system call.
void RemoveFileFromSignalHandler(const char* path) noexcept;
// The rename or link of a file in `folder` reaches the disk; a folder that cannot be synced
// passes.
void SyncFolderQuietly(std::string_view folder);

// Size in bytes of what the descriptor names; 0 for pipes and terminals.
int64_t DescriptorSize(int fd, std::string_view name);

// Moves written data to the disk; descriptors that cannot be synced (devices) pass.
void SyncDescriptor(int fd, std::string_view name);

// Whether the two paths name one file: the same file where both exist, else the same name in
// the same folder.
bool NamesSameFile(std::string_view a, std::string_view b);

// Creates `folder` and any missing folder above it, private to the user.
void CreateFolders(const std::string& folder);

// The home folder of the account running the program; empty when unknown.
std::string AccountHome();

// Full path of the running executable.
std::string ExecutablePath();

// Whether the current user may create files in `folder`.
bool FolderWritable(std::string_view folder);

// Raw reads and writes go through these, so tests can inject faults.
using ReadFunction = ssize_t (*)(int fd, void* buf, size_t count);
using WriteFunction = ssize_t (*)(int fd, const void* buf, size_t count);
ssize_t SystemRead(int fd, void* buf, size_t count);
ssize_t SystemWrite(int fd, const void* buf, size_t count);

namespace testing {
// Replaces the raw read or write; nullptr restores the system's.
void SetReadFunction(ReadFunction fn);
void SetWriteFunction(WriteFunction fn);
}  // namespace testing

// A regular file is there (links followed): what the window converts, never a FIFO or a device.
bool RegularFileExists(std::string_view path);

// Raises the file error of a path that names no file: one that is missing as FileExists sees
// it, or a folder, refused as "access denied" as opening one to read it is.
void RequireFile(std::string_view path);

// Where the symbolic links that `path` itself is (not its folders) lead, followed to their end:
// `path` when it is no link; the last link's target, missing, for a dangling one. Raises the
// file error (ELOOP) naming `path` for a chain too long to follow.
std::string ResolvedLinkTarget(std::string_view path);

// Raises the soft limit of open files to the hard limit, so that every input of a long list can
// be held open at once where the system allows.
void RaiseOpenFileLimit();
// How many more files this process may open now under its limit.
size_t OpenFileRoom();

}  // namespace tessarin
