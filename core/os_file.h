// The platform layer for files: opening with sharing, existence, identity, the system's
// error numbers. Everything else in the program reaches the file system through here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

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

// The file behind `path`, when it is a regular file: its mode and number of links.
struct RegularFileInfo {
    mode_t mode = 0;
    nlink_t links = 0;
};
std::optional<RegularFileInfo> RegularFileAt(std::string_view path);

enum class WriteOpen {
    Empty,  // created, or cut to length 0 once the lock is held
    Keep,   // created if missing, contents left as they are
};

enum class ReadOpen {
    AnyFile,      // pipes and devices too (a FIFO waits for its writer)
    RegularOnly,  // anything but a regular file is refused as "access denied", without waiting
};

// Opens for reading with a shared lock; a folder is refused as "access denied".
int OpenForReadingLocked(std::string_view path, ReadOpen how = ReadOpen::AnyFile);

// Opens for writing with an exclusive lock, taken before anything is changed.
int OpenForWritingLocked(std::string_view path, WriteOpen how);

// Takes the lock on an already open descriptor (standard input or output).
void LockDescriptor(int fd, bool exclusive, std::string_view name);

// Creates a new, empty, exclusively locked file in the folder of `target` for output that is
// later renamed over it. `mode` is given to the file; `temp_path` receives its name.
int CreateTemporaryBeside(std::string_view target, mode_t mode, std::string& temp_path);

// The permission bits a newly created file would get under the current umask.
mode_t DefaultCreationMode();

void RenameFile(std::string_view from, std::string_view to);
void RemoveFileQuietly(std::string_view path);

// Size in bytes of what the descriptor names; 0 for pipes and terminals.
int64_t DescriptorSize(int fd, std::string_view name);

// Moves written data to the disk; descriptors that cannot be synced (devices) pass.
void SyncDescriptor(int fd, std::string_view name);

void CloseDescriptor(int fd, std::string_view name);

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

}  // namespace tessarin
