// Opening files with sharing: every open takes an advisory lock, shared to read and exclusive to
// write, before anything is changed; and the sync that moves written data to the disk.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "file_descriptor.h"
#include "file_status.h"

namespace tessarin {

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

// Moves written data to the disk; descriptors that cannot be synced (devices) pass.
void SyncDescriptor(int fd, std::string_view name);

// open(2) with `flags`, never becoming the controlling terminal nor inherited by a program
// started later; not open when it failed, errno telling why.
FileDescriptor OpenPath(const std::string& path, int flags, mode_t mode = 0);

}  // namespace tessarin
