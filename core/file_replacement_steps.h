// The steps a file replacement is made of: the new file beside the old one, what it takes over
// from the old one, and how it is put in place. Only FileReplacement (file_replacement.h) puts
// them together; each raises the file error naming `error_path`, the file the user named.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "file_descriptor.h"
#include "file_status.h"

namespace tessarin {

// Whether a new file of this process can be given `status`'s owner and group: as root, or as
// their owner who belongs to their group.
bool CanGiveOwnerAndGroup(const FileStatus& status);

// The permission bits a newly created file would get under the current umask.
mode_t DefaultCreationMode();

// Where the symbolic links that `path` itself is (not its folders) lead, followed to their end:
// `path` when it is no link; the last link's target, missing, for a dangling one. Raises the
// file error (ELOOP) naming `path` for a chain too long to follow.
std::string ResolvedLinkTarget(std::string_view path);

// A new, empty file for writing (and reading back) in `folder` ("" for the working directory),
// readable by the user alone. Anonymous (O_TMPFILE) where the file system allows, so that a death
// before LinkAnonymousFile leaves nothing; else named with a short random name, which `name`
// receives.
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

}  // namespace tessarin
