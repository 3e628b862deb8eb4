// What stands at a path or behind a descriptor: one status query, and the few rules built on it
// (what counts as an existing file, whether two names are one file).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind { Regular, Folder, SymbolicLink, Other };

struct FileStatus {
    FileKind Kind = FileKind::Other;
    mode_t Mode = 0;  // permission, set-ID and sticky bits
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 0;
    int64_t Size = 0;  // bytes of a regular file; 0 for anything else (pipes, terminals, devices)
    FileIdentity Identity;
};

enum class LinkFollow { Follow, Refuse };

// The status of what `path` names, a symbolic link followed or (Refuse) looked at itself;
// nothing when there is nothing, or the path is empty or holds a NUL.
std::optional<FileStatus> StatusOfPath(std::string_view path,
                                       LinkFollow follow = LinkFollow::Follow);
// Nothing when the descriptor is not open, errno telling why.
std::optional<FileStatus> StatusOfDescriptor(int fd);
// The same, raising the file error named `name` when the descriptor is not open.
FileStatus StatusOfDescriptor(int fd, std::string_view name);

inline std::optional<FileIdentity> IdentityOf(const std::optional<FileStatus>& status) {
    return status ? std::optional<FileIdentity>(status->Identity) : std::nullopt;
}
inline bool IsRegular(const std::optional<FileStatus>& status) {
    return status && status->Kind == FileKind::Regular;
}

// A file exists when the path names an entry that is not a folder (links followed).
bool FileExists(std::string_view path);

// A regular file is there (links followed): what the window converts, never a FIFO or a device.
bool RegularFileExists(std::string_view path);

// Raises the file error of a path that names no file: one that is missing as FileExists sees
// it, or a folder, refused as "access denied" as opening one to read it is.
void RequireFile(std::string_view path);

// Whether the two paths name one file: the same file where both exist, else the same name in
// the same folder.
bool NamesSameFile(std::string_view a, std::string_view b);

// Whether the current user may create files in `folder` ("" for the working directory).
bool FolderWritable(std::string_view folder);

}  // namespace tessarin
